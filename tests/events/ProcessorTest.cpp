// The event processor and the device-event dispatcher against the built producer module:
// interface and device arrival and removal driven through the producer's control API, device
// events into the camera node map and the application's handlers (one handler's callbacks one at a
// time, in arrival order; handlers whose callbacks block holding back no other), named
// registration, registration refusals, unregistering from callbacks (the refusal of a cycle of
// waits; the dispatcher driven directly for a wait that has ended), producer failures while
// waiting, and the stop of an event thread racing its wait with the kill remembered and forgotten.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <kelvorane/DeviceEventUtility.h>
#include <kelvorane/Exception.h>
#include "GenTLEntryPoints.h"
#include "support/Raised.h"
#include <kelvorane/KelvGenApi/IInteger.h>
#include <kelvorane/LoggingEvent.h>
#include "events/EventProcessor.h"
#include "foundation/LoggingEventDispatch.h"
#include "transport/XmlFileUtils.h"

using namespace Kelvorane;
using namespace std::chrono_literals;

namespace {

constexpr const char* kMonoId = "NORQ-NORQ-M1280-21000001";    // GigE Vision: 16-byte event header
constexpr const char* kColourId = "NORQ-NORQ-C1920-21000002";  // USB3 Vision: 12-byte event header

// Waits (without a time limit of its own; the suite's timeout catches a hang) until `done`.
class Waiter {
 public:
  // Notifies under the lock: the test may return and destroy the waiter as soon as it sees the
  // change, while a callback thread that notified after unlocking would still be inside notify_all.
  void Notify(const std::function<void()>& change) {
    std::lock_guard<std::mutex> lock(mutex_);
    change();
    changed_.notify_all();
  }
  void Until(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, done);
  }
  std::mutex& Mutex() { return mutex_; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

using kvsupport::ErrorOf;

// Log lines of the library, for the texts of failures that are only logged.
struct LogRecorder : LoggingEventHandler {
  std::mutex mutex;
  std::vector<std::string> lines;
  void OnLogEvent(LoggingEventDataPtr data) override {
    std::lock_guard<std::mutex> lock(mutex);
    lines.emplace_back(data->GetLogMessage() != nullptr ? data->GetLogMessage() : "");
  }
  size_t Count(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    size_t n = 0;
    for (const auto& l : lines) n += l.find(text) != std::string::npos;
    return n;
  }
};

class ProcessorTest : public ::testing::Test {
 protected:
  static norqtest::GenTLEntryPoints& Controls() {
    static norqtest::GenTLEntryPoints controls = [] {
      norqtest::GenTLEntryPoints c;
      if (!c.Load(norqtest::GenTLEntryPoints::DefaultPath())) std::abort();
      return c;
    }();
    return controls;
  }

  void SetUp() override {
    norqtest::GenTLEntryPoints& c = Controls();
    ASSERT_EQ(c.Reset(), GC_ERR_SUCCESS);
    unsetenv("NORQSIM_CONFIG");
    setenv("NORQ_GENTL64_CTI", norqtest::GenTLEntryPoints::DefaultPath().c_str(), 1);
    producer = std::make_shared<GenTLProducer>("NORQ_GenTL.cti", "NORQ_GENTL64_CTI");
    ASSERT_EQ(producer->GCInitLib(), GC_ERR_SUCCESS);
    ASSERT_EQ(producer->TLOpen(&tl), GC_ERR_SUCCESS);
    ASSERT_EQ(producer->TLUpdateInterfaceList(tl, nullptr, 0), GC_ERR_SUCCESS);
    detail::RegisterLoggingEventHandler(log);
  }

  void TearDown() override {
    detail::UnregisterLoggingEventHandler(log);
    producer->GCCloseLib();
  }

  IF_HANDLE OpenInterface(const char* id) {
    IF_HANDLE itf = nullptr;
    EXPECT_EQ(producer->TLOpenInterface(tl, id, &itf), GC_ERR_SUCCESS);
    EXPECT_EQ(producer->IFUpdateDeviceList(itf, nullptr, 0), GC_ERR_SUCCESS);
    return itf;
  }

  struct Device {
    DEV_HANDLE dev = nullptr;
    PORT_HANDLE remote = nullptr;
    std::shared_ptr<GenApi::NodeMap> nodeMap;
    std::shared_ptr<Port> port;
  };

  Device OpenDevice(const char* id) {
    Device d;
    IF_HANDLE itf = OpenInterface(id == std::string(kMonoId) ? "NORQ-GEV-0" : "NORQ-U3V-0");
    EXPECT_EQ(producer->IFOpenDevice(itf, id, DEVICE_ACCESS_CONTROL, &d.dev), GC_ERR_SUCCESS);
    EXPECT_EQ(producer->DevGetPort(d.dev, &d.remote), GC_ERR_SUCCESS);
    XmlFileUtils::ConnectXmlToNodemap(producer, d.remote, d.nodeMap, d.port, "", false);
    return d;
  }

  int64_t Feature(const Device& d, const char* name) {
    auto* node = dynamic_cast<GenApi::IInteger*>(d.nodeMap->GetNode(name));
    EXPECT_NE(node, nullptr) << name;
    return node != nullptr ? node->GetValue() : -1;
  }

  GenTLProducerPtr producer;
  TL_HANDLE tl = nullptr;
  LogRecorder log;
};

// ---- interface arrival and removal ---------------------------------------------------------------

// The producer object's internal handler, as the transport layer makes it: it passes each event on
// to the application's handlers through the same processor.
struct SystemInternal : SystemEventHandler {
  EventProcessor* processor = nullptr;
  Waiter* waiter = nullptr;
  std::vector<std::string> seen;
  void OnInterfaceArrival(std::string id) override {
    processor->FireInterfaceCallbacks(CALLBACK_INTERFACE_ARRIVAL, id, true);
    waiter->Notify([&] { seen.push_back("+" + id); });
  }
  void OnInterfaceRemoval(std::string id) override {
    processor->FireInterfaceCallbacks(CALLBACK_INTERFACE_REMOVAL, id, false);
    waiter->Notify([&] { seen.push_back("-" + id); });
  }
};

struct SystemUser : SystemEventHandler {
  Waiter* waiter = nullptr;
  std::vector<std::string> seen;
  void OnInterfaceArrival(std::string id) override {
    waiter->Notify([&] { seen.push_back("+" + id); });
  }
  void OnInterfaceRemoval(std::string id) override {
    waiter->Notify([&] { seen.push_back("-" + id); });
  }
};

struct RemovalOnly : InterfaceRemovalEventHandler {
  Waiter* waiter = nullptr;
  std::vector<std::string> seen;
  void OnInterfaceRemoval(std::string id) override {
    waiter->Notify([&] { seen.push_back("-" + id); });
  }
};

TEST_F(ProcessorTest, InterfaceArrivalAndRemovalReachEveryHandlerOnce) {
  Waiter waiter;
  auto processor = std::make_shared<EventProcessor>(kNorqProducerName, EventCallsOf(producer), tl);
  SystemInternal internal;
  internal.processor = processor.get();
  internal.waiter = &waiter;
  SystemUser user;
  user.waiter = &waiter;
  RemovalOnly removalOnly;
  removalOnly.waiter = &waiter;
  processor->RegisterEventHandler(internal, POLLING_AUTOMATIC, "", true);
  processor->RegisterEventHandler(user, POLLING_AUTOMATIC, "", false);
  processor->RegisterEventHandler(removalOnly, POLLING_AUTOMATIC, "", false);
  EXPECT_TRUE(processor->IsEventThreadRunning());
  EXPECT_EQ(processor->GetRegisteredEventType(), EVENT_INTERFACE_ARRIVAL_REMOVAL);

  ASSERT_EQ(Controls().AddInterface("NORQ-GEV-7", "GEV"), GC_ERR_SUCCESS);
  ASSERT_EQ(Controls().RemoveInterface("NORQ-GEV-7"), GC_ERR_SUCCESS);
  waiter.Until([&] { return internal.seen.size() == 2 && user.seen.size() == 2 && removalOnly.seen.size() == 1; });
  processor.reset();  // joins the removal callbacks that were not waited for
  const std::vector<std::string> expected{"+NORQ-GEV-7", "-NORQ-GEV-7"};
  EXPECT_EQ(internal.seen, expected);
  EXPECT_EQ(user.seen, expected);
  EXPECT_EQ(removalOnly.seen, std::vector<std::string>{"-NORQ-GEV-7"});
}

// ---- device arrival and removal ------------------------------------------------------------------

struct InterfaceInternal : InterfaceEventHandlerInternalBase {
  EventProcessor* processor = nullptr;
  Waiter* waiter = nullptr;
  std::vector<std::pair<std::string, uint64_t>> seen;
  void OnInternalDeviceArrival(std::string id, uint64_t serial) override {
    processor->FireDeviceCallbacks(CALLBACK_DEVICE_ARRIVAL, serial);
    waiter->Notify([&] { seen.emplace_back("+" + id, serial); });
  }
  void OnInternalDeviceRemoval(std::string id, uint64_t serial) override {
    for (auto& t : processor->StartDeviceCallbacks(CALLBACK_DEVICE_REMOVAL, serial)) t->join();
    waiter->Notify([&] { seen.emplace_back("-" + id, serial); });
  }
};

struct InterfaceUser : InterfaceEventHandler {
  Waiter* waiter = nullptr;
  std::vector<int64_t> seen;  // +serial on arrival, -serial on removal
  void OnDeviceArrival(uint64_t serial) override {
    waiter->Notify([&] { seen.push_back(int64_t(serial)); });
  }
  void OnDeviceRemoval(uint64_t serial) override {
    waiter->Notify([&] { seen.push_back(-int64_t(serial)); });
  }
};

TEST_F(ProcessorTest, DeviceArrivalAndRemovalCarryTheIdAndTheSerialNumber) {
  Waiter waiter;
  IF_HANDLE itf = OpenInterface("NORQ-GEV-0");
  auto processor = std::make_shared<EventProcessor>(kNorqProducerName, EventCallsOf(producer), itf);
  InterfaceInternal internal;
  internal.processor = processor.get();
  internal.waiter = &waiter;
  InterfaceUser user;
  user.waiter = &waiter;
  processor->RegisterEventHandler(internal, POLLING_AUTOMATIC, "", true);
  processor->RegisterEventHandler(user, POLLING_AUTOMATIC, "", false);

  ASSERT_EQ(Controls().AddDevice("NORQ-GEV-0", "transport = GEV; model = NORQ-X; serial = 2000000077"), GC_ERR_SUCCESS);
  ASSERT_EQ(Controls().UnplugDevice("NORQ-NORQ-X-2000000077"), GC_ERR_SUCCESS);
  waiter.Until([&] { return internal.seen.size() == 2 && user.seen.size() == 2; });
  EXPECT_EQ(internal.seen, (std::vector<std::pair<std::string, uint64_t>>{{"+NORQ-NORQ-X-2000000077", 2000000077},
                                                                          {"-NORQ-NORQ-X-2000000077", 2000000077}}));
  EXPECT_EQ(user.seen, (std::vector<int64_t>{2000000077, -2000000077}));

  // A type-0 internal handler of another class gets no records (and nothing is thrown).
  InterfaceUser notInternal;
  EXPECT_NO_THROW(processor->RegisterEventHandler(notInternal, POLLING_AUTOMATIC, "", true));
  EXPECT_EQ(log.Count("Internal interface event handler is not implemented"), 1u);
  processor->UnregisterEventHandler(notInternal, true);
  EXPECT_TRUE(processor->IsEventThreadRunning());  // the internal handler is still there
}

// ---- device events -------------------------------------------------------------------------------

// The camera side: its internal handler hands each event to the processor's application callbacks.
struct Camera : DeviceEventTarget {
  std::shared_ptr<EventProcessor> processor;
  void FireDeviceEventCallbacks(int32_t type, GenICam::gcstring name, uint64_t id, const std::string& eventName,
                                const uint8_t* payload, uint64_t size) override {
    // The dispatcher thread may deliver while the test drops the processor: read the handle atomically.
    if (auto current = std::atomic_load(&processor))
      current->FireDeviceEventCallbacks(type, name, id, eventName, payload, size);
  }
};

struct Received {
  uint64_t id;
  std::string name;
  std::string callbackName;
  std::vector<uint8_t> payload;
};

struct Recorder : DeviceEventHandler {
  Waiter* waiter = nullptr;
  std::vector<Received> events;
  void OnDeviceEvent(GenICam::gcstring name) override {
    Received r{GetDeviceEventId(), GetDeviceEventName().c_str(), name.c_str(),
               std::vector<uint8_t>(GetEventPayloadData(), GetEventPayloadData() + GetEventPayloadDataSize())};
    waiter->Notify([&] { events.push_back(std::move(r)); });
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(waiter->Mutex());
    return events.size();
  }
};

std::vector<uint8_t> Bytes(uint64_t value, size_t n, bool bigEndian) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(value >> (8 * (bigEndian ? n - 1 - i : i)));
  return b;
}

class DeviceEvents : public ProcessorTest {
 protected:
  // withInternal false: no camera handler (and none of its dispatcher threads); the test queues
  // events itself through the processor's FireDeviceEventCallbacks.
  void Start(const char* id, bool withInternal = true) {
    deviceId = id;
    device = OpenDevice(id);
    camera.processor = std::make_shared<EventProcessor>(kNorqProducerName, EventCallsOf(producer), device.dev);
    camera.processor->SetNodeMap(device.nodeMap);
    internal = std::make_unique<DeviceEventHandlerInternal>(&camera);
    if (withInternal) camera.processor->RegisterEventHandler(*internal, POLLING_AUTOMATIC, "", true);
  }
  void Stop() {
    if (camera.processor) {
      if (camera.processor->IsEventRegistered()) camera.processor->UnregisterEventHandler(*internal, true);
      camera.processor->DetachNodeMap();
      std::atomic_store(&camera.processor, std::shared_ptr<EventProcessor>());
    }
    internal.reset();
    device.port.reset();
    device.nodeMap.reset();
    if (device.dev != nullptr) producer->DevClose(device.dev);
    device = Device{};
  }
  void TearDown() override {
    Stop();
    ProcessorTest::TearDown();
  }
  void Fire(uint64_t id, const std::vector<uint8_t>& payload) {
    ASSERT_EQ(Controls().FireDeviceEvent(deviceId.c_str(), id, payload.data(), payload.size()), GC_ERR_SUCCESS);
  }

