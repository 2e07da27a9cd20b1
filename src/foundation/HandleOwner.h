#pragma once
// HandleOwner: the one owner of a producer handle (a system, an interface, a device, a data stream, an
// event; a port holds the owner of its module's handle).
// Every call made on the handle holds the owner for the call (Call, or a Hold for several calls); a
// close refuses new holds at once, waits until the holds in flight have let go (the last one wakes
// it), closes the owners of the handles opened under it (its children, children of children first),
// then closes its own handle at the producer, once, so no call reaches the producer with a handle it
// has closed and no parent closes before its children. A call made on a thread that holds the owner
// already uses that hold: it is given even once a close has begun (the close waits for the outer
// hold). See "The lifetime of a handle" in src/transport/README.md.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/LockCheck.h"

namespace Kelvorane::detail {

class HandleOwner {
 public:
  // The answer of a close that closed no handle at the producer, and of a call refused by a closed
  // owner (the GenTL code of an invalid handle, which every wrapper answers for a closed one).
  static constexpr int32_t kNoHandleClosed = -1006;
  // Closes a handle at the producer and answers its status.
  using Closer = std::function<int32_t(void* handle)>;
  // What the object over a child's handle does before its parent closes it (a camera stops and
  // closes its handles itself): answers the object, kept alive until the parent's close has ended, or
  // null when the object is being destroyed on another thread, which closes the handle itself. An
  // ending that throws is logged, and the parent's close closes the child itself.
  using Ending = std::function<std::shared_ptr<const void>()>;

  explicit HandleOwner(void* handle = nullptr);
  // Closes the handle for good when it is still open, and waits for a parent that is closing it.
  ~HandleOwner();
  HandleOwner(const HandleOwner&) = delete;
  HandleOwner& operator=(const HandleOwner&) = delete;

  // How the owner closes its handle (`closer`, with the handle) and what ends a call in flight
  // while a close waits for it (`meanwhile`, run at once and then every 10 ms of the wait: a kill of
  // an event wait). Set before the owner is shared with another thread.
  void SetClose(Closer closer, std::function<void()> meanwhile = {});
  // Set before the owner is shared with another thread (see Ending).
  void SetEnding(Ending ending);

  // The calling thread's record of the owners it holds (below).
 private:
  struct Held;

 public:
  // One call's reference: the handle while the owner is open, or while this thread holds the owner
  // already (null: refused, the owner is closed or holds no handle). Scoped: let go on the thread that
  // took it. The first hold of an owner on a thread counts on it and is noted in the thread's record
  // of the owners it holds (kMostHeld deep); a hold nested in it only reads the handle.
  class Hold {
   public:
    // What the hold is made under. kClosersLock: a lock that the close following a refusal
    // (RefuseForReopen, RefuseForGood) takes before it closes (the node map's lock of a camera's
    // device module or stream, whose port reads hold so): such a hold is given until that close
    // begins, since it has let go before the close can take the lock.
    enum class Under { kNothing, kClosersLock };
    explicit Hold(const HandleOwner& owner, Under under = Under::kNothing) noexcept {
      Held& held = t_held;
      for (int i = held.count; i-- > 0;) {
        if (held.owners[i] != &owner) continue;
        handle_ = owner.handle_.load();  // the outer hold keeps it: no other thread's close swaps it
        return;
      }
      // Counted only when given: a close waits for given holds alone.
      const uint32_t one = under == Under::kClosersLock ? kLockedHold : kHold;
      uint32_t state = owner.state_.load();
      do {
        if (!Admits(state, under)) return;
      } while (!owner.state_.compare_exchange_weak(state, state + one));
      if ((handle_ = owner.handle_.load()) == nullptr) {
        owner.LetGo(one);
        return;
      }
      counted_ = &owner;
      one_ = one;
      if (held.count < kMostHeld) {
        held.owners[held.count++] = &owner;
        record_ = &held;
      }
    }
    ~Hold() {
      if (counted_ == nullptr) return;
      if (record_ != nullptr) Unnote(*record_, counted_);
      counted_->LetGo(one_);
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    void* Handle() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

   private:
    static bool Admits(uint32_t state, Under under) noexcept {
      return (state & kClosed) == 0 ||
             (under == Under::kClosersLock && (state & (kRefused | kClosing | kOpening)) == kRefused);
    }
    static void Unnote(Held& held, const HandleOwner* owner) noexcept {
      for (int i = held.count; i-- > 0;) {
        if (held.owners[i] != owner) continue;
        for (int j = i + 1; j < held.count; ++j) held.owners[j - 1] = held.owners[j];
        --held.count;
        return;
      }
    }
    const HandleOwner* counted_ = nullptr;  // the owner this hold counts on (null: refused or nested)
    Held* record_ = nullptr;                // the thread's record it is noted in
    uint32_t one_ = 0;                      // what it counts
    void* handle_ = nullptr;
  };

