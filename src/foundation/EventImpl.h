#pragma once
// The private event state of one EventHandler (internal). The device-event fields are written
// and read by the events code (src/events) under its process-wide payload lock.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <kelvorane/EventHandler.h>

namespace Kelvorane {

class EventImpl {
 public:
  virtual ~EventImpl() = default;
  // The event state of a handler.
  static EventImpl& Of(EventHandler& handler);

  EventType eventType = EVENT_DEVICE_ARRIVAL_REMOVAL;  // 0 until a constructor sets it
  // The last device event delivered, or the named event registered for.
  std::string eventName;
  uint64_t deviceEventId = 0;
  uint8_t* payloadData = nullptr;
  uint64_t payloadSize = 0;
  // Keeps the last delivered payload readable after its callback (null for SetEventPayload).
  std::shared_ptr<const std::vector<uint8_t>> payloadCopy;
};

}  // namespace Kelvorane