  std::string deviceId;
  Device device;
  Camera camera;
  std::unique_ptr<DeviceEventHandlerInternal> internal;
  Waiter waiter;
};

TEST_F(DeviceEvents, PayloadsReachTheNodeMapAndTheHandlersAfterEitherHeader) {
  for (const char* id : {kMonoId, kColourId}) {
    SCOPED_TRACE(id);
    const bool gev = id == std::string(kMonoId);
    Start(id);
    Recorder recorder;
    recorder.waiter = &waiter;
    camera.processor->RegisterEventHandler(recorder, POLLING_AUTOMATIC, "", false);
    uint64_t exposureEnd = 0;
    ASSERT_TRUE(camera.processor->FindEventId("EventExposureEnd", exposureEnd));
    EXPECT_EQ(exposureEnd, 0x9001u);

    const std::vector<uint8_t> frame = Bytes(0x0102030405060708ull, 8, gev);  // in the camera's byte order
    std::vector<uint8_t> inference = Bytes(uint32_t(-2), 4, false);           // host order for the parser
    for (uint8_t b : Bytes(49151, 4, false)) inference.push_back(b);
    for (uint8_t b : Bytes(41, 8, false)) inference.push_back(b);
    Fire(0x9001, frame);
    Fire(0x9004, inference);
    Fire(0x9FFF, {});
    Fire(0x1234, {0xAA, 0xBB});  // not in the node map: the name stays the previous one
    waiter.Until([&] { return recorder.events.size() == 4; });
    // Looked up by ID (the order of one handler's events is the subject of its own test below).
    std::map<uint64_t, Received> byId;
    for (const Received& r : recorder.events) byId[r.id] = r;
    ASSERT_EQ(byId.size(), 4u);
    EXPECT_EQ(byId[0x9001].name, "EventExposureEnd");
    EXPECT_EQ(byId[0x9001].callbackName, "EventExposureEnd");
    EXPECT_EQ(byId[0x9001].payload, frame);
    EXPECT_EQ(byId[0x9004].name, "EventInference");
    DeviceEventInferenceData parsed{};
    DeviceEventUtility::ParseDeviceEventInference(byId[0x9004].payload.data(), byId[0x9004].payload.size(), parsed);
    EXPECT_EQ(parsed.result, -2);
    EXPECT_NEAR(parsed.confidence, 0.75f, 1e-4);
    EXPECT_EQ(parsed.frameID, 41u);
    EXPECT_EQ(byId[0x9FFF].name, "EventTest");
    EXPECT_TRUE(byId[0x9FFF].payload.empty());
    EXPECT_EQ(byId[0x1234].name, "EventTest");  // events are decoded in order on the event thread
    EXPECT_EQ(byId[0x1234].payload, (std::vector<uint8_t>{0xAA, 0xBB}));

    // The node map's event features took the events in.
    EXPECT_EQ(Feature(device, "EventExposureEnd"), 0x9001);
    EXPECT_EQ(Feature(device, "EventExposureEndFrameID"), 0x0102030405060708);
    EXPECT_EQ(Feature(device, "EventInferenceFrameID"), gev ? int64_t(41) << 56 : 41);

    camera.processor->UnregisterEventHandler(recorder, false);
    Stop();
  }
}

TEST_F(DeviceEvents, EveryCallbackSeesItsOwnEventWhileLaterOnesArrive) {
  Start(kColourId);
  // A slow handler: the events behind it overwrite nothing it reads.
  struct Slow : Recorder {
    std::atomic<bool> release{false};
    void OnDeviceEvent(GenICam::gcstring name) override {
      while (!release) std::this_thread::sleep_for(1ms);
      Recorder::OnDeviceEvent(name);
    }
  } slow;
  slow.waiter = &waiter;
  camera.processor->RegisterEventHandler(slow, POLLING_AUTOMATIC, "", false);
  for (uint64_t n = 1; n <= 20; ++n) Fire(0x9001, Bytes(n, 8, false));
  slow.release = true;
  waiter.Until([&] { return slow.events.size() == 20; });
  // Every event arrives once, with its own bytes.
  std::vector<std::vector<uint8_t>> payloads;
  for (const Received& r : slow.events) payloads.push_back(r.payload);
  std::sort(payloads.begin(), payloads.end(), [](const auto& a, const auto& b) { return a[0] < b[0]; });
  for (uint64_t n = 1; n <= 20; ++n) EXPECT_EQ(payloads[n - 1], Bytes(n, 8, false)) << n;
  camera.processor->UnregisterEventHandler(slow, false);
}

// One handler's callbacks never overlap and come in arrival order, whichever dispatcher thread runs
// each; the callbacks of two handlers still run side by side (each handler's first callback waits
// until the other's is inside too). Several dispatcher threads used to run one handler's queued
// events at once, and so out of order.
TEST_F(DeviceEvents, OneHandlersCallbacksRunOneAtATimeInArrivalOrder) {
  Start(kColourId);
  struct Counted : DeviceEventHandler {
    Waiter* waiter = nullptr;
    const Counted* other = nullptr;
    std::atomic<int> inside{0}, overlapping{0};
    bool entered = false;         // under the waiter's mutex
    std::vector<uint64_t> order;  // under the waiter's mutex
    void OnDeviceEvent(GenICam::gcstring) override {
      if (++inside > 1) ++overlapping;
      uint64_t n = 0;
      std::memcpy(&n, GetEventPayloadData(), std::min<uint64_t>(GetEventPayloadDataSize(), sizeof n));
      waiter->Notify([&] {
        entered = true;
        order.push_back(n);
      });
      waiter->Until([&] { return other->entered; });
      std::this_thread::sleep_for(1ms);  // room for a second thread to come in
      --inside;
    }
  } a, b;
  a.waiter = b.waiter = &waiter;
  a.other = &b;
  b.other = &a;
  camera.processor->RegisterEventHandler(a, POLLING_AUTOMATIC, "", false);
  camera.processor->RegisterEventHandler(b, POLLING_AUTOMATIC, "", false);
  constexpr uint64_t kEvents = 30;
  for (uint64_t n = 1; n <= kEvents; ++n) Fire(0x9001, Bytes(n, 8, false));
  waiter.Until([&] { return a.order.size() == kEvents && b.order.size() == kEvents; });
  camera.processor->UnregisterEventHandler(a, false);
  camera.processor->UnregisterEventHandler(b, false);
  std::vector<uint64_t> arrival(kEvents);
  for (uint64_t n = 1; n <= kEvents; ++n) arrival[n - 1] = n;
  for (const Counted* h : {&a, &b}) {
    EXPECT_EQ(h->overlapping, 0) << "callbacks of one handler ran at the same time";
    EXPECT_EQ(h->order, arrival);
  }
}

// Handlers whose callbacks block hold back no other handler. While three of them sit in their first
// callbacks side by side with all their later events queued, a fourth gets every event in arrival
// order (the camera's own handler passing each one on meanwhile). Two of the blocked ones then
// unregister themselves, which drops their queued events, and go on blocking: the dispatcher keeps
// threads for the handlers still registered beside them, so the fourth gets the next events too;
// the third, released at the end, gets all of its events in order. Each dispatch used to scan one
// shared queue from its front past every queued event of a busy handler (events_bench
// BM_BusyHandlerBacklog gives what that cost), and an unregistration counted no thread for a
// callback of the handler still running: with two such callbacks blocked, every thread left was
// blocked, and no event reached the others until one returned.
TEST_F(DeviceEvents, BlockedHandlersHoldBackNoOtherHandler) {
  Start(kMonoId);
  struct Ordered : DeviceEventHandler {
    Waiter* waiter = nullptr;
    EventProcessor* leaving = nullptr;  // set: the first callback unregisters the handler on `leave`
    bool blocks = false;
    bool leave = false, left = false, released = false;  // under the waiter's mutex
    std::atomic<int> inside{0}, overlapping{0};
    std::vector<uint32_t> order;  // under the waiter's mutex
    void OnDeviceEvent(GenICam::gcstring) override {
      if (++inside > 1) ++overlapping;
      uint32_t n = 0;
      std::memcpy(&n, GetEventPayloadData(), std::min<uint64_t>(GetEventPayloadDataSize(), sizeof n));
      waiter->Notify([&] { order.push_back(n); });
      if (leaving != nullptr) {
        waiter->Until([&] { return leave; });
        leaving->UnregisterEventHandler(*this, false);
        waiter->Notify([&] { left = true; });
      }
      if (blocks) waiter->Until([&] { return released; });
      // The callback's last touch of the handler, under the waiter's lock: the test waits for it
      // where nothing else waits for the callback (the handlers that took themselves out).
      waiter->Notify([&] { --inside; });
    }
    size_t Count() {
      std::lock_guard<std::mutex> lock(waiter->Mutex());
      return order.size();
    }
  } leaving1, leaving2, held, counted;
  Ordered* const all[] = {&leaving1, &leaving2, &held, &counted};
  for (Ordered* h : all) {
    h->waiter = &waiter;
    h->blocks = h != &counted;
    camera.processor->RegisterEventHandler(*h, POLLING_AUTOMATIC, "", false);
  }
  leaving1.leaving = leaving2.leaving = camera.processor.get();
  constexpr uint32_t kEvents = 3000;
  std::vector<uint32_t> arrival;
  auto fire = [&] {
    for (uint32_t n = uint32_t(arrival.size()), end = n + kEvents; n < end; ++n) {
      arrival.push_back(n);
      Fire(0x9FFF, Bytes(n, 4, false));
    }
  };
  fire();
  waiter.Until([&] {
    return counted.order.size() == kEvents && leaving1.order.size() == 1 && leaving2.order.size() == 1 &&
           held.order.size() == 1;
  });
  EXPECT_EQ(counted.order, arrival);

  waiter.Notify([&] { leaving1.leave = leaving2.leave = true; });
  waiter.Until([&] { return leaving1.left && leaving2.left; });
  fire();
  // Five threads: three blocked, two for the camera's handler and `counted`. Fewer: none is left.
  while (counted.Count() < arrival.size() && camera.processor->GetDispatcherThreadCount() >= 5)
    std::this_thread::sleep_for(100us);
  const size_t whileBlocked = counted.Count();
  waiter.Notify([&] {
    for (Ordered* h : all) h->released = true;
  });
  EXPECT_EQ(whileBlocked, arrival.size()) << "events held back while unregistered handlers' callbacks blocked";
  waiter.Until([&] { return held.order.size() == arrival.size() && counted.order.size() == arrival.size(); });
  EXPECT_EQ(held.order, arrival);
  EXPECT_EQ(counted.order, arrival);
  EXPECT_EQ(leaving1.Count(), 1u) << "queued events of an unregistered handler ran";
  EXPECT_EQ(leaving2.Count(), 1u) << "queued events of an unregistered handler ran";
  camera.processor->UnregisterEventHandler(held, false);
  camera.processor->UnregisterEventHandler(counted, false);
  // The handlers live on this frame, so every callback must have returned before it ends. The
  // unregistrations above waited for those of `held` and `counted`; nothing waits for those of the
  // two that took themselves out, blocked until the release above, so their counts are waited for.
  waiter.Until([&] { return leaving1.inside == 0 && leaving2.inside == 0; });
  for (const Ordered* h : all) EXPECT_EQ(h->overlapping, 0) << "callbacks of one handler overlapped";
}

TEST_F(DeviceEvents, NamedRegistrationFoundAndNotFound) {
  Start(kMonoId);
  Recorder named, all;
  named.waiter = all.waiter = &waiter;
  EXPECT_EQ(ErrorOf([&] { camera.processor->RegisterEventHandler(named, POLLING_AUTOMATIC, "EventBogus", false); }),
            KELVORANE_ERR_NOT_AVAILABLE);
  // A failed lookup leaves the handler as it was: it still registers for every event.
  EXPECT_EQ(named.GetEventType(), EVENT_DEVICE);
  EXPECT_EQ(named.GetDeviceEventId(), 0u);
  camera.processor->RegisterEventHandler(named, POLLING_AUTOMATIC, "EventInference", false);
  EXPECT_EQ(named.GetEventType(), EVENT_DEVICE_SPECIFIC);
  EXPECT_EQ(named.GetDeviceEventId(), 0x9004u);
  camera.processor->RegisterEventHandler(all, POLLING_AUTOMATIC, "", false);
  Fire(0x9001, Bytes(1, 8, true));
  Fire(0x9004, std::vector<uint8_t>(16, 0));
  waiter.Until([&] { return all.events.size() == 2 && named.events.size() == 1; });
  ASSERT_EQ(named.events.size(), 1u);
  EXPECT_EQ(named.events[0].id, 0x9004u);
  EXPECT_EQ(named.events[0].name, "EventInference");

  // Named (type 2) and unnamed (type 1) handlers share one registration, also on a new processor.
  camera.processor->UnregisterEventHandler(named, false);
  camera.processor->UnregisterEventHandler(all, false);
  camera.processor->UnregisterEventHandler(*internal, true);
  EXPECT_FALSE(camera.processor->IsEventRegistered());
  EXPECT_FALSE(camera.processor->IsEventThreadRunning());
  camera.processor->RegisterEventHandler(named, POLLING_AUTOMATIC, "EventInference", false);
  EXPECT_NO_THROW(camera.processor->RegisterEventHandler(*internal, POLLING_AUTOMATIC, "", true));
  EXPECT_TRUE(camera.processor->IsEventThreadRunning());
  camera.processor->UnregisterEventHandler(named, false);
}

TEST_F(DeviceEvents, ThrowingCallbackIsLoggedAndTheOthersGoOn) {
  Start(kColourId);
  struct Throwing : DeviceEventHandler {
    Waiter* waiter = nullptr;
    int calls = 0;  // under the waiter's mutex
    void OnDeviceEvent(GenICam::gcstring) override {
      waiter->Notify([&] { ++calls; });
      throw std::runtime_error("from the application");
    }
  } throwing;
  throwing.waiter = &waiter;
  Recorder recorder;
  recorder.waiter = &waiter;
  camera.processor->RegisterEventHandler(throwing, POLLING_AUTOMATIC, "", false);
  camera.processor->RegisterEventHandler(recorder, POLLING_AUTOMATIC, "", false);
  Fire(0x9001, Bytes(1, 8, false));
  Fire(0x9002, Bytes(2, 8, false));
  waiter.Until([&] { return recorder.events.size() == 2 && throwing.calls == 2; });
  camera.processor->UnregisterEventHandler(throwing, false);  // waits for a callback in progress
  EXPECT_EQ(log.Count("User callback exception caught"), 2u);
  camera.processor->UnregisterEventHandler(recorder, false);
}

TEST_F(DeviceEvents, UnregisteringFromInsideTheCallback) {
  Start(kColourId);
  struct Once : Recorder {
    EventProcessor* processor = nullptr;
    void OnDeviceEvent(GenICam::gcstring name) override {
      processor->UnregisterEventHandler(*this, false);  // no wait for itself
      Recorder::OnDeviceEvent(name);
    }
  } once;
  once.waiter = &waiter;
  once.processor = camera.processor.get();
  Recorder after;
  after.waiter = &waiter;
  camera.processor->RegisterEventHandler(once, POLLING_AUTOMATIC, "", false);
  camera.processor->RegisterEventHandler(after, POLLING_AUTOMATIC, "", false);
  for (int i = 0; i < 5; ++i) Fire(0x9001, Bytes(i, 8, false));
  // The two handlers of one event may run in either order: `after` can have all five while `once`
  // is still inside its first callback.
  waiter.Until([&] { return after.events.size() == 5 && !once.events.empty(); });
  EXPECT_EQ(once.Count(), 1u);
  EXPECT_EQ(ErrorOf([&] { camera.processor->UnregisterEventHandler(once, false); }), KELVORANE_ERR_NOT_AVAILABLE);
  camera.processor->UnregisterEventHandler(after, false);
}

TEST_F(DeviceEvents, ReleasingTheProcessorFromItsOwnCallback) {
  Start(kColourId);
  // The application de-initialises the camera from a device-event callback: the processor (with
  // its dispatcher) is released on one of its own dispatcher threads.
  struct Releasing : DeviceEventHandler {
    Camera* camera = nullptr;
    DeviceEventHandlerInternal* internal = nullptr;
    Waiter* waiter = nullptr;
    bool done = false;
    void OnDeviceEvent(GenICam::gcstring) override {
      std::shared_ptr<EventProcessor> processor = std::move(camera->processor);
      processor->UnregisterEventHandler(*this, false);
      processor->UnregisterEventHandler(*internal, true);
      processor->DetachNodeMap();
      processor.reset();
      waiter->Notify([&] { done = true; });
    }
  } releasing;
  releasing.camera = &camera;
  releasing.internal = internal.get();
  releasing.waiter = &waiter;
  camera.processor->RegisterEventHandler(releasing, POLLING_AUTOMATIC, "", false);
  Fire(0x9001, Bytes(1, 8, false));
  waiter.Until([&] { return releasing.done; });
  EXPECT_EQ(camera.processor, nullptr);
}

TEST_F(DeviceEvents, DispatcherThreadsStayBoundedAndUnregisteringDropsQueuedItems) {
  Start(kColourId);
  EXPECT_EQ(camera.processor->GetDispatcherThreadCount(), 1u);
  Recorder a, b;
  a.waiter = b.waiter = &waiter;
  for (int i = 0; i < 50; ++i) {
    camera.processor->RegisterEventHandler(a, POLLING_AUTOMATIC, "", false);
    camera.processor->RegisterEventHandler(b, POLLING_AUTOMATIC, "", false);
    EXPECT_LE(camera.processor->GetDispatcherThreadCount(), 3u);
    camera.processor->UnregisterEventHandler(a, false);
    camera.processor->UnregisterEventHandler(b, false);
  }
  EXPECT_LE(camera.processor->GetDispatcherThreadCount(), 3u);
  // Two registrations of one handler: two calls per event.
  camera.processor->RegisterEventHandler(a, POLLING_AUTOMATIC, "", false);
  camera.processor->RegisterEventHandler(a, POLLING_AUTOMATIC, "", false);
  Fire(0x9001, Bytes(5, 8, false));
  waiter.Until([&] { return a.events.size() == 2; });
  camera.processor->UnregisterEventHandler(a, false);
  Fire(0x9001, Bytes(6, 8, false));
  Fire(0x9002, Bytes(7, 8, false));
  EXPECT_EQ(a.Count(), 2u) << "no call after unregistration";
}

// Device-event callbacks that unregister each other's handlers: a call that would close a cycle of
// waits that all still exist is refused with -1004 and the others complete (two or three handlers in
// a ring).
TEST_F(DeviceEvents, UnregisteringFromCallbacksRefusesACycleOfWaits) {
  struct Calling : DeviceEventHandler {
    std::function<void()> body;
    void OnDeviceEvent(GenICam::gcstring) override { body(); }
  };
  auto unregister = [&](EventHandler& h) {
    return ErrorOf([&] { camera.processor->UnregisterEventHandler(h, false); });
  };
  auto fire = [&](uint64_t id, const char* name) {
    camera.processor->FireDeviceEventCallbacks(CALLBACK_DEVICE_EVENT, "", id, name, nullptr, 0);
  };

  Start(kColourId, false);
  for (size_t ring : {2u, 3u}) {
    SCOPED_TRACE("a ring of " + std::to_string(ring));
    std::vector<Calling> handlers(ring);
    std::vector<int> codes(ring, 1);
    size_t inside = 0, done = 0;  // under the waiter's mutex
    for (size_t i = 0; i < ring; ++i) {
      handlers[i].body = [&, i] {
        waiter.Notify([&] { ++inside; });
        waiter.Until([&] { return inside == ring; });
        const int code = unregister(handlers[(i + 1) % ring]);
        waiter.Notify([&] {
          codes[i] = code;
          ++done;
        });
      };
      camera.processor->RegisterEventHandler(handlers[i], POLLING_AUTOMATIC, "", false);
    }
    fire(0x9FFF, "EventTest");
    waiter.Until([&] { return done == ring; });
    EXPECT_EQ(std::count(codes.begin(), codes.end(), KELVORANE_ERR_RESOURCE_IN_USE), 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0), int(ring - 1));
    for (Calling& h : handlers) unregister(h);  // the one the refused call kept
  }
}

