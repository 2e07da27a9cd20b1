#include "foundation/LockCheck.h"

#if KELV_LOCK_CHECK

#include <cstdio>
#include <cstdlib>

namespace Kelvorane::detail {

namespace {

// The locks a thread holds, innermost last. Locks beyond the first kHeldNamed are counted only.
thread_local LockSnapshot t_held;
// The locks of the thread that waits for the work this thread runs (a worker-pool loop's caller, the
// starter of a thread group joined under its locks).
thread_local const LockSnapshot* t_waiter = nullptr;
// Set when the thread may take no lock any more (ForbidLocksOnThisThread): who it is.
thread_local const char* t_noLocks = nullptr;

[[noreturn]] void Fail(const char* what, const char* detail) noexcept {
  const LockSnapshot& held = t_held;
  std::fprintf(stderr, "Kelvorane lock check: %s%s while holding %d library lock(s):", what, detail, held.count);
  const int named = held.count < kHeldNamed ? held.count : kHeldNamed;
  for (int i = 0; i < named; ++i) std::fprintf(stderr, " %s", held.names[i]);
  std::fprintf(stderr, "\n");
  std::fflush(stderr);
  std::abort();
}

void CheckNotTheWaiters(const void* lock, const char* name) noexcept {
  const LockSnapshot* waiter = t_waiter;
  if (waiter == nullptr) return;
  const int named = waiter->count < kHeldNamed ? waiter->count : kHeldNamed;
  for (int i = 0; i < named; ++i) {
    if (waiter->locks[i] != lock) continue;
    std::fprintf(stderr,
                 "Kelvorane lock check: a thread that another waits for takes %s, which the waiting thread holds\n",
                 name);
    std::fflush(stderr);
    std::abort();
  }
}

bool Holds(const void* lock) noexcept {
  const LockSnapshot& held = t_held;
  const int named = held.count < kHeldNamed ? held.count : kHeldNamed;
  for (int i = 0; i < named; ++i) {
    if (held.locks[i] == lock) return true;
  }
  return false;
}

}  // namespace

void NoteLockWanted(const void* lock, const char* name, bool recursive) noexcept {
  if (!recursive && Holds(lock)) {
    char what[200];
    std::snprintf(what, sizeof what, "the thread asks for %s, which it holds already,", name);
    Fail(what, "");
  }
  CheckNotTheWaiters(lock, name);
  if (t_noLocks != nullptr) {
    std::fprintf(stderr, "Kelvorane lock check: %s takes %s, though a join under a lock may wait for it\n", t_noLocks,
                 name);
    std::fflush(stderr);
    std::abort();
  }
}

void NoteLockTaken(const void* lock, const char* name) noexcept {
  LockSnapshot& held = t_held;
  if (held.count < kHeldNamed) {
    held.locks[held.count] = lock;
    held.names[held.count] = name;
  }
  ++held.count;
}

void NoteLockReleased(const void* lock, const char* name) noexcept {
  LockSnapshot& held = t_held;
  if (held.count == 0) return;
  // Locks may be released out of order (a unique_lock let go early): the innermost entry of that lock goes.
  const int named = held.count < kHeldNamed ? held.count : kHeldNamed;
  for (int i = named - 1; i >= 0; --i) {
    if (held.locks[i] != lock) continue;
    for (int j = i; j + 1 < named; ++j) {
      held.locks[j] = held.locks[j + 1];
      held.names[j] = held.names[j + 1];
    }
    if (held.count > kHeldNamed) {
      held.locks[kHeldNamed - 1] = nullptr;
      held.names[kHeldNamed - 1] = "(unnamed)";
    }
    break;
  }
  (void)name;
  --held.count;
}

void CheckNoLockHeld(const char* wait) noexcept {
  if (t_held.count != 0) Fail(wait, "");
}

void CheckNoLockHeldBut(const char* wait, const void* const* allowed, int count) noexcept {
  const LockSnapshot& held = t_held;
  const int named = held.count < kHeldNamed ? held.count : kHeldNamed;
  int others = held.count - named;  // those past the named ones are not known: never allowed
  for (int i = 0; i < named; ++i) {
    bool isAllowed = false;
    for (int k = 0; k < count; ++k) isAllowed = isAllowed || held.locks[i] == allowed[k];
    if (!isAllowed) ++others;
  }
  if (others != 0) Fail(wait, "");
}

void CheckNoLockHeldInConditionWait(const char* lockName) noexcept {
  if (t_held.count == 0) return;
  char detail[160];
  std::snprintf(detail, sizeof detail, " on %s", lockName);
  Fail("a condition wait", detail);
}

int HeldLockCount() noexcept { return t_held.count; }

LockSnapshot HeldLocks() noexcept { return t_held; }

void ForbidLocksOnThisThread(const char* who) noexcept { t_noLocks = who; }

void CheckMayRunApplicationCode() noexcept {
  if (t_waiter == nullptr) return;
  std::fprintf(stderr,
               "Kelvorane lock check: application code runs on a thread that another waits for under its locks\n");
  std::fflush(stderr);
  std::abort();
}

WaiterLocksScope::WaiterLocksScope(const LockSnapshot* waiter) noexcept : previous_(t_waiter) { t_waiter = waiter; }

WaiterLocksScope::~WaiterLocksScope() { t_waiter = previous_; }

}  // namespace Kelvorane::detail

#endif
