// Acquires frames by polling: Init, continuous acquisition, GetNextImage and Release for each frame,
// EndAcquisition and DeInit. Prints each frame's ID, time stamp, size and status.
#include <ExampleSupport.h>

using namespace Kelvorane;

int main() {
  return example::Run("acquire", [](SystemPtr& system) {
    CameraList cameras = system->GetCameras();
    CameraPtr camera = example::FindCamera(cameras);
    camera->Init();
    *camera->AcquisitionMode = AcquisitionMode_Continuous;
    std::printf("camera %s, %s %lldx%lld\n", camera->DeviceModelName->GetValue().c_str(),
                camera->PixelFormat->ToString().c_str(), static_cast<long long>(camera->Width->GetValue()),
                static_cast<long long>(camera->Height->GetValue()));
    camera->BeginAcquisition();
    for (int i = 0; i < 10; ++i) {
      ImagePtr image = camera->GetNextImage(2000);
      if (image->IsIncomplete()) {
        std::printf("frame %llu incomplete: %s\n", static_cast<unsigned long long>(image->GetFrameID()),
                    Image::GetImageStatusDescription(image->GetImageStatus()));
      } else {
        std::printf("frame %llu  time stamp %llu  %zux%zu  %zu bytes\n",
                    static_cast<unsigned long long>(image->GetFrameID()),
                    static_cast<unsigned long long>(image->GetTimeStamp()), image->GetWidth(), image->GetHeight(),
                    image->GetImageSize());
      }
      image->Release();  // the buffer goes back to the camera
    }
    camera->EndAcquisition();
    camera->DeInit();
  });
}