// A call that only looks like it closes a cycle is not refused. X's callback takes D1 out and waits
// for D1's callback on thread U1; D1 queues an event of D2 and returns, and U1 (two threads for the
// three handlers: X's holds the other) runs D2's callback at once, which takes X out and waits for it.
// X's wait ended when D1's callback returned, even if X has not woken yet: waiting for X cannot hang.
// That call used to be refused whenever it came first. The dispatcher is driven directly here, as
// the processor drives it, since a processor keeps a thread for each handler registered (D2's).
TEST(Dispatcher, AWaitForACallbackEndsAsItReturns) {
  struct Plain : DeviceEventHandler {
    void OnDeviceEvent(GenICam::gcstring) override {}
  };
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Plain x, d1, d2;
    Waiter waiter;
    bool d1Inside = false, xDetached = false, xDone = false, d2Done = false;  // under the waiter's mutex
    bool d2Refused = true;
    std::thread::id u1, d2Thread;
    auto dispatcher = std::make_unique<CallbackHandlerInternal>();  // ended before the rest goes
    dispatcher->StartThread();
    dispatcher->StartThread();
    auto record = [](EventHandler& h, std::function<void()> body) {
      return std::make_shared<EventCallbackInfo>(
          &h, CALLBACK_DEVICE_EVENT, EventCallbackInfo::DeviceEventCallback([body](GenICam::gcstring) { body(); }));
    };
    const auto d2Record = record(d2, [&] {
      detail::CallbackWait wait;
      const bool refused = !dispatcher->DetachHandler(&x, 0, wait);
      if (!refused) dispatcher->WaitForHandler(&x, wait);
      waiter.Notify([&] {
        d2Thread = std::this_thread::get_id();
        d2Refused = refused;
        d2Done = true;
      });
    });
    dispatcher->QueueCallback(record(x,
                                     [&] {
                                       waiter.Until([&] { return d1Inside; });
                                       detail::CallbackWait wait;
                                       const bool detached = dispatcher->DetachHandler(&d1, 0, wait);
                                       waiter.Notify([&] { xDetached = detached; });
                                       dispatcher->WaitForHandler(&d1, wait);
                                       waiter.Notify([&] { xDone = true; });
                                     }),
                              nullptr);
    dispatcher->QueueCallback(record(d1,
                                     [&] {
                                       waiter.Notify([&] {
                                         u1 = std::this_thread::get_id();
                                         d1Inside = true;
                                       });
                                       waiter.Until([&] { return xDetached; });
                                       dispatcher->QueueCallback(d2Record, nullptr);
                                     }),
                              nullptr);
    waiter.Until([&] { return xDone && d2Done; });
    dispatcher.reset();
    EXPECT_EQ(d2Thread, u1);
    EXPECT_FALSE(d2Refused) << "refused, though no wait was left for it to close into a cycle";
    if (HasFailure()) break;
  }
}

