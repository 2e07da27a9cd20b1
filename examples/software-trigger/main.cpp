// Software trigger: each frame is taken when the application executes TriggerSoftware.
#include <ExampleSupport.h>

using namespace Kelvorane;

int main() {
  return example::Run("software-trigger", [](SystemPtr& system) {
    CameraList cameras = system->GetCameras();
    CameraPtr camera = example::FindCamera(cameras);
    camera->Init();
    *camera->TriggerMode = TriggerMode_Off;  // the source can be changed only while triggering is off
    *camera->TriggerSelector = TriggerSelector_FrameStart;
    *camera->TriggerSource = TriggerSource_Software;
    *camera->TriggerMode = TriggerMode_On;
    camera->BeginAcquisition();
    for (int i = 0; i < 5; ++i) {
      camera->TriggerSoftware->Execute();
      ImagePtr image = camera->GetNextImage(2000);
      std::printf("trigger %d -> frame %llu\n", i + 1, static_cast<unsigned long long>(image->GetFrameID()));
      image->Release();
    }
    // Without a trigger no frame comes.
    try {
      camera->GetNextImage(200)->Release();
      throw Exception(__LINE__, __FILE__, "main", "a frame arrived without a trigger", KELVORANE_ERR_ERROR);
    } catch (const Exception& e) {
      if (e.GetError() != KELVORANE_ERR_TIMEOUT) throw;
      std::printf("no trigger -> no frame (timeout)\n");
    }
    camera->EndAcquisition();
    *camera->TriggerMode = TriggerMode_Off;
    camera->DeInit();
  });
}
