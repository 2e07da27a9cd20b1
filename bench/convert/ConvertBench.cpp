// Conversion throughput on 5 MP (2448 x 2048) and 20 MP (5472 x 3648) frames: our primitives and workers,
// OpenCV's cvtColor on one thread for the same conversion, and memcpy of the destination's bytes.
// Rates are reported as pixels per second; compare the three rows of one conversion and size.
// ReuseSideBySide times, alternating in one run, Image::Convert into one destination frame after frame,
// the bare conversion and cvtColor into a preallocated cv::Mat, and reports medians, their ratios and
// the page faults per Image::Convert call.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "Image.h"
#include "ImagePtr.h"
#include "PayloadEncoders.h"
#include "convert/BayerProcessor.h"
#include "convert/HuffmanImageDecoder.h"
#include "kelvprim/Primitives.h"

#ifdef KELV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using namespace Kelvorane::Primitives;

struct Frame {
  int w, h;
};
constexpr Frame kFrames[] = {{2448, 2048}, {5472, 3648}};

std::vector<uint8_t> Noise(size_t n) {
  std::vector<uint8_t> v(n);
  std::mt19937 rng(1);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

enum Conversion { kUyvyToBgr, kRgbToMono, kBgrToRgb, kMonoToBgr, kBayerToBgr };
constexpr int kSrcChannels[] = {2, 3, 3, 1, 1};
constexpr int kDstChannels[] = {3, 1, 3, 3, 3};

void Ours(benchmark::State& state, Conversion c) {
  const Frame f = kFrames[state.range(0)];
  const auto src = Noise(size_t(f.w) * f.h * kSrcChannels[c]);
  std::vector<uint8_t> dst(size_t(f.w) * f.h * kDstChannels[c]);
  const Size size{f.w, f.h};
  static Kelvorane::BayerProcessor bayer;
  const int swap[3] = {2, 1, 0};
  for (auto _ : state) {
    switch (c) {
      case kUyvyToBgr:
        CbYCr422ToColor8u(src.data(), 2 * f.w, dst.data(), 3 * f.w, size, {ColorOrder::BGR, 3, 0});
        break;
      case kRgbToMono:
        RGBToGray8u(src.data(), 3 * f.w, dst.data(), f.w, size);
        break;
      case kBgrToRgb:
        SwapChannels8uC3(src.data(), 3 * f.w, dst.data(), 3 * f.w, size, swap);
        break;
      case kMonoToBgr:
        DuplicateGray8uC3(src.data(), f.w, dst.data(), 3 * f.w, size);
        break;
      case kBayerToBgr:
        bayer.ProcessImage(4, src.data(), f.h, f.w, 27, dst.data(), 2, 1);
        break;
    }
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(f.w) * f.h);
}

// The same conversion through Image::Convert into a destination image that is reused between frames
// (what an acquisition loop does): routing, destination reset and the converter's slot.
void ThroughImage(benchmark::State& state, Conversion c) {
  using namespace Kelvorane;
  const Frame f = kFrames[state.range(0)];
  static constexpr PixelFormatEnums kSources[] = {PixelFormat_YUV422Packed, PixelFormat_RGB8, PixelFormat_BGR8,
                                                  PixelFormat_Mono8, PixelFormat_BayerRG8};
  static constexpr PixelFormatEnums kDestinations[] = {PixelFormat_BGR8, PixelFormat_Mono8, PixelFormat_RGB8,
                                                       PixelFormat_BGR8, PixelFormat_BGR8};
  const auto bytes = Noise(size_t(f.w) * f.h * kSrcChannels[c]);
  ImagePtr src = Image::Create(size_t(f.w), size_t(f.h), 0, 0, kSources[c], nullptr);
  std::memcpy(src->GetData(), bytes.data(), bytes.size());
  ImagePtr dst = Image::Create();
  for (auto _ : state) {
    src->Convert(dst, kDestinations[c]);
    benchmark::DoNotOptimize(dst->GetData());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(f.w) * f.h);
}

// Minor page faults of the process so far.
long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Image::Convert into the same destination, the bare conversion, and OpenCV into a preallocated Mat, taken in
// turn for a number of rounds; the counters are the medians in ms, ours / bare, OpenCV / ours (>= 1: we are
// as fast) and the minor page faults per Image::Convert call after the first.
void ReuseSideBySide(benchmark::State& state, Conversion c) {
  using namespace Kelvorane;
  const Frame f = kFrames[state.range(0)];
  static constexpr PixelFormatEnums kSources[] = {PixelFormat_YUV422Packed, PixelFormat_RGB8, PixelFormat_BGR8,
                                                  PixelFormat_Mono8, PixelFormat_BayerRG8};
  static constexpr PixelFormatEnums kDestinations[] = {PixelFormat_BGR8, PixelFormat_Mono8, PixelFormat_RGB8,
                                                       PixelFormat_BGR8, PixelFormat_BGR8};
  const auto bytes = Noise(size_t(f.w) * f.h * kSrcChannels[c]);
  ImagePtr src = Image::Create(size_t(f.w), size_t(f.h), 0, 0, kSources[c], nullptr);
  std::memcpy(src->GetData(), bytes.data(), bytes.size());
  ImagePtr dst = Image::Create();
  src->Convert(dst, kDestinations[c]);  // the destination's first buffer
  std::vector<uint8_t> bare(size_t(f.w) * f.h * kDstChannels[c]);
  const Size size{f.w, f.h};
  auto runBare = [&] {
    if (c == kUyvyToBgr)
      CbYCr422ToColor8u(bytes.data(), 2 * f.w, bare.data(), 3 * f.w, size, {ColorOrder::BGR, 3, 0});
    else
      DuplicateGray8uC3(bytes.data(), f.w, bare.data(), 3 * f.w, size);
    benchmark::DoNotOptimize(bare.data());
  };
  runBare();
#ifdef KELV_HAVE_OPENCV
  cv::setNumThreads(1);
  cv::Mat cvSrc(f.h, f.w, c == kUyvyToBgr ? CV_8UC2 : CV_8UC1, const_cast<uint8_t*>(bytes.data()));
  cv::Mat cvDst(f.h, f.w, CV_8UC3);
  const int code = c == kUyvyToBgr ? cv::COLOR_YUV2BGR_UYVY : cv::COLOR_GRAY2BGR;
  cv::cvtColor(cvSrc, cvDst, code);
#endif
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
  };
  std::vector<double> ours, plain, peer;
  long faults = 0;
  for (auto _ : state) {
    for (int round = 0; round < 15; ++round) {
      const long before = MinorFaults();
      auto t0 = Clock::now();
      src->Convert(dst, kDestinations[c]);
      auto t1 = Clock::now();
      faults += MinorFaults() - before;
      benchmark::DoNotOptimize(dst->GetData());
      ours.push_back(ms(t0, t1));
      t0 = Clock::now();
      runBare();
      plain.push_back(ms(t0, Clock::now()));
#ifdef KELV_HAVE_OPENCV
      t0 = Clock::now();
      cv::cvtColor(cvSrc, cvDst, code);
      benchmark::DoNotOptimize(cvDst.data);
      peer.push_back(ms(t0, Clock::now()));
#endif
    }
  }
  state.counters["ours_ms"] = Median(ours);
  state.counters["bare_ms"] = Median(plain);
  state.counters["ours_per_bare"] = Median(ours) / Median(plain);
  state.counters["faults_per_call"] = double(faults) / double(ours.size());
#ifdef KELV_HAVE_OPENCV
  state.counters["opencv_ms"] = Median(peer);
  state.counters["opencv_per_ours"] = Median(peer) / Median(ours);
#endif
}
BENCHMARK_CAPTURE(ReuseSideBySide, UYVY_to_BGR8, kUyvyToBgr)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReuseSideBySide, Mono8_to_BGR8, kMonoToBgr)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void Memcpy(benchmark::State& state, Conversion c) {
  const Frame f = kFrames[state.range(0)];
  const auto src = Noise(size_t(f.w) * f.h * kDstChannels[c]);
  std::vector<uint8_t> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(f.w) * f.h);
}

