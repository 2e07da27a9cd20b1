#pragma once
// The library's locks and the check that none of them is held while the library waits for another
// thread: a join, a camera stop, the end of a callback, a condition wait, a poll or a spin.
//
// Every lock of the library is a LibraryMutex, LibraryRecursiveMutex or LibraryTimedMutex (a condition waits on one
// through a LibraryCondition), named after its owner and member; the node-map lock of the engine
// reports to the same check (through the observer that src/genapi/nodemap/NodeMap.cpp installs). In
// builds with the check (KELV_LOCK_CHECK, on in every build type but Release and MinSizeRel) each thread keeps the
// library locks it holds, and CheckNoLockHeld, called before every wait for another thread, prints the wait and the
// locks held and aborts the process when it finds one. Every LibraryCondition wait checks itself: the thread may hold
// no library lock but the one the wait gives back. A logging delivery counts as a held lock (HeldLockScope): its
// handlers run under whatever library lock the logging thread holds, so a wait from inside one is as dangerous as a
// wait under a library lock.
// Two waits a caller may make under its locks, for threads that run only the caller's own library work: the worker
// pool's loops (WorkPool.h: kernels) and the join of a ThreadGroup of the kind kForCallerUnderLocks (ThreadGroup.h: an
// update's device reads). Such a thread that takes a lock the waiting caller holds aborts (WaiterLocksScope), and so
// does one that would run application code (CheckMayRunApplicationCode, asked by every CallbackScope); its log records
// go to the caller. Without the check the types are plain wrappers of the standard ones and the checks are empty.
//
// In every build each thread also counts the library locks it holds (LibraryLocksHeld, on the engine's
// count of lock levels, which the node-map locks add to): the logging delivery keeps the records a
// thread logs while it holds one and hands them to the logging handlers once it holds none
// (WhenNoLibraryLockHeld), so that no handler runs under a library lock.
//
// A condition wait releases its lock while it waits: LibraryCondition counts it released meanwhile.
// Place CheckNoLockHeld before the lock of a condition wait is taken when the wait is for a thread
// that may run application code.
//
// The mutexes are capabilities for clang's thread-safety analysis (ThreadAnnotations.h): members
// guarded by one say KELV_GUARDED_BY, and the library's scoped locks (LockGuard, UniqueLock) take
// them so that the analysis sees which lock each scope holds.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <type_traits>

#include "foundation/ThreadAnnotations.h"
#include "gcengine/Lock.h"

#ifndef KELV_LOCK_CHECK
#define KELV_LOCK_CHECK 0
#endif

namespace Kelvorane::detail {

// The library locks a thread holds, copied (the first kHeldNamed of them).
constexpr int kHeldNamed = 16;
struct LockSnapshot {
  const void* locks[kHeldNamed];
  const char* names[kHeldNamed];
  int count = 0;
};

// ---- every build: the library locks the calling thread holds --------------------------------------

// The count is the engine's (gcengine::levels, which counts the node-map locks' levels too).
inline int LibraryLocksHeld() noexcept { return gcengine::levels::Held(); }
// Counts a library lock taken or released by the calling thread; the release of its last one runs the
// work left with WhenNoLibraryLockHeld. Called once the lock is taken, and once it is let go.
inline void CountLibraryLockTaken() noexcept { gcengine::levels::Taken(); }
inline void CountLibraryLockReleased() noexcept { gcengine::levels::Released(); }
// Runs `work` on the calling thread as soon as it holds no library lock: when its last one is let go
// (the lock itself released first), or at once when it holds none. One piece of work per thread at a
// time: a second call before the first has run replaces it. `work` must not throw.
inline void WhenNoLibraryLockHeld(void (*work)()) noexcept { gcengine::levels::WhenNoneHeld(work); }

#if KELV_LOCK_CHECK
// Before the lock is asked for: aborts when this thread may not take it (it would wait for ever): it
// holds it already and the lock is not `recursive`, or a thread waiting for this one holds it, or the
// thread takes no locks any more.
void NoteLockWanted(const void* lock, const char* name, bool recursive) noexcept;
void NoteLockTaken(const void* lock, const char* name) noexcept;
void NoteLockReleased(const void* lock, const char* name) noexcept;
// Aborts, naming `wait` and the library locks the calling thread holds, when it holds one.
void CheckNoLockHeld(const char* wait) noexcept;
// The same, but the `count` locks of `allowed` may be held (the outer turns of an update, UpdateTurn.h).
void CheckNoLockHeldBut(const char* wait, const void* const* allowed, int count) noexcept;
// The check of a condition wait on the lock named `lockName`, which the wait has given back.
void CheckNoLockHeldInConditionWait(const char* lockName) noexcept;
// How many library locks the calling thread holds (a recursive lock once per level).
int HeldLockCount() noexcept;
LockSnapshot HeldLocks() noexcept;
// From here to its end the calling thread takes no library lock (taking one aborts, naming `who`):
// a thread that another joins while holding its locks says so once its own work is done.
void ForbidLocksOnThisThread(const char* who) noexcept;
// Aborts when the calling thread works for another that waits for it under its locks (a
// WaiterLocksScope lives): application code run there could need those locks (a CallbackScope asks).
void CheckMayRunApplicationCode() noexcept;
#else
inline void NoteLockWanted(const void*, const char*, bool) noexcept {}
inline void NoteLockTaken(const void*, const char*) noexcept {}
inline void NoteLockReleased(const void*, const char*) noexcept {}
inline void CheckNoLockHeld(const char*) noexcept {}
inline void CheckNoLockHeldBut(const char*, const void* const*, int) noexcept {}
inline void CheckNoLockHeldInConditionWait(const char*) noexcept {}
inline int HeldLockCount() noexcept { return 0; }
inline LockSnapshot HeldLocks() noexcept { return {}; }
inline void ForbidLocksOnThisThread(const char*) noexcept {}
inline void CheckMayRunApplicationCode() noexcept {}
#endif

// While it lives, the calling thread runs work that another thread waits for holding the locks of
// `waiter` (a run of a worker-pool loop): taking one of them ends the process, since the waiter
// would never let it go.
class WaiterLocksScope {
 public:
  explicit WaiterLocksScope(const LockSnapshot* waiter) noexcept;
  ~WaiterLocksScope();
  WaiterLocksScope(const WaiterLocksScope&) = delete;
  WaiterLocksScope& operator=(const WaiterLocksScope&) = delete;

