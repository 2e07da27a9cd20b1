// Per-frame cost of the producer's payload encoders on a 1280×1024 frame (bytes/s of raw pixels).
#include "PayloadEncoders.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

using namespace norq::payload;

// Times lossless and JPEG encoding of synthetic frames held in memory. Frame draws the pixels, and
// the BM_ functions choose the content and format and pass them to RunLossless or RunJpeg. Those
// encode the same frame in each timed iteration, then report raw bytes per second and the encoded
// size as a fraction of the raw size.
constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 1024;

// Camera-like content: smooth shading with sensor noise; a Bayer mosaic has two interleaved levels.
std::vector<uint8_t> Frame(int channels, bool mosaic, int noise) {
  // The fixed seed gives the same pixels on every run, so size ratios can be compared between
  // runs.
  std::mt19937 rng(5);
  std::vector<uint8_t> img(std::size_t(kWidth) * kHeight * channels);
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x)
      for (int c = 0; c < channels; ++c) {
        int v = 60 + int(x) / 10 + int(y) / 12 + 30 * c;
        if (mosaic && (x + y) % 2) v += 50;
        // A noise of 6 adds -3 to 2; the test for 0 avoids a modulo by zero.
        v += noise ? int(rng() % noise) - noise / 2 : 0;
        // The cast wraps modulo 256, so a noise of 256 makes every byte value equally likely
        // whatever the shading.
        img[(std::size_t(y) * kWidth + x) * channels + c] = uint8_t(v);
      }
  return img;
}

void RunLossless(benchmark::State& state, const std::vector<uint8_t>& img, bool mono) {
  LosslessOptions options;
  options.blockBytes = uint32_t(state.range(0));
  std::size_t size = 0;
  for (auto _ : state) {
    auto payload = EncodeLossless(img.data(), kWidth, kHeight, mono, options);
    size = payload.size();
    benchmark::DoNotOptimize(payload.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(img.size()));
  state.counters["ratio"] = double(size) / double(img.size());
}

void BM_LosslessMono(benchmark::State& state) {
  // Static because the library may call this function several times while it settles the iteration
  // count.
  static const auto img = Frame(1, false, 6);
  RunLossless(state, img, true);
}
void BM_LosslessBayer(benchmark::State& state) {
  static const auto img = Frame(1, true, 6);
  RunLossless(state, img, false);
}
void BM_LosslessNoise(benchmark::State& state) {
  static const auto img = Frame(1, false, 256);
  RunLossless(state, img, true);
}
BENCHMARK(BM_LosslessMono)->Arg(4096)->Arg(16384)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LosslessBayer)->Arg(16384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LosslessNoise)->Arg(16384)->Unit(benchmark::kMillisecond);

void RunJpeg(benchmark::State& state, JpegKind kind, Subsampling sub) {
  static const auto mono = Frame(1, false, 6);
  static const auto colour = Frame(3, false, 6);
  const auto& img = kind == JpegKind::Mono8 ? mono : colour;
  std::size_t size = 0;
  for (auto _ : state) {
    auto jpeg = EncodeJpeg(img.data(), kWidth, kHeight, kind, 90, sub);
    size = jpeg.size();
    benchmark::DoNotOptimize(jpeg.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(img.size()));
  state.counters["ratio"] = double(size) / double(img.size());
}
void BM_JpegMono8(benchmark::State& state) { RunJpeg(state, JpegKind::Mono8, Subsampling::Chroma420); }
void BM_JpegColor8_420(benchmark::State& state) { RunJpeg(state, JpegKind::Color8FromRgb8, Subsampling::Chroma420); }
// Reads the same bytes as BGR, so this differs from the 420 run in channel order as well as
// subsampling.
void BM_JpegColor8_444(benchmark::State& state) { RunJpeg(state, JpegKind::Color8FromBgr8, Subsampling::Chroma444); }
BENCHMARK(BM_JpegMono8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegColor8_420)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegColor8_444)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
