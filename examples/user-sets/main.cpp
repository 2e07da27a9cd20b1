// User sets: the camera keeps its configuration in a user set and loads it back later.
#include <ExampleSupport.h>

using namespace Kelvorane;

// Saves an exposure time in UserSet1, changes it, and proves by loading the set that the saved
// value returns. UserSetSelector decides which set both the save and the load commands act on.
int main() {
  return example::Run("user-sets", [](SystemPtr& system) {
    CameraList cameras = system->GetCameras();
    CameraPtr camera = example::FindCamera(cameras);
    camera->Init();
    const double exposure = 12000.0;
    camera->ExposureTime->SetValue(exposure);
    *camera->UserSetSelector = UserSetSelector_UserSet1;
    camera->UserSetSave->Execute();
    std::printf("saved ExposureTime %.0f us in UserSet1\n", exposure);

    // 12000 becomes 3000, so a load that did nothing would fail the comparison below.
    camera->ExposureTime->SetValue(exposure / 4);
    std::printf("changed ExposureTime to %.0f us\n", camera->ExposureTime->GetValue());

    camera->UserSetLoad->Execute();
    std::printf("loaded UserSet1: ExposureTime %.0f us\n", camera->ExposureTime->GetValue());
    if (camera->ExposureTime->GetValue() != exposure)
      throw Exception(__LINE__, __FILE__, "main", "the user set did not restore ExposureTime", KELVORANE_ERR_ERROR);

    *camera->UserSetSelector = UserSetSelector_Default;
    // This replaces the working settings only; UserSet1 keeps its 12000.
    camera->UserSetLoad->Execute();
    std::printf("loaded Default: ExposureTime %.0f us\n", camera->ExposureTime->GetValue());
    camera->DeInit();
  });
}