// ---- registration rules ----------------------------------------------------------------------------

TEST_F(ProcessorTest, RegistrationRulesAndRefusals) {
  auto processor = std::make_shared<EventProcessor>(kNorqProducerName, EventCallsOf(producer), tl);
  SystemUser user;
  Waiter waiter;
  user.waiter = &waiter;
  // Nothing registered yet.
  EXPECT_EQ(ErrorOf([&] { processor->UnregisterEventHandler(user, false); }), KELVORANE_ERR_NOT_AVAILABLE);
  EXPECT_EQ(ErrorOf([&] { processor->UnregisterEventHandler(user, true); }), KELVORANE_ERR_NOT_AVAILABLE);
  EXPECT_NO_THROW(processor->KillEvent());

  // The producer refuses the event: the processor stays new.
  ASSERT_EQ(Controls().SetOption("refuse_event", "EVENT_INTERFACE_ARRIVAL_REMOVAL"), GC_ERR_SUCCESS);
  EXPECT_EQ(ErrorOf([&] { processor->RegisterEventHandler(user, POLLING_AUTOMATIC, "", false); }),
            KELVORANE_ERR_NOT_IMPLEMENTED);
  EXPECT_FALSE(processor->IsEventRegistered());
  EXPECT_FALSE(processor->IsEventThreadRunning());
  EXPECT_FALSE(processor->HasUserCallbacks());
  ASSERT_EQ(Controls().SetOption("refuse_event", "none"), GC_ERR_SUCCESS);

  processor->RegisterEventHandler(user, POLLING_AUTOMATIC, "", false);
  EXPECT_TRUE(processor->IsEventThreadRunning());
  InterfaceUser other;
  other.waiter = &waiter;
  EXPECT_EQ(ErrorOf([&] { processor->RegisterEventHandler(other, POLLING_AUTOMATIC, "", false); }),
            KELVORANE_ERR_RESOURCE_IN_USE);
  SystemUser never;
  EXPECT_EQ(ErrorOf([&] { processor->UnregisterEventHandler(never, false); }), KELVORANE_ERR_NOT_AVAILABLE);
  EXPECT_EQ(ErrorOf([&] { processor->WaitOnEvent(0); }), KELVORANE_ERR_ABORT);
  // The last application handler leaves the thread running.
  processor->UnregisterEventHandler(user, false);
  EXPECT_FALSE(processor->HasUserCallbacks());
  EXPECT_TRUE(processor->IsEventThreadRunning());
  EXPECT_TRUE(processor->IsEventRegistered());
}

