#include "foundation/HandleOwner.h"

namespace Kelvorane::detail {

void* HandleOwner::CloseWith(uint32_t flags, const std::function<void()>& meanwhile) {
  const uint32_t before = state_.fetch_or(flags);
  if ((before & kClosed) != 0) return nullptr;  // another close took the handle
  const uint32_t own = span_.load() == std::this_thread::get_id() ? 1 : 0;
  PollUntil([&] { return (state_.load() & kHolds) <= own; }, meanwhile);
  return handle_.exchange(nullptr);
}

void* HandleOwner::Close(const std::function<void()>& meanwhile) { return CloseWith(kClosed, meanwhile); }

void* HandleOwner::CloseForGood(const std::function<void()>& meanwhile) {
  return CloseWith(kClosed | kForGood, meanwhile);
}

void* HandleOwner::CloseForReopen(const std::function<void()>& meanwhile) {
  state_.fetch_or(kReopening);
  return CloseWith(kClosed, meanwhile);
}

bool HandleOwner::Reopen(void* handle) noexcept {
  uint32_t state = state_.load();
  do {
    if ((state & kForGood) != 0) return false;
  } while (!state_.compare_exchange_weak(state, state | kClosed));
  handle_.store(handle);
  state_.fetch_and(~(kClosed | kReopening));
  return true;
}

}  // namespace Kelvorane::detail
