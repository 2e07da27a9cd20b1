// The free-running camera keeps the frame rate it reports: camera writes while it streams change
// its setup from the next frame on without moving its clock, and either scene is drawn in time.
// Rates are judged from the frames' own IDs and time stamps over a few seconds of frames, so
// neither the test's wake-ups nor its pace enter the figure.
#include "ProducerFixture.h"

#include <atomic>
#include <chrono>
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

  // Expects the camera to deliver `reported` frames per second over `frames` frames, from the first
  // one stamped at or after `fromNs` (the producer's steady clock). The figure is frames made (a
  // frame lost for want of a buffer still takes its ID) over the time they took, by the frames' own
  // IDs and time stamps, which the camera takes from its clock (when each frame was due). A busy
  // machine may hold the generator thread back now and then: a frame late by less than a period
  // keeps the clock, one later still starts the clock again, and the interval before it, over two
  // periods, is left out of the figure. At most a tenth of the intervals may be such stalls; a
  // camera that draws too slowly for its rate keeps starting its clock again.
  void ExpectRate(int frames, double reported, uint64_t fromNs = 0) {
    uint64_t lastId = 0, lastNs = 0;
    do NextFrame(&lastId, &lastNs);
    while (!HasFatalFailure() && lastNs < fromNs);
    const double periodNs = 1e9 / reported;
    uint64_t madeFrames = 0, stalls = 0;
    double madeNs = 0;
    for (int i = 1; i < frames && !HasFatalFailure(); ++i) {
      uint64_t id = 0, ns = 0;
      NextFrame(&id, &ns);
      if (HasFatalFailure()) return;
      ASSERT_GT(id, lastId);
      const double ids = static_cast<double>(id - lastId), elapsed = static_cast<double>(ns - lastNs);
      if (elapsed > 2 * periodNs * ids) {
        ++stalls;
      } else {
        madeFrames += id - lastId;
        madeNs += elapsed;
      }
      lastId = id;
      lastNs = ns;
    }
    EXPECT_LE(stalls, static_cast<uint64_t>(frames / 10)) << "frames a period or more late";
    ASSERT_GT(madeNs, 0.0);
    const double rate = static_cast<double>(madeFrames) * 1e9 / madeNs;
    EXPECT_NEAR(rate, reported, 0.02 * reported) << stalls << " stalls";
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
    ExpectRate(180, reported);
    stop = true;
    writer.join();
    EXPECT_EQ(failures, 0);
    if (c.feature != nullptr) {
      EXPECT_GT(writes, 30) << "the writes overlap the frames";
    }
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
  ASSERT_EQ(WriteFloat("AcquisitionFrameRate", 60.0), GC_ERR_SUCCESS);
  ASSERT_EQ(WriteFloat("ExposureTime", 4000.0), GC_ERR_SUCCESS);
  Start();
  ExpectRate(120, 60.0);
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
    ExpectRate(static_cast<int>(2 * reported), reported, written);
  }
  EXPECT_DOUBLE_EQ(ReadFloat("AcquisitionResultingFrameRate"), 40.0);  // 1 / 25 ms
  ASSERT_EQ(WriteCamera(cam, "AcquisitionStop", 1), GC_ERR_SUCCESS);
  ASSERT_EQ(m.DSStopAcquisition(cam.ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

}  // namespace
}  // namespace norqtest