 private:
  const LockSnapshot* previous_;
};

#if !KELV_LOCK_CHECK
inline WaiterLocksScope::WaiterLocksScope(const LockSnapshot*) noexcept : previous_(nullptr) {}
inline WaiterLocksScope::~WaiterLocksScope() = default;
#endif

class LibraryCondition;

// A standard mutex whose holders are counted by name; LibraryMutex and LibraryRecursiveMutex below.
template <class Native>
class KELV_CAPABILITY("mutex") CountedMutex {
 public:
  explicit CountedMutex(const char* name) noexcept : name_(name) {}
  CountedMutex(const CountedMutex&) = delete;
  CountedMutex& operator=(const CountedMutex&) = delete;

  void lock() KELV_ACQUIRE() {
    NoteLockWanted(this, name_, kRecursive);
    mutex_.lock();
    Taken();
  }
  bool try_lock() KELV_TRY_ACQUIRE(true) {
    NoteLockWanted(this, name_, kRecursive);
    if (!mutex_.try_lock()) return false;
    Taken();
    return true;
  }
  // LibraryTimedMutex only: gives up at `deadline`.
  template <typename Clock, typename Duration>
  bool try_lock_until(const std::chrono::time_point<Clock, Duration>& deadline) KELV_TRY_ACQUIRE(true) {
    NoteLockWanted(this, name_, kRecursive);
    if (!mutex_.try_lock_until(deadline)) return false;
    Taken();
    return true;
  }
  void unlock() KELV_RELEASE() {
    NoteLockReleased(this, name_);
    mutex_.unlock();
    CountLibraryLockReleased();
  }
  const char* Name() const { return name_; }

 private:
  friend class LibraryCondition;
  static constexpr bool kRecursive = std::is_same_v<Native, std::recursive_mutex>;
  void Taken() noexcept {
    NoteLockTaken(this, name_);
    CountLibraryLockTaken();
  }
  Native mutex_;
  const char* name_;
};

using LibraryMutex = CountedMutex<std::mutex>;
using LibraryRecursiveMutex = CountedMutex<std::recursive_mutex>;

// A plain lock with a time-limited wait, made of a mutex, a flag and a condition variable: the
// locks std::timed_mutex takes with a deadline (pthread_mutex_clocklock) are not seen by
// ThreadSanitizer, which then reports their unlocks.
class TimedLock {
 public:
  void lock() {
    std::unique_lock<std::mutex> guard(mutex_);
    released_.wait(guard, [&] { return !held_; });
    held_ = true;
  }
  bool try_lock() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (held_) return false;
    held_ = true;
    return true;
  }
  template <typename Clock, typename Duration>
  bool try_lock_until(const std::chrono::time_point<Clock, Duration>& deadline) {
    std::unique_lock<std::mutex> guard(mutex_);
    if (!released_.wait_until(guard, deadline, [&] { return !held_; })) return false;
    held_ = true;
    return true;
  }
  void unlock() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      held_ = false;
    }
    released_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
};

