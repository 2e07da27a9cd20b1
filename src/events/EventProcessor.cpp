#include "events/EventProcessor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <tuple>

#include <kelvorane/Exception.h>
#include <kelvorane/KelvGenApi/EventAdapterGeneric.h>
#include <kelvorane/KelvGenApi/IEnumeration.h>
#include "foundation/LoggerWrapper.h"
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"
#include "foundation/CallbackScope.h"
#include "foundation/LockCheck.h"
#include "foundation/ThreadGroup.h"
#include "foundation/ThrowAtLevel.h"

KELV_SOURCE_UNIT("EventProcessor");

namespace Kelvorane {

InterfaceEventHandlerInternalBase::~InterfaceEventHandlerInternalBase() = default;

namespace {

using Records = std::vector<std::shared_ptr<EventCallbackInfo>>;

constexpr uint64_t kInfiniteTimeout = ~uint64_t{0};
constexpr auto kKillRetry = std::chrono::milliseconds(10);
constexpr auto kFirstBackoff = std::chrono::milliseconds(1);
constexpr auto kLastBackoff = std::chrono::milliseconds(100);

// Payload start after the device event's data pointer, by payload offset mode.
constexpr uint64_t kPayloadOffset[] = {12, 16};
constexpr int32_t kNoPayload = 2;

// Layout of the arrival/removal events of the producer with known layouts.
constexpr size_t kDeviceEventSize = 144;     // flag at 0, serial number at 8, device ID at 16
constexpr size_t kInterfaceEventSize = 260;  // flag at 0, interface ID at 8
constexpr size_t kCxpEventSize = 24;         // CoaXPress interface event ID at 8

// Devices and interfaces share the GenTL event of the device-event type: named handlers are
// device-event handlers.
EventType RegisteredKind(EventType type) { return type == EVENT_DEVICE_SPECIFIC ? EVENT_DEVICE : type; }

bool IsDeviceEventType(EventType type) { return type == EVENT_DEVICE || type == EVENT_DEVICE_SPECIFIC; }

void LogInfo(int line, const char* function, const std::string& message, Error code) {
  LoggerWrapper::LoggingInfo(detail::FormatTraceText(kKelvSourceUnit, line, function, message.c_str(), code));
}

void LogThreadAllocationErr() {
  KELV_REPORT_ERROR(KELVORANE_ERR_OUT_OF_MEMORY, "LogThreadAllocationErr",
                    TranslateText("Not enough system resource to start callback thread. Try adjusting system "
                                  "resource limits"));
}

// The text at `offset` of a received event, ending at its NUL or at the end of the received data.
std::string TextAt(const std::vector<uint8_t>& buffer, size_t received, size_t offset) {
  if (offset >= received) return {};
  const char* start = reinterpret_cast<const char*>(buffer.data() + offset);
  return std::string(start, strnlen(start, received - offset));
}

template <typename T>
T ValueAt(const std::vector<uint8_t>& buffer, size_t offset) {
  T value{};
  std::memcpy(&value, buffer.data() + offset, sizeof value);
  return value;
}

// Runs a caller's or internal callback: nothing escapes to the thread, and the thread counts as
// a library callback thread (System::GetInstance and ReleaseInstance refuse to run there).
template <typename F>
void Guarded(F&& body) {
  const detail::CallbackScope scope;
  try {
    body();
  } catch (...) {
    LoggerWrapper::LoggingError("User callback exception caught");
  }
}

// The processor whose event thread (or one of its callback threads) runs on this thread.
thread_local const void* tlsOwnThreadOf = nullptr;

}  // namespace

struct EventProcessor::State {
  // One run of the event thread: its own stop and done flags, so a stop never confuses two runs
  // (a registration may start the next run while a stop still waits for the last one to end).
  struct Run {
    detail::LibraryMutex mutex{"EventProcessor run mutex"};
    detail::LibraryCondition changed;
    bool done KELV_GUARDED_BY(mutex) = false;
    std::atomic<bool> stop{false};
  };
  // An event thread taken out of the processor under registrationMutex, to be ended and joined
  // with no lock held (it may be running node callbacks that register handlers). Ending it is
  // Finish's work, or the destructor's.
  struct Stopping {
    State* state = nullptr;
    std::thread thread;
    std::shared_ptr<Run> run;
    Stopping() = default;
    Stopping(Stopping&&) noexcept = default;
    Stopping& operator=(Stopping&&) noexcept = default;
    ~Stopping() { Finish(); }
    void Finish();
  };

  GenTLEventCallsPtr producer;
  std::string producerName;
  void* moduleHandle = nullptr;

  // Registration state, changed under registrationMutex: registrations and unregistrations of one
  // processor (from any threads) follow one another; no callback is waited for and no thread is
  // joined under it. The event thread takes its own copies.
  detail::LibraryMutex registrationMutex{"EventProcessor::registrationMutex"};
  std::atomic<EventType> registeredEventType{EVENT_UNKNOWN};
  std::atomic<void*> eventHandle{nullptr};
  EventHandler* lastHandler KELV_GUARDED_BY(registrationMutex) = nullptr;
  int32_t pollingMode KELV_GUARDED_BY(registrationMutex) = POLLING_NONE;

  detail::LibraryMutex userCallbacksMutex{"EventProcessor::userCallbacksMutex"};
  Records userCallbacks;
  detail::LibraryMutex internalCallbacksMutex{"EventProcessor::internalCallbacksMutex"};
  Records internalCallbacks;
  std::shared_ptr<CallbackHandlerInternal> callbackHandler = std::make_shared<CallbackHandlerInternal>();

  std::thread eventThread KELV_GUARDED_BY(registrationMutex);
  std::shared_ptr<Run> run KELV_GUARDED_BY(registrationMutex);
  detail::LibraryMutex stopMutex{"EventProcessor::stopMutex"};  // lets a stop's back-off wait end at once
  detail::LibraryCondition stopSignal;

