// The lock check: every thread counts the library locks it holds, and a wait for a thread that may
// run application code (here a join) while it holds one ends the process, naming the wait and the
// locks.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "foundation/CallbackScope.h"
#include "foundation/LockCheck.h"
#include "foundation/ThreadGroup.h"
#include "foundation/WorkPool.h"

using namespace Kelvorane::detail;

namespace {

#if KELV_LOCK_CHECK

// A recursive mutex counts once for each time it is taken, so one plain lock and two recursive
// ones give 3. The count belongs to the thread: the helper thread sees 0 meanwhile.
TEST(LockCheck, CountsTheLibraryLocksOfTheCallingThread) {
  LibraryMutex plain("plain");
  LibraryRecursiveMutex recursive("recursive");
  {
    UniqueLock<LibraryMutex> first(plain);
    LockGuard<LibraryRecursiveMutex> outer(recursive);
    LockGuard<LibraryRecursiveMutex> inner(recursive);
    EXPECT_EQ(HeldLockCount(), 3);
    int elsewhere = -1;
    // A bare std::thread join is not subject to the check, so it may be made here with three locks
    // held; a ThreadGroup join would end the process.
    std::thread([&] { elsewhere = HeldLockCount(); }).join();
    EXPECT_EQ(elsewhere, 0);
    // Locks may be let go in any order, so the record of held locks can't be a strict stack.
    first.unlock();  // let go before the locks taken after it
    EXPECT_EQ(HeldLockCount(), 2);
    // Takes and gives back the mutex in one expression that is false either way; the count of 0
    // after the block shows that the two balance.
    EXPECT_FALSE(plain.try_lock() && (plain.unlock(), false));
  }
  EXPECT_EQ(HeldLockCount(), 0);
  CheckNoLockHeld("nothing held");  // returns
}

TEST(LockCheck, ConditionWaitsGiveTheLockBackAndCountItAgain) {
  LibraryMutex mutex("mutex");
  LibraryCondition condition;
  bool ready = false;
  // Taken before the notifier starts, so the notifier can't set the flag until the wait has let
  // the mutex go.
  UniqueLock<LibraryMutex> lock(mutex);
  std::thread notifier([&] {
    LockGuard<LibraryMutex> other(mutex);  // free while the waiter waits
    ready = true;
    condition.notify_all();
  });
  condition.wait(lock, [&] { return ready; });
  EXPECT_EQ(HeldLockCount(), 1);
  // The predicate never holds, so this wait ends by its time limit, and on that path too the lock
  // must be counted again.
  EXPECT_FALSE(condition.wait_for(lock, std::chrono::milliseconds(1), [] { return false; }));
  EXPECT_EQ(HeldLockCount(), 1);
  lock.unlock();
  notifier.join();
  EXPECT_EQ(HeldLockCount(), 0);
}

// Each body has to end its process with a message that matches the expected regular expression,
// hence the escaped parentheses; a body that returns fails its case. The names in a message are
// the strings given to the mutex constructors, listed in the order the locks were taken.
TEST(LockCheckDeathTest, AJoinUnderALockEndsTheProcessNamingTheWaitAndTheLocks) {
  // This style starts the test program afresh for each death test instead of only forking, which
  // suits bodies that start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    std::function<void()> body;
    const char* expected;
  } cases[] = {
      {"library lock",
       [] {
         LibraryMutex mutex("ProducerImpl::listMutex");
         LockGuard<LibraryMutex> lock(mutex);
         ThreadGroup threads;
         // The thread doesn't touch the lock: holding one at the join is enough to end the
         // process.
         threads.Start([] {});
         threads.JoinAll();
       },
       "joining a thread group while holding 1 library lock\\(s\\): ProducerImpl::listMutex"},
      {"logging delivery",
       [] {
         // A scope can count as a held lock without a mutex behind it, and it is reported under
         // the name given here.
         const HeldLockScope delivery("logging delivery");
         // Declared after the scope and so destroyed before it, which makes the join happen while
         // the scope still counts.
         ThreadGroup threads;
         threads.Start([] {});
       },  // the group joins as it goes
       "while holding 1 library lock\\(s\\): logging delivery"},
      {"recursive lock, twice",
       [] {
         LibraryRecursiveMutex mutex("InterfaceImpl::cameraListLock");
         LockGuard<LibraryRecursiveMutex> outer(mutex);
         LockGuard<LibraryRecursiveMutex> inner(mutex);
         CheckNoLockHeld("stopping a removed camera");
       },
       "stopping a removed camera while holding 2 library lock\\(s\\): InterfaceImpl::cameraListLock "
       "InterfaceImpl::cameraListLock"},
      {"condition wait under a second lock",
       [] {
         LibraryMutex outer("Stream::stateMutex");
         LibraryMutex inner("Stream::threadEndMutex");
         LibraryCondition condition;
         LockGuard<LibraryMutex> held(outer);
         UniqueLock<LibraryMutex> lock(inner);
         // The wait gives back its own mutex, so only the outer one is reported. A time limit of 1
         // ms does not exempt it.
         condition.wait_for(lock, std::chrono::milliseconds(1), [] { return false; });
       },
       "a condition wait on Stream::threadEndMutex while holding 1 library lock\\(s\\): Stream::stateMutex"},
      {"poll under a lock",
       [] {
         LibraryMutex mutex("CameraBaseImpl::stateMutex");
         LockGuard<LibraryMutex> held(mutex);
         // Polling blocks on no primitive that could check by itself, so the check is called
         // directly with a text for the message.
         CheckNoLockHeld("polling for the camera's acquisition lock");
       },
       "polling for the camera's acquisition lock while holding 1 library lock\\(s\\): CameraBaseImpl::stateMutex"},
      {"worker-pool thread taking its caller's lock",
       [] {
         // Static, so that the lambda below can use it without a capture.
         static LibraryRecursiveMutex mutex("ImageImpl::mutex");
         // The first loop starts the pool's threads; in the second each run takes the caller's lock.
         auto nothing = [](ptrdiff_t, ptrdiff_t) {};
         RunLoop(4, 0, 64, 1, nothing);
         auto takeTheLock = [](ptrdiff_t, ptrdiff_t) {
           LockGuard<LibraryRecursiveMutex> inRun(mutex);
           // The pause keeps a thread busy with its run, which gives the pool's other threads time
           // to get one.
           std::this_thread::sleep_for(std::chrono::milliseconds(1));
         };
         LockGuard<LibraryRecursiveMutex> held(mutex);
         // A run on the calling thread may take the recursive lock again without harm, so the loop
         // repeats until a run falls to a pool thread.
         for (;;) RunLoop(4, 0, 64, 1, takeTheLock);
       },
       "a thread that another waits for takes ImageImpl::mutex, which the waiting thread holds"},
      // A group joined under its starter's locks: its threads take none of them and run no
      // application code (the turn of a list update joins its device reads so).
      {"thread joined under a lock taking that lock",
       [] {
         static LibraryMutex turn("InterfaceImpl::updateTurn");
         LockGuard<LibraryMutex> held(turn);
         // This kind of group may be joined with locks held; in exchange its threads are checked
         // for the locks of the waiting thread.
         ThreadGroup reads(ThreadGroup::kForCallerUnderLocks);
         // Without the check this would hang: the read waits for the turn while its holder waits
         // in JoinAll().
         reads.Start([] { LockGuard<LibraryMutex> inRead(turn); });
         reads.JoinAll();
       },
       "a thread that another waits for takes InterfaceImpl::updateTurn, which the waiting thread holds"},
      {"thread joined under a lock running application code",
       [] {
         LibraryMutex turn("InterfaceImpl::updateTurn");
         LockGuard<LibraryMutex> held(turn);
         ThreadGroup reads(ThreadGroup::kForCallerUnderLocks);
         // No lock is involved here; entering a callback scope on such a thread is refused by
         // itself.
         reads.Start([] { const CallbackScope callback; });
         reads.JoinAll();
       },
       "application code runs on a thread that another waits for under its locks"},
      // A camera-list turn may be asked for under the interface-list turn, and under nothing else.
      {"wait under a lock that is not allowed",
       [] {
         LibraryMutex outer("ProducerImpl::updateTurn");
         LibraryMutex other("InterfaceImpl::cameraListLock");
         LockGuard<LibraryMutex> first(outer);
         // Exceptions are given as the addresses of the lock objects, not as names. With only the
         // outer lock held the first call returns; once a second is held the message lists both,
         // the allowed one included.
         const void* allowed[] = {&outer};
         CheckNoLockHeldBut("waiting for another camera-list update of the interface", allowed, 1);  // returns
         LockGuard<LibraryMutex> second(other);
         CheckNoLockHeldBut("waiting for another camera-list update of the interface", allowed, 1);
       },
       "waiting for another camera-list update of the interface while holding 2 library lock\\(s\\): "
       "ProducerImpl::updateTurn InterfaceImpl::cameraListLock"},
      // A thread that asks again for a lock it holds, which is not recursive, would wait for itself.
      {"plain lock asked for again",
       [] {
         LibraryMutex mutex("LoggingEventDispatch registry mutex");
         LockGuard<LibraryMutex> outer(mutex);
         // Caught before it blocks, so the lock asked for is not yet counted a second time and the
         // message says 1.
         LockGuard<LibraryMutex> inner(mutex);
       },
       "asks for LoggingEventDispatch registry mutex, which it holds already, while holding 1 library lock\\(s\\): "
       "LoggingEventDispatch registry mutex"},
      {"timed lock asked for again with a time limit",
       [] {
         LibraryTimedMutex mutex("CameraBaseImpl::acquisitionMutex");
         LibraryMutex state("CameraBaseImpl::stateMutex");
         LockGuard<LibraryTimedMutex> outer(mutex);
         LockGuard<LibraryMutex> held(state);
         // Deferred, so that the timed attempt below is what asks for the lock. It would give up
         // after 300 ms, yet asking is already refused.
         UniqueLock<LibraryTimedMutex> inner(mutex, std::defer_lock);
         (void)inner.try_lock_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(300));
       },
       "asks for CameraBaseImpl::acquisitionMutex, which it holds already, while holding 2 library lock\\(s\\): "
       "CameraBaseImpl::acquisitionMutex CameraBaseImpl::stateMutex"},
      {"ended thread taking a lock",
       [] {
         std::thread([] {
           // From here on the thread may take no library lock, not even a new one that nobody else
           // can hold.
           ForbidLocksOnThisThread("an ended device-event callback thread");
           LibraryMutex mutex("CallbackHandlerInternal mutex");
           LockGuard<LibraryMutex> lock(mutex);
         }).join();
       },
       "an ended device-event callback thread takes CallbackHandlerInternal mutex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The body runs in a child process, so the loop goes on after each expected death.
    EXPECT_DEATH(c.body(), c.expected);
  }
}

#else

// Makes a build without the check report a skipped test instead of silently having none.
TEST(LockCheck, IsOffInThisBuild) { GTEST_SKIP() << "built without KELV_LOCK_CHECK"; }

#endif

}  // namespace
