#pragma once
// CallbackHandlerInternal: the device-event dispatcher of one event processor. Callback records,
// each with its own copy of the event, queued first in, first out per handler and served by
// dispatcher threads that run the records' device-event callbacks, so that no caller code runs on
// the thread that waits for GenTL events or on the thread that fires them.
//
// Threads: one per device-event handler registered at the moment (at least one once a handler
// was registered), and one for each callback still running of a handler unregistered meanwhile;
// unregistering a handler, and the return of such a callback, lets a surplus thread end.
// The callbacks of different handlers run side by side; one handler's callbacks run one at a
// time, in the order they were queued: each handler has its own queue, and a ready list holds the
// handlers that have queued events and run no callback, by the age of their oldest event. A
// thread takes the oldest event of the handler at the list's front, the first queued event whose
// handler runs no callback, so a dispatch costs the same however many events wait behind a
// handler whose callback runs. The queues and the threads share one block: a dispatcher
// destroyed from one of its own callbacks detaches that thread instead of joining it.
//
// DeviceEventHandlerInternal: the camera's own device-event handler, registered internally on
// the camera's device event processor. It hands every device event to its DeviceEventTarget
// (the camera), which passes it on to the same processor's FireDeviceEventCallbacks.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <kelvorane/EventHandler.h>
#include "events/EventCallbackInfo.h"
#include "events/EventDelivery.h"
#include "foundation/CallbackWaits.h"

namespace Kelvorane {

class CallbackHandlerInternal {
 public:
  CallbackHandlerInternal();
  ~CallbackHandlerInternal();
  CallbackHandlerInternal(const CallbackHandlerInternal&) = delete;
  CallbackHandlerInternal& operator=(const CallbackHandlerInternal&) = delete;

  // One more device-event handler registration: a thread is started when fewer run than the
  // threads above call for. Throws std::system_error when no thread can be started.
  void StartThread();
  // `registrations` registrations of the handler fewer: its items still queued are dropped, and
  // unless called from that handler's own callback, a callback of it that runs is waited for.
  void RemoveHandler(const EventHandler* handler, size_t registrations = 1);
  // RemoveHandler in two steps, for a caller that removes the handler's records under its list lock
  // and may run inside an application callback. DetachHandler (no wait; may be called under the list
  // lock) first records in `wait` that the calling thread is to wait for the threads running a
  // callback of the handler now; when one of them waits for the calling thread, it changes nothing
  // and returns false. Otherwise it drops the handler's queued items and registrations as
  // RemoveHandler does. WaitForHandler then waits, with no lock held, for those callbacks to end.
  bool DetachHandler(const EventHandler* handler, size_t registrations, detail::CallbackWait& wait);
  void WaitForHandler(const EventHandler* handler, detail::CallbackWait& wait);
  // Queues the record with its event; never waits for the callback.
  void QueueCallback(std::shared_ptr<EventCallbackInfo> record, std::shared_ptr<const events::DeviceEventData> data);
  // One record with its event, for QueueCallbacks.
  struct Queued {
    std::shared_ptr<EventCallbackInfo> record;
    std::shared_ptr<const events::DeviceEventData> data;
  };
  // Queues the records of one event in their order, in one step (one take of the dispatcher's lock
  // for all the handlers of an event), and empties `batch`; never waits for a callback.
  void QueueCallbacks(std::vector<Queued>& batch);

  size_t GetThreadCount() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// What a camera offers its device-event handler: the device event processor's callbacks.
class DeviceEventTarget {
 public:
  virtual ~DeviceEventTarget() = default;
  virtual void FireDeviceEventCallbacks(int32_t callbackType, GenICam::gcstring name, uint64_t eventId,
                                        const std::string& eventName, const uint8_t* payload, uint64_t payloadSize) = 0;
};

class DeviceEventHandlerInternal : public DeviceEventHandler {
 public:
  explicit DeviceEventHandlerInternal(DeviceEventTarget* camera);
  ~DeviceEventHandlerInternal() override;
  // Runs on a dispatcher thread: hands the event (callback type 2) to the camera.
  void OnDeviceEvent(GenICam::gcstring eventName) override;

 private:
  DeviceEventTarget* camera_;
};

}  // namespace Kelvorane
