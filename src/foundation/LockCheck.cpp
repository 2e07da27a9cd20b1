#include "foundation/LockCheck.h"

#if KELV_LOCK_CHECK

#include <cstdio>
#include <cstdlib>

namespace Kelvorane::detail {

namespace {

// The locks a thread holds, innermost last. Names beyond the first kNamed are counted only.
constexpr int kNamed = 16;
struct HeldLocks {
  const char* names[kNamed];
  int count = 0;
};
thread_local HeldLocks t_held;

}  // namespace

void NoteLockTaken(const char* name) noexcept {
  HeldLocks& held = t_held;
  if (held.count < kNamed) held.names[held.count] = name;
  ++held.count;
}

void NoteLockReleased(const char* name) noexcept {
  HeldLocks& held = t_held;
  if (held.count == 0) return;
  // Locks may be released out of order (a unique_lock let go early): the innermost of that name goes.
  const int named = held.count < kNamed ? held.count : kNamed;
  for (int i = named - 1; i >= 0; --i) {
    if (held.names[i] != name) continue;
    for (int j = i; j + 1 < named; ++j) held.names[j] = held.names[j + 1];
    if (held.count > kNamed) held.names[kNamed - 1] = "(unnamed)";
    break;
  }
  --held.count;
}

void CheckNoLockHeld(const char* wait) noexcept {
  const HeldLocks& held = t_held;
  if (held.count == 0) return;
  std::fprintf(stderr, "Kelvorane lock check: %s while holding %d library lock(s):", wait, held.count);
  const int named = held.count < kNamed ? held.count : kNamed;
  for (int i = 0; i < named; ++i) std::fprintf(stderr, " %s", held.names[i]);
  std::fprintf(stderr, "\n");
  std::fflush(stderr);
  std::abort();
}

int HeldLockCount() noexcept { return t_held.count; }

}  // namespace Kelvorane::detail

#endif
