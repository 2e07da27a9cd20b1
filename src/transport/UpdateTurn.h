#pragma once
// One update of a list at a time: an interface's camera list, a producer's interface list. An
// update asks the producer (which may wait for devices, or open them) with none of the list's
// locks held, so that list calls and IsInUse on other threads answer meanwhile; the updates of one
// list take turns on this mutex instead.
//
// The turn is taken with no library lock held (checked before it is asked for, as every wait for
// another thread is), so a thread that waits for it holds nothing another thread may need. It is
// not counted as a library lock while it is held: an update waits in its turn for the device reads
// it hands to other threads, and none of those takes a turn. The update is not made now (Taken()
// false) on the thread whose update holds the turn (asked again from inside that update: it would
// wait for itself), and, while another update runs, on a thread that holds a node map's lock the
// application took (detail::HoldsApplicationLock: it waits for no other thread there).
#include <atomic>
#include <mutex>
#include <thread>

#include "foundation/CallbackScope.h"
#include "foundation/LockCheck.h"

namespace Kelvorane::transport {

class UpdateTurn {
 public:
  explicit UpdateTurn(const char* waitName) noexcept : waitName_(waitName) {}
  UpdateTurn(const UpdateTurn&) = delete;
  UpdateTurn& operator=(const UpdateTurn&) = delete;

  // The turn for the scope's life: waits for the update in progress on another thread; holds
  // nothing (Taken() false) on the thread whose update holds the turn already, or when another
  // update runs and the calling thread may not wait for it.
  class Scope {
   public:
    explicit Scope(UpdateTurn& turn) : turn_(turn), taken_(turn.Take()) {}
    ~Scope() {
      if (taken_) turn_.End();
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    bool Taken() const { return taken_; }

   private:
    UpdateTurn& turn_;
    const bool taken_;
  };

 private:
  bool Take() {
    const std::thread::id self = std::this_thread::get_id();
    if (holder_.load() == self) return false;
    if (detail::HoldsApplicationLock()) {
      if (!mutex_.try_lock()) return false;
    } else {
      detail::CheckNoLockHeld(waitName_);
      mutex_.lock();
    }
    holder_.store(self);
    return true;
  }
  void End() {
    holder_.store(std::thread::id());
    mutex_.unlock();
  }

  const char* const waitName_;
  std::mutex mutex_;
  std::atomic<std::thread::id> holder_{};  // the thread whose update holds the turn (none: empty)
};

}  // namespace Kelvorane::transport
