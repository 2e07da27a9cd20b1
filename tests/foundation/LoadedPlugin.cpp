// A plugin that uses a camera through the public API, loaded by a host that links nothing of the
// library (LibraryLoadTest.cpp): it acquires one frame from the simulated producer's first camera.
#include <kelvorane/Kelvorane.h>

#include <cstdio>

using namespace Kelvorane;

// Null when the frame came; otherwise what failed.
extern "C" __attribute__((visibility("default"))) const char* kelv_loaded_plugin_run() {
  static char failure[512];
  try {
    SystemPtr system = System::GetInstance();
    {
      CameraList cameras = system->GetCameras();
      if (cameras.GetSize() == 0) return "no camera listed";
      CameraPtr camera = cameras.GetByIndex(0);
      camera->Init();
      const int64_t width = camera->Width->GetValue();
      camera->BeginAcquisition();
      ImagePtr image = camera->GetNextImage(5000);
      const bool sized = static_cast<int64_t>(image->GetWidth()) == width;
      image->Release();
      camera->EndAcquisition();
      camera->DeInit();
      if (!sized) return "the frame's width is not the camera's Width";
    }
    system->ReleaseInstance();
    return nullptr;
  } catch (const Exception& e) {
    std::snprintf(failure, sizeof failure, "%d %s", static_cast<int>(e.GetError()), e.GetErrorMessage());
    return failure;
  }
}
