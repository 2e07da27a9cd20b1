#pragma once
// EventProcessor: serves one GenTL event source of a producer module: the system module
// (interface arrival and removal), one interface module (device arrival and removal) or one
// camera's device module (device events).
//
// It registers one GenTL event for the event type of its handlers, keeps two lists of callback
// records (the application's handlers and the library's internal ones), runs one event thread
// that waits for GenTL events, decodes each and runs the internal handlers' callbacks, and owns
// the device-event dispatcher. The owner runs the application's callbacks through the Fire*
// operations.
//
// Threads and locks: no callback runs and no thread is joined while a list mutex is held; the
// lists are copied under their mutex and the callbacks run on the copy. The event thread and
// the callback threads share the processor's state block, so a processor stopped or released
// from one of its own callback threads detaches that thread instead of joining itself.
//
// Internal handlers: a type-6 handler (interface arrival and removal) is any ISystemEventHandler;
// a type-0 handler must derive from InterfaceEventHandlerInternalBase below; a device-event
// handler is a DeviceEventHandlerInternal (CallbackHandlerInternal.h).
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <kelvorane/EventHandler.h>
#include <kelvorane/KelvGenApi/NodeMap.h>
#include "events/CallbackHandlerInternal.h"
#include "events/GenTLEventCalls.h"

namespace Kelvorane {

enum PollingMode : int32_t { POLLING_AUTOMATIC = 0, POLLING_MANUAL = 1, POLLING_NONE = 2 };

// Base of the interface's internal device arrival/removal handler: the event processor binds its
// internal records 0 and 1 to these two operations, with the device ID and the serial number.
class InterfaceEventHandlerInternalBase : public InterfaceEventHandler {
 public:
  ~InterfaceEventHandlerInternalBase() override;
  virtual void OnInternalDeviceArrival(std::string deviceId, uint64_t serialNumber) = 0;
  virtual void OnInternalDeviceRemoval(std::string deviceId, uint64_t serialNumber) = 0;
  // The application-side callbacks are not used on an internal handler.
  void OnDeviceArrival(uint64_t) override {}
  void OnDeviceRemoval(uint64_t) override {}
};

class IEventProcessor {
 public:
  virtual ~IEventProcessor() = default;
  virtual void RegisterEventHandler(EventHandler& handler, int32_t pollingMode, const std::string& eventName,
                                    bool internal) = 0;
  virtual void UnregisterEventHandler(EventHandler& handler, bool internal) = 0;
  virtual void WaitOnEvent(uint64_t timeoutMs) = 0;
  virtual void KillEvent() = 0;
  virtual void FlushEvent() = 0;
  virtual void SetNodeMap(const std::shared_ptr<GenApi::NodeMap>& nodeMap) = 0;
  virtual void DetachNodeMap() = 0;
  virtual bool HasUserCallbacks() = 0;
  virtual void FireDeviceEventCallbacks(int32_t callbackType, GenICam::gcstring name, uint64_t eventId,
                                        const std::string& eventName, const uint8_t* payload, uint64_t payloadSize) = 0;
  virtual void FireDeviceCallbacks(int32_t callbackType, uint64_t serialNumber) = 0;
  virtual std::vector<std::shared_ptr<std::thread>> StartDeviceCallbacks(int32_t callbackType,
                                                                         uint64_t serialNumber) = 0;
  virtual void FireInterfaceCallbacks(int32_t callbackType, const std::string& interfaceId, bool wait) = 0;
};

// True when `thread`, one that StartDeviceCallbacks handed back, has returned from its callback:
// joining it then waits for no application code. False for any other thread.
bool CallbackThreadEnded(const std::shared_ptr<std::thread>& thread);

class EventProcessor : public IEventProcessor {
 public:
  // producerName: the producer's transport-layer ID text; producer: the event entry points of its
  // module; moduleHandle: the system, interface or device handle whose events are served.
  EventProcessor(const std::string& producerName, GenTLEventCallsPtr producer, void* moduleHandle);
  ~EventProcessor() override;
  EventProcessor(const EventProcessor&) = delete;
  EventProcessor& operator=(const EventProcessor&) = delete;

  // Registers the handler's callbacks (GCRegisterEvent on the first registration; the event
  // thread starts in automatic mode). A device-event handler registered with an event name of
  // the attached node map receives only that event.
  void RegisterEventHandler(EventHandler& handler, int32_t pollingMode, const std::string& eventName,
                            bool internal) override;
  // Removes every record of the handler. Removing the last internal record stops the event
  // thread and unregisters the GenTL event; the application's records never do.
  void UnregisterEventHandler(EventHandler& handler, bool internal) override;
  // Manual mode: waits for one event and handles it on the calling thread.
  void WaitOnEvent(uint64_t timeoutMs) override;
  void KillEvent() override;
  void FlushEvent() override;
  // The camera node map: device events update its event features, and its "EventSelector"
  // entries name the device events (payload after 16 bytes on GigE Vision, else 12).
  void SetNodeMap(const std::shared_ptr<GenApi::NodeMap>& nodeMap) override;
  void DetachNodeMap() override;
  bool HasUserCallbacks() override;

  // The application's callbacks. Device events are queued to the dispatcher (payload copied);
  // arrival and removal callbacks run on threads of their own, joined before the return
  // (FireDeviceCallbacks, FireInterfaceCallbacks with wait), handed back (StartDeviceCallbacks)
  // or kept by the processor and joined at its release (FireInterfaceCallbacks without wait).
  void FireDeviceEventCallbacks(int32_t callbackType, GenICam::gcstring name, uint64_t eventId,
                                const std::string& eventName, const uint8_t* payload, uint64_t payloadSize) override;
  void FireDeviceCallbacks(int32_t callbackType, uint64_t serialNumber) override;
  std::vector<std::shared_ptr<std::thread>> StartDeviceCallbacks(int32_t callbackType, uint64_t serialNumber) override;
  void FireInterfaceCallbacks(int32_t callbackType, const std::string& interfaceId, bool wait) override;

  // The ID of a device event named in the attached node map ("EventExposureEnd").
  bool FindEventId(const std::string& eventName, uint64_t& eventId) const;
  EventType GetRegisteredEventType() const;
  bool IsEventRegistered() const;
  // The event thread has started and not ended.
  bool IsEventThreadRunning() const;
  size_t GetDispatcherThreadCount() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace Kelvorane
