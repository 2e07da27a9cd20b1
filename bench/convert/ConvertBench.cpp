// Conversion throughput on 5 MP (2448 x 2048) and 20 MP (5472 x 3648) frames: our primitives and workers,
// OpenCV's cvtColor on one thread for the same conversion, and memcpy of the destination's bytes.
// Rates are reported as pixels per second; compare the three rows of one conversion and size.
#include <benchmark/benchmark.h>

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
