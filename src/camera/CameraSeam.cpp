// What the interface asks of the camera layer: the camera object of a listed device, its
// validity, its held images and the end of its acquisition when it is removed. The camera also
// learns its interface's close from its device's owner: the interface's close ends the camera
// first (invalid, stopped, its handles closed for good; HandleOwner::Ending). The maker is
// installed into the transport layer when the library is loaded.
#include "transport/CameraSeam.h"

#include "camera/CameraBaseImpl.h"
#include "camera/CameraInternal.h"
#include "transport/InterfaceImpl.h"

namespace Kelvorane {
namespace {

void SetValidity(CameraBaseImpl& impl, bool valid) {
  detail::LockGuard<detail::LibraryMutex> lock(impl.GetValidityChangeMutex());
  if (valid) {
    impl.SetValid();
  } else {
    impl.SetInvalid();
  }
}

class LayerCameraMaker final : public transport::CameraMaker {
 public:
  std::shared_ptr<CameraBase> MakeCamera(InterfaceImpl& owner, const std::shared_ptr<InterfaceDevice>& entry) override {
    auto camera = std::make_shared<CameraInternal>();
    CameraBaseImpl::Install(*camera, std::make_unique<CameraBaseImpl>(owner.GetTLInterface(), entry->deviceID, entry));
    // Before its interface closes the device, a camera still alive is marked invalid and closes its
    // streams and device for good (CloseWithInterface); one being destroyed on another thread closes
    // them itself, and the interface's close waits for that.
    const std::weak_ptr<CameraBase> held = camera;
    CameraBaseImpl::Of(*camera)->SetDeviceEnding([held]() -> std::shared_ptr<const void> {
      std::shared_ptr<CameraBase> alive = held.lock();
      if (CameraBaseImpl* impl = alive ? CameraBaseImpl::Of(*alive) : nullptr) {
        SetValidity(*impl, false);
        impl->CloseWithInterface();
      }
      return alive;
    });
    return camera;
  }

  void SetCameraValid(CameraBase& camera, bool valid) override {
    if (CameraBaseImpl* impl = CameraBaseImpl::Of(camera)) SetValidity(*impl, valid);
  }

  uint64_t GetCameraImagesInUse(CameraBase& camera) override {
    CameraBaseImpl* impl = CameraBaseImpl::Of(camera);
    return impl == nullptr ? 0 : impl->GetNumImagesInUse(0);
  }

  bool IsCameraValid(CameraBase& camera) override {
    CameraBaseImpl* impl = CameraBaseImpl::Of(camera);
    return impl != nullptr && impl->IsValid();
  }

  transport::DevicePresence CheckDevice(CameraBase& camera, bool withRead) override {
    CameraBaseImpl* impl = CameraBaseImpl::Of(camera);
    return impl == nullptr ? transport::DevicePresence::kKept : impl->CheckDevice(withRead);
  }

  bool EndAcquisitionOfRemovedCamera(CameraBase& camera) override {
    CameraBaseImpl* impl = CameraBaseImpl::Of(camera);
    if (impl == nullptr) return true;
    try {
      // Asked of every removed camera, acquiring or not: in turn with the camera's state changes,
      // the stop settles whether the acquisition was running when the device left.
      impl->EndAcquisition(true);
    } catch (const Exception&) {
      // The device is gone; what could be stopped is stopped.
    }
    return !impl->IsStreaming(0);
  }
};

// Never destroyed: interfaces may ask it until the very end of the process.
const bool gMakerInstalled = [] {
  static auto* const maker = new LayerCameraMaker();
  transport::InstallCameraMaker(*maker);
  return true;
}();

}  // namespace

// Referenced by programs linked with the static copy of the library, so that the linker keeps this
// unit (and the maker it installs) although nothing below the camera layer names it.
extern "C" const bool kelv_camera_maker_installed = gMakerInstalled;

}  // namespace Kelvorane
