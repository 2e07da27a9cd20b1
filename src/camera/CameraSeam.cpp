// What the interface asks of the camera layer: the camera object of a listed device, its
// validity, its held images and the end of its acquisition when it is removed.
#include "transport/CameraSeam.h"

#include "camera/CameraAccess.h"
#include "camera/CameraInternal.h"
#include "transport/InterfaceImpl.h"

namespace Kelvorane::transport {

std::shared_ptr<CameraBase> MakeCamera(InterfaceImpl& owner, const std::string& deviceID) {
  auto camera = std::make_shared<CameraInternal>();
  CameraAccess::Install(*camera, std::make_unique<CameraBaseImpl>(owner.GetTLInterface(), deviceID));
  return camera;
}

void SetCameraValid(CameraBase& camera, bool valid) {
  CameraBaseImpl* impl = CameraAccess::Get(camera);
  if (impl == nullptr) return;
  std::lock_guard<std::mutex> lock(impl->GetValidityChangeMutex());
  if (valid) {
    impl->SetValid();
  } else {
    impl->SetInvalid();
  }
}

uint64_t GetCameraImagesInUse(CameraBase& camera) {
  CameraBaseImpl* impl = CameraAccess::Get(camera);
  return impl == nullptr ? 0 : impl->GetNumImagesInUse(0);
}

bool EndAcquisitionOfRemovedCamera(CameraBase& camera) {
  CameraBaseImpl* impl = CameraAccess::Get(camera);
  if (impl == nullptr || !impl->IsStreaming(0)) return true;
  try {
    impl->EndAcquisition(true);
  } catch (const Exception&) {
    // The device is gone; what could be stopped is stopped.
  }
  return !impl->IsStreaming(0);
}

}  // namespace Kelvorane::transport
