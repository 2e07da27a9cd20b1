// Fault injection and the call log of the simulated producer: every knob, the per-entry-point
// fault table (also from the configuration file) and the ordered call log.
#include "ProducerFixture.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>

using namespace norqtest;

namespace {

// One byte per pixel, so a full frame is 1920 * 1200 = 2,304,000 bytes; the truncation case
// expects half of that, 1,152,000.
constexpr size_t kColourImage = 1920 * 1200;  // BayerRG8

class FaultTest : public ProducerTest {
 protected:
  // Fetches the log in two calls: a null buffer asks for the size, then a buffer of that size is
  // filled. A call recorded between the two could outgrow the buffer, so nothing else may run in
  // between.
  std::string CallLog() {
    size_t size = 0;
    EXPECT_EQ(m.GetCallLog(nullptr, &size), GC_ERR_SUCCESS);
    std::string text(size, '\0');
    EXPECT_EQ(m.GetCallLog(text.data(), &size), GC_ERR_SUCCESS);
    // Going through c_str() cuts the text at the first NUL, so a terminator counted in the size
    // does not end up in the string and break exact comparisons.
    return std::string(text.c_str());
  }
  // Position of `line` in the call log, or npos.
  static size_t Find(const std::string& log, const std::string& line) { return ("\n" + log).find("\n" + line + "\n"); }
};

TEST_F(FaultTest, AccessRefusals) {
  struct Case {
    const char* option;
    DEVICE_ACCESS_FLAGS refused, allowed;
  };
  // Each row pairs a refused mode with one that must still work under the same knob. The third row
  // shows that refuse_control covers exclusive access as well as plain control.
  for (const Case& c : {Case{"refuse_readonly", DEVICE_ACCESS_READONLY, DEVICE_ACCESS_CONTROL},
                        Case{"refuse_control", DEVICE_ACCESS_CONTROL, DEVICE_ACCESS_READONLY},
                        Case{"refuse_control", DEVICE_ACCESS_EXCLUSIVE, DEVICE_ACCESS_NONE}}) {
    SCOPED_TRACE(c.option);
    ASSERT_EQ(m.SetOption(c.option, "1"), GC_ERR_SUCCESS);
    IF_HANDLE itf = nullptr;
    ASSERT_EQ(m.TLOpenInterface(tl, "NORQ-GEV-0", &itf), GC_ERR_SUCCESS);
    ASSERT_EQ(m.IFUpdateDeviceList(itf, nullptr, 0), GC_ERR_SUCCESS);
    DEV_HANDLE dev = nullptr;
    // The refused open must leave the device free, because the next line opens it through the same
    // interface handle.
    EXPECT_EQ(m.IFOpenDevice(itf, kMonoId, c.refused, &dev), GC_ERR_ACCESS_DENIED);
    ASSERT_EQ(m.IFOpenDevice(itf, kMonoId, c.allowed, &dev), GC_ERR_SUCCESS);
    // The device is still open here; closing its parent interface is expected to succeed all the
    // same.
    ASSERT_EQ(m.IFClose(itf), GC_ERR_SUCCESS);
    // Clears the knob before the next row. The transport-layer handle has to survive this, since
    // the next pass opens an interface from it again.
    ASSERT_EQ(m.Reset(), GC_ERR_SUCCESS);
  }
}

TEST_F(FaultTest, CameraAndPortFaults) {
  Camera cam;
  Open(cam, kColourId);
  // Fault codes are passed as text holding the numeric GenTL error; -1004 comes back as
  // GC_ERR_RESOURCE_IN_USE.
  ASSERT_EQ(m.SetOption("fail_acquisition_start", "-1004"), GC_ERR_SUCCESS);
  EXPECT_EQ(WriteCamera(cam, "AcquisitionStart", 1), GC_ERR_RESOURCE_IN_USE);
  int64_t width = 0;
  // Zero switches the knob off, and the same write then works on the camera that is already open.
  ASSERT_EQ(m.SetOption("fail_acquisition_start", "0"), GC_ERR_SUCCESS);
  EXPECT_EQ(WriteCamera(cam, "AcquisitionStart", 1), GC_ERR_SUCCESS);
  EXPECT_EQ(WriteCamera(cam, "AcquisitionStop", 1), GC_ERR_SUCCESS);

  ASSERT_EQ(m.SetOption("fail_port_read", "-1010"), GC_ERR_SUCCESS);
  uint32_t word = 0;
  size_t size = sizeof word;
  EXPECT_EQ(m.GCReadPort(cam.remote, 0, &word, &size), GC_ERR_IO);
  // The size is both input and output, so it is set again before every call that takes it.
  size = sizeof word;
  EXPECT_EQ(m.GCReadPort(cam.dev, 0, &word, &size), GC_ERR_SUCCESS);  // the module's own port is not affected
  // The read fault is still active, so this also shows that it does not spill over into writes.
  EXPECT_EQ(WriteCamera(cam, "Width", 640), GC_ERR_SUCCESS);
  ASSERT_EQ(m.SetOption("fail_port_write", "-1004"), GC_ERR_SUCCESS);
  EXPECT_EQ(WriteCamera(cam, "Width", 320), GC_ERR_RESOURCE_IN_USE);
  // The refused write of 320 must leave the earlier 640 in place. The value is fetched by camera
  // ID rather than with GCReadPort, and this works although fail_port_read is still set.
  ASSERT_EQ(m.GetInteger(cam.id.c_str(), "Width", &width), GC_ERR_SUCCESS);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(m.SetOption("fail_port_write", "5"), GC_ERR_INVALID_PARAMETER);  // codes are 0 or negative

  // A named event registration is refused with -1003 (no event support); others still register.
  EVENT_HANDLE ev = nullptr;
  ASSERT_EQ(m.SetOption("refuse_event", "EVENT_REMOTE_DEVICE"), GC_ERR_SUCCESS);
  EXPECT_EQ(m.GCRegisterEvent(cam.dev, EVENT_REMOTE_DEVICE, &ev), GC_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(m.GCRegisterEvent(cam.ds, EVENT_NEW_BUFFER, &ev), GC_ERR_SUCCESS);
  EXPECT_EQ(m.SetOption("refuse_event", "EVENT_NOTHING"), GC_ERR_INVALID_PARAMETER);

  // Another transport-layer ID.
  ASSERT_EQ(m.SetOption("tl_id", "Other Producer"), GC_ERR_SUCCESS);
  char id[64];
  size = sizeof id;
  ASSERT_EQ(m.GCGetInfo(TL_INFO_ID, nullptr, id, &size), GC_ERR_SUCCESS);
  EXPECT_STREQ(id, "Other Producer");
}

TEST_F(FaultTest, DroppedTruncatedAndSlowFrames) {
  Camera cam;
  Open(cam, kColourId);
  struct Case {
    const char* option;
    const char* value;
    // Called once per delivered frame; n counts deliveries from 1, while frameId is the number the
    // producer gave the frame.
    std::function<void(uint64_t n, uint64_t frameId, size_t filled, bool incomplete)> check;
  };
  const Case cases[] = {{"drop_every", "2",
                         [](uint64_t n, uint64_t frameId, size_t filled, bool incomplete) {
                           // Lost frames still use up a number: deliveries 1, 2, 3, 4 carry the
                           // IDs 1, 3, 5, 7.
                           EXPECT_EQ(frameId, 2 * n - 1);  // every second frame is lost
                           EXPECT_EQ(filled, kColourImage);
                           EXPECT_FALSE(incomplete);
                         }},
                        {"truncate_every", "2",
                         [](uint64_t n, uint64_t frameId, size_t filled, bool incomplete) {
                           EXPECT_EQ(frameId, n);
                           EXPECT_EQ(filled, n % 2 == 0 ? kColourImage / 2 : kColourImage);  // short, but not flagged
                           EXPECT_FALSE(incomplete);
                         }},
                        {"frame_delay_ms", "20", [](uint64_t n, uint64_t frameId, size_t filled, bool) {
                           EXPECT_EQ(frameId, n);
                           EXPECT_EQ(filled, kColourImage);
                         }}};
  // All cases share one open camera, so the checks also rely on frame IDs starting from 1 again
  // with each acquisition.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    ASSERT_EQ(m.SetOption(c.option, c.value), GC_ERR_SUCCESS);
    uint64_t n = 0;
    // Taken before Acquire, so its setup time counts too; that can only lengthen the measured span
    // and cannot break the lower bound.
    const auto start = std::chrono::steady_clock::now();
    Acquire(cam, 4, [&](BUFFER_HANDLE b, uint64_t) {
      ++n;
      c.check(n, BufferInfo<uint64_t>(m, cam.ds, b, BUFFER_INFO_FRAMEID),
              BufferInfo<size_t>(m, cam.ds, b, BUFFER_INFO_SIZE_FILLED),
              BufferInfo<bool8_t>(m, cam.ds, b, BUFFER_INFO_IS_INCOMPLETE) != 0);
    });
    if (std::string(c.option) == "frame_delay_ms") {  // a lower bound only: slow frames are at least that slow
      EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4 * 20));
    }
    // Switches this knob off so that the next case sees only its own fault.
    ASSERT_EQ(m.SetOption(c.option, "0"), GC_ERR_SUCCESS);
  }
}

