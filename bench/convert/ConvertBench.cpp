// Conversion throughput on 1 MP (1280 x 800), 5 MP (2448 x 2048) and 20 MP (5472 x 3648) frames, timing the call
// an application makes: Image::Convert into a destination image reused from frame to frame. Beside it, the bare
// conversion (the primitive or converter slot beneath Image::Convert, on the same two buffers), OpenCV's cvtColor into
// a preallocated cv::Mat where OpenCV has the conversion, and memcpy of the destination's bytes (the copy limit: no
// conversion writing those bytes can be faster). Both sides run on the same number of threads: one, or two for the
// block method, which always converts its two halves side by side.
//
//   convert_bench [--pairs=N] [--rows=TEXT]
//                                   the report: at its head the processor, the instruction sets the kernel
//                                   families run at, the last-level cache read and the bytes the store plan
//                                   expects it to keep; then per conversion and frame size the kernel and store
//                                   plan chosen, and the median over N alternating rounds (ours, bare, OpenCV,
//                                   memcpy; default 7) of ours / OpenCV as a speed ratio with its spread, the
//                                   fraction of the copy limit ours reaches (each by wall-clock time and by the
//                                   process's CPU time), the time of Image::Convert over the bare conversion's,
//                                   and the minor page faults per Image::Convert call (counted over the timed
//                                   calls, after the first call made the destination). --rows keeps the
//                                   conversions whose name contains TEXT.
//   convert_bench --benchmark_...   Google Benchmark over the same conversions and the decoder below
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <omp.h>
#include <unistd.h>
#include <sys/resource.h>
#include <time.h>

#include <kelvorane/Image.h>
#include <kelvorane/ImagePtr.h>
#include "PayloadEncoders.h"
#include "Avx2Rows.h"
#include "convert/HuffmanImageDecoder.h"
#include "convert/ImageConverter.h"
#include "demosaic/KernelParts.h"
#include "kelvprim/Primitives.h"
#include "support/BenchReport.h"

#ifdef KELV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using namespace Kelvorane;

struct Frame {
  int w, h;
};
constexpr Frame kFrames[] = {{1280, 800}, {2448, 2048}, {5472, 3648}};
constexpr int kFrameCount = int(sizeof kFrames / sizeof kFrames[0]);

