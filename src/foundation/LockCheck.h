#pragma once
// The library's locks and the check that none of them is held while the library waits for a thread
// that may run application code: a join, a camera stop, the end of a callback.
//
// Every lock of the transport, events and camera layers and of the logging registry is a
// LibraryMutex or LibraryRecursiveMutex (waited on through a LibraryCondition), named after its
// owner and member (the System instance mutex among them), but one: the stream's image-handler
// lock, which the delivering thread holds until every image handler has returned for an image (calls that take it
// from one of that stream's own callbacks are refused). In builds with the check (KELV_LOCK_CHECK, on in every build
// type but Release and MinSizeRel) each thread keeps the names of the library locks it holds, and CheckNoLockHeld,
// called before every such wait, prints the wait and the locks held and aborts the process when it
// finds one. A logging delivery counts as a held lock (HeldLockScope): its handlers run under
// whatever library lock the logging thread holds, so a wait from inside one is as dangerous as a
// wait under a library lock. Without the check the types are plain wrappers of the standard ones and the check is
// empty.
//
// A condition wait releases its lock while it waits: LibraryCondition counts it released meanwhile.
// Place CheckNoLockHeld before the lock of a condition wait is taken.

#include <chrono>
#include <condition_variable>
#include <mutex>

#ifndef KELV_LOCK_CHECK
#define KELV_LOCK_CHECK 0
#endif

namespace Kelvorane::detail {

#if KELV_LOCK_CHECK
void NoteLockTaken(const char* name) noexcept;
void NoteLockReleased(const char* name) noexcept;
// Aborts, naming `wait` and the library locks the calling thread holds, when it holds one.
void CheckNoLockHeld(const char* wait) noexcept;
// How many library locks the calling thread holds (a recursive lock once per level).
int HeldLockCount() noexcept;
#else
inline void NoteLockTaken(const char*) noexcept {}
inline void NoteLockReleased(const char*) noexcept {}
inline void CheckNoLockHeld(const char*) noexcept {}
inline int HeldLockCount() noexcept { return 0; }
#endif

class LibraryCondition;

// A standard mutex whose holders are counted by name; LibraryMutex and LibraryRecursiveMutex below.
template <class Native>
class CountedMutex {
 public:
  explicit CountedMutex(const char* name) noexcept : name_(name) {}
  CountedMutex(const CountedMutex&) = delete;
  CountedMutex& operator=(const CountedMutex&) = delete;

  void lock() {
    mutex_.lock();
    NoteLockTaken(name_);
  }
  bool try_lock() {
    if (!mutex_.try_lock()) return false;
    NoteLockTaken(name_);
    return true;
  }
  void unlock() {
    NoteLockReleased(name_);
    mutex_.unlock();
  }
  const char* Name() const { return name_; }

 private:
  friend class LibraryCondition;
  Native mutex_;
  const char* name_;
};

using LibraryMutex = CountedMutex<std::mutex>;
using LibraryRecursiveMutex = CountedMutex<std::recursive_mutex>;

// std::condition_variable over a LibraryMutex; the members used by the library.
class LibraryCondition {
 public:
  void notify_one() noexcept { condition_.notify_one(); }
  void notify_all() noexcept { condition_.notify_all(); }

  void wait(std::unique_lock<LibraryMutex>& lock) {
    Released released(lock);
    condition_.wait(released.inner);
  }
  template <typename Predicate>
  void wait(std::unique_lock<LibraryMutex>& lock, Predicate predicate) {
    while (!predicate()) wait(lock);
  }
  template <typename Clock, typename Duration>
  std::cv_status wait_until(std::unique_lock<LibraryMutex>& lock,
                            const std::chrono::time_point<Clock, Duration>& deadline) {
    Released released(lock);
    return condition_.wait_until(released.inner, deadline);
  }
  template <typename Rep, typename Period, typename Predicate>
  bool wait_for(std::unique_lock<LibraryMutex>& lock, const std::chrono::duration<Rep, Period>& length,
                Predicate predicate) {
    const auto deadline = std::chrono::steady_clock::now() + length;
    while (!predicate()) {
      if (wait_until(lock, deadline) == std::cv_status::timeout) return predicate();
    }
    return true;
  }

 private:
  // The standard mutex inside the held LibraryMutex, counted as released while the wait runs.
  struct Released {
    explicit Released(std::unique_lock<LibraryMutex>& lock)
        : outer(*lock.mutex()), inner(outer.mutex_, std::adopt_lock) {
      NoteLockReleased(outer.name_);
    }
    ~Released() {
      NoteLockTaken(outer.name_);
      inner.release();  // the unique_lock of the caller owns the mutex again
    }
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;
    LibraryMutex& outer;
    std::unique_lock<std::mutex> inner;
  };
  std::condition_variable condition_;
};

// Counts as a held library lock while it lives: a section that runs under a lock the library does
// not own (a logging delivery, under log4cpp's appender lock).
class HeldLockScope {
 public:
  explicit HeldLockScope(const char* name) noexcept : name_(name) { NoteLockTaken(name_); }
  ~HeldLockScope() { NoteLockReleased(name_); }
  HeldLockScope(const HeldLockScope&) = delete;
  HeldLockScope& operator=(const HeldLockScope&) = delete;

 private:
  const char* name_;
};

}  // namespace Kelvorane::detail