  mutable detail::LibraryMutex nodeMapMutex{"EventProcessor::nodeMapMutex"};
  std::shared_ptr<GenApi::NodeMap> nodeMap;
  std::unique_ptr<GenApi::CEventAdapterGeneric> eventAdapter = std::make_unique<GenApi::CEventAdapterGeneric>();
  int32_t payloadOffsetMode KELV_GUARDED_BY(nodeMapMutex) = kNoPayload;
  std::map<uint64_t, std::string> eventIdMap KELV_GUARDED_BY(nodeMapMutex);

  // Interface callbacks started without waiting: joined when they have ended, at the latest at
  // the processor's release.
  // A Detached still holding its thread when destroyed (an exception between start and hand-over)
  // joins it.
  struct Detached {
    Detached(std::thread t, std::shared_ptr<std::atomic<bool>> e) : thread(std::move(t)), ended(std::move(e)) {}
    Detached(Detached&&) noexcept = default;
    Detached& operator=(Detached&&) noexcept = default;
    ~Detached() {
      if (!thread.joinable()) return;
      if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
      } else {
        detail::CheckNoLockHeld("joining an interface callback thread");
        thread.join();
      }
    }
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  detail::LibraryMutex detachedMutex{"EventProcessor::detachedMutex"};
  std::vector<Detached> detached KELV_GUARDED_BY(detachedMutex);

