// The camera's device events: its event processor, its own device-event handler, and the
// registration of the application's handlers (image handlers go to the streams).
#include <kelvorane/CameraBase.h>
#include <kelvorane/EventHandler.h>
#include <kelvorane/Exception.h>
#include <kelvorane/ImagePtr.h>
#include "camera/CameraBaseImpl.h"
#include "camera/Stream.h"
#include "camera/TLDevice.h"
#include "events/CallbackHandlerInternal.h"
#include "events/EventProcessor.h"
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"
#include "transport/GenTLProducer.h"
#include <kelvorane/KelvGenApi/NodeMap.h>

KELV_SOURCE_UNIT("CameraBaseImpl");

namespace Kelvorane {

// The camera's own device-event handler: device events reach the camera's processor callbacks.
struct CameraBaseImpl::DeviceEventHook : DeviceEventTarget {
  explicit DeviceEventHook(CameraBaseImpl& owner) : camera(owner), handler(this) {}
  void FireDeviceEventCallbacks(int32_t callbackType, GenICam::gcstring name, uint64_t eventId,
                                const std::string& eventName, const uint8_t* payload, uint64_t payloadSize) override {
    camera.FireDeviceEventCallbacks(callbackType, name, eventId, eventName, payload, payloadSize);
  }
  CameraBaseImpl& camera;
  DeviceEventHandlerInternal handler;
};

void CameraBaseImpl::MakeDeviceEventHandler() { deviceEventHandler_ = std::make_shared<DeviceEventHook>(*this); }

void CameraBaseImpl::CreateDeviceEventProcessor() {
  try {
    auto processor = std::make_shared<EventProcessor>(tlDevice_->GetName(), EventCallsOf(tlDevice_->GetProducer()),
                                                      tlDevice_->GetHandle());
    {
      detail::LockGuard<detail::LibraryMutex> lock(eventProcessorMutex_);
      eventProcessor_ = processor;
    }
    if (attachEventsOnInit_) {
      AttachEventsToNodemap();
    } else {
      eventsAttached_ = false;
    }
  } catch (const Exception& e) {
    // Acquisition works without device events; say why they are missing.
    KELV_REPORT_WARNING(e.GetError(), "Init", TranslateText("Device events are not available: ") + e.GetErrorMessage());
  }
}

std::shared_ptr<EventProcessor> CameraBaseImpl::DeviceEventProcessor() {
  detail::LockGuard<detail::LibraryMutex> lock(eventProcessorMutex_);
  return eventProcessor_;
}

bool CameraBaseImpl::ReleaseDeviceEventProcessor(bool keepWithHandlers) {
  std::shared_ptr<EventProcessor> released;
  {
    // A registration holds the lock across its call: it is either seen here, or finds no processor.
    detail::LockGuard<detail::LibraryMutex> lock(eventProcessorMutex_);
    if (keepWithHandlers && eventProcessor_ && eventProcessor_->HasUserCallbacks()) return true;
    released = std::move(eventProcessor_);
    eventProcessor_.reset();
  }
  released.reset();  // joins the dispatcher threads, with no camera lock held
  return false;
}

void CameraBaseImpl::AttachEventsToNodemap() {
  try {
    const std::shared_ptr<EventProcessor> processor = DeviceEventProcessor();
    if (!processor)
      KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "AttachEventsToNodemap", TranslateText("Device not initialized."));
    if (eventsAttached_)
      KELV_THROW(KELVORANE_ERR_ERROR, "AttachEventsToNodemap", TranslateText("Nodemap already attached."));
    processor->SetNodeMap(nodeMap_);
    processor->RegisterEventHandler(deviceEventHandler_->handler, 0, std::string(), true);
    eventsAttached_ = true;
  } catch (const Exception&) {
  }
}

