// The recursive lock each node map owns; every engine operation on a node map takes it.
#pragma once

#include <atomic>
#include <mutex>

namespace gcengine {

// Per thread, the levels it holds of the locks counted here: every CLock level taken through Lock or
// TryLock (not the ...Unobserved ones), and any other lock the program that embeds the engine counts
// the same way (the library counts its own). When a thread lets go of its last counted level, the
// work it left with levels::WhenNoneHeld runs on it. Every lock and unlock pays an increment or a
// decrement in place, in one sixteen-byte thread-local of the ordinary (global-dynamic) model, whose
// address an engine call looks up once (__tls_get_addr) for its lock and its unlock (Mine,
// NodeMapImpl::Call). Never the initial-exec model: a single initial-exec access marks the whole shared
// library as needing static TLS (DF_STATIC_TLS), so that all its thread-locals must fit the small
// surplus the loader keeps for libraries loaded late, and its dlopen fails in a process whose other
// libraries have taken that surplus. Nor TLS descriptors (-mtls-dialect=gnu2): in a library loaded
// late, the loader of the glibc we build against (2.36) saves only the integer registers around a
// thread's first access through a descriptor, which allocates the thread's block, so that the vector
// registers the compiled code keeps live across the access may be overwritten.
#if defined(__GNUC__)
#define GCE_UNLIKELY(condition) __builtin_expect(static_cast<bool>(condition), 0)
#else
#define GCE_UNLIKELY(condition) (condition)
#endif
namespace levels {
struct Count {
  int held = 0;
  void (*whenNone)() = nullptr;
};
inline thread_local Count t_count;

// The calling thread's count. A caller that takes a level and lets it go again in one scope on one
// thread (the engine's calls, NodeMapImpl::Call) reads this address once and passes it to both.
inline Count& Mine() noexcept { return t_count; }
// How many counted levels the calling thread holds (a recursive lock once per level).
inline int Held() noexcept { return Mine().held; }
// Once the level is taken.
inline void Taken(Count& count = Mine()) noexcept { ++count.held; }
// Once the level is let go: the release of the last one runs the work left with WhenNoneHeld.
inline void Released(Count& count = Mine()) noexcept {
  if (--count.held == 0 && GCE_UNLIKELY(count.whenNone != nullptr)) {
    void (*work)() = count.whenNone;
    count.whenNone = nullptr;
    work();
  }
}
// Runs `work` on the calling thread as soon as it holds no counted level: when its last one is let go,
// or at once when it holds none. One piece of work per thread at a time: a second call before the
// first has run replaces it. `work` must not throw.
inline void WhenNoneHeld(void (*work)()) noexcept {
  Count& count = Mine();
  if (count.held > 0) {
    count.whenNone = work;
    return;
  }
  count.whenNone = nullptr;
  work();
}
}  // namespace levels

// Told of every counted CLock level taken and released (a lock check of the program that embeds the
// engine keeps the node-map locks a thread holds); none by default.
struct LockObserver {
  void (*wanted)(const void* lock);  // before the lock is asked for
  void (*taken)(const void* lock);
  void (*released)(const void* lock);  // once the lock is let go
};
inline std::atomic<const LockObserver*> g_lockObserver{nullptr};
inline void SetLockObserver(const LockObserver* observer) { g_lockObserver.store(observer); }

class CLock {
 public:
  CLock() = default;
  CLock(const CLock&) = delete;
  CLock& operator=(const CLock&) = delete;
  // `count` is the calling thread's (levels::Mine()), read once by a caller that locks and unlocks in one scope.
  void Lock(levels::Count& count = levels::Mine()) {
    const LockObserver* observer = Observer();
    if (observer != nullptr) observer->wanted(this);
    m_mutex.lock();
    levels::Taken(count);
    if (observer != nullptr) observer->taken(this);
  }
  void Unlock(levels::Count& count = levels::Mine()) {
    m_mutex.unlock();
    if (const LockObserver* observer = Observer()) observer->released(this);
    levels::Released(count);
  }
  bool TryLock() {
    const LockObserver* observer = Observer();
    if (observer != nullptr) observer->wanted(this);
    if (!m_mutex.try_lock()) return false;
    levels::Taken();
    if (observer != nullptr) observer->taken(this);
    return true;
  }
  // Standard Lockable names so that std::lock_guard works too.
  void lock() { Lock(); }
  void unlock() { Unlock(); }
  bool try_lock() { return TryLock(); }

  // The same levels neither counted nor told to the observer: for an owner that reports them its own way.
  void LockUnobserved() { m_mutex.lock(); }
  void UnlockUnobserved() { m_mutex.unlock(); }
  bool TryLockUnobserved() { return m_mutex.try_lock(); }

 private:
  static const LockObserver* Observer() { return g_lockObserver.load(std::memory_order_acquire); }
  std::recursive_mutex m_mutex;
};

// Scoped holder of a CLock.
class AutoLock {
 public:
  explicit AutoLock(CLock& lock) : m_lock(lock) { m_lock.Lock(); }
  ~AutoLock() { m_lock.Unlock(); }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

 private:
  CLock& m_lock;
};

}  // namespace gcengine