  void KillEvent();
  void FlushEvent();
  GC_ERROR PollEvent(void* handle, std::vector<uint8_t>& buffer, size_t& size, uint64_t timeout);
  std::vector<uint8_t> AllocateEventData(void* handle, EventType type);
  int32_t GetCallbackType(EventType type, const std::vector<uint8_t>& buffer, size_t received);
  void FireInternalCallbacks(int32_t type, void* handle, const std::vector<uint8_t>& buffer, size_t received);
  void FireDeviceEvent(void* handle, const std::vector<uint8_t>& buffer, size_t received);
  // Stores the event in each handler of the list's device-event records that it concerns and
  // queues the record, all under the list mutex: a record removed from the list is never queued
  // again (an unregistration then drops what is queued and waits for what runs).
  // keepStoredName: a device-event handler gets the name of its previous event (an ID the node map
  // does not name).
  void QueueDeviceEvent(detail::LibraryMutex& mutex, const Records& list,
                        const std::shared_ptr<const events::DeviceEventData>& event, bool keepStoredName);
  void StartEventThread(const std::shared_ptr<State>& self) KELV_REQUIRES(registrationMutex);
  Stopping TakeEventThread() KELV_REQUIRES(registrationMutex);
  void StopEventThread();  // registrationMutex not held
  static void EventProcessingThread(std::shared_ptr<State> self, std::shared_ptr<Run> run, void* handle);
  bool FindEventId(const std::string& name, uint64_t& id) const;
  Records Snapshot(detail::LibraryMutex& mutex, const Records& list, int32_t callbackType);
  void ReapDetached(bool all);
};

// ---- construction and release ---------------------------------------------------------------

EventProcessor::EventProcessor(const std::string& producerName, GenTLEventCallsPtr producer, void* moduleHandle)
    : state_(std::make_shared<State>()) {
  state_->producer = std::move(producer);
  state_->producerName = producerName;
  state_->moduleHandle = moduleHandle;
}

EventProcessor::~EventProcessor() {
  State& s = *state_;
  if (s.eventHandle.load() != nullptr) {
    {
      detail::LockGuard<detail::LibraryMutex> lock(s.userCallbacksMutex);
      s.userCallbacks.erase(
          std::remove_if(s.userCallbacks.begin(), s.userCallbacks.end(),
                         [&](const auto& r) KELV_REQUIRES(s.registrationMutex) { return r->handler == s.lastHandler; }),
          s.userCallbacks.end());
    }
    {
      detail::LockGuard<detail::LibraryMutex> lock(s.internalCallbacksMutex);
      s.internalCallbacks.erase(
          std::remove_if(s.internalCallbacks.begin(), s.internalCallbacks.end(),
                         [&](const auto& r) KELV_REQUIRES(s.registrationMutex) { return r->handler == s.lastHandler; }),
          s.internalCallbacks.end());
    }
    if (s.pollingMode == POLLING_AUTOMATIC) s.StopEventThread();
    s.FlushEvent();
    s.producer->GCUnregisterEvent(s.moduleHandle, MapProducerEventId(s.producerName, s.registeredEventType.load()));
  } else {
    s.StopEventThread();  // a thread whose event was unregistered by a failed unregistration
  }
  s.lastHandler = nullptr;
  s.moduleHandle = nullptr;
  s.eventHandle = nullptr;
  s.pollingMode = POLLING_NONE;
  s.registeredEventType = EVENT_UNKNOWN;
  {
    detail::LockGuard<detail::LibraryMutex> lock(s.nodeMapMutex);
    s.eventAdapter->DetachNodeMap();
    s.nodeMap.reset();
    s.eventIdMap.clear();
  }
  s.ReapDetached(true);
  // The dispatcher stops its threads here (a thread of its own is detached, not joined).
  std::shared_ptr<CallbackHandlerInternal> dispatcher = std::move(s.callbackHandler);
  dispatcher.reset();
}

// ---- registration -----------------------------------------------------------------------------

void EventProcessor::RegisterEventHandler(EventHandler& handler, int32_t pollingMode, const std::string& eventName,
                                          bool internal) {
  State& s = *state_;
  // Declared first, so that a thread taken out below is ended after the lock is released.
  State::Stopping stopping;
  detail::LockGuard<detail::LibraryMutex> registration(s.registrationMutex);
  const EventType type = handler.GetEventType();
  // A named device event is looked up before anything changes: a name that is not found leaves
  // the handler and the processor as they were.
  bool named = false;
  uint64_t namedId = 0;
  if (IsDeviceEventType(type) && !eventName.empty()) {
    detail::LockGuard<detail::LibraryMutex> lock(s.nodeMapMutex);
    named = s.nodeMap != nullptr;
  }
  if (named && !s.FindEventId(eventName, namedId)) {
    KELV_THROW(KELVORANE_ERR_NOT_AVAILABLE, "RegisterEventHandler",
               TranslateText("Unable to register event. Event '") + eventName + TranslateText("' not found."));
  }

  if (s.eventHandle.load() != nullptr) {
    if (pollingMode == s.pollingMode) {
      if (RegisteredKind(s.registeredEventType.load()) != RegisteredKind(type)) {
        KELV_THROW(KELVORANE_ERR_RESOURCE_IN_USE, "RegisterEventHandler",
                   TranslateText("EventHandler of different type is already registered with this processor"));
      }
    } else if (s.pollingMode == POLLING_AUTOMATIC) {
      stopping = s.TakeEventThread();
    }
  } else {
    EVENT_HANDLE handle = nullptr;
    const GC_ERROR rc =
        s.producer->GCRegisterEvent(s.moduleHandle, MapProducerEventId(s.producerName, RegisteredKind(type)), &handle);
    if (rc == GC_ERR_NOT_IMPLEMENTED) {
      KELV_THROW_WARNING(rc, "RegisterEventHandler",
                         TranslateText("Could not register event due to unsupported event"));
    }
    if (rc != GC_ERR_SUCCESS) KELV_THROW(rc, "RegisterEventHandler", TranslateText("Could not register event"));
    s.eventHandle = handle;
    s.pollingMode = pollingMode;
    s.registeredEventType = RegisteredKind(type);
  }

  if (named) {
    handler.SetEventType(EVENT_DEVICE_SPECIFIC);
    events::SetNamedEvent(handler, namedId, eventName);
  }

  // AddCallbacks: the records of the handler's event type, bound through its interfaces.
  Records records;
  EventHandler* h = &handler;
  bool deviceEventHandler = false;
  switch (handler.GetEventType()) {
    case EVENT_INTERFACE_ARRIVAL_REMOVAL:
      if (auto* arrival = dynamic_cast<IInterfaceArrivalEventHandler*>(h)) {
        records.push_back(std::make_shared<EventCallbackInfo>(
            h, CALLBACK_INTERFACE_ARRIVAL, EventCallbackInfo::InterfaceCallback([arrival](std::string id) {
              arrival->OnInterfaceArrival(std::move(id));
            })));
      }
      if (auto* removal = dynamic_cast<IInterfaceRemovalEventHandler*>(h)) {
        records.push_back(std::make_shared<EventCallbackInfo>(
            h, CALLBACK_INTERFACE_REMOVAL, EventCallbackInfo::InterfaceCallback([removal](std::string id) {
              removal->OnInterfaceRemoval(std::move(id));
            })));
      }
      break;
    case EVENT_DEVICE:
    case EVENT_DEVICE_SPECIFIC:
      if (auto* device = dynamic_cast<IDeviceEventHandler*>(h)) {
        records.push_back(std::make_shared<EventCallbackInfo>(
            h, CALLBACK_DEVICE_EVENT,
            EventCallbackInfo::DeviceEventCallback([device](GenICam::gcstring name) { device->OnDeviceEvent(name); })));
      }
      deviceEventHandler = true;
      break;
    case EVENT_DEVICE_ARRIVAL_REMOVAL:
      if (internal) {
        if (auto* sink = dynamic_cast<InterfaceEventHandlerInternalBase*>(h)) {
          records.push_back(std::make_shared<EventCallbackInfo>(
              h, CALLBACK_DEVICE_ARRIVAL,
              EventCallbackInfo::InternalDeviceCallback(
                  [sink](std::string id, uint64_t serial) { sink->OnInternalDeviceArrival(std::move(id), serial); })));
          records.push_back(std::make_shared<EventCallbackInfo>(
              h, CALLBACK_DEVICE_REMOVAL,
              EventCallbackInfo::InternalDeviceCallback(
                  [sink](std::string id, uint64_t serial) { sink->OnInternalDeviceRemoval(std::move(id), serial); })));
        } else {
          KELV_REPORT_ERROR(KELVORANE_ERR_NOT_IMPLEMENTED, "RegisterInternalInterfaceCallbacks",
                            "Internal interface event handler is not implemented");
        }
        break;
      }
      if (auto* arrival = dynamic_cast<IDeviceArrivalEventHandler*>(h)) {
        records.push_back(std::make_shared<EventCallbackInfo>(
            h, CALLBACK_DEVICE_ARRIVAL,
            EventCallbackInfo::SerialCallback([arrival](uint64_t serial) { arrival->OnDeviceArrival(serial); })));
      }
      if (auto* removal = dynamic_cast<IDeviceRemovalEventHandler*>(h)) {
        records.push_back(std::make_shared<EventCallbackInfo>(
            h, CALLBACK_DEVICE_REMOVAL,
            EventCallbackInfo::SerialCallback([removal](uint64_t serial) { removal->OnDeviceRemoval(serial); })));
      }
      break;
    default:
      break;
  }
  {
    detail::LibraryMutex& mutex = internal ? s.internalCallbacksMutex : s.userCallbacksMutex;
    Records& list = internal ? s.internalCallbacks : s.userCallbacks;
    detail::LockGuard<detail::LibraryMutex> lock(mutex);
    list.insert(list.end(), records.begin(), records.end());
  }
  if (deviceEventHandler) s.callbackHandler->StartThread();
  s.lastHandler = &handler;
  if (s.pollingMode == POLLING_AUTOMATIC) s.StartEventThread(state_);
}

void EventProcessor::UnregisterEventHandler(EventHandler& handler, bool internal) {
  State& s = *state_;
  auto removeFrom = [&](detail::LibraryMutex& mutex, Records& list) {
    detail::LockGuard<detail::LibraryMutex> lock(mutex);
    const size_t before = list.size();
    size_t deviceRecords = 0;
    for (const auto& r : list) {
      if (r->handler == &handler && r->callbackType == CALLBACK_DEVICE_EVENT) ++deviceRecords;
    }
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& r) { return r->handler == &handler; }),
               list.end());
    return std::make_pair(before != list.size(), deviceRecords);
  };
  auto forgetDeviceRecords = [&](size_t count) {
    // Queued items of the handler are dropped; a callback of it in progress is waited for
    // (unless this is that callback).
    if (count > 0) s.callbackHandler->RemoveHandler(&handler, count);
  };

  if (internal) {
    size_t deviceRecords = 0;
    bool removed = false, empty = false;
    State::Stopping stopping;
    {
      detail::UniqueLock<detail::LibraryMutex> registration(s.registrationMutex);
      if (s.eventHandle.load() == nullptr) {
        registration.unlock();
        KELV_THROW(KELVORANE_ERR_NOT_AVAILABLE, "UnregisterEventHandler",
                   TranslateText("No internal event is registered"));
      }
      std::tie(removed, deviceRecords) = removeFrom(s.internalCallbacksMutex, s.internalCallbacks);
      {
        detail::LockGuard<detail::LibraryMutex> lock(s.internalCallbacksMutex);
        empty = s.internalCallbacks.empty();
      }
      if (empty && s.pollingMode == POLLING_AUTOMATIC) stopping = s.TakeEventThread();
    }
    if (removed) forgetDeviceRecords(deviceRecords);
    if (!empty) return;
    stopping.Finish();
    GC_ERROR rc = GC_ERR_SUCCESS;
    {
      detail::LockGuard<detail::LibraryMutex> registration(s.registrationMutex);
      s.FlushEvent();
      rc = s.producer->GCUnregisterEvent(s.moduleHandle,
                                         MapProducerEventId(s.producerName, s.registeredEventType.load()));
      if (rc == GC_ERR_SUCCESS || rc == GC_ERR_NOT_IMPLEMENTED) s.eventHandle = nullptr;
    }
    if (rc != GC_ERR_SUCCESS && rc != GC_ERR_NOT_IMPLEMENTED) {
      KELV_THROW(rc, "UnregisterEventHandler", "Could not unregister event");
    }
    return;
  }
  bool registered = true, removed = false, refused = false;
  size_t deviceRecords = 0;
  detail::CallbackWait wait;
  {
    // Under the list mutex, the record leaves before anything can queue it again (the Fire calls
    // walk the list under the same mutex), and in the same step its queued items go; a running
    // callback is waited for afterwards, with no lock held. From inside a callback whose thread
    // that callback waits for, nothing is removed and the call is refused.
    detail::LockGuard<detail::LibraryMutex> registration(s.registrationMutex);
    detail::LockGuard<detail::LibraryMutex> lock(s.userCallbacksMutex);
    registered = !s.userCallbacks.empty();
    for (const auto& r : s.userCallbacks) {
      if (r->handler != &handler) continue;
      removed = true;
      if (r->callbackType == CALLBACK_DEVICE_EVENT) ++deviceRecords;
    }
    if (deviceRecords > 0 && !s.callbackHandler->DetachHandler(&handler, deviceRecords, wait)) {
      refused = true;
      removed = false;
    }
    if (removed) {
      Records& list = s.userCallbacks;
      list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& r) { return r->handler == &handler; }),
                 list.end());
    }
  }
  if (refused) {
    KELV_THROW(KELVORANE_ERR_RESOURCE_IN_USE, "UnregisterEventHandler", detail::CallbackWaitRefusedText());
  }
  if (!registered) {
    KELV_THROW_WARNING(KELVORANE_ERR_NOT_AVAILABLE, "UnregisterEventHandler", TranslateText("No event is registered"));
  }
  if (!removed) {
    KELV_THROW(KELVORANE_ERR_NOT_AVAILABLE, "UnregisterEventHandler", TranslateText("EventHandler is not registered"));
  }
  if (deviceRecords > 0) s.callbackHandler->WaitForHandler(&handler, wait);
}

