// The handler classes, the device-event fields of every handler and the delivery of one event to
// a handler's callback.
#include <kelvorane/EventHandler.h>

#include "events/EventDelivery.h"
#include "foundation/EventImpl.h"

namespace Kelvorane {
namespace events {
namespace {

// The event being delivered on the current thread and the handler it is meant for. Neither pointer
// owns its object, so both must outlive the DeliveryScope that set them.
struct Delivery {
  const EventHandler* handler = nullptr;
  const DeviceEventData* data = nullptr;
};
thread_local Delivery tlsDelivery;

}  // namespace

detail::LibraryMutex& PayloadMutex() {
  static auto* mutex =
      new detail::LibraryMutex("events PayloadMutex");  // never destroyed: event threads may outlive statics
  return *mutex;
}

// Replaces all event fields under one lock, so a reader never meets the ID of one event beside the
// name of another.
void StoreDeviceEvent(EventHandler& handler, const DeviceEventData& data) {
  EventImpl& impl = EventImpl::Of(handler);
  detail::LockGuard<detail::LibraryMutex> lock(PayloadMutex());
  impl.deviceEventId = data.eventId;
  impl.eventName = data.eventName;
  // Shares the vector instead of copying its bytes, and keeps alive the memory that payloadData
  // points into. A pointer taken from the previous event may end with this assignment.
  impl.payloadCopy = data.payload;
  impl.payloadData = data.payload ? const_cast<uint8_t*>(data.payload->data()) : nullptr;
  impl.payloadSize = data.payload ? data.payload->size() : 0;
}

uint64_t StoredEventId(EventHandler& handler) {
  EventImpl& impl = EventImpl::Of(handler);
  detail::LockGuard<detail::LibraryMutex> lock(PayloadMutex());
  return impl.deviceEventId;
}

// Returns a copy made under the lock, so a later event can change the field while the caller still
// uses the name.
std::string StoredEventName(EventHandler& handler) {
  EventImpl& impl = EventImpl::Of(handler);
  detail::LockGuard<detail::LibraryMutex> lock(PayloadMutex());
  return impl.eventName;
}

// The ID set here is what QueueDeviceEvent compares for an EVENT_DEVICE_SPECIFIC handler: one set
// to 5 is skipped when event 6 arrives. The payload fields are left as they were.
void SetNamedEvent(EventHandler& handler, uint64_t eventId, const std::string& eventName) {
  EventImpl& impl = EventImpl::Of(handler);
  detail::LockGuard<detail::LibraryMutex> lock(PayloadMutex());
  impl.deviceEventId = eventId;
  impl.eventName = eventName;
}

// Remembers the enclosing delivery so that scopes can nest; they must end in reverse order on the
// thread that opened them.
DeliveryScope::DeliveryScope(EventHandler* handler, const DeviceEventData* data)
    : previousHandler_(tlsDelivery.handler), previousData_(tlsDelivery.data) {
  tlsDelivery.handler = handler;
  tlsDelivery.data = data;
}

DeliveryScope::~DeliveryScope() {
  tlsDelivery.handler = previousHandler_;
  tlsDelivery.data = previousData_;
}

// Sees the innermost scope only. With a scope for handler B inside one for handler A, asking for A
// gives null until B's scope ends, and A's getters use the stored fields meanwhile.
const DeviceEventData* DeliveryScope::Current(const EventHandler* handler) {
  return tlsDelivery.handler == handler ? tlsDelivery.data : nullptr;
}

}  // namespace events

using events::DeliveryScope;
using events::PayloadMutex;

// Keeps the caller's pointer without copying, so the buffer must stay valid for as long as the
// getters may return it.
void EventHandler::SetEventPayload(uint8_t* data, uint64_t size) {
  EventImpl& impl = EventImpl::Of(*this);
  detail::LockGuard<detail::LibraryMutex> lock(PayloadMutex());
  impl.payloadCopy.reset();
  impl.payloadData = data;
  impl.payloadSize = size;
}

uint8_t* EventHandler::GetEventPayloadData() {
  // No lock is needed here, as the delivery belongs to this thread. An event without payload
  // answers null and does not fall back to the stored payload of another event.
  if (const events::DeviceEventData* current = DeliveryScope::Current(this))
    return current->payload ? const_cast<uint8_t*>(current->payload->data()) : nullptr;
  detail::LockGuard<detail::LibraryMutex> lock(PayloadMutex());
  return EventImpl::Of(*this).payloadData;
}

uint64_t EventHandler::GetEventPayloadDataSize() {
  // Makes the same choice as GetEventPayloadData, so inside a callback pointer and size describe
  // one event. Outside, each call locks separately and a new event may be stored between them.
  if (const events::DeviceEventData* current = DeliveryScope::Current(this))
    return current->payload ? current->payload->size() : 0;
  detail::LockGuard<detail::LibraryMutex> lock(PayloadMutex());
  return EventImpl::Of(*this).payloadSize;
}

IDeviceArrivalEventHandler::~IDeviceArrivalEventHandler() = default;
IDeviceRemovalEventHandler::~IDeviceRemovalEventHandler() = default;
IInterfaceEventHandler::~IInterfaceEventHandler() = default;
IInterfaceArrivalEventHandler::~IInterfaceArrivalEventHandler() = default;
IInterfaceRemovalEventHandler::~IInterfaceRemovalEventHandler() = default;
ISystemEventHandler::~ISystemEventHandler() = default;
IDeviceEventHandler::~IDeviceEventHandler() = default;
IImageEventHandler::~IImageEventHandler() = default;

// The type set by these constructors decides which GenTL event is registered and which interfaces
// RegisterEventHandler looks for. Handlers that share a type can share a processor.
DeviceArrivalEventHandler::DeviceArrivalEventHandler() { SetEventType(EVENT_DEVICE_ARRIVAL_REMOVAL); }
DeviceArrivalEventHandler::~DeviceArrivalEventHandler() = default;
DeviceRemovalEventHandler::DeviceRemovalEventHandler() { SetEventType(EVENT_DEVICE_ARRIVAL_REMOVAL); }
DeviceRemovalEventHandler::~DeviceRemovalEventHandler() = default;
InterfaceEventHandler::InterfaceEventHandler() { SetEventType(EVENT_DEVICE_ARRIVAL_REMOVAL); }
InterfaceEventHandler::~InterfaceEventHandler() = default;
InterfaceArrivalEventHandler::InterfaceArrivalEventHandler() { SetEventType(EVENT_INTERFACE_ARRIVAL_REMOVAL); }
InterfaceArrivalEventHandler::~InterfaceArrivalEventHandler() = default;
InterfaceRemovalEventHandler::InterfaceRemovalEventHandler() { SetEventType(EVENT_INTERFACE_ARRIVAL_REMOVAL); }
InterfaceRemovalEventHandler::~InterfaceRemovalEventHandler() = default;
SystemEventHandler::SystemEventHandler() { SetEventType(EVENT_INTERFACE_ARRIVAL_REMOVAL); }
SystemEventHandler::~SystemEventHandler() = default;
// Registration under an event name found in the node map later changes this to
// EVENT_DEVICE_SPECIFIC, which limits the handler to that event's ID.
DeviceEventHandler::DeviceEventHandler() { SetEventType(EVENT_DEVICE); }
DeviceEventHandler::~DeviceEventHandler() = default;
ImageEventHandler::ImageEventHandler() { SetEventType(EVENT_NEW_BUFFER); }
ImageEventHandler::~ImageEventHandler() = default;

uint64_t DeviceEventHandler::GetDeviceEventId() const {
  if (const events::DeviceEventData* current = DeliveryScope::Current(this)) return current->eventId;
  return events::StoredEventId(const_cast<DeviceEventHandler&>(*this));
}

GenICam::gcstring DeviceEventHandler::GetDeviceEventName() const {
  if (const events::DeviceEventData* current = DeliveryScope::Current(this))
    return GenICam::gcstring(current->eventName.c_str());
  // The temporary string lives until the end of the full expression, so its characters are still
  // valid while the gcstring is built.
  return GenICam::gcstring(events::StoredEventName(const_cast<DeviceEventHandler&>(*this)).c_str());
}

}  // namespace Kelvorane
