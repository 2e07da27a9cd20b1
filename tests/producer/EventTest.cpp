// Events of the simulated producer at the GenTL level: device events with their payloads,
// arrival and removal of interfaces and devices (also during acquisition), EventKill in both
// modes, and the logging callbacks.
#include "ProducerFixture.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

using namespace norqtest;

namespace {

uint64_t Load(const uint8_t* p, size_t n, bool bigEndian) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= uint64_t{p[i]} << (8 * (bigEndian ? n - 1 - i : i));
  return v;
}

class EventTest : public ProducerTest {
 protected:
  struct Message {
    GC_ERROR rc = GC_ERR_ERROR;
    std::vector<uint8_t> bytes;
  };
  Message Next(EVENT_HANDLE ev, size_t capacity, uint64_t timeoutMs = 5000) {
    Message msg;
    msg.bytes.resize(capacity);
    size_t size = capacity;
    msg.rc = m.EventGetData(ev, msg.bytes.data(), &size, timeoutMs);
    msg.bytes.resize(msg.rc == GC_ERR_SUCCESS ? size : 0);
    return msg;
  }
  size_t SizeMax(EVENT_HANDLE ev) {
    size_t max = 0, size = sizeof max;
    EXPECT_EQ(m.EventGetInfo(ev, EVENT_SIZE_MAX, nullptr, &max, &size), GC_ERR_SUCCESS);
    return max;
  }
  // Flag and text of an arrival/removal message (1003: text at 8; 1001: text at 16).
  static std::pair<int32_t, std::string> FlagAndText(const Message& msg, size_t textOffset) {
    int32_t flag = -1;
    std::memcpy(&flag, msg.bytes.data(), sizeof flag);
    return {flag, std::string(reinterpret_cast<const char*>(msg.bytes.data()) + textOffset)};
  }
};