  // One call on the handle: `entry(handle, args...)` under a hold, or kNoHandleClosed without calling
  // it when the owner refuses.
  template <typename Entry, typename... Args>
  int32_t Call(Entry&& entry, Args&&... args) const {
    const Hold hold(*this);
    if (!hold) return kNoHandleClosed;
    return std::forward<Entry>(entry)(hold.Handle(), std::forward<Args>(args)...);
  }

  // Refuses every hold from now on (but those of threads that hold the owner already), waits for
  // those in flight, closes the children, then closes the handle with the closer and answers its
  // status: once. Every other close (and a close with no handle) answers kNoHandleClosed, and returns
  // only once a close or an open in progress on another thread has returned from the producer. No
  // library lock may be held for these waits (the lock check sees them). A close made under the
  // calling thread's own hold waits for the other threads' holds only.
  int32_t Close();
  // The first half of a close, for a caller that closes under its own locks: refuses every hold from
  // now on (but those of threads that hold the owner already, the calling one among them), here and in
  // the children, and waits with no lock held until the holds of other threads in flight have let go.
  // The handles stay open at the producer (the calling thread's calls under its hold are given) until
  // the close that follows, which then waits for none. The status is that of the close it begins.
  void RefuseForReopen() { Refuse(kReopening); }
  void RefuseForGood() { Refuse(kForGood); }
  // Close, and no Open or Reopen gives the owner a handle again (the device went away, or its parent
  // closed); the children are closed for good too. Once it has returned the owner stays closed.
  int32_t CloseForGood();
  // Close for a reopen: the status is kReopening until Reopen gives the owner its new handle, or
  // EndReopen says that the reopen has none to give (it failed).
  int32_t CloseForReopen();
  // The first handle of an owner made without one (Open), or a new handle of a closed owner (Reopen).
  // A handle opened under a parent (the caller holds `parent` for the open and for this call) makes
  // the owner its child: the parent's close closes it first. False once closed for good, and the
  // handle is closed at once with the closer; a null handle leaves the owner closed (the reopen ends).
  bool Open(void* handle, const HandleOwner* parent = nullptr) { return Give(handle, parent); }
  bool Reopen(void* handle, const HandleOwner* parent = nullptr) { return Give(handle, parent); }
  void EndReopen() noexcept { ClearFlags(kReopening); }

  // What a close left: open, closed for a reopen still in progress, or closed (for good, or by a
  // reopen that had no handle to give), read at once.
  enum class Status { kOpen, kReopening, kClosed };
  Status GetStatus() const noexcept {
    const uint32_t state = state_.load();
    if ((state & kClosed) == 0) return Status::kOpen;
    return (state & (kReopening | kForGood)) == kReopening ? Status::kReopening : Status::kClosed;
  }
  // Open, or held by the calling thread while a close waits for it (its calls are given).
  bool IsOpen() const noexcept { return handle_.load() != nullptr && ((state_.load() & kClosed) == 0 || HeldHere()); }
  bool IsClosedForGood() const noexcept { return (state_.load() & kForGood) != 0; }
  bool IsReopening() const noexcept { return GetStatus() == Status::kReopening; }
  // The handle as it is now, held or not (for texts and for the node map's port, made under the
  // caller's own hold).
  void* Peek() const noexcept { return handle_.load(); }

