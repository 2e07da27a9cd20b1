#pragma once
// What a close waits for before it hands a handle back to the producer: the producer calls in flight
// on that handle (InFlightCalls), and the objects opened under it that are being destroyed on
// another thread and still close their own handles (LifeMark). Both waits poll: they yield for
// the first rounds, then sleep a millisecond a round (a call that waits on a device, a destruction
// that joins its threads).
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "foundation/LockCheck.h"

namespace Kelvorane::detail {

// Polls `done` until it holds. `meanwhile`, when given, runs about every 10 ms of the wait (a kill
// that ends an event wait in flight).
inline void PollUntil(const std::function<bool()>& done, const std::function<void()>& meanwhile = {}) {
  for (int round = 0; !done(); ++round) {
    if (round < 100) {
      std::this_thread::yield();
      continue;
    }
    if (meanwhile && round % 10 == 0) meanwhile();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The calls in flight on one handle. A call counts itself in (Call) before it reads the handle and
// out once the producer has answered; a close takes the handle away first and then waits until none
// is left, so every call either read no handle or returned before the producer closes it.
class InFlightCalls {
 public:
  class Call {
   public:
    explicit Call(const InFlightCalls& calls) : calls_(calls) { calls_.count_.fetch_add(1); }
    ~Call() { calls_.count_.fetch_sub(1); }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

   private:
    const InFlightCalls& calls_;
  };

  void WaitForNone(const std::function<void()>& meanwhile = {}) const {
    PollUntil([this] { return count_.load() == 0; }, meanwhile);
  }

 private:
  mutable std::atomic<int> count_{0};
};

// Held by an object that may call the producer on handles it opened under a parent module, and let
// go once it has closed them (its destruction has ended). The owner of the parent keeps Watch() and,
// before it closes the parent, waits (Gone) for a mark whose object is being destroyed elsewhere.
class LifeMark {
 public:
  using Watch = std::weak_ptr<const void>;
  Watch Watched() const { return mark_; }
  // Waits until the object holding the mark has been destroyed. A caller that has to wait holds no
  // library lock (the lock check verifies it, naming `wait`): the destruction may join threads that
  // run application code.
  static void WaitUntilGone(const Watch& watch, const char* wait) {
    if (watch.expired()) return;
    CheckNoLockHeld(wait);
    PollUntil([&] { return watch.expired(); });
  }

 private:
  std::shared_ptr<const void> mark_ = std::make_shared<char>();
};

}  // namespace Kelvorane::detail