std::vector<uint8_t> Noise(size_t n) {
  std::vector<uint8_t> v(n);
  std::mt19937 rng(1);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

// OpenCV's side of a conversion: how it converts (cvtColor code, or a bit-depth change), its source type.
enum class Peer { None, CvtColor, Narrow16 };

// The bare conversions: the one primitive call (or converter slot) Image::Convert makes for the row, on the
// source's and the destination's buffers as Image::Convert left them.
namespace Bare {
namespace P = Primitives;
const uint8_t* In(const Image& i) { return static_cast<const uint8_t*>(i.GetData()); }
uint8_t* Out(Image& i) { return static_cast<uint8_t*>(i.GetData()); }
ptrdiff_t Step(const Image& i) { return ptrdiff_t(i.GetStride()); }
P::Size SizeOf(const Image& i) { return {int32_t(i.GetWidth()), int32_t(i.GetHeight())}; }
const int kSwap3[3] = {2, 1, 0};
P::Status Uyvy(const Image& s, Image& d) {
  return P::CbYCr422ToColor8u(In(s), Step(s), Out(d), Step(d), SizeOf(s), {P::ColorOrder::BGR, 3, 0});
}
P::Status RgbGrey(const Image& s, Image& d) { return P::RGBToGray8u(In(s), Step(s), Out(d), Step(d), SizeOf(s)); }
P::Status BgrGrey(const Image& s, Image& d) { return P::BGRToGray8u(In(s), Step(s), Out(d), Step(d), SizeOf(s)); }
P::Status Swap(const Image& s, Image& d) {
  return P::SwapChannels8uC3(In(s), Step(s), Out(d), Step(d), SizeOf(s), kSwap3);
}
P::Status SwapAlpha(const Image& s, Image& d) {
  return P::ThreeToFourChannels8u(In(s), Step(s), Out(d), Step(d), SizeOf(s), kSwap3, 255);
}
P::Status GreyColour(const Image& s, Image& d) {
  return P::DuplicateGray8uC3(In(s), Step(s), Out(d), Step(d), SizeOf(s));
}
P::Status Mono12p(const Image& s, Image& d) {
  return P::UpperBitsTo8u(In(s), size_t(s.GetBufferSize()), Out(d), int64_t(s.GetWidth() * s.GetHeight()), 12,
                          P::SampleLayout::BitStream);
}
P::Status Mono16(const Image& s, Image& d) {
  return P::ReduceBits16u8u(static_cast<const uint16_t*>(s.GetData()), Step(s), Out(d), Step(d), SizeOf(s));
}
P::Status YCbCr(const Image& s, Image& d) {
  return P::YCbCr444ToColor8u(In(s), Step(s), Out(d), Step(d), SizeOf(s), 0, 1, 2, {P::ColorOrder::BGR, 3, 0});
}
P::Status Bayer(const Image& s, Image& d) {
  ProcessConverter().ConvertBayerImageToBGR(s, d);
  return P::kStatusOk;
}
P::Status BayerAlpha(const Image& s, Image& d) {
  ProcessConverter().ConvertBayerImageToBGRU(s, d);
  return P::kStatusOk;
}
}  // namespace Bare

// The kernels beneath a conversion, for the report's head and its kernel column.
enum class Kernels {
  Shuffle,     // the primitives' byte shuffles, whose registers and stores follow the store plan
  Narrow,      // the 16-to-8-bit kernel, likewise
  Cached,      // hand-written AVX2 kernels with cached stores
  Block,       // the block method's row loop and its planar-to-packed store, cached
  BlockBands,  // the same into a buffer of the thread's, then the three-to-four shuffle under the plan
};

struct Conversion {
  const char* name;
  PixelFormatEnums source, destination;
  int destinationBytes;  // per pixel
  bool plain;            // an unpack, channel swap or narrowing: measured against the copy limit
  Primitives::Status (*bare)(const Image& source, Image& destination);
  int threads;  // on both sides
  Peer peer;
  int cvCode, cvSourceType;
  Kernels kernels;
  int planBytes;  // bytes per pixel the store plan is asked about (source and destination together), or 0
};

#ifdef KELV_HAVE_OPENCV
#define KELV_CV(code, type) code, type
#else
#define KELV_CV(code, type) 0, 0
#endif

// GenICam BayerRG is OpenCV's BayerBG (OpenCV names the pattern by its second row); OpenCV's YCrCb is full
// range with the chroma bytes exchanged, the same work per pixel as our studio-range YCbCr8.
const Conversion kConversions[] = {
    {"UYVY -> BGR8", PixelFormat_YUV422Packed, PixelFormat_BGR8, 3, false, Bare::Uyvy, 1, Peer::CvtColor,
     KELV_CV(cv::COLOR_YUV2BGR_UYVY, CV_8UC2), Kernels::Cached, 0},
    {"RGB8 -> Mono8", PixelFormat_RGB8, PixelFormat_Mono8, 1, false, Bare::RgbGrey, 1, Peer::CvtColor,
     KELV_CV(cv::COLOR_RGB2GRAY, CV_8UC3), Kernels::Cached, 0},
    {"BGR8 -> Mono8", PixelFormat_BGR8, PixelFormat_Mono8, 1, false, Bare::BgrGrey, 1, Peer::CvtColor,
     KELV_CV(cv::COLOR_BGR2GRAY, CV_8UC3), Kernels::Cached, 0},
    {"BGR8 -> RGB8", PixelFormat_BGR8, PixelFormat_RGB8, 3, true, Bare::Swap, 1, Peer::CvtColor,
     KELV_CV(cv::COLOR_BGR2RGB, CV_8UC3), Kernels::Shuffle, 6},
    {"BGR8 -> RGBa8", PixelFormat_BGR8, PixelFormat_RGBa8, 4, true, Bare::SwapAlpha, 1, Peer::CvtColor,
     KELV_CV(cv::COLOR_BGR2RGBA, CV_8UC3), Kernels::Shuffle, 7},
    {"Mono8 -> BGR8", PixelFormat_Mono8, PixelFormat_BGR8, 3, true, Bare::GreyColour, 1, Peer::CvtColor,
     KELV_CV(cv::COLOR_GRAY2BGR, CV_8UC1), Kernels::Shuffle, 4},
    {"Mono12p -> Mono8", PixelFormat_Mono12p, PixelFormat_Mono8, 1, true, Bare::Mono12p, 1, Peer::None, 0, 0,
     Kernels::Cached, 0},
    {"Mono16 -> Mono8", PixelFormat_Mono16, PixelFormat_Mono8, 1, true, Bare::Mono16, 1, Peer::Narrow16, 0, 0,
     Kernels::Narrow, 3},
    {"YCbCr8 -> BGR8", PixelFormat_YCbCr8, PixelFormat_BGR8, 3, false, Bare::YCbCr, 1, Peer::CvtColor,
     KELV_CV(cv::COLOR_YCrCb2BGR, CV_8UC3), Kernels::Cached, 0},
    {"BayerRG8 -> BGR8 (block)", PixelFormat_BayerRG8, PixelFormat_BGR8, 3, false, Bare::Bayer, 2, Peer::CvtColor,
     KELV_CV(cv::COLOR_BayerBG2BGR, CV_8UC1), Kernels::Block, 0},
    {"BayerRG8 -> BGRa8 (block)", PixelFormat_BayerRG8, PixelFormat_BGRa8, 4, false, Bare::BayerAlpha, 2,
     Peer::CvtColor, KELV_CV(cv::COLOR_BayerBG2BGRA, CV_8UC1), Kernels::BlockBands, 5},
};
constexpr int kConversionCount = int(sizeof kConversions / sizeof kConversions[0]);

// The three sides of one conversion at one size, ready to run.
class Sides {
 public:
  Sides(const Conversion& c, Frame f) : c_(c) {
    omp_set_num_threads(c.threads);
#ifdef KELV_HAVE_OPENCV
    cv::setNumThreads(c.threads);
#endif
    source_ = Image::Create(size_t(f.w), size_t(f.h), 0, 0, c.source, nullptr);
    const auto bytes = Noise(size_t(source_->GetBufferSize()));
    std::memcpy(source_->GetData(), bytes.data(), bytes.size());
    destination_ = Image::Create();
    copyFrom_ = Noise(size_t(f.w) * f.h * c.destinationBytes);
    copyTo_.resize(copyFrom_.size());
#ifdef KELV_HAVE_OPENCV
    if (c.peer == Peer::CvtColor) {
      cvSource_ = cv::Mat(f.h, f.w, c.cvSourceType);
      std::memcpy(cvSource_.data, bytes.data(), std::min(bytes.size(), cvSource_.total() * cvSource_.elemSize()));
      cv::cvtColor(cvSource_, cvDestination_, c.cvCode);  // allocates the destination once
    } else if (c.peer == Peer::Narrow16) {
      cvSource_ = cv::Mat(f.h, f.w, CV_16UC1);
      std::memcpy(cvSource_.data, bytes.data(), std::min(bytes.size(), cvSource_.total() * cvSource_.elemSize()));
      cvSource_.convertTo(cvDestination_, CV_8U, 1.0 / 257);
    }
#endif
    Ours();  // the destination's buffer is made by the first call
    if (c.bare(static_cast<const Image&>(*source_), static_cast<Image&>(*destination_)) != Primitives::kStatusOk) {
      std::fprintf(stderr, "convert_bench: the bare conversion of %s failed\n", c.name);
      std::exit(1);
    }
  }

  // Threads OpenCV's parallel loops may use now (0 without OpenCV).
  int PeerThreads() const {
#ifdef KELV_HAVE_OPENCV
    return cv::getNumThreads();
#else
    return 0;
#endif
  }

  bool HasPeer() const {
#ifdef KELV_HAVE_OPENCV
    return c_.peer != Peer::None;
#else
    return false;
#endif
  }

  void Ours() {
    source_->Convert(destination_, c_.destination);
    benchmark::DoNotOptimize(destination_->GetData());
  }
  void Bare() {
    c_.bare(static_cast<const Image&>(*source_), static_cast<Image&>(*destination_));
    benchmark::DoNotOptimize(destination_->GetData());
  }
  void Theirs() {
#ifdef KELV_HAVE_OPENCV
    if (c_.peer == Peer::CvtColor)
      cv::cvtColor(cvSource_, cvDestination_, c_.cvCode);
    else if (c_.peer == Peer::Narrow16)
      cvSource_.convertTo(cvDestination_, CV_8U, 1.0 / 257);
    benchmark::DoNotOptimize(cvDestination_.data);
#endif
  }
  void Copy() {
    std::memcpy(copyTo_.data(), copyFrom_.data(), copyFrom_.size());
    benchmark::DoNotOptimize(copyTo_.data());
  }

 private:
  const Conversion& c_;
  ImagePtr source_, destination_;
  std::vector<uint8_t> copyFrom_, copyTo_;
#ifdef KELV_HAVE_OPENCV
  cv::Mat cvSource_, cvDestination_;
#endif
};

// ---- Google Benchmark mode ----------------------------------------------------------------------------------

void Run(benchmark::State& state, int side) {
  const Conversion& c = kConversions[state.range(0)];
  const Frame f = kFrames[state.range(1)];
  Sides sides(c, f);
  if (side == 1 && !sides.HasPeer()) {
    state.SkipWithError("OpenCV has no such conversion");
    return;
  }
  for (auto _ : state) {
    if (side == 0)
      sides.Ours();
    else if (side == 1)
      sides.Theirs();
    else if (side == 2)
      sides.Copy();
    else
      sides.Bare();
  }
  state.SetLabel(c.name);
  state.SetItemsProcessed(state.iterations() * int64_t(f.w) * f.h);
}
void Ours(benchmark::State& state) { Run(state, 0); }
#ifdef KELV_HAVE_OPENCV
void OpenCv(benchmark::State& state) { Run(state, 1); }
#endif
void Memcpy(benchmark::State& state) { Run(state, 2); }
void BareConversion(benchmark::State& state) { Run(state, 3); }

void AllConversions(benchmark::internal::Benchmark* b) {
  b->ArgNames({"conversion", "frame"});
  for (int c = 0; c < kConversionCount; ++c)
    for (int f = 0; f < kFrameCount; ++f) b->Args({c, f});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(Ours)->Apply(AllConversions);
BENCHMARK(BareConversion)->Apply(AllConversions);
#ifdef KELV_HAVE_OPENCV
BENCHMARK(OpenCv)->Apply(AllConversions);
#endif
BENCHMARK(Memcpy)->Apply(AllConversions);

void ZembDecode(benchmark::State& state) {
  const Frame f = kFrames[kFrameCount - 1];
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
BENCHMARK(ZembDecode)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Report mode --------------------------------------------------------------------------------------------

// Seconds of one call, wall-clock and CPU time of the process: the fastest of a few back-to-back calls (the
// others met caches or a busy core). On a loaded machine the CPU time is the steadier figure; it counts the
// worker threads of a parallel conversion too.
struct Timing {
  double wall, cpu;
};
double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}
template <class Fn>
Timing Seconds(Fn fn) {
  Timing best{1e30, 1e30};
  for (int i = 0; i < 3; ++i) {
    const double cpu = CpuNow();
    const auto start = std::chrono::steady_clock::now();
    fn();
    best.wall = std::min(best.wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    best.cpu = std::min(best.cpu, CpuNow() - cpu);
  }
  return best;
}

// Minor page faults of the process so far.
long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

using kvbench::Median;

namespace D = Primitives::detail;

const char* LevelName(Demosaic::IsaLevel level) {
  return level == Demosaic::IsaLevel::kAvx512 ? "AVX-512" : level == Demosaic::IsaLevel::kAvx2 ? "AVX2" : "baseline";
}

// The instruction set the block method's row loop runs at: the running level, at most AVX2 (its own limit).
Demosaic::IsaLevel BlockLevel() {
  const Demosaic::IsaLevel running = Demosaic::RunningIsaLevel();
  return running == Demosaic::IsaLevel::kAvx512 ? Demosaic::IsaLevel::kAvx2 : running;
}

// The clone of the primitives' vectorised loops the loader picked.
const char* CloneName() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("x86-64-v4")) return "x86-64-v4 (32-byte registers)";
  if (__builtin_cpu_supports("avx2")) return "avx2";
#endif
  return "default";
}

// "model name", "cpu family" and "model" of the first processor in /proc/cpuinfo.
std::string ProcessorName() {
  std::string name = "unknown", family = "?", model = "?";
  if (FILE* info = std::fopen("/proc/cpuinfo", "r")) {
    char line[512];
    auto value = [](const char* l) {
      std::string v = std::strchr(l, ':') ? std::strchr(l, ':') + 1 : "";
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.erase(v.begin());
      while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
      return v;
    };
    while (std::fgets(line, sizeof line, info) != nullptr) {
      if (std::strncmp(line, "model name", 10) == 0 && name == "unknown") name = value(line);
      if (std::strncmp(line, "cpu family", 10) == 0 && family == "?") family = value(line);
      if (std::strncmp(line, "model\t", 6) == 0 && model == "?") model = value(line);
      if (line[0] == '\n' && name != "unknown") break;
    }
    std::fclose(info);
  }
  return name + ", family " + family + " model " + model;
}

double MiB(int64_t bytes) { return double(bytes) / double(1 << 20); }

// What the report's kernel column says of one conversion at one frame size: the instruction set of its main
// kernel and whether its stores stream.
std::string KernelsOf(const Conversion& c, Frame f) {
  const D::StorePlan plan = D::PlanStores(int64_t(f.w) * f.h * c.planBytes);
  switch (c.kernels) {
    case Kernels::Shuffle:
      return std::string(D::ShuffleLevel(plan)) + (plan.stream && D::HasAvx2() ? " stream" : " cached");
    case Kernels::Narrow:
      return std::string(plan.wide && D::HasAvx512Bw() ? "AVX-512BW"
                         : D::HasAvx2()                ? "AVX2"
                                                       : "portable") +
             (plan.stream && D::HasAvx2() ? " stream" : " cached");
    case Kernels::Cached:
      return D::HasAvx2() ? "AVX2 cached" : "portable cached";
    case Kernels::Block:
      return std::string(LevelName(BlockLevel())) + " cached";
    case Kernels::BlockBands:
      return std::string(LevelName(BlockLevel())) + "+" + D::ShuffleLevel(plan) +
             (plan.stream && D::HasAvx2() ? " stream" : " cached");
  }
  return "?";
}

// The head: what tells two figures from different machines apart.
void PrintMachine() {
  const D::CacheFacts& caches = D::MachineCaches();
  std::printf("processor: %s; %ld online processors\n", ProcessorName().c_str(), sysconf(_SC_NPROCESSORS_ONLN));
  std::printf(
      "last-level cache read: %.0f MiB shared by %d %sprocessors; kept from call to call (store plan): %.1f MiB, "
      "calls above that stream their stores; 64-byte registers from %.0f MiB a call\n",
      MiB(caches.lastLevelBytes), caches.sharers, caches.virtualProcessors ? "virtual " : "", MiB(D::KeptBytes(caches)),
      MiB(D::kWideBytes));
  const D::StorePlan wide = D::PlanStores(D::kWideBytes), narrow = D::PlanStores(0);
  std::printf(
      "kernel families: byte shuffles (swap, grey to colour, three to four channels) %s from 1 MiB a call, %s "
      "below; 16 to 8 bits %s from 1 MiB, %s below; 4:2:2, 4:4:4, grey and 12-bit unpack %s; vectorised loops "
      "%s clone; demosaic row loops %s (block method %s)\n",
      D::ShuffleLevel(wide), D::ShuffleLevel(narrow),
      D::HasAvx512Bw() ? "AVX-512BW"
      : D::HasAvx2()   ? "AVX2"
                       : "portable",
      D::HasAvx2() ? "AVX2" : "portable", D::HasAvx2() ? "AVX2" : "portable", CloneName(),
      LevelName(Demosaic::RunningIsaLevel()), LevelName(BlockLevel()));
  std::printf("store plan per frame:");
  for (const Frame f : kFrames) {
    std::printf(" %.1f MP:", f.w * double(f.h) / 1e6);
    for (const int bytes : {3, 4, 5, 6, 7}) {
      const D::StorePlan plan = D::PlanStores(int64_t(f.w) * f.h * bytes);
      std::printf(" %d B/px %s%s", bytes, plan.stream ? "stream" : "cached", bytes == 7 ? ";" : ",");
    }
  }
  std::printf("\n");
}

int RunReport(int pairs, const char* only) {
  const kvbench::LoadAverage load = kvbench::ReadLoadAverage();
  std::printf(
      "convert_bench: Image::Convert into a reused image vs OpenCV (preallocated cv::Mat); bare = the primitive or "
      "converter slot beneath it on the same buffers; copy limit = memcpy of the destination's bytes; threads = "
      "ours / OpenCV's; median of %d alternating rounds; load average %.2f %.2f %.2f\n",
      pairs, load.one, load.five, load.fifteen);
  PrintMachine();
  std::printf("%-27s %5s %-25s %7s  %9s %9s  %7s %-15s %7s  %9s %6s %6s  %9s %6s  %6s %5s  %s\n", "conversion", "MP",
              "kernel", "threads", "ours ms", "peer ms", "ratio", "spread", "cpu", "copy ms", "limit", "cpu", "bare ms",
              "/bare", "faults", "load", "goal");
  for (const Conversion& c : kConversions) {
    if (only != nullptr && std::strstr(c.name, only) == nullptr) continue;
    for (const Frame f : kFrames) {
      Sides sides(c, f);
      std::vector<double> ours, peer, copy, bare, ratios, cpuRatios, fractions, cpuFractions, overBare, faults;
      for (int i = 0; i < pairs; ++i) {
        // Ours and the bare conversion share their buffers: whichever runs second finds them in the cache, so
        // they take turns at going first.
        Timing b{0, 0};
        if (i % 2) b = Seconds([&] { sides.Bare(); });
        int calls = 0;
        const long faultsBefore = MinorFaults();
        const Timing o = Seconds([&] {
          sides.Ours();
          ++calls;
        });
        faults.push_back(double(MinorFaults() - faultsBefore) / calls);
        if (i % 2 == 0) b = Seconds([&] { sides.Bare(); });
        const Timing p = sides.HasPeer() ? Seconds([&] { sides.Theirs(); }) : Timing{0, 0};
        const Timing m = Seconds([&] { sides.Copy(); });
        ours.push_back(o.wall);
        bare.push_back(b.wall);
        peer.push_back(p.wall);
        copy.push_back(m.wall);
        overBare.push_back(o.wall / b.wall);
        if (p.wall > 0) ratios.push_back(p.wall / o.wall);
        if (p.cpu > 0) cpuRatios.push_back(p.cpu / o.cpu);
        fractions.push_back(m.wall / o.wall);
        cpuFractions.push_back(m.cpu / o.cpu);
      }
      char ratio[32] = "-", spread[48] = "", peerMs[32] = "-", cpuRatio[32] = "-", threads[32];
      if (!ratios.empty()) {
        const double median = Median(ratios);
        const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
        std::snprintf(ratio, sizeof ratio, "%.2fx", median);
        std::snprintf(spread, sizeof spread, "%+.0f%%/%+.0f%%", 100 * (*low / median - 1), 100 * (*high / median - 1));
        std::snprintf(peerMs, sizeof peerMs, "%.3f", 1e3 * Median(peer));
        std::snprintf(cpuRatio, sizeof cpuRatio, "%.2fx", Median(cpuRatios));
      }
      std::snprintf(threads, sizeof threads, "%d/%d", omp_get_max_threads(), sides.PeerThreads());
      const char* peerName = c.peer == Peer::Narrow16 ? " (peer: convertTo)" : "";
      std::printf(
          "%-27s %5.1f %-25s %7s  %9.3f %9s  %7s %-15s %7s  %9.3f %5.0f%% %5.0f%%  %9.3f %5.2fx  %6.2f %5.1f  "
          "%s%s%s%s\n",
          c.name, f.w * double(f.h) / 1e6, KernelsOf(c, f).c_str(), threads, 1e3 * Median(ours), peerMs, ratio, spread,
          cpuRatio, 1e3 * Median(copy), 100 * Median(fractions), 100 * Median(cpuFractions), 1e3 * Median(bare),
          Median(overBare), Median(faults), kvbench::ReadLoadAverage().one, ratios.empty() ? "" : ">= 1.0x, ",
          c.plain ? ">= 25%, " : "", "<= 1.10x bare", peerName);
      std::fflush(stdout);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int pairs = 7;
  const char* only = nullptr;
  bool googleBenchmark = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--pairs=", 8) == 0) pairs = std::max(1, std::atoi(argv[i] + 8));
    if (std::strncmp(argv[i], "--rows=", 7) == 0) only = argv[i] + 7;
    if (std::strncmp(argv[i], "--benchmark_", 12) == 0) googleBenchmark = true;
  }
  if (!googleBenchmark) return RunReport(pairs, only);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