  // How many owners a thread's record notes at once (a hold beyond them is counted but not noted: a
  // hold nested in it is refused once a close has begun).
  static constexpr int kMostHeld = 8;

 private:
  static constexpr uint32_t kClosed = 1u << 31;
  static constexpr uint32_t kForGood = 1u << 30;
  static constexpr uint32_t kReopening = 1u << 29;
  static constexpr uint32_t kClosing = 1u << 28;         // a close between its claim and the producer's answer
  static constexpr uint32_t kOpening = 1u << 27;         // an open between its claim and its answer
  static constexpr uint32_t kInParentsClose = 1u << 26;  // a parent's close works on this owner
  static constexpr uint32_t kParentsChild = 1u << 25;    // one of its parent's children
  static constexpr uint32_t kWaitedFor = 1u << 24;       // a thread waits for a change of the state
  static constexpr uint32_t kRefused = 1u << 23;         // closed by a refusal, the handle still open
  // The counts of given holds: those made under nothing (kHold each), and those made under the
  // closer's lock (kLockedHold each).
  static constexpr uint32_t kHold = 1;
  static constexpr uint32_t kHolds = (1u << 12) - 1;
  static constexpr uint32_t kLockedHold = 1u << 12;
  static constexpr uint32_t kLockedHolds = kRefused - kLockedHold;
  // The owners the calling thread holds (its counted holds), innermost last. Plain data in the
  // library's own thread-local block, which each thread has from its first library lock or call on.
  struct Held {
    const HandleOwner* owners[kMostHeld];
    int count;
  };
  static inline thread_local Held t_held{};
  // The owners of the handles opened under one owner: its children, open or closing (those closed
  // or destroyed leave at once). Shared with them, so that a child that outlives its parent leaves
  // a set that is still there.
  struct Children;
  // Where the threads that wait for a change of the state sleep (taken only when one waits).
  struct Waits {
    LibraryMutex mutex{"HandleOwner::Waits::mutex"};
    LibraryCondition changed;
    int waiters KELV_GUARDED_BY(mutex) = 0;
  };

  bool HeldHere() const noexcept {
    const Held& held = t_held;
    for (int i = held.count; i-- > 0;) {
      if (held.owners[i] == this) return true;
    }
    return false;
  }
  void LetGo(uint32_t one) const noexcept {
    if ((state_.fetch_sub(one) & kWaitedFor) != 0) Wake();
  }
  void ClearFlags(uint32_t flags) noexcept {
    if ((state_.fetch_and(~flags) & kWaitedFor) != 0) Wake();
  }
  void Wake() const noexcept;
  bool Give(void* handle, const HandleOwner* parent);
  int32_t CloseWith(uint32_t flags);
  void Refuse(uint32_t flags);
  // Waits until the holds of other threads have let go (`locked`: those made under the closer's lock
  // too); meanwhile_ runs while it waits.
  void WaitForOtherHolds(bool locked) const;
  void CloseChildren(uint32_t forGood);
  // The next child not in `done` (added to it), kept from its destruction until the caller clears its
  // kInParentsClose; null once every child is done.
  HandleOwner* TakeNextChild(std::vector<const HandleOwner*>& done);
  void LeaveParent();
  // Waits until `done(state)` holds; no lock may be held when it has to wait. `meanwhile` runs at once
  // and every 10 ms while it waits.
  template <typename Done>
  void WaitUntil(Done done, const char* wait, const std::function<void()>* meanwhile = nullptr) const;
  // Waits until none of `bits` is set.
  void WaitWhile(uint32_t bits, const char* wait) const;

  // The closed flags and the count of given holds in flight (each thread's first of the owner).
  mutable std::atomic<uint32_t> state_{0};
  std::atomic<void*> handle_;
  Closer closer_;
  std::function<void()> meanwhile_;
  Ending ending_;
  const std::shared_ptr<Children> children_;
  std::shared_ptr<Children> parent_;  // the parent's children this owner is one of (set by Give)
  mutable Waits waits_;
};

}  // namespace Kelvorane::detail