// A lock that a caller with a time limit may stop waiting for (not usable with LibraryCondition).
using LibraryTimedMutex = CountedMutex<TimedLock>;

// std::lock_guard for a library lock, seen by the thread-safety analysis.
template <class Mutex>
class KELV_SCOPED_CAPABILITY LockGuard {
 public:
  explicit LockGuard(Mutex& mutex) KELV_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~LockGuard() KELV_RELEASE() { mutex_.unlock(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  Mutex& mutex_;
};

// std::unique_lock for a library lock (the members the library uses), seen by the analysis.
template <class Mutex>
class KELV_SCOPED_CAPABILITY UniqueLock {
 public:
  explicit UniqueLock(Mutex& mutex) KELV_ACQUIRE(mutex) : mutex_(&mutex), owns_(true) { mutex_->lock(); }
  UniqueLock(Mutex& mutex, std::defer_lock_t) KELV_EXCLUDES(mutex) : mutex_(&mutex), owns_(false) {}
  ~UniqueLock() KELV_RELEASE() {
    if (owns_) mutex_->unlock();
  }
  UniqueLock(const UniqueLock&) = delete;
  UniqueLock& operator=(const UniqueLock&) = delete;

  void lock() KELV_ACQUIRE() {
    mutex_->lock();
    owns_ = true;
  }
  bool try_lock() KELV_TRY_ACQUIRE(true) {
    owns_ = mutex_->try_lock();
    return owns_;
  }
  template <typename Clock, typename Duration>
  bool try_lock_until(const std::chrono::time_point<Clock, Duration>& deadline) KELV_TRY_ACQUIRE(true) {
    owns_ = mutex_->try_lock_until(deadline);
    return owns_;
  }
  void unlock() KELV_RELEASE() {
    owns_ = false;
    mutex_->unlock();
  }
  bool owns_lock() const { return owns_; }
  Mutex* mutex() const { return mutex_; }

 private:
  Mutex* mutex_;
  bool owns_;
};

// std::condition_variable over a LibraryMutex; the members used by the library. Every wait checks
// that the calling thread holds no library lock but the one it gives back.
class LibraryCondition {
 public:
  using Lock = UniqueLock<LibraryMutex>;

  void notify_one() noexcept { condition_.notify_one(); }
  void notify_all() noexcept { condition_.notify_all(); }

  void wait(Lock& lock) KELV_NO_THREAD_SAFETY_ANALYSIS {
    Released released(lock);
    condition_.wait(released.inner);
  }
  template <typename Predicate>
  void wait(Lock& lock, Predicate predicate) KELV_NO_THREAD_SAFETY_ANALYSIS {
    while (!predicate()) wait(lock);
  }
  template <typename Clock, typename Duration>
  std::cv_status wait_until(Lock& lock,
                            const std::chrono::time_point<Clock, Duration>& deadline) KELV_NO_THREAD_SAFETY_ANALYSIS {
    Released released(lock);
    return condition_.wait_until(released.inner, deadline);
  }
  template <typename Rep, typename Period, typename Predicate>
  bool wait_for(Lock& lock, const std::chrono::duration<Rep, Period>& length,
                Predicate predicate) KELV_NO_THREAD_SAFETY_ANALYSIS {
    const auto deadline = std::chrono::steady_clock::now() + length;
    while (!predicate()) {
      if (wait_until(lock, deadline) == std::cv_status::timeout) return predicate();
    }
    return true;
  }

 private:
  // The standard mutex inside the held LibraryMutex, counted as released while the wait runs.
  struct Released {
    explicit Released(Lock& lock) KELV_NO_THREAD_SAFETY_ANALYSIS : outer(*lock.mutex()),
                                                                   inner(outer.mutex_, std::adopt_lock) {
      NoteLockReleased(&outer, outer.name_);
      CheckNoLockHeldInConditionWait(outer.name_);
    }
    ~Released() {
      NoteLockTaken(&outer, outer.name_);
      inner.release();  // the lock of the caller owns the mutex again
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
  explicit HeldLockScope(const char* name) noexcept : name_(name) { NoteLockTaken(this, name_); }
  ~HeldLockScope() { NoteLockReleased(this, name_); }
  HeldLockScope(const HeldLockScope&) = delete;
  HeldLockScope& operator=(const HeldLockScope&) = delete;

 private:
  const char* name_;
};

}  // namespace Kelvorane::detail
