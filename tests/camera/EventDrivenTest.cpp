// Event-driven delivery: image handlers registered on the camera get every image on their own
// workers; calls that would wait for the callback itself are refused from inside it; removing the
// last handler hands the running acquisition back to GetNextImage; an unplug during delivery ends
// it like any other acquisition. Once per producer variant.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "CameraFixture.h"
#include <kelvorane/EventHandler.h>
#include <kelvorane/Image.h>
#include <kelvorane/ImagePtr.h>

using namespace cameratest;
using Kelvorane::ImagePtr;

namespace {

class Counting : public Kelvorane::ImageEventHandler {
 public:
  void OnImageEvent(ImagePtr image) override {
    const auto* pixels = static_cast<const uint8_t*>(image->GetData());
    if (pixels[1] != static_cast<uint8_t>(1 + image->GetFrameID())) ++wrong;
    if (inCallback) inCallback(image);
    ++count;
  }
  void WaitFor(int n) {
    while (count < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::atomic<int> count{0};
  std::atomic<int> wrong{0};
  std::function<void(ImagePtr)> inCallback;
};

class EventDriven : public ::testing::TestWithParam<Variant>, protected CameraFixture {
 protected:
  void SetUp() override {
    Open(GetParam().options);
    camera = MakeCamera();
    camera->Init();
  }
  void TearDown() override {
    camera.reset();
    Close();
  }
  std::shared_ptr<Kelvorane::CameraBaseImpl> camera;
};

TEST_P(EventDriven, HandlersGetEveryImage) {
  Counting first, second;
  camera->RegisterEventHandler(first, 0);
  camera->RegisterEventHandler(second, 0);
  camera->BeginAcquisition();
  first.WaitFor(30);
  second.WaitFor(30);
  // Polling is refused while handlers deliver.
  EXPECT_EQ(ErrorOf([&] { camera->GetNextImage(10, 0); }), Kelvorane::KELVORANE_ERR_RESOURCE_IN_USE);
  camera->EndAcquisition(false);
  EXPECT_EQ(first.wrong, 0);
  // Both handlers saw each image: the dispatch waits for all of them.
  EXPECT_LE(std::abs(first.count - second.count), 1);
  camera->UnregisterEventHandler(first);
  camera->UnregisterEventHandler(second);
  std::string message;
  EXPECT_EQ(ErrorOf([&] { camera->UnregisterEventHandler(first); }, &message),
            Kelvorane::KELVORANE_ERR_INVALID_PARAMETER);
  EXPECT_EQ(message, "No Events are registered.");
  camera->DeInit();
}

TEST_P(EventDriven, ReentrantCallsFromACallbackAreRefused) {
  Counting handler;
  std::atomic<int> endCode{0}, unregisterCode{0};
  handler.inCallback = [&](ImagePtr) {
    if (endCode == 0) endCode = ErrorOf([&] { camera->EndAcquisition(false); });
    if (unregisterCode == 0) unregisterCode = ErrorOf([&] { camera->UnregisterEventHandler(handler); });
  };
  camera->RegisterEventHandler(handler, 0);
  camera->BeginAcquisition();
  handler.WaitFor(3);
  EXPECT_EQ(endCode, Kelvorane::KELVORANE_ERR_RESOURCE_IN_USE);
  EXPECT_EQ(unregisterCode, Kelvorane::KELVORANE_ERR_RESOURCE_IN_USE);
  camera->EndAcquisition(false);
  camera->UnregisterEventHandler(handler);
  camera->DeInit();
}

// Unregistering the last handler during a run gives the acquisition back to GetNextImage, with
// no abort left over from stopping the delivery thread.
TEST_P(EventDriven, LastUnregistrationReturnsToPolling) {
  Counting handler;
  camera->RegisterEventHandler(handler, 0);
  camera->BeginAcquisition();
  handler.WaitFor(5);
  camera->UnregisterEventHandler(handler);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(camera->GetNextImage(5000, 0));
  camera->EndAcquisition(false);
  camera->DeInit();
}

// Polling-mode handlers registered on the stream itself: each wait hands one image to all of them
// and returns when every one is done with it; a wait from inside one of their callbacks is refused
// instead of waiting for itself, and a wait with event-driven handlers is refused.
TEST_P(EventDriven, WaitOnImageEventDispatchesOneImage) {
  const auto stream = camera->GetStream(0);
  Counting first, second;
  std::atomic<int> inside{0};
  std::string insideMessage;  // written by the callback before the dispatch returns
  first.inCallback = [&](ImagePtr) {
    if (first.count == 2) inside = ErrorOf([&] { stream->WaitOnImageEvent(10); }, &insideMessage);
  };
  stream->RegisterImageEventHandler(first, 1);
  stream->RegisterImageEventHandler(second, 1);
  stream->WaitOnImageEvent(10);  // not streaming: nothing to hand out, no wait
  EXPECT_EQ(first.count, 0);
  camera->BeginAcquisition();
  for (int i = 1; i <= 3; ++i) {
    stream->WaitOnImageEvent(5000);
    EXPECT_EQ(first.count, i);
    EXPECT_EQ(second.count, i);
  }
  EXPECT_EQ(inside, Kelvorane::KELVORANE_ERR_RESOURCE_IN_USE);
  EXPECT_EQ(insideMessage, "Images cannot be dispatched from inside an image event callback.");
  EXPECT_EQ(first.wrong, 0);
  EXPECT_TRUE(camera->GetNextImage(5000, 0));  // the caller may still fetch images itself
  camera->EndAcquisition(false);
  stream->UnregisterImageEventHandler(first);
  stream->UnregisterImageEventHandler(second);

  Counting driven;
  camera->RegisterEventHandler(driven, 0);
  std::string message;
  EXPECT_EQ(ErrorOf([&] { stream->WaitOnImageEvent(10); }, &message), Kelvorane::KELVORANE_ERR_ABORT);
  EXPECT_EQ(message, "Event was registered for automatic polling");
  camera->UnregisterEventHandler(driven);
  camera->DeInit();
}

// A wait holds no stream lock while the callbacks run: another thread unregisters the handler while
// its callback for the waited image is still running, and that callback still completes. (The waits
// are bounded so that a lock held across the callback fails the test instead of hanging it.)
TEST_P(EventDriven, WaitOnImageEventHoldsNoLockWhileCallbacksRun) {
  const auto stream = camera->GetStream(0);
  Counting handler;
  std::mutex gateMutex;
  std::condition_variable gate;
  bool entered = false, unregistered = false, sawUnregistered = false;
  handler.inCallback = [&](ImagePtr) {
    std::unique_lock<std::mutex> lock(gateMutex);
    entered = true;
    gate.notify_all();
    sawUnregistered = gate.wait_for(lock, std::chrono::seconds(20), [&] { return unregistered; });
  };
  stream->RegisterImageEventHandler(handler, 1);
  camera->BeginAcquisition();
  std::thread other([&] {
    {
      std::unique_lock<std::mutex> lock(gateMutex);
      if (!gate.wait_for(lock, std::chrono::seconds(20), [&] { return entered; })) return;
    }
    stream->UnregisterImageEventHandler(handler);
    std::lock_guard<std::mutex> lock(gateMutex);
    unregistered = true;
    gate.notify_all();
  });
  stream->WaitOnImageEvent(5000);
  other.join();
  EXPECT_TRUE(sawUnregistered);
  EXPECT_EQ(handler.count, 1);
  camera->EndAcquisition(false);
  camera->DeInit();
}

// The delivery holds no lock while the handlers run, yet an unregistration keeps its promise: it
// returns only once the handler's callback in progress has ended, and the other handler of the
// stream goes on receiving images (the dispatch does not wait for the worker it stopped).
TEST_P(EventDriven, UnregistrationWaitsForTheCallbackInProgress) {
  Counting slow, other;
  std::atomic<bool> entered{false}, unregistering{false}, finished{false};
  slow.inCallback = [&](ImagePtr) {
    if (entered.exchange(true)) return;
    while (!unregistering) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // still inside when the call is made
    finished = true;
  };
  camera->RegisterEventHandler(slow, 0);
  camera->RegisterEventHandler(other, 0);
  camera->BeginAcquisition();
  while (!entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  unregistering = true;
  camera->UnregisterEventHandler(slow);
  EXPECT_TRUE(finished) << "the unregistration returned while the callback ran";
  const int calls = slow.count;
  other.WaitFor(other.count + 5);
  EXPECT_EQ(slow.count, calls);  // no callback after the unregistration
  camera->EndAcquisition(false);
  camera->UnregisterEventHandler(other);
  camera->DeInit();
}

// A handler registered twice runs once per registration; one unregistration removes both, so the
// handler may be destroyed as soon as it returns: the images after it reach only the other handler.
TEST_P(EventDriven, OneUnregistrationRemovesEveryRegistrationOfAHandler) {
  struct Calls {
    std::atomic<int> total{0}, late{0};
    std::atomic<bool> unregistered{false};
  } calls;
  class Recording : public Kelvorane::ImageEventHandler {
   public:
    explicit Recording(Calls& calls) : calls_(calls) {}
    void OnImageEvent(ImagePtr) override {
      ++calls_.total;
      if (calls_.unregistered) ++calls_.late;
    }

   private:
    Calls& calls_;
  };
  auto twice = std::make_unique<Recording>(calls);
  Counting witness;
  camera->RegisterEventHandler(*twice, 0);
  camera->RegisterEventHandler(*twice, 0);
  camera->RegisterEventHandler(witness, 0);
  camera->BeginAcquisition();
  witness.WaitFor(6);
  // Each image before the witness's last went to both registrations: a dispatch waits for all.
  const int seen = witness.count;
  EXPECT_GE(calls.total, 2 * (seen - 1));
  camera->UnregisterEventHandler(*twice);
  calls.unregistered = true;
  twice.reset();
  witness.WaitFor(witness.count + 5);
  EXPECT_EQ(calls.late, 0);
  camera->EndAcquisition(false);
  camera->UnregisterEventHandler(witness);
  camera->DeInit();
}

TEST_P(EventDriven, UnplugDuringDelivery) {
  Counting handler;
  ImagePtr kept;
  std::mutex keptMutex;
  handler.inCallback = [&](ImagePtr image) {
    std::lock_guard<std::mutex> lock(keptMutex);
    if (!kept) kept = image;
  };
  camera->RegisterEventHandler(handler, 0);
  camera->BeginAcquisition();
  handler.WaitFor(3);
  ASSERT_EQ(sim.UnplugDevice(kGevId), GC_ERR_SUCCESS);
  camera->SetInvalid();
  EXPECT_EQ(ErrorOf([&] { camera->EndAcquisition(true); }), 0);
  EXPECT_FALSE(camera->IsStreaming(0));
  EXPECT_EQ(camera->GetStream(0)->GetAnnouncedCount(), 0u);
  std::lock_guard<std::mutex> lock(keptMutex);
  ASSERT_TRUE(kept);
  EXPECT_EQ(static_cast<const uint8_t*>(kept->GetData())[1], static_cast<uint8_t>(1 + kept->GetFrameID()));
  kept = ImagePtr();
  camera->UnregisterEventHandler(handler);
}

class DeviceEvents : public Kelvorane::DeviceEventHandler {
 public:
  void OnDeviceEvent(Kelvorane::GenICam::gcstring) override { ++count; }
  std::atomic<int> count{0};
};

// A device event reaches the application's handler; DeInit with that handler still registered
// de-initialises but reports it and leaves the camera marked initialised until it is removed.
TEST_P(EventDriven, DeviceEventsAndDeInitWithAHandlerLeft) {
  DeviceEvents handler;
  camera->RegisterEventHandler(handler, 0);
  ASSERT_EQ(sim.FireDeviceEvent(kGevId, 0x9FFF, nullptr, 0), GC_ERR_SUCCESS);
  for (int i = 0; i < 1000 && handler.count == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(handler.count, 0);
  std::string message;
  EXPECT_EQ(ErrorOf([&] { camera->DeInit(); }, &message), Kelvorane::KELVORANE_ERR_RESOURCE_IN_USE);
  EXPECT_EQ(message, "DeInit() was called without unregistering events from the camera!");
  EXPECT_TRUE(camera->IsInitialized());
  EXPECT_EQ(camera->GetAccessMode(), Kelvorane::GenApi::RO);
  camera->Init();  // still counts as initialised: nothing happens
  camera->UnregisterEventHandler(handler);
  camera->DeInit();
  EXPECT_FALSE(camera->IsInitialized());
  EXPECT_EQ(ErrorOf([&] { camera->UnregisterEventHandler(handler); }, &message),
            Kelvorane::KELVORANE_ERR_NOT_INITIALIZED);
  EXPECT_EQ(message, "Camera is not initialized for events.");
}

INSTANTIATE_TEST_SUITE_P(Producers, EventDriven, ::testing::ValuesIn(ProducerVariants()),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

}  // namespace
