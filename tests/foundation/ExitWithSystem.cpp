// A program that keeps the system (and, when asked, a camera) in global handles and ends by
// returning from main, as many applications do (ProcessEndTest.cpp runs it). Its argument says
// what is there at exit:
//   listed              the cameras are listed
//   init                the first camera is Init'ed (its handle let go before main returns)
//   streaming           the first camera acquires, its handle in a global made after the system's
//   streaming-held      the first camera acquires, its handle in a global made before the system's
//                       (it outlives the system's handle, whose release is then refused)
//   released            the system is given back first (ReleaseInstance)
#include <kelvorane/Kelvorane.h>

#include <cstdio>
#include <cstring>

using namespace Kelvorane;

CameraPtr g_cameraBefore;  // made before the system's handle: goes after it
SystemPtr g_system;
CameraPtr g_cameraAfter;  // made after: goes first

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "listed";
  try {
    g_system = System::GetInstance();
    CameraList cameras = g_system->GetCameras();
    if (cameras.GetSize() == 0) {
      std::fprintf(stderr, "no camera listed\n");
      return 2;
    }
    CameraPtr camera = cameras.GetByIndex(0);
    if (std::strcmp(mode, "init") == 0) camera->Init();
    if (std::strncmp(mode, "streaming", 9) == 0) {
      camera->Init();
      camera->BeginAcquisition();
      camera->GetNextImage(5000)->Release();
      (std::strcmp(mode, "streaming-held") == 0 ? g_cameraBefore : g_cameraAfter) = camera;
    }
    if (std::strcmp(mode, "released") == 0) {
      camera = nullptr;
      cameras.Clear();
      g_system->ReleaseInstance();
    }
  } catch (const Exception& e) {
    std::fprintf(stderr, "%d %s\n", static_cast<int>(e.GetError()), e.GetErrorMessage());
    return 3;
  }
  std::printf("returning from main\n");
  return 0;
}