bool EventProcessor::HasUserCallbacks() {
  detail::LockGuard<detail::LibraryMutex> lock(state_->userCallbacksMutex);
  return !state_->userCallbacks.empty();
}

void EventProcessor::KillEvent() { state_->KillEvent(); }
void EventProcessor::FlushEvent() { state_->FlushEvent(); }

void EventProcessor::State::KillEvent() {
  void* handle = eventHandle.load();
  if (handle == nullptr) return;
  const GC_ERROR rc = producer->EventKill(handle);
  if (rc != GC_ERR_SUCCESS) KELV_REPORT_ERROR(rc, "KillEvent", TranslateText("Could not kill event"));
}

void EventProcessor::State::FlushEvent() {
  void* handle = eventHandle.load();
  if (handle == nullptr) return;
  const GC_ERROR rc = producer->EventFlush(handle);
  if (rc != GC_ERR_SUCCESS) KELV_REPORT_ERROR(rc, "FlushEvent", TranslateText("Could not flush events"));
}

// ---- the event thread -------------------------------------------------------------------------

void EventProcessor::State::StartEventThread(const std::shared_ptr<State>& self) {
  if (eventThread.joinable()) return;
  run = std::make_shared<Run>();
  eventThread = std::thread(&State::EventProcessingThread, self, run, eventHandle.load());
}

EventProcessor::State::Stopping EventProcessor::State::TakeEventThread() {
  Stopping stopping;
  if (!eventThread.joinable()) return stopping;
  stopping.state = this;
  stopping.thread = std::move(eventThread);
  stopping.run = std::move(run);
  stopping.run->stop = true;
  { detail::LockGuard<detail::LibraryMutex> lock(stopMutex); }
  stopSignal.notify_all();
  return stopping;
}

void EventProcessor::State::StopEventThread() {
  Stopping stopping;
  {
    detail::LockGuard<detail::LibraryMutex> registration(registrationMutex);
    stopping = TakeEventThread();
  }
  stopping.Finish();
}

