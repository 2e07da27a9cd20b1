// The common fixture of the producer's GenTL-level suites: a freshly initialised module with the
// default cameras, an open system, and helpers to open a camera, write its features and acquire.
#pragma once

#include "GenTLModule.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace norqtest {

inline constexpr const char* kMonoId = "NORQ-NORQ-M1280-21000001";    // GigE Vision, big-endian
inline constexpr const char* kColourId = "NORQ-NORQ-C1920-21000002";  // USB3 Vision, little-endian

// What Open gathers for one camera, with the handles in the order they are obtained. The later
// helpers depend on the rest: FindRegister searches xml, WriteCamera orders bytes by bigEndian and
// SetCamera names the camera by id. Pass it by reference, as a pugi document cannot be copied.
struct Camera {
  IF_HANDLE itf = nullptr;
  DEV_HANDLE dev = nullptr;
  PORT_HANDLE remote = nullptr;
  DS_HANDLE ds = nullptr;
  std::string id;
  bool bigEndian = false;
  pugi::xml_document xml;  // camera description
};

// Each test gets a module that has been reset, initialised and given an open system, in that
// order. The module itself is shared by the whole process, so options set by one test last until
// the next Reset. A suite that needs other cameras overrides SetUp and calls InitWithConfig in
// place of GCInitLib.
class ProducerTest : public ::testing::Test {
 protected:
  GenTLModule& m = GenTLModule::Get();
  TL_HANDLE tl = nullptr;

  void SetUp() override {
    ASSERT_EQ(m.Reset(), GC_ERR_SUCCESS);
    ASSERT_EQ(m.SetOption("unthrottled", "1"), GC_ERR_SUCCESS);
    // Ensures the default cameras, whatever the environment of the test run holds.
    unsetenv("NORQSIM_CONFIG");
    ASSERT_EQ(m.GCInitLib(), GC_ERR_SUCCESS);
    ASSERT_EQ(m.TLOpen(&tl), GC_ERR_SUCCESS);
    bool8_t changed = 0;
    ASSERT_EQ(m.TLUpdateInterfaceList(tl, &changed, 0), GC_ERR_SUCCESS);
    // The first update after opening the system must report a change, as no interfaces were listed
    // before it.
    EXPECT_EQ(changed, 1);
  }
  void TearDown() override { m.GCCloseLib(); }

  // Runs GCInitLib with `text` as the configuration file.
  GC_ERROR InitWithConfig(const std::string& text) {
    // One file per process: the producer suites run in parallel.
    const std::string path = ::testing::TempDir() + "norqsim_test_" + std::to_string(::getpid()) + ".conf";
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed before GCInitLib runs.
    std::ofstream(path) << text;
    setenv("NORQSIM_CONFIG", path.c_str(), 1);
    const GC_ERROR rc = m.GCInitLib();
    // Variable and file are removed whether or not the call succeeded, so the configuration does
    // not carry over to a later test.
    unsetenv("NORQSIM_CONFIG");
    std::remove(path.c_str());
    return rc;
  }

  // Knows only the two default cameras: any ID other than kMonoId is taken to be on the USB3
  // interface.
  std::string InterfaceOf(const std::string& deviceId) { return deviceId == kMonoId ? "NORQ-GEV-0" : "NORQ-U3V-0"; }

  // A failed ASSERT returns from this helper only; the calling test continues unless it checks
  // HasFatalFailure.
  void Open(Camera& cam, const std::string& id, DEVICE_ACCESS_FLAGS flags = DEVICE_ACCESS_CONTROL) {
    cam.id = id;
    ASSERT_EQ(m.TLOpenInterface(tl, InterfaceOf(id).c_str(), &cam.itf), GC_ERR_SUCCESS);
    ASSERT_EQ(m.IFUpdateDeviceList(cam.itf, nullptr, 0), GC_ERR_SUCCESS);
    ASSERT_EQ(m.IFOpenDevice(cam.itf, id.c_str(), flags, &cam.dev), GC_ERR_SUCCESS);
    ASSERT_EQ(m.DevGetPort(cam.dev, &cam.remote), GC_ERR_SUCCESS);
    ASSERT_EQ(m.DevOpenDataStream(cam.dev, "Stream0", &cam.ds), GC_ERR_SUCCESS);
    cam.bigEndian = PortInfoBool(m, cam.remote, PORT_INFO_BIG_ENDIAN);
    // Reading in pieces of 512 bytes also exercises port reads at addresses inside the file.
    const Description d = ReadDescription(m, cam.remote, 512);
    ASSERT_TRUE(cam.xml.load_string(d.xml.c_str()));
  }

