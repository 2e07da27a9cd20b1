#include "gcengine/Lock.h"

namespace gcengine {
namespace {

// Every CLock, so that a thread can add up the levels it holds of them (rarely asked: a record
// logged, a wait that must know whether the thread holds a lock, the work left for when it holds none).
struct LockList {
  std::mutex mutex;
  CLock* first = nullptr;
};

LockList& Locks() {
  static LockList* list = new LockList;  // used until the process ends
  return *list;
}

}  // namespace

namespace levels {

std::atomic<int> g_waiting{0};

void RunWhenNoneHeld() noexcept {
  Count& count = Mine();
  if (count.whenNone == nullptr || count.held != 0 || CountedLockLevelsHeld() != 0) return;
  void (*work)() = count.whenNone;
  count.whenNone = nullptr;
  g_waiting.fetch_sub(1, std::memory_order_relaxed);
  work();
}

void WhenNoneHeld(void (*work)()) noexcept {
  Count& count = Mine();
  if (Held() > 0) {
    if (count.whenNone == nullptr) g_waiting.fetch_add(1, std::memory_order_relaxed);
    count.whenNone = work;
    return;
  }
  if (count.whenNone != nullptr) g_waiting.fetch_sub(1, std::memory_order_relaxed);
  count.whenNone = nullptr;
  work();
}

}  // namespace levels

CLock::CLock() {
  LockList& list = Locks();
  std::lock_guard<std::mutex> guard(list.mutex);
  m_next = list.first;
  if (m_next != nullptr) m_next->m_prev = this;
  list.first = this;
}

CLock::~CLock() {
  LockList& list = Locks();
  std::lock_guard<std::mutex> guard(list.mutex);
  if (m_prev != nullptr) m_prev->m_next = m_next;
  if (m_next != nullptr) m_next->m_prev = m_prev;
  if (list.first == this) list.first = m_next;
}

// A lock the calling thread owns was taken and has its levels written by this thread only (under
// its mutex), so they are read here without a race; the others' owners are only compared.
int levels::LockLevelsHeld(bool counted) noexcept {
  const void* self = Self();
  LockList& list = Locks();
  std::lock_guard<std::mutex> guard(list.mutex);
  int held = 0;
  for (const CLock* lock = list.first; lock != nullptr; lock = lock->m_next) {
    if (lock->m_owner.load(std::memory_order_relaxed) == self)
      held += counted ? lock->m_counted : lock->m_levels - lock->m_counted;
  }
  return held;
}

}  // namespace gcengine