void CameraBaseImpl::DetachEventsFromNodemap() {
  const std::shared_ptr<EventProcessor> processor = DeviceEventProcessor();
  if (!processor)
    KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "DetachEventsFromNodemap", TranslateText("Device not initialized."));
  if (!eventsAttached_)
    KELV_THROW(KELVORANE_ERR_ERROR, "DetachEventsFromNodemap", TranslateText("Nodemap already detached."));
  try {
    processor->UnregisterEventHandler(deviceEventHandler_->handler, true);
    processor->DetachNodeMap();
  } catch (const Exception&) {
    return;
  }
  eventsAttached_ = false;
}

void CameraBaseImpl::FireDeviceEventCallbacks(int32_t callbackType, GenICam::gcstring name, uint64_t eventID,
                                              const std::string& eventName, const uint8_t* payload,
                                              uint64_t payloadSize) {
  const std::shared_ptr<EventProcessor> processor = DeviceEventProcessor();
  if (processor) processor->FireDeviceEventCallbacks(callbackType, name, eventID, eventName, payload, payloadSize);
}

namespace {
IImageEventHandler& AsImageHandler(EventHandler& handler, const char* function) {
  // A handler of the new-buffer kind that is no image handler is refused.
  auto* image = dynamic_cast<IImageEventHandler*>(&handler);
  if (image == nullptr)
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, function, TranslateText("Event is not of type image event."));
  return *image;
}
}  // namespace

void CameraBaseImpl::RegisterEventHandler(EventHandler& handler, int32_t pollingOption) {
  RegisterEventHandler(handler, std::string(), pollingOption);
}

void CameraBaseImpl::RegisterEventHandler(EventHandler& handler, const std::string& eventName, int32_t pollingOption) {
  CheckCameraValidity();
  if (handler.GetEventType() == EVENT_NEW_BUFFER) {
    for (size_t i = 0; i < streams_.size(); ++i) {
      CheckStreamValidity(i);
      streams_[i]->RegisterImageEventHandler(AsImageHandler(handler, "RegisterEventHandler"), pollingOption);
    }
    return;
  }
  // Held across the registration (which never waits for a callback): registrations of one camera
  // follow one another, and DeInit's check for handlers left sees every one that returned.
  detail::UniqueLock<detail::LibraryMutex> lock(eventProcessorMutex_);
  if (!eventProcessor_) {
    lock.unlock();
    KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "RegisterEventHandler",
               TranslateText("Camera is not initialized for events."));
  }
  eventProcessor_->RegisterEventHandler(handler, pollingOption, eventName, false);
}

void CameraBaseImpl::UnregisterEventHandler(EventHandler& handler) {
  if (handler.GetEventType() == EVENT_NEW_BUFFER) {
    for (size_t i = 0; i < streams_.size(); ++i) {
      CheckStreamValidity(i);
      streams_[i]->UnregisterImageEventHandler(AsImageHandler(handler, "UnregisterEventHandler"));
    }
    return;
  }
  // Not under eventProcessorMutex_: the unregistration waits for a callback of the handler that is
  // running, and that callback may register handlers of this camera.
  const std::shared_ptr<EventProcessor> processor = DeviceEventProcessor();
  if (!processor) {
    KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "UnregisterEventHandler",
               TranslateText("Camera is not initialized for events."));
  }
  processor->UnregisterEventHandler(handler, false);
}

void Stream::RegisterImageEventHandler(IImageEventHandler& handler, int32_t option) {
  EventHandler& base = handler;
  if (base.GetEventType() != EVENT_NEW_BUFFER) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "RegisterImageEventHandler",
               TranslateText("You can only register a EVENT_NEW_BUFFER on the stream."));
  }
  IImageEventHandler* target = &handler;
  AddImageHandler([target](ImagePtr image) { target->OnImageEvent(image); }, base, option);
}

void Stream::UnregisterImageEventHandler(IImageEventHandler& handler) {
  EventHandler& base = handler;
  if (base.GetEventType() != EVENT_NEW_BUFFER) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "UnregisterImageEventHandler",
               TranslateText("You can only unregister a EVENT_NEW_BUFFER on the stream."));
  }
  RemoveImageHandler(base);
}

}  // namespace Kelvorane
