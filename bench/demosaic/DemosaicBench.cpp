// 20-MP 8-bit RGGB mosaic to BGR8 through every demosaic method, at 1 and 16 threads, beside OpenCV's
// cvtColor (bilinear, edge-aware and VNG) in the same run. Figures: Mpx/s.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>
#include <random>
#include <vector>

#include "demosaic/Demosaic.h"

#ifdef KELV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kHeight = 3648, kWidth = 5472;

// A smooth scene with texture, mosaiced as RGGB.
const std::vector<uint8_t>& Mosaic() {
  static const std::vector<uint8_t> mosaic = [] {
    std::vector<uint8_t> m(static_cast<size_t>(kHeight) * kWidth);
    std::mt19937 rng(7);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        m[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(((x * 7 + y * 3) & 255) ^ (rng() & 15));
    return m;
  }();
  return mosaic;
}

void SetThreads(int threads) {
  omp_set_num_threads(threads);
#ifdef KELV_HAVE_OPENCV
  cv::setNumThreads(threads);
#endif
}

void Ours(benchmark::State& state) {
  const unsigned method = static_cast<unsigned>(state.range(0));
  SetThreads(static_cast<int>(state.range(1)));
  const auto& source = Mosaic();
  std::vector<uint8_t> destination(source.size() * 3);
  for (auto _ : state) {
    const int status = Kelvorane::Demosaic::DemosaicImage(0, source.data(), kHeight, kWidth, 2, destination.data(),
                                                          method, 0);
    if (status != 0) state.SkipWithError("demosaic refused the call");
    benchmark::DoNotOptimize(destination.data());
  }
  state.counters["Mpx/s"] = benchmark::Counter(kHeight * double(kWidth) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(Ours)
    ->ArgNames({"method", "threads"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15}, {1, 16}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

#ifdef KELV_HAVE_OPENCV
// Our RGGB is OpenCV's BayerBG (OpenCV names the pattern by its second row).
void OpenCV(benchmark::State& state) {
  static const int kCodes[3] = {cv::COLOR_BayerBG2BGR, cv::COLOR_BayerBG2BGR_EA, cv::COLOR_BayerBG2BGR_VNG};
  SetThreads(static_cast<int>(state.range(1)));
  const auto& mosaic = Mosaic();
  const cv::Mat source(kHeight, kWidth, CV_8UC1, const_cast<uint8_t*>(mosaic.data()));
  cv::Mat destination(kHeight, kWidth, CV_8UC3);
  for (auto _ : state) {
    cv::cvtColor(source, destination, kCodes[state.range(0)]);
    benchmark::DoNotOptimize(destination.data);
  }
  state.counters["Mpx/s"] = benchmark::Counter(kHeight * double(kWidth) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
// algorithm 0 bilinear, 1 edge-aware, 2 VNG
BENCHMARK(OpenCV)
    ->ArgNames({"algorithm", "threads"})
    ->ArgsProduct({{0, 1, 2}, {1, 16}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
#endif

}  // namespace

// OpenMP teams wait passively between regions unless the caller chose otherwise: on a machine shared with
// other work, spinning team threads steal the time slices the working ones need. The runtime reads its
// settings when it loads, so the benchmark starts itself again with the setting in place.
int main(int argc, char** argv) {
  if (std::getenv("OMP_WAIT_POLICY") == nullptr) {
    setenv("OMP_WAIT_POLICY", "passive", 1);
    execv("/proc/self/exe", argv);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
