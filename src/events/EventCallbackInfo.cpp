/*
 * Builds callback records, runs the callback a record holds, and translates a handler's event type
 * into the number a producer expects. The type of the std::function passed in selects the
 * constructor and so the one slot that is filled; the invoker used later has to match that slot.
 * The number lookup depends on both producer and event type, because the same type has different
 * numbers on different producers.
 */
#include "events/EventCallbackInfo.h"

#include <utility>

namespace Kelvorane {

EventCallbackInfo::EventCallbackInfo(EventHandler* h, int32_t type, SerialCallback callback)
    : handler(h), callbackType(type), serialCallback(std::move(callback)) {}
EventCallbackInfo::EventCallbackInfo(EventHandler* h, int32_t type, ImageCallback callback)
    : handler(h), callbackType(type), imageCallback(std::move(callback)) {}
EventCallbackInfo::EventCallbackInfo(EventHandler* h, int32_t type, DeviceEventCallback callback)
    : handler(h), callbackType(type), deviceEventCallback(std::move(callback)) {}
EventCallbackInfo::EventCallbackInfo(EventHandler* h, int32_t type, InterfaceCallback callback)
    : handler(h), callbackType(type), interfaceCallback(std::move(callback)) {}
EventCallbackInfo::EventCallbackInfo(EventHandler* h, int32_t type, InternalDeviceCallback callback)
    : handler(h), callbackType(type), internalDeviceCallback(std::move(callback)) {}
EventCallbackInfo::~EventCallbackInfo() = default;

void EventCallbackInfo::CallSerialCallback(uint64_t serialNumber) const { serialCallback(serialNumber); }
void EventCallbackInfo::CallInterfaceCallback(std::string interfaceId) const {
  interfaceCallback(std::move(interfaceId));
}
void EventCallbackInfo::CallInternalDeviceCallback(std::string deviceId, uint64_t serialNumber) const {
  internalDeviceCallback(std::move(deviceId), serialNumber);
}

uint32_t MapProducerEventId(const std::string& producerName, EventType type) {
  static const struct {
    const char* producer;
    EventType type;
    uint32_t gentlEvent;
  } kEvents[] = {
      {kNorqProducerName, EVENT_DEVICE_ARRIVAL_REMOVAL, 1001},
      {kNorqProducerName, EVENT_DEVICE, 4},  // the standard remote-device event
      {kNorqProducerName, EVENT_DEVICE_SPECIFIC, 1002},
      {kNorqProducerName, EVENT_NEW_BUFFER, 1},  // the standard new-buffer event
      {kNorqProducerName, EVENT_INTERFACE_ARRIVAL_REMOVAL, 1003},
      {kCxpProducerName, EVENT_DEVICE_ARRIVAL_REMOVAL, 1004},
      {kCxpProducerName, EVENT_DEVICE, 4},
      {kCxpProducerName, EVENT_NEW_BUFFER, 1},
  };
  for (const auto& e : kEvents) {
    // Both must match: device arrival and removal gives 1001 on the first producer but 1004 on the
    // second.
    if (e.type == type && producerName == e.producer) return e.gentlEvent;
  }
  // Reached for unknown producers and also for pairs the table lacks: EVENT_DEVICE_SPECIFIC has no
  // row for kCxpProducerName, so registration first turns it into EVENT_DEVICE, which gives 4.
  return 1000;  // the first custom event number
}

}  // namespace Kelvorane
