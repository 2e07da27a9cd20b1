// Device events through one event processor, as a camera receives them: the producer fires the
// event (NORQSim_FireDeviceEvent), the event thread decodes it and queues the camera's handler,
// which hands it to the application's handlers on the dispatcher threads.
//   BM_DeviceEventLatency: fire -> entry of the application's callback, p50 and p99.
//   BM_DeviceEventThroughput/<handlers>: events per second with 1 and 4 no-op handlers.
//   BM_BusyHandlerBacklog/<events>: the time from the first of <events> device events fired until a no-op handler
//     has them all, alone ("control_ms") and beside a handler whose first callback blocks until then, with every
//     later event of it queued ("blocked_ms"), each the median of rounds that alternate which runs first, and their
//     ratio ("blocked_per_control", 1 when a handler that blocks slows no other); "load_1m" is the load average.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "GenTLEntryPoints.h"
#include "support/BenchReport.h"
#include "events/EventProcessor.h"
#include "transport/XmlFileUtils.h"

using namespace Kelvorane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kDeviceId = "NORQ-NORQ-C1920-21000002";

struct Camera : DeviceEventTarget {
  std::shared_ptr<EventProcessor> processor;
  void FireDeviceEventCallbacks(int32_t type, GenICam::gcstring name, uint64_t id, const std::string& eventName,
                                const uint8_t* payload, uint64_t size) override {
    processor->FireDeviceEventCallbacks(type, name, id, eventName, payload, size);
  }
};

struct Counter : DeviceEventHandler {
  std::atomic<uint64_t> calls{0};
  std::atomic<int64_t> lastEntryNs{0};
  void OnDeviceEvent(GenICam::gcstring) override {
    lastEntryNs.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    calls.fetch_add(1, std::memory_order_release);
  }
};

