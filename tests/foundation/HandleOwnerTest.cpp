// The owner of a producer handle on its own (handles are plain addresses, the closer counts): a call
// made under a hold uses that hold whatever close begins meanwhile; once a close for good has
// returned no reopen opens the owner; a close waits for the holds in flight under the lock check and
// is woken by the last one; a child whose ending fails is closed by its parent all the same.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include "foundation/HandleOwner.h"
#include "foundation/LockCheck.h"

using Kelvorane::detail::HandleOwner;

namespace {

int first = 0, second = 0;

// Waits on this thread until `done` holds (the test's own stepping, not the owner's).
void Await(const std::function<bool()>& done) {
  while (!done()) std::this_thread::yield();
}

// A thread holds the owner while a close of each kind begins on another: every call it makes under its
// hold is given the handle it holds, a hold of a third thread is refused, the status tells a close
// for a reopen from one for good, and the close returns only once the outer hold has let go.
TEST(HandleOwner, CallsUnderAHoldUseItWhileACloseBegins) {
  using Status = HandleOwner::Status;
  const struct {
    const char* close;
    int32_t (HandleOwner::*run)();
    Status during;
  } cases[] = {
      {"CloseForReopen", &HandleOwner::CloseForReopen, Status::kReopening},
      {"Close", &HandleOwner::Close, Status::kClosed},
      {"CloseForGood", &HandleOwner::CloseForGood, Status::kClosed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.close);
    HandleOwner owner(&first);
    std::atomic<int> closes{0};
    owner.SetClose([&](void* handle) {
      EXPECT_EQ(handle, &first);
      ++closes;
      return 0;
    });
    std::atomic<bool> held{false}, closing{false}, closed{false};
    int32_t closeAnswer = -1;
    std::thread check([&] {
      const HandleOwner::Hold outer(owner);
      ASSERT_TRUE(outer);
      held = true;
      Await([&] { return owner.GetStatus() != Status::kOpen; });  // the close has begun
      EXPECT_EQ(owner.GetStatus(), c.during);
      bool refusedElsewhere = false;
      std::thread([&] { refusedElsewhere = !HandleOwner::Hold(owner); }).join();
      EXPECT_TRUE(refusedElsewhere);
      {
        const HandleOwner::Hold nested(owner);
        EXPECT_EQ(nested.Handle(), &first);
        const HandleOwner::Hold twice(owner);
        EXPECT_EQ(twice.Handle(), &first);
      }
      EXPECT_EQ(owner.Call([](void* handle, int add) { return handle == &first ? add : -1; }, 7), 7);
      EXPECT_FALSE(closed.load());
      EXPECT_EQ(closes.load(), 0);
    });
    Await([&] { return held.load(); });
    std::thread close([&] {
      closing = true;
      closeAnswer = (owner.*c.run)();
      closed = true;
    });
    check.join();
    close.join();
    EXPECT_EQ(closeAnswer, 0);
    EXPECT_EQ(closes.load(), 1);
    EXPECT_FALSE(HandleOwner::Hold(owner));
    EXPECT_EQ(owner.Call([](void*) { return 0; }), HandleOwner::kNoHandleClosed);
  }
}

// The thread's record of the owners it holds follows its holds: once the outer hold is let go a hold
// of the closed owner is refused again, and holds of other owners stay their own.
TEST(HandleOwner, ANestedHoldLastsOnlyAsLongAsTheOuterOne) {
  HandleOwner owner(&first), other(&second);
  owner.SetClose([](void*) { return 0; });
  std::thread close;
  {
    const HandleOwner::Hold outer(owner);
    const HandleOwner::Hold elsewhere(other);
    close = std::thread([&] { owner.CloseForReopen(); });
    Await([&] { return owner.IsReopening(); });
    EXPECT_EQ(HandleOwner::Hold(owner).Handle(), &first);
    EXPECT_EQ(HandleOwner::Hold(other).Handle(), &second);
  }
  close.join();
  EXPECT_FALSE(HandleOwner::Hold(owner));
  EXPECT_TRUE(owner.Reopen(&second));
  EXPECT_EQ(HandleOwner::Hold(owner).Handle(), &second);
}

// A close for good that meets a reopen of an owner closed for a reopen: once it has returned the owner
// is closed, whichever came first, and a handle the reopen could not give is closed at once.
TEST(HandleOwner, NoReopenOpensTheOwnerOnceACloseForGoodHasReturned) {
  int openAfterGood = 0, refused = 0;
  for (int i = 0; i < 2000; ++i) {
    HandleOwner owner(&first);
    std::atomic<int> closedSecond{0};
    owner.SetClose([&](void* handle) {
      if (handle == &second) ++closedSecond;
      return 0;
    });
    owner.CloseForReopen();
    std::atomic<int> go{0};
    bool reopened = false;
    std::thread reopen([&] {
      ++go;
      Await([&] { return go.load() == 2; });
      reopened = owner.Reopen(&second);
    });
    ++go;
    Await([&] { return go.load() == 2; });
    owner.CloseForGood();
    if (owner.IsOpen() || owner.GetStatus() != HandleOwner::Status::kClosed) ++openAfterGood;
    reopen.join();
    if (!reopened) ++refused;
    EXPECT_EQ(owner.IsOpen(), false);
    EXPECT_EQ(closedSecond.load(), 1);  // by the close for good, or at once by the refused reopen
  }
  EXPECT_EQ(openAfterGood, 0);
  (void)refused;
}

// The first close's wait for the calls in flight is a wait like any other: woken by the last let-go,
// with the kill of a wait in flight made meanwhile, and refused under a library lock.
TEST(HandleOwner, ACloseWaitsForTheCallsInFlight) {
  HandleOwner owner(&first);
  std::atomic<bool> killed{false}, inFlight{false};
  owner.SetClose([](void*) { return 0; }, [&] { killed = true; });
  std::thread wait([&] {
    owner.Call([&](void*) {
      inFlight = true;
      Await([&] { return killed.load(); });  // an event wait that only a kill ends
      return 0;
    });
  });
  Await([&] { return inFlight.load(); });
  EXPECT_EQ(owner.Close(), 0);
  EXPECT_TRUE(killed.load());
  wait.join();
}

#if KELV_LOCK_CHECK
TEST(HandleOwner, ACloseThatWaitsUnderALibraryLockEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        HandleOwner owner(&first);
        owner.SetClose([](void*) { return 0; });
        std::atomic<bool> inFlight{false};
        std::thread call([&] {
          owner.Call([&](void*) {
            inFlight = true;
            std::this_thread::sleep_for(std::chrono::seconds(5));
            return 0;
          });
        });
        call.detach();
        Await([&] { return inFlight.load(); });
        Kelvorane::detail::LibraryMutex held("HandleOwnerTest::held");
        Kelvorane::detail::LockGuard<Kelvorane::detail::LibraryMutex> lock(held);
        owner.Close();
      },
      "waiting for the calls in flight on a handle to let go");
}
#endif

