// Image-handler workers: the done handshake, callbacks that throw or keep their image, a worker
// destroyed while its callback still runs (its state must outlive the destructor), and the
// thread mark that lets a stream refuse re-entrant calls from a callback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

#include <kelvorane/Image.h>
#include "camera/ImageEventHandlerInternal.h"
#include "image/ImagePtrInternal.h"

using Kelvorane::ImageEventHandlerInternal;
using Kelvorane::ImagePtr;

namespace {

ImagePtr NewImage(std::weak_ptr<Kelvorane::IImage>* watch = nullptr) {
  const auto image = std::make_shared<Kelvorane::Image>();
  if (watch != nullptr) *watch = image;
  return Kelvorane::ImagePtrInternal(image);
}

TEST(ImageWorker, HandshakeThrowingAndKeepingCallbacks) {
  const int owner = 0;
  std::atomic<int> calls{0};
  std::atomic<bool> marked{false};
  ImagePtr kept;
  ImageEventHandlerInternal throwing(
      [&](ImagePtr) {
        ++calls;
        throw std::runtime_error("handler failure");
      },
      nullptr, &owner);
  ImageEventHandlerInternal keeping(
      [&](ImagePtr image) {
        marked = ImageEventHandlerInternal::IsInImageCallbackOf(&owner);
        kept = image;
      },
      nullptr, &owner);
  // Two images with the same ID before either report is collected: each wait takes one report.
  std::weak_ptr<Kelvorane::IImage> firstWatch;
  ImagePtr first = NewImage(&firstWatch), second = NewImage();
  const uint64_t a = throwing.PushImage(first);
  const uint64_t b = throwing.PushImage(second);
  const uint64_t c = keeping.PushImage(first);
  throwing.WaitForDone(a);
  throwing.WaitForDone(b);
  keeping.WaitForDone(c);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(marked);
  EXPECT_FALSE(ImageEventHandlerInternal::IsInImageCallbackOf(&owner));
  EXPECT_FALSE(throwing.TakeDoneID(a));
  // The handler got the pushed image itself, and its copy keeps that image once we let go.
  EXPECT_EQ(kept.get(), first.get());
  first = ImagePtr();
  EXPECT_FALSE(firstWatch.expired());
  // A worker holds no image it is done with: once the keeping worker has handled the next one
  // (which replaces the handler's copy), the first image is gone.
  const uint64_t d = keeping.PushImage(second);
  keeping.WaitForDone(d);
  EXPECT_EQ(kept.get(), second.get());
  EXPECT_TRUE(firstWatch.expired()) << "a worker still holds an image it reported done";
}

TEST(ImageWorker, DestroyedWhileItsCallbackRuns) {
  std::atomic<bool> entered{false}, finished{false}, stateReleased{false};
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  {
    ImageEventHandlerInternal slow(
        // `watch` is owned by the callback alone, hence by the worker's state: its deleter runs when
        // the last owner of that state lets go.
        [&, watch = std::shared_ptr<void>(nullptr, [&](void*) { stateReleased = true; })](ImagePtr image) {
          entered = true;
          released.wait();  // outlasts the join attempts: let go only once the destructor has returned
          EXPECT_TRUE(image);
          finished = true;
        },
        nullptr, nullptr);
    slow.PushImage(NewImage());
    while (!entered) std::this_thread::yield();
  }
  // The destructor returned (having reported the worker as busy when it gave up waiting); the
  // callback still ends cleanly on state the worker co-owns, and the worker then drops that state.
  EXPECT_FALSE(finished);
  EXPECT_FALSE(stateReleased);
  release.set_value();
  while (!stateReleased) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(finished);
}

// Waits until the thread `tid` of this process sleeps (state S in /proc): a worker that has
// reported its last image done then sleeps in its queue wait, the only wait left on its path.
bool WaitUntilSleeping(pid_t tid) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
  for (int i = 0; i < 100000; ++i) {
    std::ifstream in(path);
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');  // the state follows the parenthesised name
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S') return true;
    std::this_thread::yield();
  }
  return false;
}

TEST(ImageWorker, IdleAndBusyWorkersEndWithTheirDestructor) {
  // The destructor wakes the worker and joins it: the worker's state (and with it the callback) is
  // gone when the destructor returns, not left to a detached thread. For a worker never used, one
  // asleep in its queue wait, and one still in a callback with images queued behind it (those go
  // back with the queue).
  enum Case { kNeverUsed, kAsleep, kBusy };
  for (const Case c : {kNeverUsed, kAsleep, kBusy}) {
    SCOPED_TRACE(c);
    std::atomic<int> calls{0};
    std::atomic<pid_t> tid{0};
    std::atomic<bool> stateReleased{false};
    std::promise<void> entered, release;
    const std::shared_future<void> released = release.get_future().share();
    auto worker = std::make_unique<ImageEventHandlerInternal>(
        [&, watch = std::shared_ptr<void>(nullptr, [&](void*) { stateReleased = true; })](ImagePtr) {
          tid = static_cast<pid_t>(::syscall(SYS_gettid));
          if (calls++ == 0 && c == kBusy) {
            entered.set_value();
            released.wait();
          }
        },
        nullptr, nullptr);
    std::weak_ptr<Kelvorane::IImage> last;
    if (c == kAsleep) {
      worker->WaitForDone(worker->PushImage(NewImage(&last)));
      ASSERT_TRUE(WaitUntilSleeping(tid));
    } else if (c == kBusy) {
      for (int i = 0; i < 3; ++i) worker->PushImage(NewImage(&last));
      entered.get_future().wait();  // the first callback runs; the rest stay queued
      release.set_value();
    }
    worker.reset();
    EXPECT_TRUE(stateReleased);
    EXPECT_TRUE(last.expired());
    EXPECT_LE(calls, c == kBusy ? 3 : 1);
  }
}

}  // namespace
