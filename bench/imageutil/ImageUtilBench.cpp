// Image statistics and colour correction on 20 MP BGR8 frames.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstring>
#include <random>
#include <vector>

#include <kelvorane/Image.h>
#include <kelvorane/ImageStatistics.h>
#include <kelvorane/ImageUtilityCCM.h>
#include "imageutil/ImageStatsCalculator.h"

#ifdef KELV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using namespace Kelvorane;

namespace {

constexpr size_t kWidth = 5472, kHeight = 3648;  // 20 MP

const std::vector<uint8_t>& Frame() {
  static const std::vector<uint8_t> frame = [] {
    std::vector<uint8_t> f(kWidth * kHeight * 3);
    std::mt19937 random(7);
    for (auto& v : f) v = static_cast<uint8_t>(random());
    return f;
  }();
  return frame;
}

ImagePtr FrameImage() {
  ImagePtr image = Image::Create();
  image->ResetImage(kWidth, kHeight, 0, 0, PixelFormat_BGR8);
  std::memcpy(image->GetData(), Frame().data(), Frame().size());
  return image;
}

void BM_Statistics_Ours(benchmark::State& state) {
  ImagePtr image = FrameImage();
  ImageStatistics statistics;
  statistics.EnableRGBOnly();
  for (auto _ : state) image->CalculateStatistics(statistics);
  state.counters["Mpx/s"] =
      benchmark::Counter(static_cast<double>(kWidth * kHeight) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Statistics_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef KELV_HAVE_OPENCV
// Histograms, means and extremes of the three channels, as an OpenCV user would get them.
void BM_Statistics_OpenCV(benchmark::State& state) {
  cv::Mat bgr(static_cast<int>(kHeight), static_cast<int>(kWidth), CV_8UC3, const_cast<uint8_t*>(Frame().data()));
  const int bins = 256;
  const float range[] = {0, 256};
  const float* ranges[] = {range};
  for (auto _ : state) {
    cv::Mat hist[3], planes[3];
    for (int c = 0; c < 3; ++c) cv::calcHist(&bgr, 1, &c, cv::Mat(), hist[c], 1, &bins, ranges);
    cv::Scalar mean, deviation;
    cv::meanStdDev(bgr, mean, deviation);
    cv::split(bgr, planes);
    double lo[3], hi[3];
    for (int c = 0; c < 3; ++c) cv::minMaxLoc(planes[c], &lo[c], &hi[c]);
    benchmark::DoNotOptimize(hist);
    benchmark::DoNotOptimize(lo);
  }
  state.counters["Mpx/s"] =
      benchmark::Counter(static_cast<double>(kWidth * kHeight) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Statistics_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();

// Hue/lightness/saturation of every 8-bit colour (2^24) against OpenCV's full-range conversion.
void BM_HlsAgreesWithOpenCV(benchmark::State& state) {
  std::vector<uint8_t> rgb((size_t{1} << 24) * 3);
  for (size_t i = 0; i < (size_t{1} << 24); ++i) {
    rgb[3 * i] = static_cast<uint8_t>(i >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(i >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(i);
  }
  cv::Mat src(4096, 4096, CV_8UC3, rgb.data()), hls;
  double mismatches = 0;
  for (auto _ : state) {
    cv::cvtColor(src, hls, cv::COLOR_RGB2HLS_FULL);
    mismatches = 0;
    for (size_t i = 0; i < (size_t{1} << 24); ++i) {
      uint8_t ours[3];
      RgbToHls(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], ours);
      const uint8_t* theirs = hls.data + 3 * i;
      if (ours[0] != theirs[0] || ours[1] != theirs[1] || ours[2] != theirs[2]) ++mismatches;
    }
  }
  state.counters["mismatches"] = mismatches;
}
BENCHMARK(BM_HlsAgreesWithOpenCV)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

void BM_ColorCorrection(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads > 0 ? threads : saved);
  ImagePtr source = FrameImage();
  ImagePtr destination = FrameImage();
  const CCMSettings settings{CLOUDY_6500K, LINEAR, IMX250, "", OFF, CCM_APPLICATION_GENERIC};
  for (auto _ : state) ImageUtilityCCM::CreateColorCorrected(source, destination, settings);
  omp_set_num_threads(saved);
  state.counters["Mpx/s"] =
      benchmark::Counter(static_cast<double>(kWidth * kHeight) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ColorCorrection)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