// Blocks in its first callback until released; its later events wait in the dispatcher meanwhile.
struct Blocker : DeviceEventHandler {
  std::atomic<bool> release{false};
  void OnDeviceEvent(GenICam::gcstring) override {
    while (!release.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

// The producer module with the colour camera open and its device event processor running.
struct Rig {
  norqtest::GenTLEntryPoints controls;
  GenTLProducerPtr producer;
  TL_HANDLE tl = nullptr;
  IF_HANDLE itf = nullptr;
  DEV_HANDLE dev = nullptr;
  PORT_HANDLE remote = nullptr;
  std::shared_ptr<GenApi::NodeMap> nodeMap;
  std::shared_ptr<Port> port;
  Camera camera;
  std::unique_ptr<DeviceEventHandlerInternal> internal;

  bool Open() {
    if (!controls.Load(norqtest::GenTLEntryPoints::DefaultPath())) return false;
    controls.Reset();
    setenv("NORQ_GENTL64_CTI", norqtest::GenTLEntryPoints::DefaultPath().c_str(), 1);
    producer = std::make_shared<GenTLProducer>("NORQ_GenTL.cti", "NORQ_GENTL64_CTI");
    if (producer->GCInitLib() != GC_ERR_SUCCESS || producer->TLOpen(&tl) != GC_ERR_SUCCESS) return false;
    producer->TLUpdateInterfaceList(tl, nullptr, 0);
    if (producer->TLOpenInterface(tl, "NORQ-U3V-0", &itf) != GC_ERR_SUCCESS) return false;
    producer->IFUpdateDeviceList(itf, nullptr, 0);
    if (producer->IFOpenDevice(itf, kDeviceId, DEVICE_ACCESS_CONTROL, &dev) != GC_ERR_SUCCESS) return false;
    producer->DevGetPort(dev, &remote);
    XmlFileUtils::ConnectXmlToNodemap(producer, remote, nodeMap, port, "", false);
    camera.processor = std::make_shared<EventProcessor>(kNorqProducerName, EventCallsOf(producer), dev);
    camera.processor->SetNodeMap(nodeMap);
    internal = std::make_unique<DeviceEventHandlerInternal>(&camera);
    camera.processor->RegisterEventHandler(*internal, POLLING_AUTOMATIC, "", true);
    return true;
  }
  ~Rig() {
    if (camera.processor) {
      camera.processor->UnregisterEventHandler(*internal, true);
      camera.processor->DetachNodeMap();
      camera.processor.reset();
    }
    port.reset();
    nodeMap.reset();
    if (producer) producer->GCCloseLib();
  }
  void Fire(uint64_t frame) { controls.FireDeviceEvent(kDeviceId, 0x9001, &frame, sizeof frame); }
};

// Opens the rig, or marks the benchmark skipped.
bool Opened(Rig& rig, benchmark::State& state) {
  if (rig.Open()) return true;
  state.SkipWithError("cannot open the producer");
  return false;
}

void BM_DeviceEventLatency(benchmark::State& state) {
  Rig rig;
  if (!Opened(rig, state)) return;
  Counter handler;
  rig.camera.processor->RegisterEventHandler(handler, POLLING_AUTOMATIC, "", false);
  std::vector<double> latenciesUs;
  uint64_t expected = 0;
  for (auto _ : state) {
    const int64_t fired = Clock::now().time_since_epoch().count();
    rig.Fire(expected);
    ++expected;
    while (handler.calls.load(std::memory_order_acquire) < expected) {
    }
    latenciesUs.push_back(double(handler.lastEntryNs.load(std::memory_order_relaxed) - fired) / 1000.0);
  }
  rig.camera.processor->UnregisterEventHandler(handler, false);
  std::sort(latenciesUs.begin(), latenciesUs.end());
  auto at = [&](double q) {
    return latenciesUs.empty() ? 0.0 : latenciesUs[size_t(q * double(latenciesUs.size() - 1))];
  };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
}
BENCHMARK(BM_DeviceEventLatency)->Iterations(20000)->UseRealTime();

void BM_DeviceEventThroughput(benchmark::State& state) {
  Rig rig;
  if (!Opened(rig, state)) return;
  const int handlers = int(state.range(0));
  std::vector<std::unique_ptr<Counter>> counters;
  for (int i = 0; i < handlers; ++i) {
    counters.push_back(std::make_unique<Counter>());
    rig.camera.processor->RegisterEventHandler(*counters.back(), POLLING_AUTOMATIC, "", false);
  }
  constexpr uint64_t kBatch = 1000;
  uint64_t fired = 0;
  for (auto _ : state) {
    for (uint64_t i = 0; i < kBatch; ++i) rig.Fire(fired + i);
    fired += kBatch;
    for (auto& c : counters) {
      while (c->calls.load(std::memory_order_acquire) < fired) std::this_thread::yield();
    }
  }
  for (auto& c : counters) rig.camera.processor->UnregisterEventHandler(*c, false);
  state.SetItemsProcessed(int64_t(fired));
  state.counters["events_per_s"] = benchmark::Counter(double(fired), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DeviceEventThroughput)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// Milliseconds from the first of `events` device events fired until a no-op handler has them all; with `blocked`,
// beside a handler registered before it whose first callback blocks until then.
double TimeDelivery(Rig& rig, uint64_t events, bool blocked) {
  EventProcessor& processor = *rig.camera.processor;
  Counter counter;
  Blocker blocker;
  if (blocked) processor.RegisterEventHandler(blocker, POLLING_AUTOMATIC, "", false);
  processor.RegisterEventHandler(counter, POLLING_AUTOMATIC, "", false);
  const Clock::time_point start = Clock::now();
  for (uint64_t i = 0; i < events; ++i) rig.Fire(i);
  while (counter.calls.load(std::memory_order_acquire) < events)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  blocker.release.store(true, std::memory_order_release);
  if (blocked) processor.UnregisterEventHandler(blocker, false);  // drops its queued events
  processor.UnregisterEventHandler(counter, false);
  return ms;
}

void BM_BusyHandlerBacklog(benchmark::State& state) {
  Rig rig;
  if (!Opened(rig, state)) return;
  const uint64_t events = uint64_t(state.range(0));
  std::vector<double> control, blocked;
  bool blockedFirst = false;
  for (auto _ : state) {
    if (blockedFirst) blocked.push_back(TimeDelivery(rig, events, true));
    control.push_back(TimeDelivery(rig, events, false));
    if (!blockedFirst) blocked.push_back(TimeDelivery(rig, events, true));
    blockedFirst = !blockedFirst;
  }
  const double controlMs = kvbench::Median(control);
  const double blockedMs = kvbench::Median(blocked);
  state.counters["control_ms"] = controlMs;
  state.counters["blocked_ms"] = blockedMs;
  state.counters["blocked_per_control"] = controlMs > 0 ? blockedMs / controlMs : 0;
  state.counters["load_1m"] = kvbench::ReadLoadAverage().one;
}
BENCHMARK(BM_BusyHandlerBacklog)->Arg(20000)->Arg(80000)->Iterations(6)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
