// The free-running camera keeps the frame rate it reports: camera writes while it streams change
// its setup from the next frame on without moving its clock. The clock is judged from the frames'
// own IDs and time stamps, which the camera takes from its clock (when each frame was due), so
// neither the test's wake-ups nor the machine's load enter the figure: every interval between two
// frames is a whole number of periods, or, where the frame thread was held back a period or more
// (the clock then starts again), longer than that by at least a period. How often a loaded machine
// makes frames late, and what drawing a full frame of either scene costs, is bench/producer's
// figure (BM_FrameClock); the tests here use a small frame, so drawing never takes a period.
#include "ProducerFixture.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace norqtest {
namespace {

class FrameRateTest : public ProducerTest {
 protected:
  Camera cam;
  EVENT_HANDLE ev = nullptr;

  void SetUp() override {
    ProducerTest::SetUp();
    ASSERT_EQ(m.SetOption("unthrottled", "0"), GC_ERR_SUCCESS);
    Open(cam, kColourId);  // USB3 Vision: little-endian registers; 1920 x 1200 BayerRG8
  }

  GC_ERROR WriteFloat(const char* feature, double value) {
    uint64_t address = 0;
    uint32_t length = 0;
    EXPECT_TRUE(FindRegister(cam.xml, feature, &address, &length)) << feature;
    EXPECT_EQ(length, 8u) << feature;
    size_t size = sizeof value;
    return m.GCWritePort(cam.remote, address, &value, &size);
  }

  double ReadFloat(const char* feature) {
    uint64_t address = 0;
    uint32_t length = 0;
    EXPECT_TRUE(FindRegister(cam.xml, feature, &address, &length)) << feature;
    double value = 0;
    size_t size = sizeof value;
    EXPECT_EQ(m.GCReadPort(cam.remote, address, &value, &size), GC_ERR_SUCCESS) << feature;
    return value;
  }