  // Writes an integer feature of the camera through its remote port, as a node map would.
  GC_ERROR WriteCamera(Camera& cam, const std::string& feature, uint64_t value) {
    uint64_t address = 0;
    uint32_t length = 0;
    EXPECT_TRUE(FindRegister(cam.xml, feature, &address, &length)) << feature;
    uint8_t bytes[8] = {};
    // Places the value in the camera's byte order: 0x0102 in a 4-byte register becomes 00 00 01 02
    // when big-endian and 02 01 00 00 when little-endian.
    for (uint32_t i = 0; i < length && i < 8; ++i)
      bytes[i] = static_cast<uint8_t>(value >> (8 * (cam.bigEndian ? length - 1 - i : i)));
    size_t size = length;
    return m.GCWritePort(cam.remote, address, bytes, &size);
  }

  // Writes an integer feature of a transport-layer module through its port.
  GC_ERROR WriteModule(void* port, const std::string& feature, uint64_t value) {
    // The module's description is read again on each call, so no state is kept between writes.
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(ReadDescription(m, port).xml.c_str()));
    uint64_t address = 0;
    uint32_t length = 0;
    EXPECT_TRUE(FindRegister(doc, feature, &address, &length)) << feature;
    size_t size = length;
    return m.GCWritePort(port, address, &value, &size);  // little-endian registers
  }

  size_t StreamInfo(Camera& cam, STREAM_INFO_CMD cmd) {
    // Starts at zero, so an answer narrower than 8 bytes still reads correctly on a little-endian
    // host.
    uint64_t value = 0;
    size_t size = sizeof value;
    EXPECT_EQ(m.DSGetInfo(cam.ds, cmd, nullptr, &value, &size), GC_ERR_SUCCESS);
    return static_cast<size_t>(value);
  }

  void SetCamera(Camera& cam, const std::string& feature, int64_t value) {
    // Goes through the simulator's control by device ID, so neither the camera's description nor
    // its byte order is involved.
    ASSERT_EQ(m.SetInteger(cam.id.c_str(), feature.c_str(), value), GC_ERR_SUCCESS) << feature;
  }

  // Asks the stream afresh each time; call it after changing the format, the image size or the
  // chunks, as the result sizes the buffers.
  size_t PayloadSize(Camera& cam) {
    size_t payload = 0, size = sizeof payload;
    bool8_t defines = 0;
    size_t one = 1;
    EXPECT_EQ(m.DSGetInfo(cam.ds, STREAM_INFO_DEFINES_PAYLOADSIZE, nullptr, &defines, &one), GC_ERR_SUCCESS);
    EXPECT_EQ(defines, 1);
    EXPECT_EQ(m.DSGetInfo(cam.ds, STREAM_INFO_PAYLOAD_SIZE, nullptr, &payload, &size), GC_ERR_SUCCESS);
    return payload;
  }

  // Acquires `frames` buffers (announced both ways), calling `check` for each delivered buffer.
  template <typename F>
  void Acquire(Camera& cam, int frames, F&& check, std::vector<std::vector<uint8_t>>* userMemory = nullptr) {
    const size_t payload = PayloadSize(cam);
    ASSERT_GT(payload, 0u);
    std::vector<std::vector<uint8_t>> local;
    std::vector<std::vector<uint8_t>>& memory = userMemory != nullptr ? *userMemory : local;
    // The first two buffers use memory owned here or by the caller, the other two the producer's
    // own. Vectors already in userMemory keep their size, so each must hold at least payload
    // bytes, and any beyond the second are dropped.
    memory.resize(2, std::vector<uint8_t>(payload));
    std::vector<BUFFER_HANDLE> buffers;
    for (size_t i = 0; i < 4; ++i) {
      BUFFER_HANDLE b = nullptr;
      // A tag instead of a real pointer: buffer 2 carries 0x102, and subtracting 0x100 from a
      // delivered tag gives its index again.
      void* priv = reinterpret_cast<void*>(0x100 + i);
      if (i < memory.size()) {
        ASSERT_EQ(m.DSAnnounceBuffer(cam.ds, memory[i].data(), payload, priv, &b), GC_ERR_SUCCESS);
      } else {
        ASSERT_EQ(m.DSAllocAndAnnounceBuffer(cam.ds, payload, priv, &b), GC_ERR_SUCCESS);
      }
      ASSERT_EQ(m.DSQueueBuffer(cam.ds, b), GC_ERR_SUCCESS);
      buffers.push_back(b);
    }
    EVENT_HANDLE ev = nullptr;
    // Registered before anything starts, so the first frame already has an event to be reported
    // through. The stream is then started before the camera, so it is ready when frames arrive.
    ASSERT_EQ(m.GCRegisterEvent(cam.ds, EVENT_NEW_BUFFER, &ev), GC_ERR_SUCCESS);
    ASSERT_EQ(m.DSStartAcquisition(cam.ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
    ASSERT_EQ(WriteCamera(cam, "TLParamsLocked", 1), GC_ERR_SUCCESS);
    ASSERT_EQ(WriteCamera(cam, "AcquisitionStart", 1), GC_ERR_SUCCESS);
    for (int n = 0; n < frames; ++n) {
      EVENT_NEW_BUFFER_DATA data{};
      size_t size = sizeof data;
      ASSERT_EQ(m.EventGetData(ev, &data, &size, 5000), GC_ERR_SUCCESS);
      ASSERT_EQ(size, sizeof data);
      // A tag below 0x100 wraps round to a huge index and is caught by the range check that
      // follows.
      const auto index = static_cast<size_t>(reinterpret_cast<uintptr_t>(data.pUserPointer) - 0x100);
      ASSERT_LT(index, buffers.size());
      EXPECT_EQ(buffers[index], data.BufferHandle);
      void* value = nullptr;
      size_t valueSize = sizeof value;
      EXPECT_EQ(m.EventGetDataInfo(ev, &data, sizeof data, EVENT_DATA_ID, nullptr, &value, &valueSize), GC_ERR_SUCCESS);
      EXPECT_EQ(value, data.BufferHandle);
      // The buffer is out of the input pool while check runs and is queued again right after, so
      // check must copy whatever it wants to keep.
      check(data.BufferHandle, static_cast<uint64_t>(n + 1));
      ASSERT_EQ(m.DSQueueBuffer(cam.ds, data.BufferHandle), GC_ERR_SUCCESS);
    }
    // The camera is stopped before the stream. These steps use EXPECT rather than ASSERT, so one
    // failure does not skip the rest of the clean-up.
    EXPECT_EQ(WriteCamera(cam, "AcquisitionStop", 1), GC_ERR_SUCCESS);
    EXPECT_EQ(WriteCamera(cam, "TLParamsLocked", 0), GC_ERR_SUCCESS);
    EXPECT_EQ(m.DSStopAcquisition(cam.ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    // Takes the buffers out of the queues, because a buffer that is still queued cannot be
    // revoked.
    EXPECT_EQ(m.DSFlushQueue(cam.ds, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
    for (size_t i = 0; i < buffers.size(); ++i) {
      void* base = nullptr;
      void* priv = nullptr;
      EXPECT_EQ(m.DSRevokeBuffer(cam.ds, buffers[i], &base, &priv), GC_ERR_SUCCESS);
      EXPECT_EQ(priv, reinterpret_cast<void*>(0x100 + i));
      EXPECT_EQ(base, i < memory.size() ? memory[i].data() : nullptr);  // producer memory is not handed out
    }
    EXPECT_EQ(m.GCUnregisterEvent(cam.ds, EVENT_NEW_BUFFER), GC_ERR_SUCCESS);
  }

  // The pointer is into the buffer itself, so its contents are stable only until the buffer is
  // queued again.
  const uint8_t* Base(Camera& cam, BUFFER_HANDLE b) {
    return BufferInfo<const uint8_t*>(m, cam.ds, b, BUFFER_INFO_BASE);
  }

  // Polls `done` every millisecond until it holds, for at most ten seconds; answers whether it held.
  template <typename F>
  static bool Eventually(F&& done) {
    // A steady clock keeps the limit independent of changes to the system time. The condition is
    // tested before the deadline, so one that already holds returns without sleeping.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Calls of `entryPoint` so far, counted at entry while the option call_log is 1.
  uint64_t CallCount(const char* entryPoint) {
    uint64_t count = 0;
    EXPECT_EQ(m.GetCallCount(entryPoint, &count), GC_ERR_SUCCESS);
    return count;
  }
};

}  // namespace norqtest
