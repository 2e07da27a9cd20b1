#include "foundation/HandleOwner.h"

namespace Kelvorane::detail {

namespace {

// The owners this thread holds (outer holds only), innermost last. Past the room, a hold counts as
// every hold does and only its nested holds pay for a count of their own.
constexpr int kHeldRoom = 8;
thread_local const HandleOwner* tHeld[kHeldRoom];
thread_local int tHeldCount = 0;

bool HeldHere(const HandleOwner* owner) {
  for (int i = tHeldCount; i-- > 0;) {
    if (tHeld[i] == owner) return true;
  }
  return false;
}

}  // namespace

HandleOwner::Hold::Hold(const HandleOwner& owner) noexcept {
  if (HeldHere(&owner)) {
    // The outer hold keeps the handle open; a close on this thread since then refuses.
    if ((owner.state_.load() & kClosed) == 0) handle_ = owner.handle_.load();
    return;
  }
  if ((owner.state_.fetch_add(1) & kClosed) != 0) {
    owner.state_.fetch_sub(1);
    return;
  }
  handle_ = owner.handle_.load();
  if (handle_ == nullptr) {
    owner.state_.fetch_sub(1);
    return;
  }
  counted_ = &owner;
  if (tHeldCount < kHeldRoom) tHeld[tHeldCount++] = &owner;
}

HandleOwner::Hold::~Hold() {
  if (counted_ == nullptr) return;
  if (tHeldCount > 0 && tHeld[tHeldCount - 1] == counted_) --tHeldCount;
  counted_->state_.fetch_sub(1);
}

void* HandleOwner::CloseWith(uint32_t flags, const std::function<void()>& meanwhile) {
  const uint32_t before = state_.fetch_or(flags);
  if ((before & kClosed) != 0) return nullptr;  // another close took the handle
  const uint32_t own = HeldHere(this) ? 1 : 0;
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
