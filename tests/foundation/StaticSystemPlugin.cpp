// A plugin that keeps the system in a static handle, unloaded by its host (StaticSystemHost.cpp)
// with dlclose: the run of the plugin's destructors then gives the last share back, under the
// loader's lock. kelv_static_system_plugin_run's mode says what it holds:
//   held       the system
//   released   nothing: the plugin gives the system back itself (ReleaseInstance)
//   streaming  the system and the first camera, which acquires into an image event handler of the
//              plugin's (its frames run plugin code on the library's threads up to the unload)
#include <kelvorane/Kelvorane.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

using namespace Kelvorane;

namespace {

class FrameCounter : public ImageEventHandler {
 public:
  void OnImageEvent(ImagePtr image) override {
    image->Release();
    frames.fetch_add(1);
  }
  std::atomic<int> frames{0};
};

// Made in this order, they go in the reverse one: the camera's handle, then the system's (its last
// share: the library's teardown stops the camera), then the handler.
FrameCounter g_handler;
SystemPtr g_system;
CameraPtr g_camera;

}  // namespace

// Null when the plugin holds what the mode asks; otherwise what failed.
extern "C" __attribute__((visibility("default"))) const char* kelv_static_system_plugin_run(const char* mode) {
  static char failure[512];
  try {
    g_system = System::GetInstance();
    if (std::strcmp(mode, "released") == 0) {
      g_system->ReleaseInstance();
    } else if (std::strcmp(mode, "streaming") == 0) {
      CameraList cameras = g_system->GetCameras();
      if (cameras.GetSize() == 0) return "no camera listed";
      g_camera = cameras.GetByIndex(0);
      g_camera->Init();
      g_camera->RegisterEventHandler(g_handler);
      g_camera->BeginAcquisition();
      for (int i = 0; i < 500 && g_handler.frames.load() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (g_handler.frames.load() < 3) return "no frame reached the plugin's handler";
    }
    return nullptr;
  } catch (const Exception& e) {
    std::snprintf(failure, sizeof failure, "%d %s", static_cast<int>(e.GetError()), e.GetErrorMessage());
    return failure;
  }
}
