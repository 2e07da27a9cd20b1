// Buffer round trips through the simulated producer on one stream, as fast as buffers allow:
// DSQueueBuffer -> delivery -> new-buffer event -> EventGetData (items per second = buffers
// per second).
//  - no-fill: a queued buffer is delivered at once; the figure is the module's own overhead;
//  - filled 64 x 64 Mono8: the frame thread draws each buffer, so every round trip crosses threads.
#include "producer/GenTLEntryPoints.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

norqtest::GenTLEntryPoints& Module() {
  static norqtest::GenTLEntryPoints m = [] {
    norqtest::GenTLEntryPoints g;
    g.Load(norqtest::GenTLEntryPoints::DefaultPath());
    return g;
  }();
  return m;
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
  TL_HANDLE tl = nullptr;
  IF_HANDLE itf = nullptr;
  DEV_HANDLE dev = nullptr;
  DS_HANDLE ds = nullptr;
  EVENT_HANDLE ev = nullptr;
  const char* deviceId = "NORQ-NORQ-C1920-21000002";
  m.TLOpen(&tl);
  m.TLUpdateInterfaceList(tl, nullptr, 0);
  m.TLOpenInterface(tl, "NORQ-U3V-0", &itf);
  m.IFUpdateDeviceList(itf, nullptr, 0);
  if (m.IFOpenDevice(itf, deviceId, DEVICE_ACCESS_CONTROL, &dev) != GC_ERR_SUCCESS ||
      m.DevOpenDataStream(dev, "Stream0", &ds) != GC_ERR_SUCCESS) {
    state.SkipWithError("cannot open the colour camera");
    m.GCCloseLib();
    return;
  }
  if (fill) {
    m.SetInteger(deviceId, "PixelFormat", 0x01080001);  // Mono8
    m.SetInteger(deviceId, "Width", 64);
    m.SetInteger(deviceId, "Height", 64);
  }
  size_t payload = 0, size = sizeof payload;
  m.DSGetInfo(ds, STREAM_INFO_PAYLOAD_SIZE, nullptr, &payload, &size);
  for (size_t i = 0; i < buffers; ++i) {
    BUFFER_HANDLE b = nullptr;
    m.DSAllocAndAnnounceBuffer(ds, payload, nullptr, &b);
    m.DSQueueBuffer(ds, b);
  }
  m.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &ev);
  m.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE);
  m.ExecuteCommand(deviceId, "AcquisitionStart");
  for (auto _ : state) {
    EVENT_NEW_BUFFER_DATA data{};
    size_t dataSize = sizeof data;
    if (m.EventGetData(ev, &data, &dataSize, 5000) != GC_ERR_SUCCESS || m.DSQueueBuffer(ds, data.BufferHandle) != 0) {
      state.SkipWithError("buffer round trip failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  m.ExecuteCommand(deviceId, "AcquisitionStop");
  m.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT);
  m.GCCloseLib();
  m.SetOption("no_fill", "0");
  m.SetOption("unthrottled", "0");
}
void BM_NoFillBufferRoundTrip(benchmark::State& state) { BufferRoundTrip(state, false); }
void BM_FilledSmallBufferRoundTrip(benchmark::State& state) { BufferRoundTrip(state, true); }
BENCHMARK(BM_NoFillBufferRoundTrip)->Arg(4)->Arg(16)->Arg(64)->UseRealTime();
BENCHMARK(BM_FilledSmallBufferRoundTrip)->Arg(4)->Arg(16)->Arg(64)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
