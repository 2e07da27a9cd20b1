// Acquisition control of the simulated camera: with the FrameStart trigger on, a frame starts
// only per trigger (TriggerSoftware through the port, or a pulse from the control API); in
// SingleFrame and MultiFrame mode an acquisition sends its frames and stops.
#include "ProducerFixture.h"

namespace norqtest {
namespace {

// Entry values of the camera's trigger enumerations.
constexpr uint64_t kFrameStart = 0, kAcquisitionStartTrigger = 1;
constexpr uint64_t kSoftware = 0, kLine1 = 2;

class TriggerTest : public ProducerTest {
 protected:
  Camera cam;
  EVENT_HANDLE ev = nullptr;
  std::vector<BUFFER_HANDLE> buffers;

  // Opens the camera with the FrameStart trigger on `source` and `count` queued buffers.
  void StartTriggered(uint64_t source, size_t count = 3) {
    Open(cam, kMonoId);
    ASSERT_EQ(WriteCamera(cam, "TriggerSelector", kFrameStart), GC_ERR_SUCCESS);
    ASSERT_EQ(WriteCamera(cam, "TriggerSource", source), GC_ERR_SUCCESS);
    ASSERT_EQ(WriteCamera(cam, "TriggerMode", 1), GC_ERR_SUCCESS);
    StartStream(count);
  }