void EventProcessor::State::Stopping::Finish() {
  if (!thread.joinable()) return;
  // Asked from the event thread or one of its callback threads: that thread cannot be joined
  // from here. It sees the stop flag when the current event is done and ends by itself; it
  // keeps the processor's state alive until then.
  if (tlsOwnThreadOf == state) {
    thread.detach();
    return;
  }
  // The kill may reach the producer before the thread waits (and a producer may forget a kill
  // without a waiter): kill again every few milliseconds until the thread has ended.
  detail::CheckNoLockHeld("stopping an event thread");
  for (;;) {
    state->KillEvent();
    detail::UniqueLock<detail::LibraryMutex> lock(run->mutex);
    if (run->changed.wait_for(lock, kKillRetry, [&]() KELV_REQUIRES(run->mutex) { return run->done; })) break;
  }
  thread.join();
}

void EventProcessor::State::EventProcessingThread(std::shared_ptr<State> self, std::shared_ptr<Run> run, void* handle) {
  State& s = *self;
  tlsOwnThreadOf = self.get();
  // Node callbacks fired by an event's data run application code on this thread.
  const detail::CallbackScope scope;
  std::vector<uint8_t> buffer;
  bool allocated = false;
  try {
    buffer = s.AllocateEventData(handle, s.registeredEventType.load());
    allocated = true;
  } catch (const Exception&) {
    // logged by AllocateEventData
  } catch (const std::exception& e) {
    // No event buffer (out of memory): the thread ends as after a closed module, and says why.
    KELV_REPORT_ERROR(KELVORANE_ERR_OUT_OF_MEMORY, "EventProcessingThread",
                      TranslateText("Could not allocate the event buffer: ") + e.what());
  }
  auto backoff = std::chrono::milliseconds(0);
  while (allocated && !run->stop) {
    // Cleared before each wait: a short event never shows bytes of an earlier one.
    std::fill(buffer.begin(), buffer.end(), uint8_t{0});
    size_t size = buffer.size();
    const GC_ERROR rc = s.PollEvent(handle, buffer, size, kInfiniteTimeout);
    if (run->stop) break;
    if (rc != GC_ERR_SUCCESS) {
      // A closed module or a stale handle will not recover: end. Other failures (also an abort
      // that no stop asked for) are retried after a growing pause, so that a failure that
      // repeats at once does not spin.
      if (rc == GC_ERR_INVALID_HANDLE || rc == GC_ERR_NOT_INITIALIZED) break;
      backoff = backoff.count() == 0 ? kFirstBackoff : std::min(backoff * 2, kLastBackoff);
      detail::UniqueLock<detail::LibraryMutex> lock(s.stopMutex);
      s.stopSignal.wait_for(lock, backoff, [&] { return run->stop.load(); });
      continue;
    }
    backoff = std::chrono::milliseconds(0);
    try {
      const EventType type = s.registeredEventType.load();
      const int32_t callbackType = s.GetCallbackType(type, buffer, size);
      if (callbackType >= CALLBACK_DEVICE_ARRIVAL && callbackType <= CALLBACK_INTERFACE_REMOVAL) {
        s.FireInternalCallbacks(callbackType, handle, buffer, size);
      } else {
        KELV_REPORT_ERROR(KELVORANE_ERR_NOT_IMPLEMENTED, "EventProcessingThread", "Callback type is not supported");
      }
    } catch (const Exception& e) {
      KELV_REPORT_ERROR(e.GetError(), "EventProcessingThread", "Error Firing EventHandler Callback!");
    } catch (...) {
      KELV_REPORT_ERROR(KELVORANE_ERR_ERROR, "EventProcessingThread", "Error Firing EventHandler Callback!");
    }
  }
  detail::LockGuard<detail::LibraryMutex> lock(run->mutex);
  run->done = true;
  run->changed.notify_all();
}

GC_ERROR EventProcessor::State::PollEvent(void* handle, std::vector<uint8_t>& buffer, size_t& size, uint64_t timeout) {
  const GC_ERROR rc = producer->EventGetData(handle, buffer.data(), &size, timeout);
  if (rc == GC_ERR_SUCCESS) {
    size = std::min(size, buffer.size());  // never trust a size beyond the buffer
    return rc;
  }
  if (rc == GC_ERR_ABORT) {
    LogInfo(__LINE__, "PollEvent", TranslateText("Get event data aborted"), static_cast<Error>(rc));
  } else {
    KELV_REPORT_ERROR(rc, "PollEvent", TranslateText("Could not get event data"));
  }
  return rc;
}

void EventProcessor::WaitOnEvent(uint64_t timeoutMs) {
  State& s = *state_;
  bool automatic = false;
  {
    detail::LockGuard<detail::LibraryMutex> registration(s.registrationMutex);
    automatic = s.pollingMode == POLLING_AUTOMATIC;
  }
  if (automatic) {
    KELV_THROW(KELVORANE_ERR_ABORT, "WaitOnEvent", TranslateText("EventHandler was registered for Automatic Polling"));
  }
  void* handle = s.eventHandle.load();
  std::vector<uint8_t> buffer = s.AllocateEventData(handle, s.registeredEventType.load());
  size_t size = buffer.size();
  if (s.PollEvent(handle, buffer, size, timeoutMs) != GC_ERR_SUCCESS) return;
  const int32_t callbackType = s.GetCallbackType(s.registeredEventType.load(), buffer, size);
  if (callbackType < CALLBACK_DEVICE_ARRIVAL || callbackType > CALLBACK_INTERFACE_REMOVAL) {
    KELV_REPORT_ERROR(KELVORANE_ERR_NOT_IMPLEMENTED, "WaitOnEvent", "Callback type is not supported");
    return;
  }
  s.FireInternalCallbacks(callbackType, handle, buffer, size);
}

// ---- decoding -----------------------------------------------------------------------------------

