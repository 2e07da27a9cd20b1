#pragma once
// What the close of a parent module waits for before it hands its handle back to the producer: the
// objects opened under it that are being destroyed on another thread and still close their own
// handles (LifeMark). The wait polls (PollUntil, foundation/HandleOwner.h).
#include <memory>

#include "foundation/HandleOwner.h"
#include "foundation/LockCheck.h"

namespace Kelvorane::detail {

// Held by an object that may call the producer on handles it opened under a parent module, and let
// go once it has closed them (its destruction has ended). The owner of the parent keeps Watch() and,
// before it closes the parent, waits (Gone) for a mark whose object is being destroyed elsewhere.
class LifeMark {
 public:
  using Watch = std::weak_ptr<const void>;
  Watch Watched() const { return mark_; }
  // Waits until the object holding the mark has been destroyed. A caller that has to wait holds no
  // library lock (the lock check verifies it, naming `wait`): the destruction may join threads that
  // run application code.
  static void WaitUntilGone(const Watch& watch, const char* wait) {
    if (watch.expired()) return;
    CheckNoLockHeld(wait);
    PollUntil([&] { return watch.expired(); });
  }

 private:
  std::shared_ptr<const void> mark_ = std::make_shared<char>();
};

}  // namespace Kelvorane::detail