  // Starts the open camera's stream with `count` queued buffers.
  void StartStream(size_t count) {
    const size_t payload = PayloadSize(cam);
    for (size_t i = 0; i < count; ++i) {
      BUFFER_HANDLE b = nullptr;
      ASSERT_EQ(m.DSAllocAndAnnounceBuffer(cam.ds, payload, nullptr, &b), GC_ERR_SUCCESS);
      ASSERT_EQ(m.DSQueueBuffer(cam.ds, b), GC_ERR_SUCCESS);
      buffers.push_back(b);
    }
    ASSERT_EQ(m.GCRegisterEvent(cam.ds, EVENT_NEW_BUFFER, &ev), GC_ERR_SUCCESS);
    ASSERT_EQ(m.DSStartAcquisition(cam.ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
  }

  void AcquisitionStart() { ASSERT_EQ(WriteCamera(cam, "AcquisitionStart", 1), GC_ERR_SUCCESS); }

  // The next delivered buffer's frame ID; 0 when none comes within `timeoutMs`.
  uint64_t NextFrame(uint64_t timeoutMs) {
    EVENT_NEW_BUFFER_DATA data{};
    size_t size = sizeof data;
    const GC_ERROR rc = m.EventGetData(ev, &data, &size, timeoutMs);
    if (rc == GC_ERR_TIMEOUT) return 0;
    EXPECT_EQ(rc, GC_ERR_SUCCESS);
    const auto id = BufferInfo<uint64_t>(m, cam.ds, data.BufferHandle, BUFFER_INFO_FRAMEID);
    EXPECT_EQ(m.DSQueueBuffer(cam.ds, data.BufferHandle), GC_ERR_SUCCESS);
    return id;
  }
};

TEST_F(TriggerTest, SoftwareTriggerStartsOneFramePerExecution) {
  StartTriggered(kSoftware);
  AcquisitionStart();
  EXPECT_EQ(NextFrame(150), 0u) << "the camera ran free although its FrameStart trigger is on";
  for (uint64_t n = 1; n <= 5; ++n) {  // more triggers than buffers: every frame's buffer comes back
    ASSERT_EQ(WriteCamera(cam, "TriggerSoftware", 1), GC_ERR_SUCCESS);
    EXPECT_EQ(NextFrame(5000), n);
  }
  EXPECT_EQ(NextFrame(150), 0u);
  EXPECT_EQ(StreamInfo(cam, STREAM_INFO_NUM_DELIVERED), 5u);

  // Triggers queued faster than frames are taken each still give their own frame.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(WriteCamera(cam, "TriggerSoftware", 1), GC_ERR_SUCCESS);
  for (uint64_t n = 6; n <= 8; ++n) EXPECT_EQ(NextFrame(5000), n);

  // Trigger off: the camera runs at its frame rate again.
  ASSERT_EQ(WriteCamera(cam, "TriggerMode", 0), GC_ERR_SUCCESS);
  EXPECT_NE(NextFrame(5000), 0u);
  EXPECT_EQ(m.DSStopAcquisition(cam.ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

TEST_F(TriggerTest, TriggersThatStartNoFrame) {
  StartTriggered(kSoftware);
  // Before AcquisitionStart a trigger is not remembered.
  ASSERT_EQ(WriteCamera(cam, "TriggerSoftware", 1), GC_ERR_SUCCESS);
  AcquisitionStart();
  EXPECT_EQ(NextFrame(150), 0u);
  // TriggerSoftware of the AcquisitionStart trigger does not start a frame.
  ASSERT_EQ(WriteCamera(cam, "TriggerSelector", kAcquisitionStartTrigger), GC_ERR_SUCCESS);
  ASSERT_EQ(WriteCamera(cam, "TriggerSoftware", 1), GC_ERR_SUCCESS);
  EXPECT_EQ(NextFrame(150), 0u);
  ASSERT_EQ(WriteCamera(cam, "TriggerSelector", kFrameStart), GC_ERR_SUCCESS);
  ASSERT_EQ(WriteCamera(cam, "TriggerSoftware", 1), GC_ERR_SUCCESS);
  EXPECT_EQ(NextFrame(5000), 1u);
  EXPECT_EQ(m.DSStopAcquisition(cam.ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

TEST_F(TriggerTest, LineTriggerComesFromTheControlApi) {
  StartTriggered(kLine1);
  AcquisitionStart();
  // The camera listens to Line1, not to software.
  ASSERT_EQ(WriteCamera(cam, "TriggerSoftware", 1), GC_ERR_SUCCESS);
  EXPECT_EQ(NextFrame(150), 0u);
  ASSERT_EQ(m.ExecuteCommand(kMonoId, "TriggerSoftware"), GC_ERR_SUCCESS);
  EXPECT_EQ(NextFrame(5000), 1u);
  ASSERT_EQ(m.ExecuteCommand(kMonoId, "TriggerSoftware"), GC_ERR_SUCCESS);
  EXPECT_EQ(NextFrame(5000), 2u);
  EXPECT_EQ(m.DSStopAcquisition(cam.ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

// A SingleFrame or MultiFrame acquisition sends its frames and stops, with buffers to spare; the
// next AcquisitionStart sends as many again, and so does an acquisition after the stream's restart.
TEST_F(TriggerTest, SingleAndMultiFrameAcquisitionsStopAfterTheirFrames) {
  constexpr uint64_t kSingleFrame = 1, kMultiFrame = 2;
  struct Case {
    const char* what;
    uint64_t mode;
    uint64_t frameCount;  // AcquisitionFrameCount, counted in MultiFrame only
    uint64_t frames;
    const char* unthrottled;  // the producer's option: frames at the frame rate, or as buffers allow
    const char* noFill;       // with both: a buffer queued while acquiring is filled within the queueing call
  } cases[] = {
      {"SingleFrame at the frame rate", kSingleFrame, 4, 1, "0", "0"},
      {"SingleFrame as buffers allow", kSingleFrame, 4, 1, "1", "0"},
      {"MultiFrame at the frame rate", kMultiFrame, 3, 3, "0", "0"},
      {"MultiFrame as buffers allow", kMultiFrame, 3, 3, "1", "0"},
      {"MultiFrame filled while queued", kMultiFrame, 3, 3, "1", "1"},
  };
  Open(cam, kMonoId);
  StartStream(5);
  ASSERT_EQ(m.DSStopAcquisition(cam.ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(m.SetOption("unthrottled", c.unthrottled), GC_ERR_SUCCESS);
    ASSERT_EQ(m.SetOption("no_fill", c.noFill), GC_ERR_SUCCESS);
    ASSERT_EQ(WriteCamera(cam, "AcquisitionMode", c.mode), GC_ERR_SUCCESS);
    ASSERT_EQ(WriteCamera(cam, "AcquisitionFrameCount", c.frameCount), GC_ERR_SUCCESS);
    ASSERT_EQ(m.DSStartAcquisition(cam.ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
    // Two acquisitions on one start of the stream (frame IDs go on), then one after a restart.
    for (uint64_t first : {uint64_t{1}, c.frames + 1, uint64_t{0}}) {
      if (first == 0) {
        ASSERT_EQ(m.DSStopAcquisition(cam.ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
        ASSERT_EQ(m.DSStartAcquisition(cam.ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
        first = 1;
      }
      AcquisitionStart();
      for (uint64_t n = first; n < first + c.frames; ++n) EXPECT_EQ(NextFrame(5000), n);
      EXPECT_EQ(NextFrame(300), 0u) << "the camera went on after its last frame";
      ASSERT_EQ(WriteCamera(cam, "AcquisitionStop", 1), GC_ERR_SUCCESS);
    }
    ASSERT_EQ(m.DSStopAcquisition(cam.ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  }
}

TEST_F(TriggerTest, TriggerWithoutBufferIsALostFrame) {
  StartTriggered(kSoftware, 1);
  AcquisitionStart();
  ASSERT_EQ(WriteCamera(cam, "TriggerSoftware", 1), GC_ERR_SUCCESS);
  EVENT_NEW_BUFFER_DATA data{};
  size_t size = sizeof data;
  ASSERT_EQ(m.EventGetData(ev, &data, &size, 5000), GC_ERR_SUCCESS);  // kept: no buffer is queued now
  ASSERT_EQ(WriteCamera(cam, "TriggerSoftware", 1), GC_ERR_SUCCESS);
  for (int i = 0; i < 500 && StreamInfo(cam, STREAM_INFO_NUM_UNDERRUN) == 0; ++i) usleep(10000);
  ASSERT_EQ(StreamInfo(cam, STREAM_INFO_NUM_UNDERRUN), 1u);
  ASSERT_EQ(m.DSQueueBuffer(cam.ds, data.BufferHandle), GC_ERR_SUCCESS);
  EXPECT_EQ(NextFrame(150), 0u) << "a lost frame was delivered later";
  ASSERT_EQ(WriteCamera(cam, "TriggerSoftware", 1), GC_ERR_SUCCESS);
  EXPECT_EQ(NextFrame(5000), 3u);  // frame 2 was lost
  EXPECT_EQ(m.DSStopAcquisition(cam.ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

}  // namespace
}  // namespace norqtest