#ifdef KELV_HAVE_OPENCV
void OpenCv(benchmark::State& state, Conversion c) {
  cv::setNumThreads(1);
  const Frame f = kFrames[state.range(0)];
  static constexpr int kTypes[] = {CV_8UC2, CV_8UC3, CV_8UC3, CV_8UC1, CV_8UC1};
  // GenICam BayerRG is OpenCV's BayerBG naming.
  static constexpr int kCodes[] = {cv::COLOR_YUV2BGR_UYVY, cv::COLOR_RGB2GRAY, cv::COLOR_BGR2RGB, cv::COLOR_GRAY2BGR,
                                   cv::COLOR_BayerBG2BGR};
  auto bytes = Noise(size_t(f.w) * f.h * kSrcChannels[c]);
  cv::Mat src(f.h, f.w, kTypes[c], bytes.data()), dst;
  for (auto _ : state) {
    cv::cvtColor(src, dst, kCodes[c]);
    benchmark::DoNotOptimize(dst.data);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(f.w) * f.h);
}
#endif

void ZembDecode(benchmark::State& state) {
  const Frame f = kFrames[1];
  std::vector<uint8_t> img(size_t(f.w) * f.h);
  std::mt19937 rng(3);
  for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t((i % f.w) / 8 + (i / f.w) / 8 + (rng() & 15));
  const auto payload = norq::payload::EncodeLossless(img.data(), uint32_t(f.w), uint32_t(f.h), true);
  static Kelvorane::HuffmanDecoder::HuffmanImageDecoder decoder;
  decoder.SetNumThreads(uint32_t(state.range(0)));
  std::vector<uint8_t> out(img.size());
  for (auto _ : state) {
    decoder.DecompressImage(payload.data(), payload.size(), out.data(), uint32_t(f.h), uint32_t(f.w));
    benchmark::DoNotOptimize(out.data());
  }
  if (out != img) state.SkipWithError("decoded image differs");
  state.SetBytesProcessed(state.iterations() * int64_t(img.size()));
  state.counters["payload_bytes_per_pixel"] = double(payload.size()) / double(img.size());
}

#define KELV_CONVERT_BENCH(name, conversion)                                                                       \
  BENCHMARK_CAPTURE(Ours, name, conversion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();         \
  BENCHMARK_CAPTURE(ThroughImage, name, conversion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime(); \
  BENCHMARK_CAPTURE(Memcpy, name, conversion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);                      \
  KELV_CONVERT_OPENCV_BENCH(name, conversion)
#ifdef KELV_HAVE_OPENCV
#define KELV_CONVERT_OPENCV_BENCH(name, conversion) \
  BENCHMARK_CAPTURE(OpenCv, name, conversion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#else
#define KELV_CONVERT_OPENCV_BENCH(name, conversion)
#endif

KELV_CONVERT_BENCH(UYVY_to_BGR8, kUyvyToBgr)
KELV_CONVERT_BENCH(RGB8_to_Mono8, kRgbToMono)
KELV_CONVERT_BENCH(BGR8_to_RGB8, kBgrToRgb)
KELV_CONVERT_BENCH(Mono8_to_BGR8, kMonoToBgr)
KELV_CONVERT_BENCH(BayerRG8_to_BGR8_block, kBayerToBgr)
BENCHMARK(ZembDecode)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
