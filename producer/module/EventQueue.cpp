#include "EventQueue.h"

#include "Faults.h"

#include <chrono>
#include <thread>

namespace norq::sim {

EventQueue::EventQueue(EVENT_TYPE type, size_t sizeMax, bool queueWhileUnregistered, TakeHook onTake)
    : type_(type), sizeMax_(sizeMax), queueWhileUnregistered_(queueWhileUnregistered), onTake_(std::move(onTake)) {}

GC_ERROR EventQueue::Open(void* eventHandle) {
  std::lock_guard lock(mutex_);
  if (registered_) return GC_ERR_RESOURCE_IN_USE;
  registered_ = true;
  registeredHint_ = true;
  eventHandle_ = eventHandle;
  pendingKill_ = false;
  return GC_ERR_SUCCESS;
}

void EventQueue::Close() {
  std::lock_guard lock(mutex_);
  registered_ = false;
  registeredHint_ = false;
  eventHandle_ = nullptr;
  pendingKill_ = false;
  ++killGeneration_;
  if (!queueWhileUnregistered_) items_.clear();
  cv_.notify_all();
}

void* EventQueue::EventHandle() const {
  std::lock_guard lock(mutex_);
  return eventHandle_;
}

bool EventQueue::Push(EventItem item, bool wakeLater) {
  {
    std::lock_guard lock(mutex_);
    if (!registered_ && !queueWhileUnregistered_) return false;
    items_.push_back(std::move(item));
    ++fired_;
    if (waiters_ == 0 || wakeLater) return true;
  }
  cv_.notify_one();
  return true;
}

void EventQueue::WakeWaiter() {
  bool several = false;
  {
    std::lock_guard lock(mutex_);
    if (waiters_ == 0 || items_.empty()) return;
    several = waiters_ > 1 && items_.size() > 1;
  }
  if (several)
    cv_.notify_all();
  else
    cv_.notify_one();
}

GC_ERROR EventQueue::Wait(void* buffer, size_t* size, uint64_t timeoutMs) {
  if (size == nullptr) return GC_ERR_INVALID_PARAMETER;
  std::unique_lock lock(mutex_);
  if (!registered_) return GC_ERR_ABORT;
  if (pendingKill_) {
    pendingKill_ = false;
    return GC_ERR_ABORT;
  }
  const uint64_t generation = killGeneration_;
  auto ready = [&] { return !items_.empty() || killGeneration_ != generation; };
  // Counted as a waiter from here on: an EventKill meanwhile ends this wait (instead of being
  // latched for the next one, or dropped). The waiter sleeps at once: frames come at the camera's
  // rate, milliseconds apart, and a spin before sleeping would only burn the caller's CPU.
  ++waiters_;
  if (!ready() && timeoutMs != 0) {
    // Recorded under the queue lock: once a test sees the line, a kill or a close reaches this wait.
    Calls().Record("Wait EventGetData");
    if (timeoutMs == GENTL_INFINITE) {
      cv_.wait(lock, ready);
    } else {
      // Clamp very long timeouts so the deadline arithmetic cannot overflow.
      const uint64_t ms = timeoutMs > (uint64_t{1} << 40) ? (uint64_t{1} << 40) : timeoutMs;
      cv_.wait_for(lock, std::chrono::milliseconds(ms), ready);
    }
  }
  --waiters_;
  if (killGeneration_ != generation) return GC_ERR_ABORT;
  if (items_.empty()) return GC_ERR_TIMEOUT;
  EventItem& item = newestFirst_ ? items_.back() : items_.front();
  if (buffer == nullptr || *size < item.size) {
    *size = item.size;
    return buffer == nullptr ? GC_ERR_INVALID_PARAMETER : GC_ERR_BUFFER_TOO_SMALL;
  }
  std::memcpy(buffer, item.Data(), item.size);
  *size = item.size;
  if (onTake_) onTake_(item);
  if (newestFirst_)
    items_.pop_back();
  else
    items_.pop_front();
  return GC_ERR_SUCCESS;
}

void EventQueue::Kill(bool latch) {
  {
    std::lock_guard lock(mutex_);
    if (waiters_ > 0) {
      ++killGeneration_;
    } else if (latch) {
      pendingKill_ = true;
      return;
    } else {
      return;
    }
  }
  cv_.notify_all();
}

void EventQueue::Flush(std::vector<EventItem>* removed) {
  std::lock_guard lock(mutex_);
  pendingKill_ = false;
  if (removed != nullptr) {
    for (EventItem& item : items_) removed->push_back(std::move(item));
  }
  items_.clear();
}

bool EventQueue::RemoveFirst(const std::function<bool(const EventItem&)>& pred, EventItem* removed) {
  std::lock_guard lock(mutex_);
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (pred(*it)) {
      if (removed != nullptr) *removed = std::move(*it);
      items_.erase(it);
      return true;
    }
  }
  return false;
}

void EventQueue::ClearPendingKill() {
  std::lock_guard lock(mutex_);
  pendingKill_ = false;
}

void EventQueue::SetNewestFirst(bool on) {
  std::lock_guard lock(mutex_);
  newestFirst_ = on;
}

size_t EventQueue::NumInQueue() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

uint64_t EventQueue::NumFired() const {
  std::lock_guard lock(mutex_);
  return fired_;
}

}  // namespace norq::sim
