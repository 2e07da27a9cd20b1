// Image-handler workers: the done handshake, callbacks that throw or keep their image, a worker
// destroyed while its callback still runs (its state must outlive the destructor), and the
// thread mark that lets a stream refuse re-entrant calls from a callback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include <kelvorane/Image.h>
#include "camera/ImageEventHandlerInternal.h"
#include "image/ImagePtrInternal.h"

using Kelvorane::ImageEventHandlerInternal;
using Kelvorane::ImagePtr;

namespace {

ImagePtr NewImage() { return Kelvorane::ImagePtrInternal(std::make_shared<Kelvorane::Image>()); }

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
  ImagePtr first = NewImage(), second = NewImage();
  const uint64_t a = throwing.PushImage(first);
  const uint64_t b = throwing.PushImage(second);
  const uint64_t c = keeping.PushImage(first);
  throwing.WaitForDone(a);
  throwing.WaitForDone(b);
  keeping.WaitForDone(c);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(marked);
  EXPECT_FALSE(ImageEventHandlerInternal::IsInImageCallbackOf(&owner));
  first = ImagePtr();
  EXPECT_TRUE(kept);  // the handler's copy keeps the image
  EXPECT_FALSE(throwing.TakeDoneID(a));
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

TEST(ImageWorker, IdleWorkerEnds) {
  auto worker = std::make_unique<ImageEventHandlerInternal>([](ImagePtr) {}, nullptr, nullptr);
  worker.reset();
  SUCCEED();
}

}  // namespace
