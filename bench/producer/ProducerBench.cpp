// Buffer round trips through the simulated producer on one stream, as fast as buffers allow:
// DSQueueBuffer -> delivery -> new-buffer event -> EventGetData (items per second = buffers
// per second).
//  - no-fill: a queued buffer is delivered at once; the figure is the module's own overhead;
//  - filled 64 x 64 Mono8: the frame thread draws each buffer, so every round trip crosses threads.
// And the free-running camera's clock at its full frame size (BM_FrameClock), which the tests judge
// only on small frames: over 300 frames at 60 frames/s of the 1920 x 1200 BayerRG8 camera, in
// either scene, with and without ExposureTime written every 5 ms, the share of frames the frame
// thread sent a period or more late (the clock then starts again: `late_per_1000`, what a busy
// machine or a scene too slow to draw costs) and the median time from when a frame was due to when
// EventGetData handed it over (`due_to_event_ms`, drawing included), beside the period and the load
// average.
#include "producer/GenTLModule.h"
#include "support/BenchReport.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

norqtest::GenTLModule& Module() {
  static norqtest::GenTLModule m = [] {
    norqtest::GenTLModule g;
    g.Load(norqtest::GenTLEntryPoints::DefaultPath());
    return g;
  }();
  return m;
}

constexpr const char* kColourCamera = "NORQ-NORQ-C1920-21000002";

// The colour camera's handles, from the system to its first stream's new-buffer event.
struct ColourStream {
  TL_HANDLE tl = nullptr;
  IF_HANDLE itf = nullptr;
  DEV_HANDLE dev = nullptr;
  DS_HANDLE ds = nullptr;
  EVENT_HANDLE ev = nullptr;
};

// Opens the colour camera and its first stream (the library initialised); false when it cannot.
bool OpenColourCamera(norqtest::GenTLEntryPoints& m, ColourStream& s) {
  m.TLOpen(&s.tl);
  m.TLUpdateInterfaceList(s.tl, nullptr, 0);
  m.TLOpenInterface(s.tl, "NORQ-U3V-0", &s.itf);
  m.IFUpdateDeviceList(s.itf, nullptr, 0);
  return m.IFOpenDevice(s.itf, kColourCamera, DEVICE_ACCESS_CONTROL, &s.dev) == GC_ERR_SUCCESS &&
         m.DevOpenDataStream(s.dev, "Stream0", &s.ds) == GC_ERR_SUCCESS;
}

// Queues `buffers` buffers of the stream's payload size, registers the new-buffer event and starts
// the stream and the camera.
void StartAcquisition(norqtest::GenTLEntryPoints& m, ColourStream& s, size_t buffers) {
  size_t payload = 0, size = sizeof payload;
  m.DSGetInfo(s.ds, STREAM_INFO_PAYLOAD_SIZE, nullptr, &payload, &size);
  for (size_t i = 0; i < buffers; ++i) {
    BUFFER_HANDLE b = nullptr;
    m.DSAllocAndAnnounceBuffer(s.ds, payload, nullptr, &b);
    m.DSQueueBuffer(s.ds, b);
  }
  m.GCRegisterEvent(s.ds, EVENT_NEW_BUFFER, &s.ev);
  m.DSStartAcquisition(s.ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE);
  m.ExecuteCommand(kColourCamera, "AcquisitionStart");
}

