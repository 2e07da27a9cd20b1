#include "foundation/HandleOwner.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <vector>

#include "foundation/ThrowPath.h"

KELV_SOURCE_UNIT("HandleOwner");

namespace Kelvorane::detail {

struct HandleOwner::Children {
  LibraryMutex mutex{"HandleOwner::Children::mutex"};
  std::vector<HandleOwner*> members KELV_GUARDED_BY(mutex);
};

HandleOwner::HandleOwner(void* handle) : handle_(handle), children_(std::make_shared<Children>()) {}

HandleOwner::~HandleOwner() {
  CloseWith(kForGood);
  // A parent's close that took this owner among its children lets go of it first.
  WaitWhile(kInParentsClose, "waiting for the close of a parent handle to let go of a handle opened under it");
}

void HandleOwner::SetClose(Closer closer, std::function<void()> meanwhile) {
  closer_ = std::move(closer);
  meanwhile_ = std::move(meanwhile);
}

void HandleOwner::SetEnding(Ending ending) { ending_ = std::move(ending); }

void HandleOwner::Wake() const noexcept {
  LockGuard<LibraryMutex> lock(waits_.mutex);
  waits_.changed.notify_all();
}

template <typename Done>
void HandleOwner::WaitUntil(Done done, const char* wait, const std::function<void()>* meanwhile) const {
  if (done(state_.load())) return;
  CheckNoLockHeld(wait);
  const bool kills = meanwhile != nullptr && *meanwhile;
  LibraryCondition::Lock lock(waits_.mutex);
  ++waits_.waiters;
  // Set before the state is read again: a change made from here on wakes this wait.
  state_.fetch_or(kWaitedFor);
  while (!done(state_.load())) {
    if (!kills) {
      waits_.changed.wait(lock);
      continue;
    }
    // A kill that comes before the wait it ends has started may be forgotten: repeated while it lasts.
    lock.unlock();
    (*meanwhile)();
    lock.lock();
    if (done(state_.load())) break;
    waits_.changed.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
  }
  if (--waits_.waiters == 0) state_.fetch_and(~kWaitedFor);
}

void HandleOwner::WaitWhile(uint32_t bits, const char* wait) const {
  WaitUntil([bits](uint32_t state) { return (state & bits) == 0; }, wait);
}

void HandleOwner::WaitForOtherHolds(bool locked) const {
  const uint32_t own = HeldHere() ? kHold : 0;
  const uint32_t counted = locked ? kHolds | kLockedHolds : kHolds;
  WaitUntil([own, counted](uint32_t state) { return (state & counted) <= own; },
            "waiting for the calls in flight on a handle to let go", &meanwhile_);
}

int32_t HandleOwner::CloseWith(uint32_t flags) {
  uint32_t state = state_.load();
  for (;;) {
    if ((state & kClosed) == 0 || (state & (kRefused | kClosing | kOpening)) == kRefused) {
      // Open, or refused with its handle still open (Refuse): this close takes the handle.
      if (state_.compare_exchange_weak(state, (state | kClosed | kClosing | flags) & ~kRefused)) break;
      continue;
    }
    // Another close took the handle, or none was given since the last one. The flags are set in one
    // step with what an open in progress decides from them; this close returns once a close or an
    // open in progress has returned from the producer.
    if ((state & flags) != flags && !state_.compare_exchange_weak(state, state | flags)) continue;
    WaitWhile(kClosing | kOpening, "waiting for another close or open of a handle to return from the producer");
    return kNoHandleClosed;
  }
  WaitForOtherHolds(true);
  CloseChildren(state_.load() & kForGood);
  void* handle = handle_.exchange(nullptr);
  const int32_t rc = handle != nullptr && closer_ ? closer_(handle) : kNoHandleClosed;
  LeaveParent();
  ClearFlags(kClosing);
  return rc;
}

void HandleOwner::Refuse(uint32_t flags) {
  uint32_t state = state_.load();
  for (;;) {
    if ((state & kClosed) != 0) {
      // Closed or refused already: a close in progress is waited for, as a close waits for it.
      if ((state & flags) != flags && !state_.compare_exchange_weak(state, state | flags)) continue;
      WaitWhile(kClosing | kOpening, "waiting for another close or open of a handle to return from the producer");
      return;
    }
    if (state_.compare_exchange_weak(state, state | kClosed | kRefused | flags)) break;
  }
  WaitForOtherHolds(false);
  // The children refuse too, one at a time kept from their destruction as a close keeps them.
  std::vector<const HandleOwner*> done;
  while (HandleOwner* child = TakeNextChild(done)) {
    child->Refuse(0);
    child->ClearFlags(kInParentsClose);
  }
}

HandleOwner* HandleOwner::TakeNextChild(std::vector<const HandleOwner*>& done) {
  // A child leaves the set once it is closed; none joins it, since this owner refuses the holds they
  // open under.
  LockGuard<LibraryMutex> lock(children_->mutex);
  for (HandleOwner* member : children_->members) {
    if (std::find(done.begin(), done.end(), member) != done.end()) continue;
    member->state_.fetch_or(kInParentsClose);
    done.push_back(member);
    return member;
  }
  return nullptr;
}

void HandleOwner::CloseChildren(uint32_t forGood) {
  // The objects over the children's handles, kept alive while they end and let go once every child
  // is closed (a camera's destruction may then run here and close nothing more).
  std::vector<std::shared_ptr<const void>> ended;
  std::vector<const HandleOwner*> done;
  // One child at a time is kept from its destruction, so that one destroyed on this very thread
  // meanwhile (by what another child's ending runs) does not wait for this close.
  while (HandleOwner* child = TakeNextChild(done)) {
    std::shared_ptr<const void> object;
    bool destroyedElsewhere = false;
    if (child->ending_) {
      // The ending may stop an acquisition and wait for callbacks: no lock may be held.
      CheckNoLockHeld("ending the objects over the handles opened under a handle before it closes");
      try {
        object = child->ending_();
        destroyedElsewhere = object == nullptr;
      } catch (const std::exception& e) {
        // What failed is told; the child is closed here all the same.
        KELV_REPORT_ERROR(KELVORANE_ERR_ERROR, "CloseChildren",
                          std::string("The object over a handle could not end before its parent closed: ") + e.what());
      } catch (...) {
        KELV_REPORT_ERROR(KELVORANE_ERR_ERROR, "CloseChildren",
                          "The object over a handle could not end before its parent closed.");
      }
    }
    if (!destroyedElsewhere) {
      child->CloseWith(forGood);
    } else {
      // Its object is being destroyed on another thread, which closes the handle (it may join
      // threads that run application code first); this close comes after it.
      child->WaitWhile(kParentsChild, "waiting for an object being destroyed to close its handle");
    }
    if (object) ended.push_back(std::move(object));
    child->ClearFlags(kInParentsClose);  // the last touch: the child may be destroyed from here on
  }
}

void HandleOwner::LeaveParent() {
  if (!parent_ || (state_.load() & kParentsChild) == 0) return;
  {
    LockGuard<LibraryMutex> lock(parent_->mutex);
    std::vector<HandleOwner*>& members = parent_->members;
    members.erase(std::remove(members.begin(), members.end(), this), members.end());
  }
  ClearFlags(kParentsChild);
}

int32_t HandleOwner::Close() { return CloseWith(0); }

int32_t HandleOwner::CloseForGood() { return CloseWith(kForGood); }

int32_t HandleOwner::CloseForReopen() { return CloseWith(kReopening); }

bool HandleOwner::Give(void* handle, const HandleOwner* parent) {
  // The claim: a closed owner (or one never given a handle) with no close or open in progress.
  uint32_t state = state_.load();
  for (;;) {
    if ((state & kForGood) != 0) break;
    if ((state & (kClosing | kOpening)) != 0) {
      WaitWhile(kClosing | kOpening, "waiting for another close or open of a handle to return from the producer");
      state = state_.load();
      continue;
    }
    if (handle_.load() != nullptr) return false;  // a handle of its own (open, or refused for a close)
    if (state_.compare_exchange_weak(state, state | kClosed | kOpening)) break;
  }
  if ((state & kForGood) != 0) {
    if (handle != nullptr && closer_) closer_(handle);
    return false;
  }
  if (handle == nullptr) {
    ClearFlags(kOpening | kReopening);  // nothing to give: the owner stays closed
    return true;
  }
  handle_.store(handle);
  if (parent != nullptr && (state_.load() & kParentsChild) == 0) {
    // The caller holds the parent: its close comes after this and finds the child.
    LockGuard<LibraryMutex> lock(parent->children_->mutex);
    parent->children_->members.push_back(this);
    parent_ = parent->children_;
    state_.fetch_or(kParentsChild);
  }
  // Open, unless a close for good came meanwhile: it is decided in the same step as that close's mark.
  state = state_.load();
  while ((state & kForGood) == 0) {
    if (state_.compare_exchange_weak(state, state & ~(kClosed | kReopening | kOpening))) {
      if ((state & kWaitedFor) != 0) Wake();
      return true;
    }
  }
  handle_.store(nullptr);
  if (closer_) closer_(handle);
  LeaveParent();
  ClearFlags(kOpening);
  return false;
}

}  // namespace Kelvorane::detail
