#include "EventQueue.h"

#include "Faults.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace norq::sim {
namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a futex word is 32 bits");

uint32_t* FutexWord(std::atomic<uint32_t>& word) { return reinterpret_cast<uint32_t*>(&word); }

// Sleeps while `word` still holds `seen`, at most until `deadline` (CLOCK_MONOTONIC; null: no
// limit). False once the deadline has passed; true when woken, when the word had already changed
// and on a signal.
bool SleepWhile(std::atomic<uint32_t>& word, uint32_t seen, const timespec* deadline) {
  const long rc =
      syscall(SYS_futex, FutexWord(word), FUTEX_WAIT_BITSET_PRIVATE, seen, deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
  return rc == 0 || errno != ETIMEDOUT;
}

// `now` plus `ms` milliseconds.
timespec After(const timespec& now, uint64_t ms) {
  timespec t = now;
  t.tv_sec += static_cast<time_t>(ms / 1000);
  t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_nsec -= 1000000000L;
    ++t.tv_sec;
  }
  return t;
}

}  // namespace

void EventQueue::WakeSleepers(int count) {
  syscall(SYS_futex, FutexWord(wakeups_), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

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
  {
    std::lock_guard lock(mutex_);
    registered_ = false;
    registeredHint_ = false;
    eventHandle_ = nullptr;
    pendingKill_ = false;
    ++killGeneration_;
    if (!queueWhileUnregistered_) items_.clear();
    if (waiters_ == 0) return;
    wakeups_.fetch_add(1, std::memory_order_relaxed);
  }
  WakeSleepers(INT_MAX);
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
    wakeups_.fetch_add(1, std::memory_order_relaxed);
  }
  WakeSleepers(1);
  return true;
}

void EventQueue::WakeWaiter() {
  int count = 1;
  {
    std::lock_guard lock(mutex_);
    if (waiters_ == 0 || items_.empty()) return;
    if (waiters_ > 1 && items_.size() > 1) count = INT_MAX;
    wakeups_.fetch_add(1, std::memory_order_relaxed);
  }
  WakeSleepers(count);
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
    timespec deadline{};
    const timespec* limit = nullptr;
    if (timeoutMs != GENTL_INFINITE) {
      // Clamp very long timeouts so the deadline arithmetic cannot overflow.
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      deadline = After(now, timeoutMs > (uint64_t{1} << 40) ? (uint64_t{1} << 40) : timeoutMs);
      limit = &deadline;
    }
    while (!ready()) {
      const uint32_t seen = wakeups_.load(std::memory_order_relaxed);
      lock.unlock();
      const bool inTime = SleepWhile(wakeups_, seen, limit);
      lock.lock();
      if (!inTime) break;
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
      wakeups_.fetch_add(1, std::memory_order_relaxed);
    } else if (latch) {
      pendingKill_ = true;
      return;
    } else {
      return;
    }
  }
  WakeSleepers(INT_MAX);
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