std::vector<uint8_t> EventProcessor::State::AllocateEventData(void* handle, EventType type) {
  if (producerName == kNorqProducerName && type == EVENT_DEVICE_ARRIVAL_REMOVAL)
    return std::vector<uint8_t>(kDeviceEventSize);
  if (producerName == kNorqProducerName && type == EVENT_INTERFACE_ARRIVAL_REMOVAL)
    return std::vector<uint8_t>(kInterfaceEventSize);
  if (producerName == kCxpProducerName && type == EVENT_DEVICE_ARRIVAL_REMOVAL)
    return std::vector<uint8_t>(kCxpEventSize);
  size_t maxSize = 0;
  size_t infoSize = sizeof maxSize;
  INFO_DATATYPE infoType = INFO_DATATYPE_SIZET;
  const GC_ERROR rc = producer->EventGetInfo(handle, EVENT_SIZE_MAX, &infoType, &maxSize, &infoSize);
  if (rc != GC_ERR_SUCCESS) KELV_THROW(rc, "AllocateEventData", TranslateText("Could not read max event size!"));
  return std::vector<uint8_t>(std::max<size_t>(maxSize, 1));
}

int32_t EventProcessor::State::GetCallbackType(EventType type, const std::vector<uint8_t>& buffer, size_t received) {
  auto flag = [&](const char* name) -> int32_t {
    // A message too short to hold its flag is refused like a flag out of range.
    const int32_t value = received >= sizeof(int32_t) ? ValueAt<int32_t>(buffer, 0) : -1;
    if (value == 0 || value == 1) return value;
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "GetCallbackType", GetEnumOutOfRangeMessage(name, value, 0, 1));
  };
  if (producerName == kNorqProducerName) {
    if (type == EVENT_DEVICE_ARRIVAL_REMOVAL) {
      return flag("EVENT_BUS_ARRIVAL_REMOVAL") == 1 ? CALLBACK_DEVICE_ARRIVAL : CALLBACK_DEVICE_REMOVAL;
    }
    if (type == EVENT_INTERFACE_ARRIVAL_REMOVAL) {
      return flag("EVENT_INTERFACE_ARRIVAL_REMOVAL_DATA") == 1 ? CALLBACK_INTERFACE_ARRIVAL
                                                               : CALLBACK_INTERFACE_REMOVAL;
    }
    if (IsDeviceEventType(type)) return CALLBACK_DEVICE_EVENT;
  } else if (producerName == kCxpProducerName) {
    if (type == EVENT_DEVICE_ARRIVAL_REMOVAL) {
      const int32_t id = received >= 12 ? ValueAt<int32_t>(buffer, 8) : -1;
      if ((id >= 0xC000 && id <= 0xC007) || (id >= 0xC020 && id <= 0xC027)) return CALLBACK_DEVICE_ARRIVAL;
      if ((id >= 0xC010 && id <= 0xC017) || (id >= 0xC030 && id <= 0xC037)) return CALLBACK_DEVICE_REMOVAL;
      KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "GetCallbackType",
                 GetEnumOutOfRangeMessage("EVENT_CXP_INTERFACE_DATA", id, 49152, 49207));
    }
    if (IsDeviceEventType(type)) return CALLBACK_DEVICE_EVENT;
  }
  KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "GetCallbackType",
             GetEnumOutOfRangeMessage("EventType", static_cast<int32_t>(type), 0, 1));
}

Records EventProcessor::State::Snapshot(detail::LibraryMutex& mutex, const Records& list, int32_t callbackType) {
  detail::LockGuard<detail::LibraryMutex> lock(mutex);
  Records matching;
  for (const auto& r : list) {
    if (r->callbackType == callbackType) matching.push_back(r);
  }
  return matching;
}

void EventProcessor::State::FireInternalCallbacks(int32_t type, void* handle, const std::vector<uint8_t>& buffer,
                                                  size_t received) {
  if (type == CALLBACK_DEVICE_EVENT) {
    FireDeviceEvent(handle, buffer, received);
    return;
  }
  // The records are copied under the list mutex; the callbacks run without it.
  const Records records = Snapshot(internalCallbacksMutex, internalCallbacks, type);
  if (type < CALLBACK_DEVICE_ARRIVAL || type > CALLBACK_INTERFACE_REMOVAL) {
    KELV_REPORT_ERROR(KELVORANE_ERR_INVALID_VALUE, "FireInternalCallbacks",
                      TranslateText("Unexpected event callback type"));
    return;
  }
  std::string id = "0";
  uint64_t serialNumber = 0;
  if (type == CALLBACK_INTERFACE_ARRIVAL || type == CALLBACK_INTERFACE_REMOVAL) {
    id = TextAt(buffer, received, 8);
  } else if (producerName == kNorqProducerName) {
    if (received < 16) {
      KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "FireInternalCallbacks",
                 TranslateText("Event data is shorter than its fields."));
    }
    serialNumber = ValueAt<uint64_t>(buffer, 8);
    id = TextAt(buffer, received, 16);
  }
  const void* owner = this;
  detail::ThreadGroup threads;  // joined here, and also when a start throws
  for (const auto& record : records) {
    try {
      threads.Start([record, id, serialNumber, type, owner] {
        tlsOwnThreadOf = owner;  // a stop asked from here must not join the event thread
        Guarded([&] {
          if (type == CALLBACK_INTERFACE_ARRIVAL || type == CALLBACK_INTERFACE_REMOVAL)
            record->CallInterfaceCallback(id);
          else
            record->CallInternalDeviceCallback(id, serialNumber);
        });
      });
    } catch (const std::system_error&) {
      LogThreadAllocationErr();
    }
  }
  threads.JoinAll();
}