void BufferRoundTrip(benchmark::State& state, bool fill) {
  norqtest::GenTLEntryPoints& m = Module();
  if (m.GCInitLib == nullptr) {
    state.SkipWithError("NORQ_GenTL.cti not found");
    return;
  }
  const auto buffers = static_cast<size_t>(state.range(0));
  m.SetOption("no_fill", fill ? "0" : "1");
  m.SetOption("unthrottled", "1");
  m.GCInitLib();
  ColourStream s;
  if (!OpenColourCamera(m, s)) {
    state.SkipWithError("cannot open the colour camera");
    m.GCCloseLib();
    return;
  }
  if (fill) {
    m.SetInteger(kColourCamera, "PixelFormat", 0x01080001);  // Mono8
    m.SetInteger(kColourCamera, "Width", 64);
    m.SetInteger(kColourCamera, "Height", 64);
  }
  StartAcquisition(m, s, buffers);
  for (auto _ : state) {
    EVENT_NEW_BUFFER_DATA data{};
    size_t dataSize = sizeof data;
    if (m.EventGetData(s.ev, &data, &dataSize, 5000) != GC_ERR_SUCCESS ||
        m.DSQueueBuffer(s.ds, data.BufferHandle) != 0) {
      state.SkipWithError("buffer round trip failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  m.ExecuteCommand(kColourCamera, "AcquisitionStop");
  m.DSStopAcquisition(s.ds, ACQ_STOP_FLAGS_DEFAULT);
  m.GCCloseLib();
  m.SetOption("no_fill", "0");
  m.SetOption("unthrottled", "0");
}
void BM_NoFillBufferRoundTrip(benchmark::State& state) { BufferRoundTrip(state, false); }
void BM_FilledSmallBufferRoundTrip(benchmark::State& state) { BufferRoundTrip(state, true); }
BENCHMARK(BM_NoFillBufferRoundTrip)->Arg(4)->Arg(16)->Arg(64)->UseRealTime();
BENCHMARK(BM_FilledSmallBufferRoundTrip)->Arg(4)->Arg(16)->Arg(64)->UseRealTime();

// args: scene (0 pattern, 1 colour_bars), writes (0 none, 1 ExposureTime every 5 ms).
void BM_FrameClock(benchmark::State& state) {
  norqtest::GenTLModule& m = Module();
  if (m.GCInitLib == nullptr) {
    state.SkipWithError("NORQ_GenTL.cti not found");
    return;
  }
  const bool colourBars = state.range(0) != 0, writing = state.range(1) != 0;
  m.SetOption("unthrottled", "0");
  m.SetOption("scene", colourBars ? "colour_bars" : "pattern");
  m.GCInitLib();
  ColourStream s;
  PORT_HANDLE remote = nullptr;
  pugi::xml_document xml;
  uint64_t rateAddress = 0, exposureAddress = 0;
  uint32_t length = 0;
  if (!OpenColourCamera(m, s) || m.DevGetPort(s.dev, &remote) != GC_ERR_SUCCESS ||
      !xml.load_string(norqtest::ReadDescription(m, remote).xml.c_str()) ||
      !norqtest::FindRegister(xml, "AcquisitionFrameRate", &rateAddress, &length) ||
      !norqtest::FindRegister(xml, "ExposureTime", &exposureAddress, &length)) {
    state.SkipWithError("cannot open the colour camera");
    m.GCCloseLib();
    return;
  }
  // The camera's registers are little-endian doubles.
  const auto writeFloat = [&](uint64_t address, double value) {
    size_t size = sizeof value;
    return m.GCWritePort(remote, address, &value, &size);
  };
  const double rate = 60.0, periodNs = 1e9 / rate;
  writeFloat(exposureAddress, 4000.0);
  writeFloat(rateAddress, rate);
  StartAcquisition(m, s, 8);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; writing && !stop; ++i) {
      writeFloat(exposureAddress, i % 2 ? 4500.0 : 4000.0);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const auto steadyNs = [] {
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  };
  std::vector<double> dueToEventMs;
  uint64_t intervals = 0, late = 0;
  for (auto _ : state) {
    uint64_t lastId = 0;
    double lastNs = 0;
    for (int frame = 0; frame < 300; ++frame) {
      EVENT_NEW_BUFFER_DATA data{};
      size_t dataSize = sizeof data;
      if (m.EventGetData(s.ev, &data, &dataSize, 5000) != GC_ERR_SUCCESS) {
        state.SkipWithError("no frame within 5 s");
        break;
      }
      const double handedNs = steadyNs();
      uint64_t id = 0, stampNs = 0;
      INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
      size_t infoSize = sizeof id;
      m.DSGetBufferInfo(s.ds, data.BufferHandle, BUFFER_INFO_FRAMEID, &type, &id, &infoSize);
      infoSize = sizeof stampNs;
      m.DSGetBufferInfo(s.ds, data.BufferHandle, BUFFER_INFO_TIMESTAMP_NS, &type, &stampNs, &infoSize);
      m.DSQueueBuffer(s.ds, data.BufferHandle);
      const double ns = static_cast<double>(stampNs);
      dueToEventMs.push_back((handedNs - ns) / 1e6);
      if (frame > 0) {
        ++intervals;
        late += ns - lastNs >= (static_cast<double>(id - lastId) + 1) * periodNs - 1000;
      }
      lastId = id;
      lastNs = ns;
    }
  }
  stop = true;
  writer.join();
  state.counters["late_per_1000"] = intervals == 0 ? 0.0 : 1000.0 * static_cast<double>(late) / intervals;
  state.counters["due_to_event_ms"] = kvbench::Median(dueToEventMs);
  state.counters["period_ms"] = periodNs / 1e6;
  state.counters["load_1min"] = kvbench::ReadLoadAverage().one;
  state.SetLabel(std::string(colourBars ? "colour_bars" : "pattern") + (writing ? ", ExposureTime every 5 ms" : ""));
  m.ExecuteCommand(kColourCamera, "AcquisitionStop");
  m.DSStopAcquisition(s.ds, ACQ_STOP_FLAGS_DEFAULT);
  m.GCCloseLib();
  m.SetOption("scene", "pattern");
}
BENCHMARK(BM_FrameClock)->ArgsProduct({{0, 1}, {0, 1}})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
