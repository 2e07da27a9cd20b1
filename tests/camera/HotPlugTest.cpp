// A camera unplugged while it acquires: the interface marks it invalid and ends its acquisition
// (as its removal handling does), a GetNextImage waiting without a time limit returns, images the
// application holds stay readable, every announced buffer is revoked, and the device plugged in
// again is a new camera that initialises and acquires. Repeated as a soak, with the producer's
// kill latch on and off.
#include <atomic>
#include <thread>

#include "CameraFixture.h"
#include <kelvorane/Image.h>
#include <kelvorane/ImagePtr.h>

using namespace cameratest;
using Kelvorane::ImagePtr;

namespace {

class HotPlug : public ::testing::TestWithParam<Variant>, protected CameraFixture {
 protected:
  void SetUp() override { Open(GetParam().options); }
  void TearDown() override { Close(); }

  // One cycle: acquire on a waiting thread, unplug, end as the interface does, check, replug.
  void Cycle(int round) {
    SCOPED_TRACE(round);
    auto camera = MakeCamera(kGevId);
    camera->Init();
    camera->BeginAcquisition();
    std::atomic<int> received{0};
    std::atomic<int> code{0};
    ImagePtr held;
    std::string message;
    std::thread waiter([&] {
      code = ErrorOf(
          [&] {
            for (;;) {
              ImagePtr image = camera->GetNextImage(GENTL_INFINITE, 0);
              if (!held) held = image;
              ++received;
            }
          },
          &message);
    });
    while (received < 2) std::this_thread::yield();
    EXPECT_EQ(sim.UnplugDevice(kGevId), GC_ERR_SUCCESS);
    // The interface's removal handling.
    camera->SetInvalid();
    std::string endMessage;
    const int end = ErrorOf([&] { camera->EndAcquisition(true); }, &endMessage);
    waiter.join();
    EXPECT_EQ(end, 0) << endMessage;
    // The wait was ended (-1012), or the next call found the camera removed (-1002) or no longer
    // acquiring (-1010).
    EXPECT_TRUE(code == Kelvorane::KELVORANE_ERR_ABORT || code == Kelvorane::KELVORANE_ERR_NOT_INITIALIZED ||
                code == Kelvorane::KELVORANE_ERR_IO)
        << code.load() << " " << message;
    EXPECT_FALSE(camera->IsValid());
    EXPECT_FALSE(camera->IsStreaming(0));
    EXPECT_EQ(camera->GetStream(0)->GetAnnouncedCount(), 0u);
    EXPECT_EQ(camera->GetNumImagesInUse(0), 0u);
    // The held image is still readable; its buffer is no longer the stream's to take back.
    ASSERT_TRUE(held);
    const auto* pixels = static_cast<const uint8_t*>(held->GetData());
    EXPECT_EQ(pixels[1], static_cast<uint8_t>(1 + held->GetFrameID()));
    EXPECT_EQ(ErrorOf([&] { held->Release(); }), Kelvorane::KELVORANE_ERR_INVALID_BUFFER);
    EXPECT_EQ(ErrorOf([&] { camera->Init(); }), Kelvorane::KELVORANE_ERR_NOT_INITIALIZED);
    camera->DeInit();

    ASSERT_EQ(sim.ReplugDevice(kGevId), GC_ERR_SUCCESS);
    bool8_t changed = 0;
    ASSERT_EQ(InterfaceOf(kGevId)->UpdateDeviceList(&changed, 0), GC_ERR_SUCCESS);
    auto replugged = MakeCamera(kGevId);
    replugged->Init();
    replugged->BeginAcquisition();
    ImagePtr image = replugged->GetNextImage(5000, 0);
    EXPECT_EQ(static_cast<const uint8_t*>(image->GetData())[1], static_cast<uint8_t>(1 + image->GetFrameID()));
    image = ImagePtr();
    replugged->EndAcquisition(false);
    replugged->DeInit();
    held = ImagePtr();
  }
};

TEST_P(HotPlug, RemovalDuringAnInfiniteWait) { Cycle(0); }

TEST_P(HotPlug, UnplugReplugSoak) {
  sim.SetOption("call_log", "1");
  sim.ClearCallLog();
  for (int round = 0; round < 100 && !HasFatalFailure(); ++round) Cycle(round);
  // Every buffer announced was revoked.
  uint64_t announced = 0, revoked = 0;
  sim.GetCallCount("DSAnnounceBuffer", &announced);
  sim.GetCallCount("DSRevokeBuffer", &revoked);
  EXPECT_GT(announced, 0u);
  EXPECT_EQ(announced, revoked);
}

INSTANTIATE_TEST_SUITE_P(Producers, HotPlug,
                         ::testing::Values(ProducerVariants()[0], ProducerVariants()[1], ProducerVariants()[2]),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

}  // namespace
