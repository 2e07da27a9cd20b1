#include "events/CallbackHandlerInternal.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/LoggerWrapper.h"
#include "foundation/CallbackScope.h"
#include "foundation/LockCheck.h"

namespace Kelvorane {

namespace {

struct Item {
  std::shared_ptr<EventCallbackInfo> record;
  std::shared_ptr<const events::DeviceEventData> data;
  uint64_t number = 0;  // its place in the order of all items queued
};

// A handler with queued items and no callback running, and the number of its oldest item.
struct Ready {
  uint64_t number;
  const EventHandler* handler;
};

// The queued events of one handler, oldest first, and the thread that runs a callback of it now
// (none: no callback of it runs). A lane exists while it holds an event or its callback runs.
struct Lane {
  std::deque<Item> items;
  std::thread::id runner;
  bool unregistered = false;  // the handler was taken out while this callback runs
};

}  // namespace

// Shared by the dispatcher object and its threads: whichever ends last frees it.
struct CallbackHandlerInternal::Shared {
  detail::LibraryMutex mutex{"CallbackHandlerInternal mutex"};
  detail::LibraryCondition wake;      // a handler became ready, or threads must end
  detail::LibraryCondition finished;  // a callback returned
  // One lane per handler with queued events or a callback in progress; the ready list holds the
  // handlers that have queued events and run no callback, by the age of their oldest event. A
  // thread takes the front handler's oldest event, the oldest of all whose handler runs no
  // callback, so each handler's callbacks run one at a time and in the order they were queued,
  // while different handlers run on several threads side by side; the events queued behind a
  // handler whose callback runs are not looked at until it returns.
  std::unordered_map<const EventHandler*, Lane> lanes KELV_GUARDED_BY(mutex);
  std::deque<Ready> ready KELV_GUARDED_BY(mutex);
  uint64_t queued KELV_GUARDED_BY(mutex) = 0;  // items queued so far
  bool stopRequested KELV_GUARDED_BY(mutex) = false;
  size_t registrations KELV_GUARDED_BY(mutex) = 0;  // device-event handlers registered now
  size_t surplus KELV_GUARDED_BY(mutex) = 0;        // threads asked to end because fewer are wanted
  // Callbacks still running of handlers taken out meanwhile: their threads are kept beside those of
  // the registrations, so that such a callback, blocked, holds back no registered handler.
  size_t unregisteredRunning KELV_GUARDED_BY(mutex) = 0;
  size_t threadCount KELV_GUARDED_BY(mutex) = 0;  // threads that have not ended
  std::vector<std::thread> threads KELV_GUARDED_BY(mutex);
  std::vector<std::thread::id> ended KELV_GUARDED_BY(mutex);  // threads that ended on their own, not yet joined