void EventProcessor::State::FireDeviceEvent(void* handle, const std::vector<uint8_t>& buffer, size_t received) {
  if (Snapshot(internalCallbacksMutex, internalCallbacks, CALLBACK_DEVICE_EVENT).empty()) return;
  uint64_t eventId = 0;
  size_t size = sizeof eventId;
  INFO_DATATYPE infoType = INFO_DATATYPE_UINT64;
  if (producer->EventGetDataInfo(handle, buffer.data(), received, EVENT_DATA_NUMID, &infoType, &eventId, &size) !=
      GC_ERR_SUCCESS) {
    KELV_THROW(KELVORANE_ERR_NO_DATA, "GetEventDataUint64", TranslateText("Couldn't get callback info"));
  }
  const uint8_t* data = nullptr;
  size = sizeof data;
  infoType = INFO_DATATYPE_PTR;
  if (producer->EventGetDataInfo(handle, buffer.data(), received, EVENT_DATA_VALUE, &infoType, &data, &size) !=
      GC_ERR_SUCCESS) {
    KELV_THROW(KELVORANE_ERR_NO_DATA, "GetEventDataUint8Ptr", TranslateText("Couldn't get callback info"));
  }
  // The data pointer must lie inside the received bytes; the payload starts 12 or 16 bytes after
  // it, and is empty when that start lies at or beyond the end.
  const uint8_t* begin = buffer.data();
  const uint8_t* end = begin + received;
  if (data < begin || data >= end) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "GetEventDataUint8Ptr",
               GetInvalidParameterMessage("", "EVENT_DATA_VALUE"));
  }
  auto event = std::make_shared<events::DeviceEventData>();
  event->eventId = eventId;
  std::string mappedName;
  bool mapped = false;
  std::shared_ptr<GenApi::NodeMap> attached;
  {
    detail::LockGuard<detail::LibraryMutex> lock(nodeMapMutex);
    if (payloadOffsetMode != kNoPayload) {
      const uint64_t offset = kPayloadOffset[payloadOffsetMode];
      const uint64_t available = static_cast<uint64_t>(end - data);
      const uint8_t* start = offset < available ? data + offset : end;
      event->payload = std::make_shared<const std::vector<uint8_t>>(start, end);
    }
    attached = nodeMap;
    const auto it = eventIdMap.find(eventId);
    if (it != eventIdMap.end()) {
      mapped = true;
      mappedName = it->second;
    }
  }
  if (attached) {
    // Delivered with nodeMapMutex released: the node callbacks this fires are application code, and
    // may register a named handler (which looks the name up under that mutex). The node map is
    // detached only after this thread has ended.
    const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(end - data), UINT32_MAX);
    try {
      eventAdapter->DeliverMessage(data, static_cast<unsigned int>(count), static_cast<unsigned long>(eventId));
    } catch (const Exception& e) {
      KELV_REPORT_ERROR(e.GetError(), "FireInternalCallbacks", e.GetErrorMessage());
    }
  }
  // An ID without a name in the node map keeps the name of the handler's previous event.
  if (mapped) event->eventName = mappedName;
  QueueDeviceEvent(internalCallbacksMutex, internalCallbacks, event, !mapped);
}

void EventProcessor::State::QueueDeviceEvent(detail::LibraryMutex& mutex, const Records& list,
                                             const std::shared_ptr<const events::DeviceEventData>& event,
                                             bool keepStoredName) {
  std::vector<CallbackHandlerInternal::Queued> batch;
  detail::LockGuard<detail::LibraryMutex> lock(mutex);
  batch.reserve(list.size());
  for (const auto& record : list) {
    if (record->callbackType != CALLBACK_DEVICE_EVENT) continue;
    EventHandler* handler = record->handler;
    const EventType handlerType = handler->GetEventType();
    std::shared_ptr<const events::DeviceEventData> item = event;
    if (handlerType == EVENT_DEVICE_SPECIFIC || (handlerType == EVENT_DEVICE && keepStoredName)) {
      if (handlerType == EVENT_DEVICE_SPECIFIC && events::StoredEventId(*handler) != event->eventId) continue;
      auto named = std::make_shared<events::DeviceEventData>(*event);
      named->eventName = events::StoredEventName(*handler);
      item = std::move(named);
    } else if (handlerType != EVENT_DEVICE) {
      continue;
    }
    events::StoreDeviceEvent(*handler, *item);
    batch.push_back({record, std::move(item)});
  }
  // Queued under the list's mutex: a record that an unregistration takes out is never queued again.
  if (!batch.empty()) callbackHandler->QueueCallbacks(batch);
}

// ---- the application's callbacks ------------------------------------------------------------

void EventProcessor::FireDeviceEventCallbacks(int32_t callbackType, GenICam::gcstring, uint64_t eventId,
                                              const std::string& eventName, const uint8_t* payload,
                                              uint64_t payloadSize) {
  State& s = *state_;
  if (callbackType != CALLBACK_DEVICE_EVENT) return;
  if (!HasUserCallbacks()) return;
  auto event = std::make_shared<events::DeviceEventData>();
  event->eventId = eventId;
  event->eventName = eventName;
  if (payload != nullptr) event->payload = std::make_shared<const std::vector<uint8_t>>(payload, payload + payloadSize);
  s.QueueDeviceEvent(s.userCallbacksMutex, s.userCallbacks, event, false);
}

void EventProcessor::FireDeviceCallbacks(int32_t callbackType, uint64_t serialNumber) {
  std::vector<std::shared_ptr<std::thread>> threads = StartDeviceCallbacks(callbackType, serialNumber);
  if (!threads.empty()) detail::CheckNoLockHeld("joining device callback threads");
  for (auto& t : threads) t->join();
}

namespace {
// The deleter of the threads StartDeviceCallbacks hands back carries the flag their callback sets
// when it returns, so that a holder can join the ended ones early (CallbackThreadEnded).
struct CallbackThreadDeleter {
  std::shared_ptr<std::atomic<bool>> ended;
  void operator()(std::thread* thread) const { delete thread; }
};
}  // namespace

bool CallbackThreadEnded(const std::shared_ptr<std::thread>& thread) {
  const auto* deleter = std::get_deleter<CallbackThreadDeleter>(thread);
  return deleter != nullptr && deleter->ended->load();
}

std::vector<std::shared_ptr<std::thread>> EventProcessor::StartDeviceCallbacks(int32_t callbackType,
                                                                               uint64_t serialNumber) {
  State& s = *state_;
  const Records records = s.Snapshot(s.userCallbacksMutex, s.userCallbacks, callbackType);
  std::vector<std::shared_ptr<std::thread>> threads;
  threads.reserve(records.size());  // no allocation after a thread has started
  for (const auto& record : records) {
    if (!record->serialCallback) continue;
    try {
      // Everything is allocated before the thread starts.
      auto ended = std::make_shared<std::atomic<bool>>(false);
      std::shared_ptr<std::thread> held(new std::thread, CallbackThreadDeleter{ended});
      *held = std::thread([record, serialNumber, ended] {
        Guarded([&] { record->CallSerialCallback(serialNumber); });
        *ended = true;
      });
      threads.push_back(std::move(held));
    } catch (const std::system_error&) {
      LogThreadAllocationErr();
    }
  }
  return threads;
}