TEST_F(FaultTest, InjectedFaultsFollowTheirWindowAndClosingCallsStillClose) {
  Camera cam;
  Open(cam, kMonoId);
  // The last two arguments are the calls to let through first and the calls to fail after that:
  // with 1 and 2, call 1 succeeds, calls 2 and 3 fail, call 4 succeeds.
  ASSERT_EQ(m.InjectFault("DSStartAcquisition", GC_ERR_OUT_OF_MEMORY, 1, 2), GC_ERR_SUCCESS);
  const GC_ERROR expected[] = {GC_ERR_SUCCESS, GC_ERR_OUT_OF_MEMORY, GC_ERR_OUT_OF_MEMORY, GC_ERR_SUCCESS};
  for (GC_ERROR want : expected) {
    EXPECT_EQ(m.DSStartAcquisition(cam.ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), want);
    // Stops the stream so that the next start does not meet a running one. The result is ignored
    // because two of the four starts fail and leave nothing to stop.
    m.DSStopAcquisition(cam.ds, ACQ_STOP_FLAGS_DEFAULT);
  }
  GC_ERROR code = 0;
  char text[64];
  size_t size = sizeof text;
  // A count of 0 means no end to the window, not zero failures.
  ASSERT_EQ(m.InjectFault("DSGetInfo", GC_ERR_IO, 0, 0), GC_ERR_SUCCESS);  // every call
  for (int i = 0; i < 3; ++i) {
    size_t value = 0, valueSize = sizeof value;
    EXPECT_EQ(m.DSGetInfo(cam.ds, STREAM_INFO_NUM_ANNOUNCED, nullptr, &value, &valueSize), GC_ERR_IO);
  }
  // An injected error is also recorded as the last error, just like a genuine one.
  ASSERT_EQ(m.GCGetLastError(&code, text, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(code, GC_ERR_IO);
  ASSERT_EQ(m.ClearFaults(), GC_ERR_SUCCESS);
  EXPECT_EQ(StreamInfo(cam, STREAM_INFO_NUM_ANNOUNCED), 0u);
  EXPECT_EQ(m.InjectFault("DSGetInfo", 1, 0, 0), GC_ERR_INVALID_PARAMETER);

  // A failing close still closes.
  ASSERT_EQ(m.InjectFault("DevClose", GC_ERR_ERROR, 0, 1), GC_ERR_SUCCESS);
  // The injected code is returned, yet the handle is gone: the one-call window is used up, so the
  // second close gets the module's own answer.
  EXPECT_EQ(m.DevClose(cam.dev), GC_ERR_ERROR);
  EXPECT_EQ(m.DevClose(cam.dev), GC_ERR_INVALID_HANDLE);
  ASSERT_EQ(m.InjectFault("GCCloseLib", GC_ERR_ERROR, 0, 1), GC_ERR_SUCCESS);
  EXPECT_EQ(m.GCCloseLib(), GC_ERR_ERROR);
  EXPECT_EQ(m.TLClose(tl), GC_ERR_NOT_INITIALIZED);

  // A failing GCInitLib leaves the module uninitialised; the next one works.
  ASSERT_EQ(m.InjectFault("GCInitLib", GC_ERR_ERROR, 0, 1), GC_ERR_SUCCESS);
  EXPECT_EQ(m.GCInitLib(), GC_ERR_ERROR);
  EXPECT_EQ(m.TLOpen(&tl), GC_ERR_NOT_INITIALIZED);
  ASSERT_EQ(m.GCInitLib(), GC_ERR_SUCCESS);
}

TEST_F(FaultTest, TheCallLogListsCallsInOrderWithTheirKeyArguments) {
  Camera cam;
  Open(cam, kMonoId);
  // Switched on after Open, so the log starts with the calls made by Acquire.
  ASSERT_EQ(m.SetOption("call_log", "1"), GC_ERR_SUCCESS);
  Acquire(cam, 2, [](BUFFER_HANDLE, uint64_t) {});
  const std::string log = CallLog();
  // Stop order as a consumer must do it, with the camera's view of the writes.
  const size_t start = Find(log, "DSStartAcquisition 18446744073709551615");
  const size_t acqStart = Find(log, "Camera AcquisitionStart");
  const size_t acqStop = Find(log, "Camera AcquisitionStop");
  const size_t unlocked = Find(log, "Camera TLParamsLocked=0");
  const size_t flush = Find(log, "DSFlushQueue 4");  // ACQ_QUEUE_ALL_DISCARD
  ASSERT_NE(start, std::string::npos) << log;
  ASSERT_NE(acqStop, std::string::npos) << log;
  ASSERT_NE(unlocked, std::string::npos) << log;
  ASSERT_NE(flush, std::string::npos) << log;
  // The host stream must run before the camera sends; on the way down the camera stops, its
  // parameters are unlocked, and only then are the buffers discarded.
  EXPECT_LT(start, acqStart);
  EXPECT_LT(acqStop, unlocked);
  EXPECT_LT(unlocked, flush);
  // The address is not fixed here, so only the start of the line is matched, with the newline
  // anchoring it to a line start.
  EXPECT_NE(log.find("\nGCWritePort 0x"), std::string::npos);
  EXPECT_NE(Find(log, "GCRegisterEvent 1"), std::string::npos);
  uint64_t count = 0;
  ASSERT_EQ(m.GetCallCount("DSQueueBuffer", &count), GC_ERR_SUCCESS);
  EXPECT_EQ(count, 4u + 2u);  // four buffers queued, two requeued
  ASSERT_EQ(m.GetCallCount("DSRevokeBuffer", &count), GC_ERR_SUCCESS);
  EXPECT_EQ(count, 4u);

  // Calls after GCCloseLib are recorded (and refused), so a test can tell that none was made.
  ASSERT_EQ(m.ClearCallLog(), GC_ERR_SUCCESS);
  // The log and its recording outlive the library, which lets the exact comparison below see both
  // calls.
  ASSERT_EQ(m.GCCloseLib(), GC_ERR_SUCCESS);
  EXPECT_EQ(m.DSQueueBuffer(cam.ds, nullptr), GC_ERR_NOT_INITIALIZED);
  EXPECT_EQ(CallLog(), "GCCloseLib\nDSQueueBuffer\n");
  ASSERT_EQ(m.GCInitLib(), GC_ERR_SUCCESS);
}

TEST_F(FaultTest, TheConfigurationFileSetsFaultsAndKnobs) {
  // The configuration is read during initialisation, so the library has to be closed first.
  ASSERT_EQ(m.GCCloseLib(), GC_ERR_SUCCESS);
  // The fault line takes the same values as InjectFault: name, code, calls to skip, calls to fail.
  // Camera b names no interface and turns up on NORQ-GEV-0.
  ASSERT_EQ(InitWithConfig("fault = TLOpen -1001 0 1\n"
                           "refuse_control = 1\n"
                           "tl_id = Configured ID\n"
                           "call_log = 1\n"
                           "interface = NORQ-GEV-9 GEV\n"
                           "camera = a\ntransport = GEV\nmodel = NORQ-A\nserial = 1\ninterface = NORQ-GEV-9\n"
                           "camera = b\ntransport = GEV\nmodel = NORQ-B\nserial = 2\nplugged = 0\n"),
            GC_ERR_SUCCESS);
  EXPECT_EQ(m.TLOpen(&tl), GC_ERR_ERROR);
  ASSERT_EQ(m.TLOpen(&tl), GC_ERR_SUCCESS);
  char id[64];
  size_t size = sizeof id;
  ASSERT_EQ(m.GCGetInfo(TL_INFO_ID, nullptr, id, &size), GC_ERR_SUCCESS);
  EXPECT_STREQ(id, "Configured ID");
  ASSERT_EQ(m.TLUpdateInterfaceList(tl, nullptr, 0), GC_ERR_SUCCESS);
  IF_HANDLE itf = nullptr;
  ASSERT_EQ(m.TLOpenInterface(tl, "NORQ-GEV-0", &itf), GC_ERR_SUCCESS);
  ASSERT_EQ(m.IFUpdateDeviceList(itf, nullptr, 0), GC_ERR_SUCCESS);
  DEV_HANDLE dev = nullptr;
  const std::string log = CallLog();
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. The failed TLOpen is logged as well as the successful one.
  EXPECT_EQ(log.rfind("TLOpen\nTLOpen\nGCGetInfo\n", 0), 0u) << log;  // recording began within GCInitLib
  // An extra interface with its camera; a camera that starts unplugged and can be plugged in.
  uint32_t count = 0;
  ASSERT_EQ(m.IFGetNumDevices(itf, &count), GC_ERR_SUCCESS);
  // Camera a sits on the other interface and camera b is unplugged, so nothing is listed here.
  EXPECT_EQ(count, 0u);
  IF_HANDLE extra = nullptr;
  ASSERT_EQ(m.TLOpenInterface(tl, "NORQ-GEV-9", &extra), GC_ERR_SUCCESS);
  ASSERT_EQ(m.IFUpdateDeviceList(extra, nullptr, 0), GC_ERR_SUCCESS);
  // The device ID is built from model and serial: NORQ-A and 1 give NORQ-NORQ-A-1.
  EXPECT_EQ(m.IFOpenDevice(extra, "NORQ-NORQ-A-1", DEVICE_ACCESS_CONTROL, &dev), GC_ERR_ACCESS_DENIED);
  ASSERT_EQ(m.IFOpenDevice(extra, "NORQ-NORQ-A-1", DEVICE_ACCESS_READONLY, &dev), GC_ERR_SUCCESS);
  ASSERT_EQ(m.ReplugDevice("NORQ-NORQ-B-2"), GC_ERR_SUCCESS);
  // The list has to be updated again before the replugged camera is counted.
  ASSERT_EQ(m.IFUpdateDeviceList(itf, nullptr, 0), GC_ERR_SUCCESS);
  ASSERT_EQ(m.IFGetNumDevices(itf, &count), GC_ERR_SUCCESS);
  EXPECT_EQ(count, 1u);
  ASSERT_EQ(m.GCCloseLib(), GC_ERR_SUCCESS);

  ASSERT_EQ(m.GCInitLib(), GC_ERR_SUCCESS);
}

}  // namespace