// A caller that closes under its own locks refuses first, with no lock held: the refusal waits for the
// holds of other threads (whose nested calls are given meanwhile), the handle stays open for the
// caller's own calls and for holds made under the closer's lock, and the close made under a library
// lock afterwards waits for none, children included.
TEST(HandleOwner, ARefusalLetsTheCloseUnderLocksWaitForNone) {
  using Under = HandleOwner::Hold::Under;
  int parentHandle = 0;
  HandleOwner parent(&parentHandle), child;
  std::atomic<int> closes{0};
  parent.SetClose([&](void*) { return ++closes, 0; });
  child.SetClose([&](void*) { return ++closes, 0; });
  {
    const HandleOwner::Hold hold(parent);
    ASSERT_TRUE(child.Open(&first, &parent));
  }
  std::atomic<bool> held{false}, letGo{false};
  std::thread check([&] {
    const HandleOwner::Hold outer(child);
    held = true;
    Await([&] { return child.GetStatus() != HandleOwner::Status::kOpen; });
    EXPECT_EQ(HandleOwner::Hold(child).Handle(), &first);
    letGo = true;
  });
  Await([&] { return held.load(); });
  const HandleOwner::Hold reopening(parent);
  parent.RefuseForReopen();
  EXPECT_TRUE(letGo.load());  // the refusal waited for the other thread's hold
  check.join();
  EXPECT_EQ(parent.GetStatus(), HandleOwner::Status::kReopening);
  EXPECT_EQ(HandleOwner::Hold(parent).Handle(), &parentHandle);  // this thread's own
  EXPECT_TRUE(parent.IsOpen());
  bool refused = false, lockedGiven = false;
  std::thread([&] {
    refused = !HandleOwner::Hold(child);
    lockedGiven = HandleOwner::Hold(child, Under::kClosersLock).Handle() == &first;
  }).join();
  EXPECT_TRUE(refused);
  EXPECT_TRUE(lockedGiven);
  EXPECT_EQ(closes.load(), 0);
  {
    Kelvorane::detail::LibraryMutex nodeMapLock("HandleOwnerTest::nodeMapLock");
    Kelvorane::detail::LockGuard<Kelvorane::detail::LibraryMutex> lock(nodeMapLock);
    EXPECT_EQ(parent.CloseForReopen(), 0);  // no wait: the lock check lets it through
  }
  EXPECT_EQ(closes.load(), 2);
  EXPECT_FALSE(HandleOwner::Hold(child, Under::kClosersLock));
  EXPECT_TRUE(parent.Reopen(&second));
  EXPECT_EQ(HandleOwner::Hold(parent).Handle(), &second);
}

// A parent's close whose child's ending throws (an interface's close that could not start its
// threads): the failure is logged, the parent closes the child itself and goes on, and the child is
// let go (its destruction does not wait for the parent).
TEST(HandleOwner, AChildWhoseEndingFailsIsClosedByItsParent) {
  int parentHandle = 0;
  HandleOwner parent(&parentHandle);
  std::atomic<int> parentCloses{0}, childCloses{0};
  parent.SetClose([&](void*) {
    EXPECT_EQ(childCloses.load(), 1);  // the child first
    ++parentCloses;
    return 0;
  });
  auto child = std::make_unique<HandleOwner>();
  child->SetClose([&](void*) {
    ++childCloses;
    return 0;
  });
  child->SetEnding([]() -> std::shared_ptr<const void> { throw std::runtime_error("no thread could be started"); });
  {
    const HandleOwner::Hold hold(parent);
    ASSERT_TRUE(child->Open(&first, &parent));
  }
  EXPECT_NO_THROW(EXPECT_EQ(parent.CloseForGood(), 0));
  EXPECT_EQ(childCloses.load(), 1);
  EXPECT_EQ(parentCloses.load(), 1);
  EXPECT_TRUE(child->IsClosedForGood());
  child.reset();  // returns
}

}  // namespace