// ---- producer failures ------------------------------------------------------------------------------

TEST_F(DeviceEvents, RepeatedWaitFailuresBackOffAndAClosedModuleEndsTheThread) {
  Start(kColourId);
  Recorder recorder;
  recorder.waiter = &waiter;
  camera.processor->RegisterEventHandler(recorder, POLLING_AUTOMATIC, "", false);
  // Ten failed waits in a row, then events again: the thread is still there and delivers.
  ASSERT_EQ(Controls().SetOption("call_log", "1"), GC_ERR_SUCCESS);
  ASSERT_EQ(Controls().InjectFault("EventGetData", GC_ERR_IO, 0, 10), GC_ERR_SUCCESS);
  camera.processor->KillEvent();  // ends the wait in progress, which then meets the faults
  Fire(0x9001, Bytes(1, 8, false));
  waiter.Until([&] { return recorder.events.size() == 1; });
  EXPECT_GE(log.Count("Could not get event data"), 10u);
  // Event data the producer cannot describe: the event is dropped, the next one arrives.
  ASSERT_EQ(Controls().InjectFault("EventGetDataInfo", GC_ERR_NOT_AVAILABLE, 0, 1), GC_ERR_SUCCESS);
  Fire(0x9002, Bytes(2, 8, false));
  Fire(0x9003, Bytes(3, 8, false));
  waiter.Until([&] { return recorder.events.size() == 2; });
  EXPECT_TRUE(recorder.events[0].id == 0x9003u || recorder.events[1].id == 0x9003u);
  EXPECT_EQ(log.Count("Couldn't get callback info"), 1u);
  // A stale handle will not recover: the thread ends instead of spinning.
  ASSERT_EQ(Controls().InjectFault("EventGetData", GC_ERR_INVALID_HANDLE, 0, 0), GC_ERR_SUCCESS);
  camera.processor->KillEvent();
  while (camera.processor->IsEventThreadRunning()) std::this_thread::sleep_for(1ms);
  uint64_t calls = 0, later = 0;
  ASSERT_EQ(Controls().GetCallCount("EventGetData", &calls), GC_ERR_SUCCESS);
  ASSERT_EQ(Controls().ClearFaults(), GC_ERR_SUCCESS);
  // Removing the last handler joins the event thread: every wait it ever made is counted by then.
  camera.processor->UnregisterEventHandler(recorder, false);
  ASSERT_EQ(Controls().GetCallCount("EventGetData", &later), GC_ERR_SUCCESS);
  EXPECT_EQ(later, calls) << "no further wait after an invalid handle";
}

