// One GenTL event source queue (new buffers, device events, arrival/removal events).
// The queue is generic: an item is an ID and a block of bytes; what the bytes mean belongs
// to the module that pushes them.
#pragma once

#include "Common.h"

#include <array>
#include <chrono>
#include <thread>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace norq::sim {

// Busy-waits up to 200 microseconds for `done`: pause instructions first, then yields.
// Used before a blocking wait where the other side typically answers within microseconds.
template <typename Done>
bool SpinUntil(Done&& done) {
  const auto start = std::chrono::steady_clock::now();
  for (unsigned i = 0;; ++i) {
    if (done()) return true;
    if ((i & 63u) != 63u) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
      continue;
    }
    const auto spent = std::chrono::steady_clock::now() - start;
    if (spent > std::chrono::microseconds(200)) return false;
    if (spent > std::chrono::microseconds(5)) std::this_thread::yield();
  }
}

struct EventItem {
  uint64_t id = 0;  // event ID (device events) or 0
  std::vector<uint8_t> bytes;
  std::array<uint8_t, 16> small{};  // new-buffer data without a heap block
  uint32_t size = 0;
  void* tag = nullptr;  // owner's reference (the buffer of a new-buffer event)

  void Assign(const void* data, size_t n) {
    size = static_cast<uint32_t>(n);
    if (n <= small.size()) {
      std::memcpy(small.data(), data, n);
      bytes.clear();
    } else {
      bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + n);
    }
  }
  const uint8_t* Data() const { return size <= small.size() ? small.data() : bytes.data(); }
};

class EventQueue {
 public:
  // Called under the queue lock when an item is handed to a waiter.
  using TakeHook = std::function<void(const EventItem&)>;

  EventQueue(EVENT_TYPE type, size_t sizeMax, bool queueWhileUnregistered, TakeHook onTake = {});

  EVENT_TYPE Type() const { return type_; }
  size_t SizeMax() const { return sizeMax_; }

  // Registration (GCRegisterEvent / GCUnregisterEvent). Open fails with RESOURCE_IN_USE when
  // already registered. Close aborts every waiter.
  GC_ERROR Open(void* eventHandle);
  void Close();
  void* EventHandle() const;
  // Whether an event is registered (read without the lock: a hint for producers of items).
  bool Registered() const { return registeredHint_.load(std::memory_order_relaxed); }

  // Returns false (and drops the item) when nobody is registered and the queue does not keep
  // items meanwhile. With `wakeLater` a waiter is not woken here: the caller calls WakeWaiter
  // once it has let go of the locks that the waiter will want next.
  bool Push(EventItem item, bool wakeLater = false);
  void WakeWaiter();
  // Waits for an item at most timeoutMs (GENTL_INFINITE: no limit) and copies it out.
  GC_ERROR Wait(void* buffer, size_t* size, uint64_t timeoutMs);
  // Ends a wait in progress with GC_ERR_ABORT; without a waiter the abort is kept for the next
  // wait when kill latching is on.
  void Kill(bool latch);
  // Drops every queued item (and a kept abort); `removed` receives them when given.
  void Flush(std::vector<EventItem>* removed = nullptr);
  // Removes the first queued item for which `pred` holds; returns whether one was removed.
  bool RemoveFirst(const std::function<bool(const EventItem&)>& pred, EventItem* removed);
  void ClearPendingKill();
  // Newest first: waiters take the most recent item instead of the oldest.
  void SetNewestFirst(bool on);

  size_t NumInQueue() const;
  uint64_t NumFired() const;

 private:
  const EVENT_TYPE type_;
  const size_t sizeMax_;
  const bool queueWhileUnregistered_;
  const TakeHook onTake_;

  // Wakes `count` sleeping waiters; called with mutex_ released, after the change under it.
  void WakeSleepers(int count);

  mutable std::mutex mutex_;
  // Waiters sleep on this word (a futex) with mutex_ released and take the lock again once woken;
  // every change that may end a wait bumps it under mutex_. (A condition variable would hand the
  // woken waiter a lock marked contended, and its unlock would cost one more system call per event.)
  std::atomic<uint32_t> wakeups_{0};
  std::deque<EventItem> items_;
  void* eventHandle_ = nullptr;
  bool registered_ = false;
  std::atomic<bool> registeredHint_{false};
  uint64_t killGeneration_ = 0;
  bool pendingKill_ = false;
  int waiters_ = 0;
  bool newestFirst_ = false;
  uint64_t fired_ = 0;
};

}  // namespace norq::sim
