#include "transport/CameraSeam.h"

#include <atomic>

#include <kelvorane/Exception.h>
#include "foundation/LockCheck.h"
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"

KELV_SOURCE_UNIT("InterfaceImpl");

namespace Kelvorane::transport {

namespace {
// Constant-initialised: an install from another unit's static initialiser always lands here.
std::atomic<CameraMaker*> gMaker{nullptr};
}  // namespace

void InstallCameraMaker(CameraMaker& maker) { gMaker.store(&maker, std::memory_order_release); }

std::shared_ptr<CameraBase> MakeCamera(InterfaceImpl& owner, const std::shared_ptr<InterfaceDevice>& entry) {
  CameraMaker* maker = gMaker.load(std::memory_order_acquire);
  if (maker == nullptr) {
    KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "MakeCamera", GetParameterNotInitializedMessage("Camera layer"));
  }
  return maker->MakeCamera(owner, entry);
}

void SetCameraValid(CameraBase& camera, bool valid) {
  if (CameraMaker* maker = gMaker.load(std::memory_order_acquire)) maker->SetCameraValid(camera, valid);
}

uint64_t GetCameraImagesInUse(CameraBase& camera) {
  CameraMaker* maker = gMaker.load(std::memory_order_acquire);
  return maker != nullptr ? maker->GetCameraImagesInUse(camera) : 0;
}

DevicePresence CheckDevice(CameraBase& camera, bool removalReported) {
  CameraMaker* maker = gMaker.load(std::memory_order_acquire);
  return maker != nullptr ? maker->CheckDevice(camera, removalReported) : DevicePresence::kPresent;
}

DevicePresence ConfirmDevice(CameraBase& camera) {
  CameraMaker* maker = gMaker.load(std::memory_order_acquire);
  return maker != nullptr ? maker->ConfirmDevice(camera) : DevicePresence::kPresent;
}

bool EndAcquisitionOfRemovedCamera(CameraBase& camera) {
  detail::CheckNoLockHeld("stopping a removed camera");
  if (CameraMaker* maker = gMaker.load(std::memory_order_acquire)) return maker->EndAcquisitionOfRemovedCamera(camera);
  return true;
}

}  // namespace Kelvorane::transport
