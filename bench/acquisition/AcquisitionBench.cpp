// Acquisition figures of the camera layer on the simulated producer:
//  - library overhead per frame in polling mode (GetNextImage -> Release) with the producer in
//    no-fill, unthrottled mode, 640 x 480 Mono8, chunks off and on;
//  - CPU time per frame at 640 x 480 Mono8 and 500 frames/s, beside Aravis's in-process fake
//    camera at the same size and rate (optional peer);
//  - frames/s with 1 to 4 cameras acquiring at once, each on its own thread (no fill).
//
//   acquisition_bench [--benchmark_...]   Google Benchmark over the benchmarks below
//   acquisition_bench --waiting[=N]       the waiting report: CPU time of the application's thread per
//                                         frame while it waits for each frame (GetNextImage, Release)
//                                         at 30, 100 and 500 frames/s, 640 x 480 Mono8 with pixels,
//                                         beside Aravis's fake camera popping buffers the same way;
//                                         N alternating rounds (default 5) of about a second each,
//                                         median per side, median ratio and its spread
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "BenchCameras.h"
#include "support/BenchReport.h"
#include <kelvorane/Image.h>
#include <kelvorane/ImagePtr.h>
#include <kelvorane/KelvGenApi/IBoolean.h>
#include <kelvorane/KelvGenApi/IEnumeration.h>
#include <kelvorane/KelvGenApi/IFloat.h>
#include <kelvorane/KelvGenApi/INodeMap.h>
#include <kelvorane/KelvGenApi/Pointer.h>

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

// ---- waiting report -----------------------------------------------------------------------------

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Voluntary context switches and minor page faults of the calling thread so far.
struct ThreadCounts {
  double switches = 0, faults = 0;
};
ThreadCounts ThreadCountsNow() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return {static_cast<double>(usage.ru_nvcsw), static_cast<double>(usage.ru_minflt)};
}

using kvbench::Median;

// What one round cost the waiting thread, per frame.
struct RoundCost {
  double cpuUs = 0;     // CPU time in microseconds (0: the round failed)
  double switches = 0;  // voluntary context switches
  double faults = 0;    // minor page faults
};

// Measures from the first frame of a round to its last (start and stop not counted).
class RoundMeter {
 public:
  void FirstFrame() {
    cpu0_ = ThreadCpuSeconds();
    counts0_ = ThreadCountsNow();
  }
  RoundCost Finish(int frames) const {
    const double cpu = ThreadCpuSeconds() - cpu0_;
    const ThreadCounts counts = ThreadCountsNow();
    const double n = frames - 1;
    return {cpu * 1e6 / n, (counts.switches - counts0_.switches) / n, (counts.faults - counts0_.faults) / n};
  }

 private:
  double cpu0_ = 0;
  ThreadCounts counts0_;
};

// One side of the waiting comparison: a camera at a fixed rate whose rounds start the acquisition,
// wait for `frames` frames on this thread and stop again.
class WaitingOurs {
 public:
  explicit WaitingOurs(double rate) : cameras_(1, 640, 480, "", rate), camera_(cameras_.Open(0)) {
    camera_->Init();
    GenApi::INodeMap& map = camera_->GetNodeMap();
    GenApi::CPointer<GenApi::IBoolean> rateControl(map.GetNode("AcquisitionFrameRateEnable"));
    if (GenApi::IsWritable(rateControl)) rateControl->SetValue(true);
    GenApi::CPointer<GenApi::IFloat>(map.GetNode("AcquisitionFrameRate"))->SetValue(rate);
  }
  ~WaitingOurs() { camera_->DeInit(); }

  RoundCost Round(int frames) {
    camera_->BeginAcquisition();
    uint64_t sum = 0;
    RoundMeter meter;
    for (int i = 0; i < frames; ++i) {
      Kelvorane::ImagePtr image = camera_->GetNextImage(5000, 0);
      sum += static_cast<const uint8_t*>(image->GetData())[0];
      image->Release();
      image = Kelvorane::ImagePtr();
      if (i == 0) meter.FirstFrame();
    }
    const RoundCost cost = meter.Finish(frames);
    camera_->EndAcquisition(false);
    benchmark::DoNotOptimize(sum);
    return cost;
  }

 private:
  acqbench::BenchCameras cameras_;
  std::unique_ptr<Kelvorane::CameraBaseImpl> camera_;
};