TEST_F(DeviceEvents, ShortEventsGiveEmptyPayloads) {
  Start(kMonoId);
  Recorder recorder;
  recorder.waiter = &waiter;
  camera.processor->RegisterEventHandler(recorder, POLLING_AUTOMATIC, "", false);
  // A header-only event and the largest one the producer allows.
  Fire(0x9001, {});
  std::vector<uint8_t> largest(512 - 16, 0x5A);
  Fire(0x9002, largest);
  waiter.Until([&] { return recorder.events.size() == 2; });
  const bool inOrder = recorder.events[0].id == 0x9001u;
  EXPECT_TRUE(recorder.events[inOrder ? 0 : 1].payload.empty());
  EXPECT_EQ(recorder.events[inOrder ? 1 : 0].payload, largest);
  DeviceEventExposureEndData out{99};
  EXPECT_EQ(
      ErrorOf([&] { DeviceEventUtility::ParseDeviceEventExposureEnd(recorder.events[0].payload.data(), 0, out); }),
      KELVORANE_ERR_INVALID_VALUE);
  camera.processor->UnregisterEventHandler(recorder, false);
}

// ---- stopping the event thread -------------------------------------------------------------------

TEST_F(ProcessorTest, StopRacesTheWaitWithTheKillRememberedOrForgotten) {
  for (const char* latch : {"1", "0"}) {
    SCOPED_TRACE(std::string("kill_latch ") + latch);
    ASSERT_EQ(Controls().SetOption("kill_latch", latch), GC_ERR_SUCCESS);
    SystemUser handler;
    Waiter waiter;
    handler.waiter = &waiter;
    for (int i = 0; i < 300; ++i) {
      // Registration starts the thread; the stop comes before, during or after its first wait.
      EventProcessor processor(kNorqProducerName, EventCallsOf(producer), tl);
      processor.RegisterEventHandler(handler, POLLING_AUTOMATIC, "", true);
      if (i % 3 == 1) std::this_thread::yield();
      if (i % 3 == 2) std::this_thread::sleep_for(std::chrono::microseconds(50));
      processor.UnregisterEventHandler(handler, true);
      ASSERT_FALSE(processor.IsEventThreadRunning());
      ASSERT_FALSE(processor.IsEventRegistered());
    }
  }
}

TEST_F(ProcessorTest, ARepeatedRegistrationAfterTheStopGetsANewThread) {
  ASSERT_EQ(Controls().SetOption("kill_latch", "1"), GC_ERR_SUCCESS);
  Waiter waiter;
  EventProcessor processor(kNorqProducerName, EventCallsOf(producer), tl);
  SystemInternal internal;
  internal.processor = &processor;
  internal.waiter = &waiter;
  processor.RegisterEventHandler(internal, POLLING_AUTOMATIC, "", true);
  processor.UnregisterEventHandler(internal, true);
  // A kill kept from the stop must not end the next thread's first wait.
  processor.RegisterEventHandler(internal, POLLING_AUTOMATIC, "", true);
  ASSERT_EQ(Controls().AddInterface("NORQ-U3V-5", "U3V"), GC_ERR_SUCCESS);
  waiter.Until([&] { return internal.seen.size() == 1; });
  EXPECT_EQ(internal.seen[0], "+NORQ-U3V-5");
}

}  // namespace
