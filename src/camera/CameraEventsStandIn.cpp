// Device events while the library is built without its events layer: the camera has no device
// event processor, so device-event handlers are refused as on a camera whose processor could not
// be made, and image handlers cannot be registered.
#include "Exception.h"
#include "ImagePtr.h"
#include "camera/CameraBaseImpl.h"
#include "camera/Stream.h"
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"

KELV_SOURCE_UNIT("CameraBaseImpl");

namespace Kelvorane {

struct CameraBaseImpl::DeviceEventHook {};

void CameraBaseImpl::MakeDeviceEventHandler() { deviceEventHandler_ = std::make_shared<DeviceEventHook>(); }
void CameraBaseImpl::CreateDeviceEventProcessor() {}
void CameraBaseImpl::ReleaseDeviceEventProcessor() {}
bool CameraBaseImpl::HasUserDeviceEventHandlers() { return false; }
void CameraBaseImpl::AttachEventsToNodemap() {}
void CameraBaseImpl::DetachEventsFromNodemap() {
  KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "DetachEventsFromNodemap", TranslateText("Device not initialized."));
}
void CameraBaseImpl::FireDeviceEventCallbacks(int32_t, GenICam::gcstring, uint64_t, const std::string&, const uint8_t*,
                                              uint64_t) {}
void CameraBaseImpl::RegisterEventHandler(EventHandler& handler, int32_t pollingOption) {
  RegisterEventHandler(handler, std::string(), pollingOption);
}
void CameraBaseImpl::RegisterEventHandler(EventHandler&, const std::string&, int32_t) {
  CheckCameraValidity();
  KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "RegisterEventHandler", TranslateText("Camera is not initialized for events."));
}
void CameraBaseImpl::UnregisterEventHandler(EventHandler&) {
  KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "UnregisterEventHandler", TranslateText("Camera is not initialized for events."));
}
void Stream::RegisterImageEventHandler(IImageEventHandler&, int32_t) {
  KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "RegisterImageEventHandler", TranslateText("Event is not of type image event."));
}
void Stream::UnregisterImageEventHandler(IImageEventHandler&) {
  KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "UnregisterImageEventHandler", TranslateText("No Events are registered."));
}

}  // namespace Kelvorane
