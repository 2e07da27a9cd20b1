#include "foundation/HandleOwner.h"

#include <algorithm>
#include <vector>

#include "foundation/LockCheck.h"

namespace Kelvorane::detail {

struct HandleOwner::Children {
  LibraryMutex mutex{"HandleOwner::Children::mutex"};
  std::vector<HandleOwner*> members KELV_GUARDED_BY(mutex);
};

HandleOwner::HandleOwner(void* handle) : handle_(handle), children_(std::make_shared<Children>()) {}

HandleOwner::~HandleOwner() {
  CloseWith(kForGood);
  // A parent's close that took this owner among its children lets go of it first.
  WaitWhile(kKept, "waiting for the close of a parent handle to let go of a handle opened under it");
}

void HandleOwner::SetClose(Closer closer, std::function<void()> meanwhile) {
  closer_ = std::move(closer);
  meanwhile_ = std::move(meanwhile);
}

void HandleOwner::SetEnding(Ending ending) { ending_ = std::move(ending); }

void HandleOwner::WaitWhile(uint32_t bits, const char* wait) const {
  if ((state_.load() & bits) == 0) return;
  CheckNoLockHeld(wait);
  PollUntil([&] { return (state_.load() & bits) == 0; });
}

int32_t HandleOwner::CloseWith(uint32_t flags) {
  uint32_t state = state_.load();
  do {
    if ((state & kClosed) != 0) {
      // Another close took the handle, or none was given since the last one: this close returns
      // once a close in progress has returned from the producer.
      if (flags != 0) state_.fetch_or(flags);
      WaitWhile(kClosing, "waiting for another close of a handle to return from the producer");
      return kNoHandleClosed;
    }
  } while (!state_.compare_exchange_weak(state, state | kClosed | kClosing | flags));
  PollUntil([&] { return (state_.load() & kHolds) == 0; }, meanwhile_);
  CloseChildren(state_.load() & kForGood);
  void* handle = handle_.exchange(nullptr);
  const int32_t rc = handle != nullptr && closer_ ? closer_(handle) : kNoHandleClosed;
  LeaveParent();
  state_.fetch_and(~kClosing);
  return rc;
}

void HandleOwner::CloseChildren(uint32_t forGood) {
  // The objects over the children's handles, kept alive while they end and let go once every child
  // is closed (a camera's destruction may then run here and close nothing more).
  std::vector<std::shared_ptr<const void>> ended;
  std::vector<const HandleOwner*> done;
  for (;;) {
    // One child at a time is kept from its destruction, so that one destroyed on this very thread
    // meanwhile (by what another child's ending runs) does not wait for this close. A child leaves
    // the set once it is closed; none joins it, since this owner refuses the holds they open under.
    HandleOwner* child = nullptr;
    {
      LockGuard<LibraryMutex> lock(children_->mutex);
      for (HandleOwner* member : children_->members) {
        if (std::find(done.begin(), done.end(), member) != done.end()) continue;
        child = member;
        child->state_.fetch_or(kKept);
        break;
      }
    }
    if (child == nullptr) return;
    done.push_back(child);
    std::shared_ptr<const void> object;
    if (child->ending_) {
      // The ending may stop an acquisition and wait for callbacks: no lock may be held.
      CheckNoLockHeld("ending the objects over the handles opened under a handle before it closes");
      object = child->ending_();
    }
    if (object || !child->ending_) {
      child->CloseWith(forGood);
    } else {
      // Its object is being destroyed on another thread, which closes the handle (it may join
      // threads that run application code first); this close comes after it.
      child->WaitWhile(kListed, "waiting for an object being destroyed to close its handle");
    }
    if (object) ended.push_back(std::move(object));
    child->state_.fetch_and(~kKept);  // the last touch: the child may be destroyed from here on
  }
}

void HandleOwner::LeaveParent() {
  if (!parent_ || (state_.load() & kListed) == 0) return;
  LockGuard<LibraryMutex> lock(parent_->mutex);
  std::vector<HandleOwner*>& members = parent_->members;
  members.erase(std::remove(members.begin(), members.end(), this), members.end());
  state_.fetch_and(~kListed);
}

int32_t HandleOwner::Close() { return CloseWith(0); }

int32_t HandleOwner::CloseForGood() { return CloseWith(kForGood); }

int32_t HandleOwner::CloseForReopen() {
  state_.fetch_or(kReopening);
  return CloseWith(0);
}

bool HandleOwner::Reopen(void* handle, const HandleOwner* parent) {
  uint32_t state = state_.load();
  do {
    if ((state & kForGood) != 0) return false;
  } while (!state_.compare_exchange_weak(state, state | kClosed));
  handle_.store(handle);
  if (handle != nullptr && parent != nullptr && (state_.load() & kListed) == 0) {
    // The caller holds the parent: its close comes after this and finds the child.
    LockGuard<LibraryMutex> lock(parent->children_->mutex);
    parent->children_->members.push_back(this);
    parent_ = parent->children_;
    state_.fetch_or(kListed);
  }
  state_.fetch_and(~(kClosed | kReopening));
  return true;
}

}  // namespace Kelvorane::detail