  void Start() {
    const size_t payload = PayloadSize(cam);
    for (int i = 0; i < 8; ++i) {
      BUFFER_HANDLE b = nullptr;
      ASSERT_EQ(m.DSAllocAndAnnounceBuffer(cam.ds, payload, nullptr, &b), GC_ERR_SUCCESS);
      ASSERT_EQ(m.DSQueueBuffer(cam.ds, b), GC_ERR_SUCCESS);
    }
    ASSERT_EQ(m.GCRegisterEvent(cam.ds, EVENT_NEW_BUFFER, &ev), GC_ERR_SUCCESS);
    ASSERT_EQ(m.DSStartAcquisition(cam.ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
    ASSERT_EQ(WriteCamera(cam, "AcquisitionStart", 1), GC_ERR_SUCCESS);
  }

  // The next frame's ID and time stamp; the buffer goes back to the input pool.
  void NextFrame(uint64_t* frameId, uint64_t* timestampNs) {
    EVENT_NEW_BUFFER_DATA data{};
    size_t size = sizeof data;
    ASSERT_EQ(m.EventGetData(ev, &data, &size, 5000), GC_ERR_SUCCESS);
    *frameId = BufferInfo<uint64_t>(m, cam.ds, data.BufferHandle, BUFFER_INFO_FRAMEID);
    *timestampNs = BufferInfo<uint64_t>(m, cam.ds, data.BufferHandle, BUFFER_INFO_TIMESTAMP_NS);
    ASSERT_EQ(m.DSQueueBuffer(cam.ds, data.BufferHandle), GC_ERR_SUCCESS);
  }

  // Expects the camera's clock to run at `reported` frames per second from the first frame stamped at
  // or after `fromNs` (the producer's steady clock): each interval between two frames is `ids`
  // periods to the microsecond (a frame lost for want of a buffer still takes its ID), or, after a
  // stall, at least one period more; anything else (a frame sent early, a clock that drifts) fails.
  // Frames are taken until `onClock` intervals on the clock have been seen and `more` (when given)
  // answers false, however many stalls a busy machine puts between them.
  void ExpectClock(int onClock, double reported, uint64_t fromNs = 0, const std::function<bool()>& more = nullptr) {
    uint64_t lastId = 0, lastNs = 0;
    do NextFrame(&lastId, &lastNs);
    while (!HasFatalFailure() && lastNs < fromNs);
    const double periodNs = 1e9 / reported, toleranceNs = 1000;
    int seen = 0, stalls = 0;
    for (int frames = 1; !HasFatalFailure() && (seen < onClock || (more && more())); ++frames) {
      ASSERT_LT(frames, 50 * onClock) << "only " << seen << " intervals on the clock, " << stalls << " stalls";
      uint64_t id = 0, ns = 0;
      NextFrame(&id, &ns);
      if (HasFatalFailure()) return;
      ASSERT_GT(id, lastId);
      const double ids = static_cast<double>(id - lastId),
                   elapsed = static_cast<double>(ns) - static_cast<double>(lastNs);
      if (std::abs(elapsed - ids * periodNs) <= toleranceNs) {
        ++seen;
      } else {
        ASSERT_GE(elapsed, (ids + 1) * periodNs - toleranceNs)
            << "frame " << id << " came " << elapsed / 1e6 << " ms after frame " << lastId << " at " << periodNs / 1e6
            << " ms a frame";
        ++stalls;
      }
      lastId = id;
      lastNs = ns;
    }
  }

  // Small frames: the tests judge the clock, not how fast a frame is drawn.
  void UseSmallFrames() {
    SetCamera(cam, "Width", 64);
    SetCamera(cam, "Height", 48);
  }
};

// Writes while the camera streams, in either scene: the delivered rate stays the reported one.
TEST_F(FrameRateTest, WritesWhileStreamingKeepTheReportedRate) {
  const struct {
    const char* scene;
    const char* feature;  // written every `periodMs` with alternating values; none: no writes
    int periodMs;
    double values[2];
  } cases[] = {
      {"pattern", nullptr, 0, {}},
      {"pattern", "ExposureTime", 5, {4000.0, 4500.0}},
      {"colour_bars", nullptr, 0, {}},
      {"colour_bars", "Gain", 5, {1.0, 2.0}},
      {"colour_bars", "ExposureTime", 20, {4000.0, 4500.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.scene) + " " + (c.feature ? c.feature : "without writes"));
    ASSERT_EQ(m.SetOption("scene", c.scene), GC_ERR_SUCCESS);
    UseSmallFrames();
    ASSERT_EQ(WriteFloat("AcquisitionFrameRate", 60.0), GC_ERR_SUCCESS);
    ASSERT_EQ(WriteFloat("ExposureTime", 4000.0), GC_ERR_SUCCESS);
    const double reported = ReadFloat("AcquisitionResultingFrameRate");
    ASSERT_DOUBLE_EQ(reported, 60.0);
    Start();
    std::atomic<bool> stop{false};
    std::atomic<int> writes{0}, failures{0};
    std::thread writer([&] {
      for (int i = 0; c.feature != nullptr && !stop; ++i) {
        failures += WriteFloat(c.feature, c.values[i % 2]) != GC_ERR_SUCCESS;
        ++writes;
        std::this_thread::sleep_for(std::chrono::milliseconds(c.periodMs));
      }
    });
    // The frames go on until the writer has written 30 times while the camera streams.
    ExpectClock(120, reported, 0, [&] { return c.feature != nullptr && writes < 30; });
    stop = true;
    writer.join();
    EXPECT_EQ(failures, 0);
    ASSERT_EQ(WriteCamera(cam, "AcquisitionStop", 1), GC_ERR_SUCCESS);
    ASSERT_EQ(m.DSStopAcquisition(cam.ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    ASSERT_EQ(m.DSFlushQueue(cam.ds, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
    ASSERT_EQ(m.GCUnregisterEvent(cam.ds, EVENT_NEW_BUFFER), GC_ERR_SUCCESS);
    for (BUFFER_HANDLE b = nullptr; m.DSGetBufferID(cam.ds, 0, &b) == GC_ERR_SUCCESS;)
      ASSERT_EQ(m.DSRevokeBuffer(cam.ds, b, nullptr, nullptr), GC_ERR_SUCCESS);
  }
}

// A change of the rate while streaming applies from the next frame on: a new AcquisitionFrameRate,
// and an exposure too long for it, which lowers the reported rate.
TEST_F(FrameRateTest, ARateChangeWhileStreamingAppliesFromTheNextFrame) {
  UseSmallFrames();
  ASSERT_EQ(WriteFloat("AcquisitionFrameRate", 60.0), GC_ERR_SUCCESS);
  ASSERT_EQ(WriteFloat("ExposureTime", 4000.0), GC_ERR_SUCCESS);
  Start();
  ExpectClock(60, 60.0);
  const struct {
    const char* feature;
    double value;
  } changes[] = {{"AcquisitionFrameRate", 30.0}, {"AcquisitionFrameRate", 60.0}, {"ExposureTime", 25000.0}};
  for (const auto& change : changes) {
    SCOPED_TRACE(std::string(change.feature) + " " + std::to_string(change.value));
    ASSERT_EQ(WriteFloat(change.feature, change.value), GC_ERR_SUCCESS);
    const uint64_t written = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
    const double reported = ReadFloat("AcquisitionResultingFrameRate");
    ExpectClock(static_cast<int>(reported), reported, written);
  }
  EXPECT_DOUBLE_EQ(ReadFloat("AcquisitionResultingFrameRate"), 40.0);  // 1 / 25 ms
  ASSERT_EQ(WriteCamera(cam, "AcquisitionStop", 1), GC_ERR_SUCCESS);
  ASSERT_EQ(m.DSStopAcquisition(cam.ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

}  // namespace
}  // namespace norqtest
