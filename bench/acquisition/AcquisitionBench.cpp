// Acquisition figures of the camera layer on the simulated producer:
//  - library overhead per frame in polling mode (GetNextImage -> Release) with the producer in
//    no-fill, unthrottled mode, 640 x 480 Mono8, chunks off and on;
//  - CPU time per frame at 640 x 480 Mono8 and 500 frames/s, beside Aravis's in-process fake
//    camera at the same size and rate (optional peer);
//  - frames/s with 1 to 4 cameras acquiring at once, each on its own thread (no fill).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "BenchCameras.h"
#include "Image.h"
#include "ImagePtr.h"
#include "KelvGenApi/IBoolean.h"
#include "KelvGenApi/IEnumeration.h"
#include "KelvGenApi/IFloat.h"
#include "KelvGenApi/INodeMap.h"
#include "KelvGenApi/Pointer.h"

#ifdef KELV_HAVE_ARAVIS
#include <arv.h>
#endif

namespace {

namespace GenApi = Kelvorane::GenApi;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

void EnableChunks(Kelvorane::CameraBaseImpl& camera) {
  GenApi::INodeMap& map = camera.GetNodeMap();
  GenApi::CPointer<GenApi::IBoolean>(map.GetNode("ChunkModeActive"))->SetValue(true);
  GenApi::CPointer<GenApi::IEnumeration> selector(map.GetNode("ChunkSelector"));
  for (const char* chunk : {"FrameID", "Timestamp", "ExposureTime"}) {
    selector->FromString(chunk);
    GenApi::CPointer<GenApi::IBoolean>(map.GetNode("ChunkEnable"))->SetValue(true);
  }
}

// GetNextImage -> Release round trip with the producer delivering at once, without pixels.
void BM_PollingRoundTrip(benchmark::State& state) {
  acqbench::BenchCameras cameras(1, 640, 480, "no_fill = 1\nunthrottled = 1\n");
  auto camera = cameras.Open(0);
  camera->Init();
  if (state.range(0) != 0) EnableChunks(*camera);
  camera->BeginAcquisition();
  for (auto _ : state) {
    Kelvorane::ImagePtr image = camera->GetNextImage(1000, 0);
    benchmark::DoNotOptimize(image->GetFrameID());
    image->Release();
  }
  camera->EndAcquisition(false);
  camera->DeInit();
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(state.range(0) != 0 ? "chunks on" : "chunks off");
}
BENCHMARK(BM_PollingRoundTrip)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

constexpr int kRateFrames = 1000;  // two seconds at 500 frames/s

// CPU per frame at a camera rate of 500 frames/s with pixels filled (as a real consumer sees it).
void BM_CpuPerFrame_Kelvorane(benchmark::State& state) {
  acqbench::BenchCameras cameras(1, 640, 480, "", 500);
  auto camera = cameras.Open(0);
  camera->Init();
  GenApi::INodeMap& map = camera->GetNodeMap();
  GenApi::CPointer<GenApi::IBoolean> rateControl(map.GetNode("AcquisitionFrameRateEnable"));
  if (GenApi::IsWritable(rateControl)) rateControl->SetValue(true);
  GenApi::CPointer<GenApi::IFloat>(map.GetNode("AcquisitionFrameRate"))->SetValue(500.0);
  for (auto _ : state) {
    camera->BeginAcquisition();
    const double cpu0 = CpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    uint64_t sum = 0;
    for (int i = 0; i < kRateFrames; ++i) {
      Kelvorane::ImagePtr image = camera->GetNextImage(1000, 0);
      sum += static_cast<const uint8_t*>(image->GetData())[0];
      image->Release();
    }
    const double cpu = CpuSeconds() - cpu0;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    camera->EndAcquisition(false);
    state.counters["frames_per_s"] = kRateFrames / elapsed;
    benchmark::DoNotOptimize(sum);
    state.counters["cpu_us_per_frame"] = cpu * 1e6 / kRateFrames;
  }
  camera->DeInit();
}
BENCHMARK(BM_CpuPerFrame_Kelvorane)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef KELV_HAVE_ARAVIS
void BM_CpuPerFrame_AravisFake(benchmark::State& state) {
  arv_enable_interface("Fake");
  GError* error = nullptr;
  ArvCamera* camera = arv_camera_new("Fake_1", &error);
  if (camera == nullptr) {
    state.SkipWithError("no Aravis fake camera");
    if (error != nullptr) g_clear_error(&error);
    return;
  }
  arv_camera_set_region(camera, 0, 0, 640, 480, &error);
  arv_camera_set_pixel_format(camera, ARV_PIXEL_FORMAT_MONO_8, &error);
  arv_camera_set_frame_rate(camera, 500.0, &error);
  if (error != nullptr) g_clear_error(&error);
  ArvStream* stream = arv_camera_create_stream(camera, nullptr, nullptr, &error);
  const guint payload = arv_camera_get_payload(camera, &error);
  for (int i = 0; i < 10; ++i) arv_stream_push_buffer(stream, arv_buffer_new(payload, nullptr));
  for (auto _ : state) {
    arv_camera_start_acquisition(camera, &error);
    const double cpu0 = CpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    uint64_t sum = 0;
    int frames = 0;
    while (frames < kRateFrames) {
      ArvBuffer* buffer = arv_stream_timeout_pop_buffer(stream, 1000000);
      if (buffer == nullptr) break;
      if (arv_buffer_get_status(buffer) == ARV_BUFFER_STATUS_SUCCESS) {
        size_t size = 0;
        sum += static_cast<const uint8_t*>(arv_buffer_get_data(buffer, &size))[0];
        ++frames;
      }
      arv_stream_push_buffer(stream, buffer);
    }
    const double cpu = CpuSeconds() - cpu0;
    arv_camera_stop_acquisition(camera, &error);
    benchmark::DoNotOptimize(sum);
    state.counters["cpu_us_per_frame"] = frames > 0 ? cpu * 1e6 / frames : 0;
    state.counters["frames_per_s"] =
        frames / std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  }
  if (error != nullptr) g_clear_error(&error);
  g_object_unref(stream);
  g_object_unref(camera);
}
BENCHMARK(BM_CpuPerFrame_AravisFake)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// Frames/s with n cameras at once, each polled on its own thread, no fill, unthrottled.
void BM_Scaling(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  acqbench::BenchCameras cameras(n, 640, 480, "no_fill = 1\nunthrottled = 1\n");
  std::vector<std::unique_ptr<Kelvorane::CameraBaseImpl>> list;
  for (int i = 0; i < n; ++i) {
    list.push_back(cameras.Open(i));
    list.back()->Init();
  }
  const auto duration = std::chrono::milliseconds(500);
  for (auto _ : state) {
    std::atomic<uint64_t> frames{0};
    std::vector<std::thread> threads;
    const auto start = std::chrono::steady_clock::now();
    for (auto& camera : list) {
      threads.emplace_back([&, c = camera.get()] {
        c->BeginAcquisition();
        uint64_t local = 0;
        while (std::chrono::steady_clock::now() - start < duration) {
          Kelvorane::ImagePtr image = c->GetNextImage(1000, 0);
          image->Release();
          ++local;
        }
        c->EndAcquisition(false);
        frames += local;
      });
    }
    for (auto& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["frames_per_s"] = static_cast<double>(frames) / seconds;
  }
  for (auto& camera : list) camera->DeInit();
}
BENCHMARK(BM_Scaling)->DenseRange(1, 4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
