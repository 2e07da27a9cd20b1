// The recursive lock each node map owns; every engine operation on a node map takes it.
#pragma once

#include <atomic>
#include <mutex>

namespace gcengine {

// Per thread, the levels it holds of the locks counted here: every CLock level taken through Lock or
// TryLock (not the ...Unobserved ones), and any other lock the program that embeds the engine counts
// the same way (the library counts its own). When a thread lets go of its last counted level, the
// work it left with levels::WhenNoneHeld runs on it.
//
// A CLock keeps the levels of the thread that holds it in the lock itself (its owner, named by the
// thread pointer, and the owner's levels), so that taking and letting go of a node map's lock (every
// engine call, and again for the nested ones) touches no thread-local storage: Held() adds up the
// levels of the CLocks the calling thread owns (every CLock is listed, CountedLockLevelsHeld) and
// those of the other locks counted in one sixteen-byte thread-local of the ordinary
// (global-dynamic) model, which only those other locks and the rare questions pay a lookup
// (__tls_get_addr) for. Never the initial-exec model: a single initial-exec access marks the whole
// shared library as needing static TLS (DF_STATIC_TLS), so that all its thread-locals must fit the
// small surplus the loader keeps for libraries loaded late, and its dlopen fails in a process whose
// other libraries have taken that surplus. Nor TLS descriptors (-mtls-dialect=gnu2): in a library
// loaded late, the loader of the glibc we build against (2.36) saves only the integer registers
// around a thread's first access through a descriptor, which allocates the thread's block, so that
// the vector registers the compiled code keeps live across the access may be overwritten.
#if defined(__GNUC__)
#define GCE_UNLIKELY(condition) __builtin_expect(static_cast<bool>(condition), 0)
#else
#define GCE_UNLIKELY(condition) (condition)
#endif
namespace levels {
struct Count {
  int held = 0;  // levels of the counted locks other than CLocks
  void (*whenNone)() = nullptr;
};
inline thread_local Count t_count;

// The calling thread's count.
inline Count& Mine() noexcept { return t_count; }
// The calling thread's name among the threads that run: its thread pointer.
inline const void* Self() noexcept {
#if defined(__GNUC__)
  return __builtin_thread_pointer();
#else
  return &t_count;
#endif
}
// The counted (or the uncounted: ...Unobserved) levels of the CLocks the calling thread holds.
int LockLevelsHeld(bool counted) noexcept;
inline int CountedLockLevelsHeld() noexcept { return LockLevelsHeld(true); }
inline int UncountedLockLevelsHeld() noexcept { return LockLevelsHeld(false); }
// How many threads have work left with WhenNoneHeld (read without any lock by every CLock release).
extern std::atomic<int> g_waiting;
// Runs the calling thread's work left with WhenNoneHeld when it holds no counted level any more.
void RunWhenNoneHeld() noexcept;

// How many counted levels the calling thread holds (a recursive lock once per level).
inline int Held() noexcept { return Mine().held + CountedLockLevelsHeld(); }
// Once a level of a counted lock other than a CLock is taken.
inline void Taken(Count& count = Mine()) noexcept { ++count.held; }
// Once such a level is let go: the release of the last level of all runs the work left with WhenNoneHeld.
inline void Released(Count& count = Mine()) noexcept {
  if (--count.held == 0 && GCE_UNLIKELY(count.whenNone != nullptr)) RunWhenNoneHeld();
}
// Once a CLock's last counted level of the calling thread is let go.
inline void LockReleased() noexcept {
  if (GCE_UNLIKELY(g_waiting.load(std::memory_order_relaxed) != 0)) RunWhenNoneHeld();
}
// Runs `work` on the calling thread as soon as it holds no counted level: when its last one is let go,
// or at once when it holds none. One piece of work per thread at a time: a second call before the
// first has run replaces it. `work` must not throw.
void WhenNoneHeld(void (*work)()) noexcept;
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
  CLock();
  ~CLock();
  CLock(const CLock&) = delete;
  CLock& operator=(const CLock&) = delete;
  void Lock() {
    const LockObserver* observer = Observer();
    if (observer != nullptr) observer->wanted(this);
    Take(true);
    if (observer != nullptr) observer->taken(this);
  }
  void Unlock() {
    const bool lastCounted = Give(true);
    if (const LockObserver* observer = Observer()) observer->released(this);
    if (lastCounted) levels::LockReleased();
  }
  bool TryLock() {
    const LockObserver* observer = Observer();
    if (observer != nullptr) observer->wanted(this);
    if (!TryTake(true)) return false;
    if (observer != nullptr) observer->taken(this);
    return true;
  }
  // Standard Lockable names so that std::lock_guard works too.
  void lock() { Lock(); }
  void unlock() { Unlock(); }
  bool try_lock() { return TryLock(); }

  // Whether the calling thread holds the lock (at any level).
  bool HeldByCaller() const { return m_owner.load(std::memory_order_relaxed) == levels::Self(); }

  // The same levels neither counted nor told to the observer: for an owner that reports them its own way.
  void LockUnobserved() { Take(false); }
  void UnlockUnobserved() { Give(false); }
  bool TryLockUnobserved() { return TryTake(false); }

 private:
  friend int levels::LockLevelsHeld(bool counted) noexcept;
  static const LockObserver* Observer() { return g_lockObserver.load(std::memory_order_acquire); }
  // A level more of the calling thread: a recursion when it holds the lock already, otherwise the
  // mutex first. The owner's levels are written by the owner alone, under the mutex.
  void Take(bool counted) {
    const void* self = levels::Self();
    if (m_owner.load(std::memory_order_relaxed) != self) {
      m_mutex.lock();
      m_owner.store(self, std::memory_order_relaxed);
    }
    ++m_levels;
    if (counted) ++m_counted;
  }
  bool TryTake(bool counted) {
    const void* self = levels::Self();
    if (m_owner.load(std::memory_order_relaxed) != self) {
      if (!m_mutex.try_lock()) return false;
      m_owner.store(self, std::memory_order_relaxed);
    }
    ++m_levels;
    if (counted) ++m_counted;
    return true;
  }
  // One level less; true when it was the owner's last counted one.
  bool Give(bool counted) {
    const bool lastCounted = counted && --m_counted == 0;
    if (--m_levels == 0) {
      m_owner.store(nullptr, std::memory_order_relaxed);
      m_mutex.unlock();
    }
    return lastCounted;
  }

  std::mutex m_mutex;
  std::atomic<const void*> m_owner{nullptr};  // the holding thread (levels::Self), null when free
  int m_levels = 0;                           // the owner's levels
  int m_counted = 0;                          // of them, those taken through Lock or TryLock
  CLock* m_prev = nullptr;                    // every CLock, listed for levels::...LockLevelsHeld
  CLock* m_next = nullptr;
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