  void Run(const std::shared_ptr<Shared>& self);
  // Takes the oldest event of the front ready handler, whose callback the calling thread runs next.
  // (A handler becomes ready at the back when an event is queued for it, its oldest and the newest
  // of all, or, when its callback returns with more events, at the place of its oldest.)
  Item TakeNext() KELV_REQUIRES(mutex);
  // The calling thread's callback of the handler returned: its next event makes it ready again.
  void Returned(const EventHandler* handler) KELV_REQUIRES(mutex);
  // Joins the threads that ended on their own (never the calling one).
  void Reap();
  // The threads other than the calling one that run a callback of the handler now.
  std::vector<std::thread::id> RunningThreadsOf(const EventHandler* handler) KELV_REQUIRES(mutex);
  // Drops the handler's queued items and `registrations` of its registrations.
  void Detach(const EventHandler* handler, size_t registrations) KELV_REQUIRES(mutex);
  // The threads to keep: one per registration (at least one while the processor lives) and one per
  // callback of an unregistered handler still running.
  size_t Wanted() const KELV_REQUIRES(mutex) { return std::max<size_t>(1, registrations) + unregisteredRunning; }
  // Asks the threads beyond those wanted to end.
  void EndSurplusThreads() KELV_REQUIRES(mutex);
  // Queues the item at the back of its handler's lane; true when that made the handler ready.
  bool Enqueue(std::shared_ptr<EventCallbackInfo> record, std::shared_ptr<const events::DeviceEventData> data)
      KELV_REQUIRES(mutex);
};

void CallbackHandlerInternal::Shared::Reap() {
  std::vector<std::thread> done;
  {
    detail::LockGuard<detail::LibraryMutex> lock(mutex);
    for (const std::thread::id id : ended) {
      auto it = std::find_if(threads.begin(), threads.end(), [&](const std::thread& t) { return t.get_id() == id; });
      if (it == threads.end() || id == std::this_thread::get_id()) continue;
      done.push_back(std::move(*it));
      threads.erase(it);
    }
    ended.erase(std::remove_if(ended.begin(), ended.end(),
                               [&](std::thread::id id) { return id != std::this_thread::get_id(); }),
                ended.end());
  }
  // The one join the library makes under its locks (a registration holds registrationMutex): these
  // threads have ended their loop and take no lock and run no callback any more (each forbids
  // itself every lock once it is listed as ended, and the lock check holds it to that).
  for (std::thread& t : done) t.join();
}

void CallbackHandlerInternal::Shared::Run(const std::shared_ptr<Shared>& self) {
  detail::UniqueLock<detail::LibraryMutex> lock(mutex);
  for (;;) {
    wake.wait(lock, [&]() KELV_REQUIRES(mutex) { return stopRequested || surplus > 0 || !ready.empty(); });
    if (stopRequested) break;  // items left queued are dropped unrun
    if (ready.empty()) {       // a surplus thread with nothing it may run now
      --surplus;
      break;
    }
    Item item = TakeNext();
    EventHandler* handler = item.record->handler;
    // Another handler may be ready too (its callback returned meanwhile): it need not wait for
    // this callback.
    if (!ready.empty()) wake.notify_one();
    lock.unlock();
    try {
      // The handler's getters answer this item's event for the time of the callback.
      // (The handler's stored fields were set in queue order when the item was queued.)
      const events::DeliveryScope scope(handler, item.data.get());
      const detail::CallbackScope callbackThread;
      if (!item.record->deviceEventCallback) throw std::bad_function_call();
      item.record->deviceEventCallback(GenICam::gcstring(item.data ? item.data->eventName.c_str() : ""));
    } catch (...) {
      LoggerWrapper::LoggingError("User callback exception caught");
    }
    item = Item{};
    lock.lock();
    Returned(handler);
    // The waits for this callback are over in the same step: a wait recorded from here on is for
    // the next one.
    detail::CallbackWait::CallbackReturned();
    finished.notify_all();
  }
  --threadCount;
  if (!stopRequested) {
    ended.push_back(std::this_thread::get_id());
    detail::ForbidLocksOnThisThread("an ended device-event callback thread");
  }
  (void)self;  // keeps the block alive while this thread runs
}

Item CallbackHandlerInternal::Shared::TakeNext() {
  const EventHandler* handler = ready.front().handler;
  ready.pop_front();
  Lane& lane = lanes.find(handler)->second;  // a ready handler has a lane with an event
  Item item = std::move(lane.items.front());
  lane.items.pop_front();
  lane.runner = std::this_thread::get_id();
  return item;
}

void CallbackHandlerInternal::Shared::Returned(const EventHandler* handler) {
  const auto it = lanes.find(handler);
  if (it == lanes.end()) return;  // the dispatcher was destroyed from this callback
  it->second.runner = std::thread::id();
  if (it->second.unregistered) {
    it->second.unregistered = false;
    --unregisteredRunning;
    EndSurplusThreads();
  }
  if (it->second.items.empty()) {
    lanes.erase(it);
    return;
  }
  const uint64_t oldest = it->second.items.front().number;
  const auto place =
      std::upper_bound(ready.begin(), ready.end(), oldest, [](uint64_t n, const Ready& r) { return n < r.number; });
  ready.insert(place, Ready{oldest, handler});
}

CallbackHandlerInternal::CallbackHandlerInternal() : shared_(std::make_shared<Shared>()) {}

CallbackHandlerInternal::~CallbackHandlerInternal() {
  std::vector<std::thread> threads;
  {
    detail::LockGuard<detail::LibraryMutex> lock(shared_->mutex);
    shared_->stopRequested = true;
    threads.swap(shared_->threads);
  }
  shared_->wake.notify_all();
  if (!threads.empty()) detail::CheckNoLockHeld("joining device-event callback threads");
  for (std::thread& t : threads) {
    // Destroyed from one of its own callbacks: that thread cannot join itself; it ends after
    // the callback and frees the shared block with its own reference.
    if (t.get_id() == std::this_thread::get_id())
      t.detach();
    else
      t.join();
  }
  detail::LockGuard<detail::LibraryMutex> lock(shared_->mutex);
  shared_->ready.clear();
  shared_->lanes.clear();
}

void CallbackHandlerInternal::StartThread() {
  shared_->Reap();
  detail::LockGuard<detail::LibraryMutex> lock(shared_->mutex);
  ++shared_->registrations;
  if (shared_->surplus > 0) {  // a thread about to end stays instead
    --shared_->surplus;
    return;
  }
  if (shared_->threadCount >= shared_->Wanted()) return;
  std::shared_ptr<Shared> self = shared_;
  shared_->threads.emplace_back([self] { self->Run(self); });
  ++shared_->threadCount;
}

void CallbackHandlerInternal::RemoveHandler(const EventHandler* handler, size_t registrations) {
  detail::CheckNoLockHeld("waiting for a device-event callback");
  detail::CallbackWait wait;  // not begun: the library's own handlers wait for no application code
  {
    detail::LockGuard<detail::LibraryMutex> lock(shared_->mutex);
    shared_->Detach(handler, registrations);
  }
  WaitForHandler(handler, wait);
}

bool CallbackHandlerInternal::DetachHandler(const EventHandler* handler, size_t registrations,
                                            detail::CallbackWait& wait) {
  detail::LockGuard<detail::LibraryMutex> lock(shared_->mutex);
  if (!wait.Begin(shared_->RunningThreadsOf(handler), detail::CallbackWait::Until::kCallbackReturned)) return false;
  shared_->Detach(handler, registrations);
  return true;
}

void CallbackHandlerInternal::WaitForHandler(const EventHandler* handler, detail::CallbackWait& wait) {
  detail::CheckNoLockHeld("waiting for a device-event callback");
  detail::UniqueLock<detail::LibraryMutex> lock(shared_->mutex);
  // Wait for a callback of this handler in progress, unless it is the calling thread's own. No new
  // one starts (its items and records are gone): the wait's record shrinks as each ends.
  for (;;) {
    const std::vector<std::thread::id> running = shared_->RunningThreadsOf(handler);
    wait.Narrow(running);
    if (running.empty()) break;
    shared_->finished.wait(lock);
  }
  lock.unlock();
  wait.End();
}

std::vector<std::thread::id> CallbackHandlerInternal::Shared::RunningThreadsOf(const EventHandler* handler) {
  const auto it = lanes.find(handler);
  if (it == lanes.end() || it->second.runner == std::thread::id() || it->second.runner == std::this_thread::get_id())
    return {};
  return {it->second.runner};
}

void CallbackHandlerInternal::Shared::Detach(const EventHandler* handler, size_t registrations) {
  const auto it = lanes.find(handler);
  if (it != lanes.end()) {
    if (it->second.runner == std::thread::id()) {  // ready: it has events and runs no callback
      const auto listed =
          std::find_if(ready.begin(), ready.end(), [&](const Ready& r) { return r.handler == handler; });
      if (listed != ready.end()) ready.erase(listed);
      lanes.erase(it);
    } else {  // the lane goes when its callback returns
      it->second.items.clear();
      if (!it->second.unregistered) {
        it->second.unregistered = true;
        ++unregisteredRunning;
      }
    }
  }
  this->registrations -= std::min(registrations, this->registrations);
  EndSurplusThreads();
}

void CallbackHandlerInternal::Shared::EndSurplusThreads() {
  const size_t wanted = Wanted();
  if (threadCount > wanted + surplus) {
    surplus = threadCount - wanted;
    wake.notify_all();
  }
}

bool CallbackHandlerInternal::Shared::Enqueue(std::shared_ptr<EventCallbackInfo> record,
                                              std::shared_ptr<const events::DeviceEventData> data) {
  const EventHandler* handler = record->handler;
  Lane& lane = lanes[handler];
  // A new lane becomes ready; one that has events or runs a callback is ready or will be.
  const bool becameReady = lane.items.empty() && lane.runner == std::thread::id();
  const uint64_t number = queued++;
  lane.items.push_back(Item{std::move(record), std::move(data), number});
  if (becameReady) ready.push_back(Ready{number, handler});
  return becameReady;
}

void CallbackHandlerInternal::QueueCallback(std::shared_ptr<EventCallbackInfo> record,
                                            std::shared_ptr<const events::DeviceEventData> data) {
  {
    detail::LockGuard<detail::LibraryMutex> lock(shared_->mutex);
    if (shared_->stopRequested || !shared_->Enqueue(std::move(record), std::move(data))) return;
  }
  shared_->wake.notify_one();
}

void CallbackHandlerInternal::QueueCallbacks(std::vector<Queued>& batch) {
  size_t becameReady = 0;
  {
    detail::LockGuard<detail::LibraryMutex> lock(shared_->mutex);
    if (!shared_->stopRequested) {
      for (Queued& q : batch) becameReady += shared_->Enqueue(std::move(q.record), std::move(q.data));
    }
  }
  batch.clear();
  for (size_t i = 0; i < becameReady; ++i) shared_->wake.notify_one();
}

size_t CallbackHandlerInternal::GetThreadCount() const {
  detail::LockGuard<detail::LibraryMutex> lock(shared_->mutex);
  return shared_->threadCount;
}

DeviceEventHandlerInternal::DeviceEventHandlerInternal(DeviceEventTarget* camera) : camera_(camera) {}
DeviceEventHandlerInternal::~DeviceEventHandlerInternal() = default;

void DeviceEventHandlerInternal::OnDeviceEvent(GenICam::gcstring eventName) {
  if (camera_ == nullptr) return;
  const uint64_t size = GetEventPayloadDataSize();
  const uint8_t* payload = GetEventPayloadData();
  const std::string name = GetDeviceEventName().c_str();
  camera_->FireDeviceEventCallbacks(CALLBACK_DEVICE_EVENT, eventName, GetDeviceEventId(), name, payload, size);
}

}  // namespace Kelvorane