void EventProcessor::FireInterfaceCallbacks(int32_t callbackType, const std::string& interfaceId, bool wait) {
  State& s = *state_;
  const Records records = s.Snapshot(s.userCallbacksMutex, s.userCallbacks, callbackType);
  std::vector<State::Detached> threads;
  threads.reserve(records.size());  // no allocation after a thread has started
  for (const auto& record : records) {
    if (!record->interfaceCallback) continue;
    try {
      auto ended = std::make_shared<std::atomic<bool>>(false);
      std::thread t([record, interfaceId, ended] {
        Guarded([&] { record->CallInterfaceCallback(interfaceId); });
        *ended = true;
      });
      threads.emplace_back(std::move(t), std::move(ended));
    } catch (const std::system_error&) {
      LogThreadAllocationErr();
    }
  }
  if (wait) {
    if (!threads.empty()) detail::CheckNoLockHeld("joining interface callback threads");
    for (State::Detached& t : threads) t.thread.join();
    return;
  }
  // Not waited for now, but never left running past the processor.
  s.ReapDetached(false);
  detail::LockGuard<detail::LibraryMutex> lock(s.detachedMutex);
  for (State::Detached& t : threads) s.detached.push_back(std::move(t));
}

void EventProcessor::State::ReapDetached(bool all) {
  std::vector<Detached> done;
  {
    detail::LockGuard<detail::LibraryMutex> lock(detachedMutex);
    for (auto it = detached.begin(); it != detached.end();) {
      if (all || it->ended->load()) {
        done.push_back(std::move(*it));
        it = detached.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Threads whose callback has not returned yet (all of them at the processor's release) are waited for.
  if (all && !done.empty()) detail::CheckNoLockHeld("joining interface callback threads");
  for (Detached& t : done) {
    if (t.thread.get_id() == std::this_thread::get_id())
      t.thread.detach();
    else
      t.thread.join();
  }
}

// ---- the camera node map ----------------------------------------------------------------------

void EventProcessor::SetNodeMap(const std::shared_ptr<GenApi::NodeMap>& nodeMap) {
  State& s = *state_;
  detail::LockGuard<detail::LibraryMutex> lock(s.nodeMapMutex);
  if (s.nodeMap) KELV_THROW(KELVORANE_ERR_RESOURCE_IN_USE, "SetNodeMap", GetParameterAlreadySetMessage("NodeMap"));
  s.nodeMap = nodeMap;
  s.eventAdapter->AttachNodeMap(nodeMap.get());
  try {
    GenApi::INode* node = nodeMap->GetNode("GevCurrentIPAddress");
    s.payloadOffsetMode = node != nullptr && node->GetPrincipalInterfaceType() == GenApi::intfIInteger ? 1 : 0;
  } catch (const Exception&) {
    s.payloadOffsetMode = kNoPayload;
  }
  s.eventIdMap.clear();
  GenApi::IEnumeration* selector = nullptr;
  try {
    selector = dynamic_cast<GenApi::IEnumeration*>(nodeMap->GetNode("EventSelector"));
  } catch (const Exception&) {
    selector = nullptr;
  }
  if (selector == nullptr) return;
  GenICam::gcstring_vector names;
  selector->GetSymbolics(names);
  std::vector<std::string> entries;
  for (size_t i = 0; i < names.size(); ++i) entries.emplace_back(names[i].c_str());
  entries.emplace_back("Test");
  for (const std::string& entry : entries) {
    try {
      GenApi::INode* port = nodeMap->GetNode(GenICam::gcstring(("Event" + entry + "Port").c_str()));
      if (port == nullptr) continue;
      const std::string text = port->GetEventID().c_str();
      char* stop = nullptr;
      uint64_t id = std::strtoull(text.c_str(), &stop, 16);
      if (text.empty() || stop == nullptr || *stop != '\0') id = 0;
      s.eventIdMap[id] = "Event" + entry;
    } catch (const Exception&) {
      // that name is skipped
    }
  }
}

void EventProcessor::DetachNodeMap() {
  State& s = *state_;
  detail::LockGuard<detail::LibraryMutex> lock(s.nodeMapMutex);
  if (!s.nodeMap) KELV_THROW(KELVORANE_ERR_ERROR, "DetachNodeMap", TranslateText("Nodemap was not attached."));
  s.eventAdapter->DetachNodeMap();
  s.nodeMap.reset();
  s.eventIdMap.clear();
}

bool EventProcessor::State::FindEventId(const std::string& name, uint64_t& id) const {
  detail::LockGuard<detail::LibraryMutex> lock(nodeMapMutex);
  for (const auto& [key, value] : eventIdMap) {
    if (value == name) {
      id = key;
      return true;
    }
  }
  return false;
}

bool EventProcessor::FindEventId(const std::string& eventName, uint64_t& eventId) const {
  return state_->FindEventId(eventName, eventId);
}

EventType EventProcessor::GetRegisteredEventType() const { return state_->registeredEventType.load(); }
bool EventProcessor::IsEventRegistered() const { return state_->eventHandle.load() != nullptr; }
bool EventProcessor::IsEventThreadRunning() const {
  std::shared_ptr<State::Run> run;
  {
    detail::LockGuard<detail::LibraryMutex> registration(state_->registrationMutex);
    if (!state_->eventThread.joinable()) return false;
    run = state_->run;
  }
  if (!run) return false;
  detail::LockGuard<detail::LibraryMutex> lock(run->mutex);
  return !run->done;
}
size_t EventProcessor::GetDispatcherThreadCount() const {
  return state_->callbackHandler ? state_->callbackHandler->GetThreadCount() : 0;
}

}  // namespace Kelvorane
