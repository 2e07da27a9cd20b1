#pragma once
// HandleOwner: the one owner of a producer handle (an interface, a device, a data stream, an event,
// a port). Every call made on the handle holds the owner for the call (Hold); a close refuses new
// holds at once, waits until the holds in flight have let go, closes the owners of the handles
// opened under it (its children, children of children first), then closes its own handle at the
// producer, once, so no call reaches the producer with a handle it has closed and no parent closes
// before its children. See "The lifetime of a handle" in src/transport/README.md.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace Kelvorane::detail {

// Polls `done` until it holds: yields for the first rounds, then sleeps a millisecond a round (a
// call that waits on a device). `meanwhile`, when given, runs about every 10 ms of the wait (a kill
// that ends an event wait in flight).
inline void PollUntil(const std::function<bool()>& done, const std::function<void()>& meanwhile = {}) {
  for (int round = 0; !done(); ++round) {
    if (round < 100) {
      std::this_thread::yield();
      continue;
    }
    if (meanwhile && round % 10 == 0) meanwhile();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

class HandleOwner {
 public:
  // The answer of a close that closed no handle at the producer (the GenTL code of an invalid
  // handle, which every wrapper answers for a closed one).
  static constexpr int32_t kNoHandleClosed = -1006;
  // Closes a handle at the producer and answers its status.
  using Closer = std::function<int32_t(void* handle)>;
  // What the object over a child's handle does before its parent closes it (a camera stops and
  // closes its handles itself): answers the object, kept alive until the parent's close has ended, or
  // null when the object is being destroyed on another thread, which closes the handle itself.
  using Ending = std::function<std::shared_ptr<const void>()>;

  explicit HandleOwner(void* handle = nullptr);
  // Closes the handle for good when it is still open, and waits for a parent that is closing it.
  ~HandleOwner();
  HandleOwner(const HandleOwner&) = delete;
  HandleOwner& operator=(const HandleOwner&) = delete;

  // How the owner closes its handle (`closer`, with the handle) and what ends a call in flight
  // while a close waits for it (`meanwhile`, as in PollUntil: a kill of an event wait). Set before
  // the owner is shared with another thread.
  void SetClose(Closer closer, std::function<void()> meanwhile = {});
  // Set before the owner is shared with another thread (see Ending).
  void SetEnding(Ending ending);

  // One call's reference: the handle while the owner is open (null: refused, the owner is closed or
  // holds no handle). Scoped: let go on the thread that took it.
  class Hold {
   public:
    explicit Hold(const HandleOwner& owner) noexcept {
      if ((owner.state_.fetch_add(1) & kClosed) != 0 || (handle_ = owner.handle_.load()) == nullptr) {
        owner.state_.fetch_sub(1);
        handle_ = nullptr;
        return;
      }
      counted_ = &owner;
    }
    ~Hold() {
      if (counted_ != nullptr) counted_->state_.fetch_sub(1);
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    void* Handle() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

   private:
    const HandleOwner* counted_ = nullptr;  // the owner this hold counts on (null: refused)
    void* handle_ = nullptr;
  };

  // Refuses every hold from now on, waits for those in flight, closes the children, then closes the
  // handle with the closer and answers its status: once. Every other close (and a close with no
  // handle) answers kNoHandleClosed, and returns only once a close in progress on another thread
  // has returned from the producer (no library lock may be held for that wait). A close made
  // under a hold of the same owner would wait for itself: none is.
  int32_t Close();
  // Close, and no Reopen gives the owner a handle again (the device went away, or its parent closed);
  // the children are closed for good too.
  int32_t CloseForGood();
  // Close for a reopen: IsReopening answers true until Reopen gives the owner its new handle, or
  // EndReopen says that the reopen has none to give (it failed).
  int32_t CloseForReopen();
  // Gives a closed owner a new handle (a reopen, or the first open). A handle opened under a parent
  // (the caller holds `parent` for the open and for this call) makes the owner its child: the
  // parent's close closes it first. False, and nothing changed, once closed for good.
  bool Reopen(void* handle, const HandleOwner* parent = nullptr);
  void EndReopen() noexcept { state_.fetch_and(~kReopening); }

  // What a close left: open, closed for a reopen still in progress, or closed (for good, or by a
  // reopen that had no handle to give), read at once.
  enum class Status { kOpen, kReopening, kClosed };
  Status GetStatus() const noexcept {
    const uint32_t state = state_.load();
    if ((state & kClosed) == 0) return Status::kOpen;
    return (state & kReopening) != 0 ? Status::kReopening : Status::kClosed;
  }
  bool IsOpen() const noexcept { return (state_.load() & kClosed) == 0 && handle_.load() != nullptr; }
  bool IsClosedForGood() const noexcept { return (state_.load() & kForGood) != 0; }
  bool IsReopening() const noexcept { return (state_.load() & kReopening) != 0; }
  // The handle as it is now, held or not (for texts and for the node map's port, made under the
  // caller's own hold).
  void* Peek() const noexcept { return handle_.load(); }

 private:
  static constexpr uint32_t kClosed = 1u << 31;
  static constexpr uint32_t kForGood = 1u << 30;
  static constexpr uint32_t kReopening = 1u << 29;
  static constexpr uint32_t kClosing = 1u << 28;  // a close between its claim and the producer's answer
  static constexpr uint32_t kKept = 1u << 27;     // a parent's close works on this owner
  static constexpr uint32_t kListed = 1u << 26;   // one of its parent's children
  static constexpr uint32_t kHolds = kListed - 1;
  // The owners of the handles opened under one owner: its children, open or closing (those closed
  // or destroyed leave at once). Shared with them, so that a child that outlives its parent leaves
  // a set that is still there.
  struct Children;
  int32_t CloseWith(uint32_t flags);
  void CloseChildren(uint32_t forGood);
  void LeaveParent();
  // Waits until none of `bits` is set (no lock may be held when it has to wait).
  void WaitWhile(uint32_t bits, const char* wait) const;

  // The closed flags and the count of holds in flight (those inside a span not counted).
  mutable std::atomic<uint32_t> state_{0};
  std::atomic<void*> handle_;
  Closer closer_;
  std::function<void()> meanwhile_;
  Ending ending_;
  const std::shared_ptr<Children> children_;
  std::shared_ptr<Children> parent_;  // the parent's children this owner is one of (set by Reopen)
};

}  // namespace Kelvorane::detail
