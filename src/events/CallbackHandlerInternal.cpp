#include "events/CallbackHandlerInternal.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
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
};

}  // namespace

// Shared by the dispatcher object and its threads: whichever ends last frees it.
struct CallbackHandlerInternal::Shared {
  detail::LibraryMutex mutex{"CallbackHandlerInternal mutex"};
  detail::LibraryCondition wake;      // an item was queued, or threads must end
  detail::LibraryCondition finished;  // a callback returned
  std::deque<Item> queue KELV_GUARDED_BY(mutex);
  bool stopRequested KELV_GUARDED_BY(mutex) = false;
  size_t registrations KELV_GUARDED_BY(mutex) = 0;  // device-event handlers registered now
  size_t surplus KELV_GUARDED_BY(mutex) = 0;        // threads asked to end because registrations went down
  size_t threadCount KELV_GUARDED_BY(mutex) = 0;    // threads that have not ended
  std::vector<std::thread> threads KELV_GUARDED_BY(mutex);
  std::vector<std::thread::id> ended KELV_GUARDED_BY(mutex);  // threads that ended on their own, not yet joined
  // Callbacks in progress: at most one per handler.
  std::vector<std::pair<std::thread::id, const EventHandler*>> running KELV_GUARDED_BY(mutex);

  void Run(const std::shared_ptr<Shared>& self);
  // The first queued item whose handler runs no callback now, or the queue's end. Taking items
  // only from here runs each handler's callbacks one at a time, in the order they were queued,
  // while the callbacks of different handlers run on several threads side by side.
  std::deque<Item>::iterator NextRunnable() KELV_REQUIRES(mutex);
  // Joins the threads that ended on their own (never the calling one).
  void Reap();
  // The threads other than the calling one that run a callback of the handler now.
  std::vector<std::thread::id> RunningThreadsOf(const EventHandler* handler) KELV_REQUIRES(mutex);
  // Drops the handler's queued items and `registrations` of its registrations.
  void Detach(const EventHandler* handler, size_t registrations) KELV_REQUIRES(mutex);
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
    std::deque<Item>::iterator next;
    wake.wait(lock, [&]() KELV_REQUIRES(mutex) {
      next = NextRunnable();
      return stopRequested || surplus > 0 || next != queue.end();
    });
    if (stopRequested) break;   // items left in the queue are dropped unrun
    if (next == queue.end()) {  // a surplus thread with nothing it may run now
      --surplus;
      break;
    }
    Item item = std::move(*next);
    queue.erase(next);
    EventHandler* handler = item.record->handler;
    running.emplace_back(std::this_thread::get_id(), handler);
    // Another item may be runnable too (its handler's callback returned meanwhile): it need not
    // wait for this callback.
    if (NextRunnable() != queue.end()) wake.notify_one();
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
    running.erase(std::find(running.begin(), running.end(),
                            std::make_pair(std::this_thread::get_id(), static_cast<const EventHandler*>(handler))));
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

std::deque<Item>::iterator CallbackHandlerInternal::Shared::NextRunnable() {
  return std::find_if(queue.begin(), queue.end(), [&](const Item& i) KELV_REQUIRES(mutex) {
    return std::none_of(running.begin(), running.end(), [&](const auto& r) { return r.second == i.record->handler; });
  });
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
  shared_->queue.clear();
}

void CallbackHandlerInternal::StartThread() {
  shared_->Reap();
  detail::LockGuard<detail::LibraryMutex> lock(shared_->mutex);
  ++shared_->registrations;
  if (shared_->surplus > 0) {  // a thread about to end stays instead
    --shared_->surplus;
    return;
  }
  if (shared_->threadCount >= shared_->registrations) return;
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
  std::vector<std::thread::id> ids;
  const std::thread::id self = std::this_thread::get_id();
  for (const auto& r : running) {
    if (r.second == handler && r.first != self) ids.push_back(r.first);
  }
  return ids;
}

void CallbackHandlerInternal::Shared::Detach(const EventHandler* handler, size_t registrations) {
  auto& q = queue;
  q.erase(std::remove_if(q.begin(), q.end(), [&](const Item& i) { return i.record->handler == handler; }), q.end());
  this->registrations -= std::min(registrations, this->registrations);
  // Keep one thread while the processor lives; end the others as registrations go.
  const size_t wanted = std::max<size_t>(1, this->registrations);
  if (threadCount > wanted + surplus) {
    surplus = threadCount - wanted;
    wake.notify_all();
  }
}

void CallbackHandlerInternal::QueueCallback(std::shared_ptr<EventCallbackInfo> record,
                                            std::shared_ptr<const events::DeviceEventData> data) {
  {
    detail::LockGuard<detail::LibraryMutex> lock(shared_->mutex);
    if (shared_->stopRequested) return;
    shared_->queue.push_back(Item{std::move(record), std::move(data)});
  }
  shared_->wake.notify_one();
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
