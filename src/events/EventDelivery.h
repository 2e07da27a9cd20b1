#pragma once
// One device event as delivered to a handler: ID, name and a copy of the payload. The event
// thread and FireDeviceEventCallbacks copy the event out of the processor's event buffer into
// one of these, so a callback that runs later on a dispatcher thread reads its own event's data,
// never bytes that the next event overwrote or that were freed.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <kelvorane/EventHandler.h>
#include "foundation/LockCheck.h"

namespace Kelvorane::events {

struct DeviceEventData {
  uint64_t eventId = 0;
  std::string eventName;
  std::shared_ptr<const std::vector<uint8_t>> payload;  // null: no payload stored
};

// The process-wide lock of every handler's event fields.
detail::LibraryMutex& PayloadMutex();

// Stores an event in the handler's fields (under the payload lock), as the last one delivered.
void StoreDeviceEvent(EventHandler& handler, const DeviceEventData& data);
// The handler's stored ID and name (under the payload lock).
uint64_t StoredEventId(EventHandler& handler);
std::string StoredEventName(EventHandler& handler);
// Sets the ID and name of a handler registered for one named event.
void SetNamedEvent(EventHandler& handler, uint64_t eventId, const std::string& eventName);

// While alive on a thread, the handler's getters on that thread answer `data`: a callback sees
// its own event although the handler's stored fields already hold the last event queued, and
// although another camera's dispatcher may run a callback of the same handler meanwhile.
class DeliveryScope {
 public:
  DeliveryScope(EventHandler* handler, const DeviceEventData* data);
  ~DeliveryScope();
  DeliveryScope(const DeliveryScope&) = delete;
  DeliveryScope& operator=(const DeliveryScope&) = delete;

  // The event being delivered to `handler` on this thread, or null.
  static const DeviceEventData* Current(const EventHandler* handler);

 private:
  const EventHandler* previousHandler_;
  const DeviceEventData* previousData_;
};

}  // namespace Kelvorane::events