TEST_F(EventTest, DeviceEventsCarryTheirPayloadsAfterTheTransportsHeader) {
  for (const char* id : {kMonoId, kColourId}) {
    SCOPED_TRACE(id);
    Camera cam;
    Open(cam, id);
    const size_t header = cam.bigEndian ? 16 : 12;
    // The description tells the two header sizes apart by an integer GevCurrentIPAddress.
    EXPECT_EQ(bool(cam.xml.select_node("//*[@Name='GevCurrentIPAddress']")), cam.bigEndian);
    EVENT_HANDLE ev = nullptr;
    EXPECT_EQ(m.GCRegisterEvent(cam.dev, NORQ_EVENT_NAMED_DEVICE_EVENT, &ev), GC_ERR_NOT_IMPLEMENTED);
    ASSERT_EQ(m.GCRegisterEvent(cam.dev, EVENT_REMOTE_DEVICE, &ev), GC_ERR_SUCCESS);
    EXPECT_EQ(SizeMax(ev), 512u);
    SetCamera(cam, "EventNotification[ExposureEnd]", 1);
    SetCamera(cam, "EventNotification[Inference]", 1);
    Acquire(cam, 3, [](BUFFER_HANDLE, uint64_t) {});

    // Per frame: exposure end {u64 frame ID}, then inference {i32 result; u32 confidence; u64 frame ID}.
    for (uint64_t frame = 1; frame <= 3; ++frame) {
      for (const auto& [eventId, payload] : {std::pair<uint64_t, size_t>{0x9001, 8}, {0x9004, 16}}) {
        const Message msg = Next(ev, 512);
        ASSERT_EQ(msg.rc, GC_ERR_SUCCESS);
        ASSERT_EQ(msg.bytes.size(), header + payload);
        uint64_t numId = 0;
        size_t size = sizeof numId;
        ASSERT_EQ(m.EventGetDataInfo(ev, msg.bytes.data(), msg.bytes.size(), EVENT_DATA_NUMID, nullptr, &numId, &size),
                  GC_ERR_SUCCESS);
        EXPECT_EQ(numId, eventId);
        const void* value = nullptr;
        size = sizeof value;
        ASSERT_EQ(m.EventGetDataInfo(ev, msg.bytes.data(), msg.bytes.size(), EVENT_DATA_VALUE, nullptr, &value, &size),
                  GC_ERR_SUCCESS);
        EXPECT_EQ(value, msg.bytes.data());  // the message starts at the header
        EXPECT_EQ(Load(msg.bytes.data() + 2, 2, cam.bigEndian), eventId);
        EXPECT_NE(Load(msg.bytes.data() + (cam.bigEndian ? 8 : 4), 8, cam.bigEndian), 0u);  // time stamp
        const uint8_t* p = msg.bytes.data() + header;
        if (payload == 8) {
          EXPECT_EQ(Load(p, 8, cam.bigEndian), frame);
        } else {
          EXPECT_EQ(Load(p, 4, cam.bigEndian), frame % 4);
          EXPECT_EQ(Load(p + 4, 4, cam.bigEndian), 49151u);
          EXPECT_EQ(Load(p + 8, 8, cam.bigEndian), frame);
        }
      }
    }
    ASSERT_EQ(m.EventFlush(ev), GC_ERR_SUCCESS);
    EXPECT_EQ(Next(ev, 512, 0).rc, GC_ERR_TIMEOUT);

    // The test event on demand: header only. Injected events keep their payload verbatim.
    ASSERT_EQ(WriteCamera(cam, "TestEventGenerate", 1), GC_ERR_SUCCESS);
    Message msg = Next(ev, 512);
    ASSERT_EQ(msg.rc, GC_ERR_SUCCESS);
    EXPECT_EQ(msg.bytes.size(), header);
    EXPECT_EQ(Load(msg.bytes.data() + 2, 2, cam.bigEndian), 0x9FFFu);
    const uint8_t odd[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    ASSERT_EQ(m.FireDeviceEvent(id, 0x9004, odd, sizeof odd), GC_ERR_SUCCESS);
    msg = Next(ev, 512);
    ASSERT_EQ(msg.bytes.size(), header + sizeof odd);
    EXPECT_EQ(std::memcmp(msg.bytes.data() + header, odd, sizeof odd), 0);
    std::vector<uint8_t> big(600);
    EXPECT_EQ(m.FireDeviceEvent(id, 0x9001, big.data(), big.size()), GC_ERR_NOT_AVAILABLE);  // beyond EVENT_SIZE_MAX
    // A buffer that is too small keeps the event.
    ASSERT_EQ(m.FireDeviceEvent(id, 0x9001, big.data(), 8), GC_ERR_SUCCESS);
    EXPECT_EQ(Next(ev, 4).rc, GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(Next(ev, 512).rc, GC_ERR_SUCCESS);

    ASSERT_EQ(m.GCUnregisterEvent(cam.dev, EVENT_REMOTE_DEVICE), GC_ERR_SUCCESS);
    EXPECT_EQ(m.FireDeviceEvent(id, 0x9001, big.data(), 8), GC_ERR_NOT_AVAILABLE);  // nobody registered
    ASSERT_EQ(m.DevClose(cam.dev), GC_ERR_SUCCESS);
    ASSERT_EQ(m.IFClose(cam.itf), GC_ERR_SUCCESS);
  }
}

// The Inference chunk of a frame carries the result and confidence of the frame's Inference event.
TEST_F(EventTest, InferenceChunkAgreesWithTheInferenceEvent) {
  for (const char* id : {kMonoId, kColourId}) {
    SCOPED_TRACE(id);
    Camera cam;
    Open(cam, id);
    const size_t header = cam.bigEndian ? 16 : 12;
    EVENT_HANDLE ev = nullptr;
    ASSERT_EQ(m.GCRegisterEvent(cam.dev, EVENT_REMOTE_DEVICE, &ev), GC_ERR_SUCCESS);
    SetCamera(cam, "EventNotification[Inference]", 1);
    SetCamera(cam, "ChunkModeActive", 1);
    SetCamera(cam, "ChunkEnable[ChunkInference]", 1);
    std::map<uint64_t, std::pair<uint64_t, uint64_t>> chunks;  // frame ID -> result, confidence
    Acquire(cam, 4, [&](BUFFER_HANDLE b, uint64_t) {
      size_t count = 0;
      ASSERT_EQ(m.DSGetBufferChunkData(cam.ds, b, nullptr, &count), GC_ERR_SUCCESS);
      std::vector<SINGLE_CHUNK_DATA> records(count);
      ASSERT_EQ(m.DSGetBufferChunkData(cam.ds, b, records.data(), &count), GC_ERR_SUCCESS);
      ASSERT_EQ(count, 2u);  // the Inference chunk, then the image
      ASSERT_EQ(records[0].ChunkLength, 32u);
      const uint8_t* chunk = BufferInfo<const uint8_t*>(m, cam.ds, b, BUFFER_INFO_BASE) + records[0].ChunkOffset;
      chunks[Load(chunk, 8, cam.bigEndian)] = {Load(chunk + 8, 4, cam.bigEndian), Load(chunk + 12, 4, cam.bigEndian)};
    });
    ASSERT_EQ(chunks.size(), 4u);
    for (int i = 0; i < 4; ++i) {
      const Message msg = Next(ev, 512);
      ASSERT_EQ(msg.rc, GC_ERR_SUCCESS);
      ASSERT_EQ(msg.bytes.size(), header + 16);
      const uint8_t* p = msg.bytes.data() + header;
      const uint64_t frame = Load(p + 8, 8, cam.bigEndian);
      ASSERT_EQ(chunks.count(frame), 1u) << frame;
      EXPECT_EQ(chunks[frame].first, Load(p, 4, cam.bigEndian)) << frame;
      EXPECT_EQ(chunks[frame].second, Load(p + 4, 4, cam.bigEndian)) << frame;
      EXPECT_NE(chunks[frame].second, 0u);
    }
    ASSERT_EQ(m.GCUnregisterEvent(cam.dev, EVENT_REMOTE_DEVICE), GC_ERR_SUCCESS);
    ASSERT_EQ(m.DevClose(cam.dev), GC_ERR_SUCCESS);
    ASSERT_EQ(m.IFClose(cam.itf), GC_ERR_SUCCESS);
  }
}

TEST_F(EventTest, EventKillWithAndWithoutRememberingAKillThatFindsNoWaiter) {
  Camera cam;
  Open(cam, kMonoId);
  EVENT_HANDLE ev = nullptr;
  ASSERT_EQ(m.GCRegisterEvent(cam.dev, EVENT_REMOTE_DEVICE, &ev), GC_ERR_SUCCESS);
  ASSERT_EQ(m.SetOption("call_log", "1"), GC_ERR_SUCCESS);  // shows when the waiter sleeps
  for (const bool latch : {true, false}) {
    SCOPED_TRACE(latch);
    ASSERT_EQ(m.SetOption("kill_latch", latch ? "1" : "0"), GC_ERR_SUCCESS);
    // A waiter is always ended, in both modes, by one kill.
    const uint64_t waits = CallCount("Wait EventGetData");
    std::atomic<GC_ERROR> result{1};
    std::thread waiter([&] { result = Next(ev, 512, GENTL_INFINITE).rc; });
    EXPECT_TRUE(Eventually([&] { return CallCount("Wait EventGetData") > waits; }));
    ASSERT_EQ(m.EventKill(ev), GC_ERR_SUCCESS);
    waiter.join();
    EXPECT_EQ(result, GC_ERR_ABORT);
    // Without a waiter: remembered for the next wait only when latching.
    ASSERT_EQ(m.EventKill(ev), GC_ERR_SUCCESS);
    EXPECT_EQ(Next(ev, 512, 10).rc, latch ? GC_ERR_ABORT : GC_ERR_TIMEOUT);
    EXPECT_EQ(Next(ev, 512, 10).rc, GC_ERR_TIMEOUT);
    // EventFlush drops a remembered kill together with the queued events.
    ASSERT_EQ(m.FireDeviceEvent(kMonoId, 0x9001, "12345678", 8), GC_ERR_SUCCESS);
    ASSERT_EQ(m.EventKill(ev), GC_ERR_SUCCESS);
    ASSERT_EQ(m.EventFlush(ev), GC_ERR_SUCCESS);
    EXPECT_EQ(Next(ev, 512, 10).rc, GC_ERR_TIMEOUT);
  }
}

TEST_F(EventTest, InterfacesAndDevicesArriveAndLeaveAlsoDuringAcquisition) {
  EVENT_HANDLE tlEvents = nullptr, ifEvents = nullptr;
  ASSERT_EQ(m.GCRegisterEvent(tl, NORQ_EVENT_INTERFACE_ARRIVAL_REMOVAL, &tlEvents), GC_ERR_SUCCESS);
  EXPECT_EQ(SizeMax(tlEvents), 260u);
  Camera cam;
  Open(cam, kMonoId);
  ASSERT_EQ(m.GCRegisterEvent(cam.itf, NORQ_EVENT_DEVICE_ARRIVAL_REMOVAL, &ifEvents), GC_ERR_SUCCESS);
  EXPECT_EQ(SizeMax(ifEvents), 144u);
  auto expectInterface = [&](int32_t flag, const std::string& id) {
    const Message msg = Next(tlEvents, 260);
    ASSERT_EQ(msg.rc, GC_ERR_SUCCESS);
    ASSERT_EQ(msg.bytes.size(), 260u);
    EXPECT_EQ(FlagAndText(msg, 8), std::make_pair(flag, id));
  };
  auto expectDevice = [&](int32_t flag, uint64_t serial, const std::string& id) {
    const Message msg = Next(ifEvents, 144);
    ASSERT_EQ(msg.rc, GC_ERR_SUCCESS);
    ASSERT_EQ(msg.bytes.size(), 144u);
    EXPECT_EQ(FlagAndText(msg, 16), std::make_pair(flag, id));
    uint64_t value = 0;
    std::memcpy(&value, msg.bytes.data() + 8, sizeof value);
    EXPECT_EQ(value, serial);
  };

  // Interfaces.
  ASSERT_EQ(m.AddInterface("NORQ-GEV-1", "GEV"), GC_ERR_SUCCESS);
  expectInterface(1, "NORQ-GEV-1");
  EXPECT_EQ(m.AddInterface("NORQ-GEV-1", "GEV"), GC_ERR_RESOURCE_IN_USE);
  bool8_t changed = 0;
  ASSERT_EQ(m.TLUpdateInterfaceList(tl, &changed, 0), GC_ERR_SUCCESS);
  EXPECT_EQ(changed, 1);
  uint32_t count = 0;
  ASSERT_EQ(m.TLGetNumInterfaces(tl, &count), GC_ERR_SUCCESS);
  EXPECT_EQ(count, 3u);

  // A device arrives on the open interface; its serial is the decimal serial number.
  EXPECT_EQ(m.AddDevice("NORQ-GEV-0", "transport = U3V; model = NORQ-HP; serial = 77"), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(m.AddDevice("NORQ-GEV-0", "transport = GEV; colour = red"), GC_ERR_INVALID_PARAMETER);
  ASSERT_EQ(m.AddDevice("NORQ-GEV-0", "transport = GEV; model = NORQ-HP; serial = 2147483647"), GC_ERR_SUCCESS);
  expectDevice(1, 2147483647u, "NORQ-NORQ-HP-2147483647");

  // Removal during acquisition: remote port I/O fails, frames stop, stream calls still answer.
  const size_t payload = PayloadSize(cam);
  std::vector<BUFFER_HANDLE> buffers(3);
  for (auto& b : buffers) {
    ASSERT_EQ(m.DSAllocAndAnnounceBuffer(cam.ds, payload, nullptr, &b), GC_ERR_SUCCESS);
    ASSERT_EQ(m.DSQueueBuffer(cam.ds, b), GC_ERR_SUCCESS);
  }
  EVENT_HANDLE newBuffers = nullptr;
  ASSERT_EQ(m.GCRegisterEvent(cam.ds, EVENT_NEW_BUFFER, &newBuffers), GC_ERR_SUCCESS);
  ASSERT_EQ(m.DSStartAcquisition(cam.ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
  ASSERT_EQ(WriteCamera(cam, "AcquisitionStart", 1), GC_ERR_SUCCESS);
  Message buffer = Next(newBuffers, sizeof(EVENT_NEW_BUFFER_DATA));
  ASSERT_EQ(buffer.rc, GC_ERR_SUCCESS);
  ASSERT_EQ(m.UnplugDevice(kMonoId), GC_ERR_SUCCESS);
  expectDevice(0, 21000001u, kMonoId);
  uint32_t word = 0;
  size_t size = sizeof word;
  EXPECT_EQ(m.GCReadPort(cam.remote, 0, &word, &size), GC_ERR_IO);
  EXPECT_EQ(WriteCamera(cam, "AcquisitionStop", 1), GC_ERR_IO);
  while (Next(newBuffers, sizeof(EVENT_NEW_BUFFER_DATA), 0).rc == GC_ERR_SUCCESS) {
  }
  // Queued again: still no frame comes. Nothing marks the moment a generator that ignored the
  // removal would have delivered, so this waits a while; the stop then joins the generator, after
  // which whatever it delivered is in the queue.
  for (auto& b : buffers) m.DSQueueBuffer(cam.ds, b);
  EXPECT_EQ(Next(newBuffers, sizeof(EVENT_NEW_BUFFER_DATA), 100).rc, GC_ERR_TIMEOUT);
  EXPECT_EQ(m.DSStopAcquisition(cam.ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  EXPECT_EQ(Next(newBuffers, sizeof(EVENT_NEW_BUFFER_DATA), 0).rc, GC_ERR_TIMEOUT);
  EXPECT_EQ(m.DSFlushQueue(cam.ds, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
  for (auto& b : buffers) EXPECT_EQ(m.DSRevokeBuffer(cam.ds, b, nullptr, nullptr), GC_ERR_SUCCESS);
  EXPECT_EQ(StreamInfo(cam, STREAM_INFO_NUM_ANNOUNCED), 0u);
  ASSERT_EQ(m.IFUpdateDeviceList(cam.itf, &changed, 0), GC_ERR_SUCCESS);
  EXPECT_EQ(changed, 1);
  DEV_HANDLE gone = nullptr;
  EXPECT_EQ(m.IFOpenDevice(cam.itf, kMonoId, DEVICE_ACCESS_READONLY, &gone), GC_ERR_INVALID_ID);

  // Plugged in again: a new instance, which opens while the old handle is still open.
  EXPECT_EQ(m.ReplugDevice("NORQ-NORQ-HP-2147483647"), GC_ERR_INVALID_ID);  // never unplugged
  ASSERT_EQ(m.ReplugDevice(kMonoId), GC_ERR_SUCCESS);
  expectDevice(1, 21000001u, kMonoId);
  ASSERT_EQ(m.IFUpdateDeviceList(cam.itf, nullptr, 0), GC_ERR_SUCCESS);
  DEV_HANDLE again = nullptr;
  ASSERT_EQ(m.IFOpenDevice(cam.itf, kMonoId, DEVICE_ACCESS_CONTROL, &again), GC_ERR_SUCCESS);
  EXPECT_NE(again, cam.dev);
  PORT_HANDLE port = nullptr;
  ASSERT_EQ(m.DevGetPort(again, &port), GC_ERR_SUCCESS);
  size = sizeof word;
  EXPECT_EQ(m.GCReadPort(port, 0, &word, &size), GC_ERR_SUCCESS);
  size = sizeof word;
  EXPECT_EQ(m.GCReadPort(cam.remote, 0, &word, &size), GC_ERR_IO);  // the old instance stays gone
  ASSERT_EQ(m.DevClose(cam.dev), GC_ERR_SUCCESS);
  ASSERT_EQ(m.DevClose(again), GC_ERR_SUCCESS);

  // Removing an interface removes its devices first.
  IF_HANDLE extra = nullptr;
  ASSERT_EQ(m.TLOpenInterface(tl, "NORQ-GEV-1", &extra), GC_ERR_SUCCESS);
  EVENT_HANDLE extraEvents = nullptr;
  ASSERT_EQ(m.GCRegisterEvent(extra, NORQ_EVENT_DEVICE_ARRIVAL_REMOVAL, &extraEvents), GC_ERR_SUCCESS);
  ASSERT_EQ(m.AddDevice("NORQ-GEV-1", "transport = GEV; model = NORQ-X; serial = 5"), GC_ERR_SUCCESS);
  ASSERT_EQ(m.RemoveInterface("NORQ-GEV-1"), GC_ERR_SUCCESS);
  for (int32_t flag : {1, 0}) {
    const Message msg = Next(extraEvents, 144);
    ASSERT_EQ(msg.rc, GC_ERR_SUCCESS);
    EXPECT_EQ(FlagAndText(msg, 16), std::make_pair(flag, std::string("NORQ-NORQ-X-5")));
  }
  expectInterface(0, "NORQ-GEV-1");
  EXPECT_EQ(m.RemoveInterface("NORQ-GEV-1"), GC_ERR_INVALID_ID);
  ASSERT_EQ(m.IFClose(extra), GC_ERR_SUCCESS);
}

// ----- Logging callbacks -----------------------------------------------------------------------

struct LogSink {
  std::mutex mutex;
  std::condition_variable changed;  // a callback ran
  std::vector<std::vector<char>> records;
  std::vector<std::string> threads;  // where each callback ran
  std::atomic<int> calls{0};         // changed under the mutex
  int fences = 0;                    // records FenceLog received
  std::atomic<bool> slow{false}, inCallback{false}, finished{false};
  std::atomic<bool> unregisterReturned{false};  // set by the test once its unregistration returned
  GenTLModule* module = nullptr;
  std::atomic<bool> unregisterInside{false};
  std::atomic<GC_ERROR> insideResult{1};
};
LogSink g_sink;

void RecordLog(const void* record) {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  {
    std::lock_guard lock(g_sink.mutex);
    const char* r = static_cast<const char*>(record);
    g_sink.records.emplace_back(r, r + 1256);
    g_sink.threads.emplace_back(name);
  }
  if (g_sink.unregisterInside) g_sink.insideResult = g_sink.module->GCUnregisterLoggingCallback(&RecordLog);
  if (g_sink.slow) {
    g_sink.inCallback = true;
    // Stay in the callback until the unregistration waits for it (the call log shows that wait),
    // or until it has returned without waiting: then the test has already seen that this
    // callback had not finished.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    uint64_t waits = 0;
    while (g_sink.module->GetCallCount("Wait GCUnregisterLoggingCallback", &waits) == GC_ERR_SUCCESS && waits == 0 &&
           !g_sink.unregisterReturned && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    g_sink.finished = true;
  }
  {
    std::lock_guard lock(g_sink.mutex);
    ++g_sink.calls;
  }
  g_sink.changed.notify_all();
}

// A second callback that only counts: the fence of LoggingTest::DrainLogs.
void FenceLog(const void*) {
  {
    std::lock_guard lock(g_sink.mutex);
    ++g_sink.fences;
  }
  g_sink.changed.notify_all();
}

class LoggingTest : public EventTest {
 protected:
  void SetUp() override {
    EventTest::SetUp();
    std::lock_guard lock(g_sink.mutex);
    g_sink.records.clear();
    g_sink.threads.clear();
    g_sink.calls = 0;
    g_sink.fences = 0;
    g_sink.slow = g_sink.inCallback = g_sink.finished = g_sink.unregisterInside = false;
    g_sink.unregisterReturned = false;
    g_sink.module = &m;
  }
  // Waits (bounded) until `n` callbacks have run.
  bool WaitCalls(int n) {
    std::unique_lock lock(g_sink.mutex);
    return g_sink.changed.wait_for(lock, std::chrono::seconds(10), [n] { return g_sink.calls >= n; });
  }
  // Returns once every record emitted before has been handed to every callback it was queued for:
  // the logging thread delivers records one at a time, in order, each to all its callbacks, so a
  // fence record reaching a callback of its own comes after all of them.
  void DrainLogs() {
    int before = 0;
    {
      std::lock_guard lock(g_sink.mutex);
      before = g_sink.fences;
    }
    ASSERT_EQ(m.GCRegisterLoggingCallback(&FenceLog), GC_ERR_SUCCESS);
    ASSERT_EQ(m.EmitLog(0, "fence", "fence"), GC_ERR_SUCCESS);
    {
      std::unique_lock lock(g_sink.mutex);
      ASSERT_TRUE(g_sink.changed.wait_for(lock, std::chrono::seconds(10), [&] { return g_sink.fences > before; }));
    }
    ASSERT_EQ(m.GCUnregisterLoggingCallback(&FenceLog), GC_ERR_SUCCESS);
  }
};

TEST_F(LoggingTest, RecordsHaveTheFixedLayoutAndRunOnTheLoggingThread) {
  ASSERT_EQ(m.GCRegisterLoggingCallback(&RecordLog), GC_ERR_SUCCESS);
  ASSERT_EQ(m.GCRegisterLoggingCallback(&RecordLog), GC_ERR_SUCCESS);  // one registration
  EXPECT_EQ(m.GCRegisterLoggingCallback(nullptr), GC_ERR_INVALID_PARAMETER);
  pthread_setname_np(pthread_self(), "emitter");
  const std::string longText(400, 'x');
  ASSERT_EQ(m.EmitLog(300, "Cat.Sub", longText.c_str()), GC_ERR_SUCCESS);
  ASSERT_TRUE(WaitCalls(2));
  DrainLogs();  // a second delivery would have come before the fence
  std::lock_guard lock(g_sink.mutex);
  // The refused registration above logged its failure too; the emitted record came once.
  std::vector<size_t> emitted;
  for (size_t i = 0; i < g_sink.records.size(); ++i) {
    if (std::strcmp(g_sink.records[i].data(), "Cat.Sub") == 0) emitted.push_back(i);
  }
  ASSERT_EQ(emitted.size(), 1u);
  const std::vector<char>& r = g_sink.records[emitted[0]];
  EXPECT_STREQ(r.data(), "Cat.Sub");
  EXPECT_EQ(std::string(r.data() + 250), std::string(249, 'x'));  // cut, NUL inside the field
  EXPECT_EQ(r[499], '\0');
  int32_t priority = 0;
  std::memcpy(&priority, r.data() + 752, sizeof priority);
  EXPECT_EQ(priority, 300);
  EXPECT_STREQ(r.data() + 756, "emitter");
  EXPECT_EQ(std::strlen(r.data() + 1006), 23u);  // "YYYY-MM-DD hh:mm:ss.mmm"
  EXPECT_EQ(g_sink.threads[emitted[0]], "norq-log");
}

TEST_F(LoggingTest, ThePriorityLevelFiltersRecords) {
  int32_t level = 0;
  ASSERT_EQ(m.GCGetLoggingCallbackPriorityLevel(&level), GC_ERR_SUCCESS);
  EXPECT_EQ(level, 800);
  ASSERT_EQ(m.GCSetLoggingCallbackPriorityLevel(400), GC_ERR_SUCCESS);
  ASSERT_EQ(m.GCGetLoggingCallbackPriorityLevel(&level), GC_ERR_SUCCESS);
  EXPECT_EQ(level, 400);
  ASSERT_EQ(m.SetOption("log_level_unwritten", "1"), GC_ERR_SUCCESS);
  level = 800;
  ASSERT_EQ(m.GCGetLoggingCallbackPriorityLevel(&level), GC_ERR_SUCCESS);
  EXPECT_EQ(level, 800);  // left as it was

  ASSERT_EQ(m.GCRegisterLoggingCallback(&RecordLog), GC_ERR_SUCCESS);
  for (int32_t priority : {700, 600, 400, 300})
    ASSERT_EQ(m.EmitLog(priority, "c", std::to_string(priority).c_str()), GC_ERR_SUCCESS);
  ASSERT_TRUE(WaitCalls(2));
  // A failing call logs at debug level: filtered out at 400.
  EXPECT_EQ(m.DevClose(nullptr), GC_ERR_INVALID_HANDLE);
  ASSERT_EQ(m.EmitLog(300, "c", "last"), GC_ERR_SUCCESS);
  ASSERT_TRUE(WaitCalls(3));
  std::lock_guard lock(g_sink.mutex);
  ASSERT_EQ(g_sink.records.size(), 3u);
  EXPECT_STREQ(g_sink.records[0].data() + 250, "400");
  EXPECT_STREQ(g_sink.records[1].data() + 250, "300");
  EXPECT_STREQ(g_sink.records[2].data() + 250, "last");
}

TEST_F(LoggingTest, UnregistrationWaitsForACallbackInProgressUnlessCalledFromIt) {
  ASSERT_EQ(m.SetOption("call_log", "1"), GC_ERR_SUCCESS);  // the slow callback watches for the unregistration
  ASSERT_EQ(m.GCRegisterLoggingCallback(&RecordLog), GC_ERR_SUCCESS);
  g_sink.slow = true;
  ASSERT_EQ(m.EmitLog(300, "c", "slow"), GC_ERR_SUCCESS);
  while (!g_sink.inCallback) std::this_thread::yield();
  ASSERT_EQ(m.GCUnregisterLoggingCallback(&RecordLog), GC_ERR_SUCCESS);
  const bool finishedFirst = g_sink.finished;
  g_sink.unregisterReturned = true;
  EXPECT_TRUE(finishedFirst);  // returned only after the callback
  EXPECT_EQ(m.GCUnregisterLoggingCallback(&RecordLog), GC_ERR_INVALID_PARAMETER);
  ASSERT_EQ(m.EmitLog(300, "c", "dropped"), GC_ERR_SUCCESS);

  // From within the callback: no wait, and no later call.
  g_sink.slow = false;
  g_sink.unregisterInside = true;
  ASSERT_EQ(m.GCRegisterLoggingCallback(&RecordLog), GC_ERR_SUCCESS);
  ASSERT_EQ(m.EmitLog(300, "c", "inside"), GC_ERR_SUCCESS);
  ASSERT_TRUE(WaitCalls(2));
  EXPECT_EQ(g_sink.insideResult, GC_ERR_SUCCESS);
  ASSERT_EQ(m.EmitLog(300, "c", "after"), GC_ERR_SUCCESS);
  DrainLogs();
  EXPECT_EQ(g_sink.calls, 2);

  // Unregister-all withdraws every callback; GCCloseLib joins the logging thread.
  ASSERT_EQ(m.GCRegisterLoggingCallback(&RecordLog), GC_ERR_SUCCESS);
  g_sink.unregisterInside = false;
  ASSERT_EQ(m.GCUnregisterAllLoggingCallback(), GC_ERR_SUCCESS);
  ASSERT_EQ(m.EmitLog(300, "c", "none"), GC_ERR_SUCCESS);
  DrainLogs();
  EXPECT_EQ(g_sink.calls, 2);
}

// The records that a call makes (its failure, an injected fault) reach the callbacks on the calling thread before the
// call returns, with the module's own context "NORQ" as their NDC; they used to be queued for the logging thread.
TEST_F(LoggingTest, RecordsOfACallReachTheCallbacksOnTheCallingThreadBeforeItReturns) {
  ASSERT_EQ(m.GCRegisterLoggingCallback(&RecordLog), GC_ERR_SUCCESS);
  pthread_setname_np(pthread_self(), "caller");
  struct Case {
    const char* what;
    std::function<GC_ERROR()> call;
    GC_ERROR code;
    const char* message;
  } cases[] = {
      {"failed call", [&] { return m.DevClose(nullptr); }, GC_ERR_INVALID_HANDLE,
       "DevClose failed: GC_ERR_INVALID_HANDLE"},
      {"injected fault",
       [&] {
         EXPECT_EQ(m.InjectFault("TLGetNumInterfaces", GC_ERR_IO, 0, 1), GC_ERR_SUCCESS);
         uint32_t count = 0;
         return m.TLGetNumInterfaces(tl, &count);
       },
       GC_ERR_IO, "TLGetNumInterfaces: injected fault GC_ERR_IO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard lock(g_sink.mutex);
      g_sink.records.clear();
      g_sink.threads.clear();
    }
    EXPECT_EQ(c.call(), c.code);
    std::lock_guard lock(g_sink.mutex);  // no wait: the records are there already
    size_t found = 0;
    for (size_t i = 0; i < g_sink.records.size(); ++i) {
      const char* r = g_sink.records[i].data();
      if (std::strcmp(r + 250, c.message) != 0) continue;
      ++found;
      EXPECT_EQ(g_sink.threads[i], "caller");
      EXPECT_STREQ(r + 756, "caller");
      EXPECT_STREQ(r + 500, "NORQ");
    }
    EXPECT_EQ(found, 1u);
  }
}

// A callback that holds the logging thread on the record "hold" until the test lets it go.
struct LogGate {
  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false, open = false;
  std::vector<std::string> messages;
};
LogGate g_gate;
void GatedLog(const void* record) {
  std::unique_lock lock(g_gate.mutex);
  g_gate.messages.emplace_back(static_cast<const char*>(record) + 250);
  g_gate.changed.notify_all();
  if (g_gate.messages.back() != "hold") return;
  g_gate.holding = true;
  g_gate.changed.notify_all();
  g_gate.changed.wait(lock, [] { return g_gate.open; });
}

// The logging thread's queue holds 10,000 records: a record emitted past that is dropped, NORQSim_EmitLog answers
// -1020, and the callbacks get a record in its place that says how many were dropped (they used to be lost without
// a word, every EmitLog answering 0).
TEST_F(LoggingTest, AFullLoggingQueueRefusesARecordAndSaysHowManyWereDropped) {
  ASSERT_EQ(m.GCRegisterLoggingCallback(&GatedLog), GC_ERR_SUCCESS);
  ASSERT_EQ(m.EmitLog(300, "c", "hold"), GC_ERR_SUCCESS);
  {
    std::unique_lock lock(g_gate.mutex);
    ASSERT_TRUE(g_gate.changed.wait_for(lock, std::chrono::seconds(10), [] { return g_gate.holding; }));
  }
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(m.EmitLog(300, "c", "queued"), GC_ERR_SUCCESS) << i;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m.EmitLog(300, "c", "over"), GC_ERR_RESOURCE_EXHAUSTED);
  {
    std::lock_guard lock(g_gate.mutex);
    g_gate.open = true;
  }
  g_gate.changed.notify_all();
  const std::string notice = "NORQ log relay: 3 records dropped (the logging queue holds 10000)";
  std::unique_lock lock(g_gate.mutex);
  ASSERT_TRUE(g_gate.changed.wait_for(lock, std::chrono::seconds(30), [&] {
    return std::find(g_gate.messages.begin(), g_gate.messages.end(), notice) != g_gate.messages.end();
  }));
  const auto count = [](const std::string& text) {
    return std::count(g_gate.messages.begin(), g_gate.messages.end(), text);
  };
  EXPECT_EQ(count("queued"), 10000);
  EXPECT_EQ(count("over"), 0);
  // Each refusal is a failed call, reported on the caller's thread as it happens.
  EXPECT_EQ(count("NORQSim_EmitLog failed: GC_ERR_RESOURCE_EXHAUSTED"), 3);
  EXPECT_EQ(g_gate.messages.back(), notice);  // in the place of the records dropped, after those queued before
  lock.unlock();
  ASSERT_EQ(m.GCUnregisterLoggingCallback(&GatedLog), GC_ERR_SUCCESS);
}

}  // namespace
