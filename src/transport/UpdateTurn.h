#pragma once
// One update of a list at a time: an interface's camera list, a producer's interface list. An
// update asks the producer (which may wait for devices, or open them) with none of the list's
// locks held, so that list calls and IsInUse on other threads answer meanwhile; the updates of one
// list take turns on this mutex instead.
//
// The turn is taken with no library lock held (checked before it is asked for, as every wait for
// another thread is), so a thread that waits for it holds nothing another thread may need. While
// held it is a library lock like any other (a LibraryMutex named after its owner): the lock check
// sees every wait made in the turn, and what the update logs reaches the logging handlers once the
// turn is let go. The device reads and opens an update hands to its device-read threads are joined
// in the turn: those threads do only that work (DeviceReads.h). The update is not made now
// (Taken() false) on the thread whose update holds the turn (asked again from inside that update:
// it would wait for itself), and, while another update runs, on a thread that holds a node map's
// lock the application took (detail::HoldsApplicationLock: it waits for no other thread there).
#include <atomic>
#include <thread>

#include "foundation/CallbackScope.h"
#include "foundation/LockCheck.h"

namespace Kelvorane::transport {

class UpdateTurn {
 public:
  // The lists, outermost first: a thread that holds the turn of a list may take the turns of lists
  // inside it (the producer's update opens the interfaces that arrived, each reading its cameras in
  // its own turn), never the reverse.
  enum Level { kInterfaceList, kCameraList, kLevels };
  // `lockName` names the turn while held, `waitName` the wait for it.
  UpdateTurn(Level level, const char* lockName, const char* waitName) noexcept
      : level_(level), waitName_(waitName), mutex_(lockName) {}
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
  bool Take() KELV_NO_THREAD_SAFETY_ANALYSIS {
    const std::thread::id self = std::this_thread::get_id();
    if (holder_.load() == self) return false;
    if (detail::HoldsApplicationLock()) {
      if (!mutex_.try_lock()) return false;
    } else {
      // The thread holds no lock but the turns of the lists outside this one, whose holders wait
      // for nobody (the lock check sees each wait of an update).
      const void* outer[kLevels];
      int count = 0;
      for (int level = 0; level < level_; ++level) {
        if (t_held[level] != nullptr) outer[count++] = t_held[level];
      }
      detail::CheckNoLockHeldBut(waitName_, outer, count);
      mutex_.lock();
    }
    holder_.store(self);
    t_held[level_] = &mutex_;
    return true;
  }
  void End() KELV_NO_THREAD_SAFETY_ANALYSIS {
    t_held[level_] = nullptr;
    holder_.store(std::thread::id());
    mutex_.unlock();
  }

  // The turn of each level the calling thread holds.
  static inline thread_local const void* t_held[kLevels] = {};

  const Level level_;
  const char* const waitName_;
  detail::LibraryMutex mutex_;
  std::atomic<std::thread::id> holder_{};  // the thread whose update holds the turn (none: empty)
};

}  // namespace Kelvorane::transport