#ifdef KELV_HAVE_ARAVIS
class WaitingAravis {
 public:
  explicit WaitingAravis(double rate) {
    arv_enable_interface("Fake");
    camera_ = arv_camera_new("Fake_1", &error_);
    if (camera_ == nullptr) return;
    arv_camera_set_region(camera_, 0, 0, 640, 480, &error_);
    arv_camera_set_pixel_format(camera_, ARV_PIXEL_FORMAT_MONO_8, &error_);
    arv_camera_set_frame_rate(camera_, rate, &error_);
    Clear();
    stream_ = arv_camera_create_stream(camera_, nullptr, nullptr, &error_);
    Clear();
    if (stream_ == nullptr) return;
    const guint payload = arv_camera_get_payload(camera_, &error_);
    Clear();
    for (int i = 0; i < 10; ++i) arv_stream_push_buffer(stream_, arv_buffer_new(payload, nullptr));
  }
  ~WaitingAravis() {
    if (stream_ != nullptr) g_object_unref(stream_);
    if (camera_ != nullptr) g_object_unref(camera_);
    Clear();
  }

  RoundCost Round(int frames) {
    if (stream_ == nullptr) return {};
    arv_camera_start_acquisition(camera_, &error_);
    Clear();
    uint64_t sum = 0;
    RoundMeter meter;
    int got = 0;
    while (got < frames) {
      ArvBuffer* buffer = arv_stream_timeout_pop_buffer(stream_, 5000000);
      if (buffer == nullptr) break;
      if (arv_buffer_get_status(buffer) == ARV_BUFFER_STATUS_SUCCESS) {
        size_t size = 0;
        sum += static_cast<const uint8_t*>(arv_buffer_get_data(buffer, &size))[0];
        if (got++ == 0) meter.FirstFrame();
      }
      arv_stream_push_buffer(stream_, buffer);
    }
    const RoundCost cost = got == frames ? meter.Finish(frames) : RoundCost{};
    arv_camera_stop_acquisition(camera_, &error_);
    Clear();
    benchmark::DoNotOptimize(sum);
    return cost;
  }

 private:
  void Clear() {
    if (error_ != nullptr) g_clear_error(&error_);
  }
  ArvCamera* camera_ = nullptr;
  ArvStream* stream_ = nullptr;
  GError* error_ = nullptr;
};
#endif

int RunWaitingReport(int pairs) {
  const kvbench::LoadAverage load = kvbench::ReadLoadAverage();
  std::printf(
      "acquisition_bench --waiting: CPU time of the waiting thread per frame, GetNextImage + Release (ours) vs "
      "arv_stream_timeout_pop_buffer + push (Aravis fake camera), 640x480 Mono8, %d alternating rounds of ~1 s, "
      "load average %.2f %.2f %.2f\n",
      pairs, load.one, load.five, load.fifteen);
  std::printf("%9s  %11s  %11s  %7s  %19s  %15s  %15s  %s\n", "frames/s", "ours us/fr", "peer us/fr", "ratio",
              "ratio spread", "switches/fr", "faults/fr", "goal");
  for (const double rate : {30.0, 100.0, 500.0}) {
    const int frames = std::max(30, static_cast<int>(rate));
    std::vector<double> ours, peers, ratios, ourSwitches, peerSwitches, ourFaults, peerFaults;
    WaitingOurs a(rate);
#ifdef KELV_HAVE_ARAVIS
    WaitingAravis b(rate);
#endif
    for (int i = 0; i < pairs; ++i) {
      const RoundCost x = a.Round(frames);
      ours.push_back(x.cpuUs);
      ourSwitches.push_back(x.switches);
      ourFaults.push_back(x.faults);
#ifdef KELV_HAVE_ARAVIS
      const RoundCost y = b.Round(frames);
      peers.push_back(y.cpuUs);
      peerSwitches.push_back(y.switches);
      peerFaults.push_back(y.faults);
      if (x.cpuUs > 0 && y.cpuUs > 0) ratios.push_back(x.cpuUs / y.cpuUs);
#endif
    }
    if (ratios.empty()) {
      std::printf("%9.0f  %11.1f  %11s  %7s  %19s  %6.2f / %6s  %6.2f / %6s  (no peer)\n", rate, Median(ours), "-", "-",
                  "-", Median(ourSwitches), "-", Median(ourFaults), "-");
      continue;
    }
    const double median = Median(ratios);
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("%9.0f  %11.1f  %11.1f  %6.2fx  %+7.1f%% / %+7.1f%%  %6.2f / %6.2f  %6.2f / %6.2f  <= 1.5x\n", rate,
                Median(ours), Median(peers), median, 100 * (*low / median - 1), 100 * (*high / median - 1),
                Median(ourSwitches), Median(peerSwitches), Median(ourFaults), Median(peerFaults));
    std::fflush(stdout);
  }
  const kvbench::LoadAverage after = kvbench::ReadLoadAverage();
  std::printf("load average after: %.2f %.2f %.2f\n", after.one, after.five, after.fifteen);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--waiting") == 0) return RunWaitingReport(5);
    if (std::strncmp(argv[i], "--waiting=", 10) == 0) return RunWaitingReport(std::max(2, std::atoi(argv[i] + 10)));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
