// The recursive lock each node map owns; every engine operation on a node map takes it.
#pragma once

#include <atomic>
#include <mutex>

namespace gcengine {

// Told of every CLock taken and released, once per level (a lock check of the program that embeds
// the engine counts the node-map locks a thread holds); none by default.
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
  void Lock() {
    Wanted();
    m_mutex.lock();
    Taken();
  }
  void Unlock() {
    m_mutex.unlock();
    Released();
  }
  bool TryLock() {
    Wanted();
    if (!m_mutex.try_lock()) return false;
    Taken();
    return true;
  }
  // Standard Lockable names so that std::lock_guard works too.
  void lock() { Lock(); }
  void unlock() { Unlock(); }
  bool try_lock() { return TryLock(); }

  // The same levels without telling the observer: for an owner that reports them in its own way.
  void LockUnobserved() { m_mutex.lock(); }
  void UnlockUnobserved() { m_mutex.unlock(); }
  bool TryLockUnobserved() { return m_mutex.try_lock(); }

 private:
  void Wanted() const {
    if (const LockObserver* observer = g_lockObserver.load(std::memory_order_acquire)) observer->wanted(this);
  }
  void Taken() const {
    if (const LockObserver* observer = g_lockObserver.load(std::memory_order_acquire)) observer->taken(this);
  }
  void Released() const {
    if (const LockObserver* observer = g_lockObserver.load(std::memory_order_acquire)) observer->released(this);
  }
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
