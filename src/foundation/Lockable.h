#pragma once
// What a Kelvorane::GenApi::CLock stands for (internal).
//
// A lock hands itself out as a borrowed GenApi::CLock through an ILockable that outlives it:
//   LockableAdapter<EngineLock> adapter(engineLock);     // the lock type needs Lock(), Unlock() and TryLock()
//   auto lock = BorrowLock(adapter);                     // a GenApi::CLock over it
// A node map's ILockable is its own (genapi's ApplicationLockLevels: the levels the application takes).

#include <memory>
#include <mutex>

#include <kelvorane/KelvGenApi/Lock.h>

namespace Kelvorane::detail {

class ILockable {
 public:
  virtual ~ILockable() = default;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  virtual bool TryLock() = 0;
};

template <typename L>
class LockableAdapter final : public ILockable {
 public:
  explicit LockableAdapter(L& lock) : m_lock(lock) {}
  void Lock() override { m_lock.Lock(); }
  void Unlock() override { m_lock.Unlock(); }
  bool TryLock() override { return m_lock.TryLock(); }

 private:
  L& m_lock;
};

class RecursiveLockable final : public ILockable {
 public:
  void Lock() override { m_mutex.lock(); }
  void Unlock() override { m_mutex.unlock(); }
  bool TryLock() override { return m_mutex.try_lock(); }

 private:
  std::recursive_mutex m_mutex;
};

inline std::unique_ptr<GenApi::CLock> BorrowLock(ILockable& lock) {
  return std::make_unique<GenApi::CLock>(static_cast<void*>(&lock));
}

// Holds a GenApi::CLock for one scope.
class ScopedLock {
 public:
  explicit ScopedLock(GenApi::CLock& lock) : m_lock(lock) { m_lock.Lock(); }
  ~ScopedLock() { m_lock.Unlock(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  GenApi::CLock& m_lock;
};

}  // namespace Kelvorane::detail
