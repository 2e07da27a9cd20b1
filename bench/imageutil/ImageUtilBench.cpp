// Image statistics beside a fused loop and OpenCV, colour correction on 20 MP BGR8 frames, and the hue,
// lightness and saturation conversion checked against OpenCV's full-range one.
//
//   imageutil_bench [--pairs=N] [--rows=TEXT] [--table=1|2]
//       the statistics report. At its head the processor and the load average. Then two tables, each the
//       median over N alternating rounds (default 9) of wall-clock time and of the process's CPU time per call:
//       - one thread (the library's team size set to 1, OpenCV's thread count 1): per pass (Mono8, Mono16,
//         the red-green-blue pass of BGR8 and BGRa8, and all seven channels of BGR8, which adds the HLS
//         pass) at 2.3 MP (1920 x 1200) and 20 MP (5472 x 3648), Image::CalculateStatistics, the fused loop
//         of the same shape written here (each pixel read once, its samples counted into four lists per
//         channel in turn, two for 16-bit samples, then minimum, maximum and mean from the counts; the seven
//         channels are compared with the BGR8 loop), OpenCV's calcHist + meanStdDev + minMaxLoc (after
//         cvtColor to HLS for the seven channels), and the ratios ours / loop by wall and by CPU time with
//         the goal (1.25x; 4x for the seven channels) and ours / OpenCV by CPU time;
//       - the default team size against one thread, per pass at 0.3 to 20 MP: wall and CPU time of both and
//         their ratios, with the goals (CPU at most 1.25x one thread's; wall at 20 MP at most a quarter).
//       --rows keeps the passes whose name contains TEXT; --table=1 or --table=2 prints only that table (run
//       the first pinned to one core, e.g. OMP_NUM_THREADS=1 taskset -c 3, and the second on all of them).
//   imageutil_bench --benchmark_...   Google Benchmark over statistics, colour correction and the HLS check
#include <benchmark/benchmark.h>
#include <omp.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <kelvorane/Image.h>
#include <kelvorane/ImageStatistics.h>
#include <kelvorane/ImageUtilityCCM.h>
#include "imageutil/ImageStatsCalculator.h"
#include "support/BenchReport.h"

#ifdef KELV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using namespace Kelvorane;

namespace {

constexpr size_t kWidth = 5472, kHeight = 3648;  // 20 MP

// Random samples, enough for the largest frame of four bytes a pixel.
const std::vector<uint8_t>& Samples() {
  static const std::vector<uint8_t> samples = [] {
    std::vector<uint8_t> s(kWidth * kHeight * 4);
    std::mt19937 random(7);
    for (auto& v : s) v = static_cast<uint8_t>(random());
    return s;
  }();
  return samples;
}

ImagePtr MakeFrame(size_t width, size_t height, PixelFormatEnums format) {
  ImagePtr image = Image::Create();
  image->ResetImage(width, height, 0, 0, format);
  std::memcpy(image->GetData(), Samples().data(), image->GetStride() * height);
  return image;
}

// ---- The fused loop --------------------------------------------------------------------------------------

// What the loop finds of one channel.
struct LoopChannel {
  uint32_t counts[65536];
  uint32_t lowest, highest;
  float mean;
};

// Minimum, maximum and mean of a channel from its counts.
void Derive(LoopChannel& c, size_t bins, double pixels) {
  uint64_t sum = 0;
  c.lowest = static_cast<uint32_t>(bins);
  c.highest = 0;
  for (size_t v = 0; v < bins; ++v) {
    if (c.counts[v] == 0) continue;
    c.lowest = std::min(c.lowest, static_cast<uint32_t>(v));
    c.highest = static_cast<uint32_t>(v);
    sum += v * c.counts[v];
  }
  c.mean = static_cast<float>(static_cast<double>(sum) / pixels);
}

// The first N samples of every pixel of C 8-bit samples, four lists per channel (pixel i to list i % 4).
template <int C, int N>
void FusedLoop8(const uint8_t* p, size_t pixels, LoopChannel* out) {
  static uint32_t lists[N][4][256];
  std::memset(lists, 0, sizeof lists);
  size_t x = 0;
  for (; x + 4 <= pixels; x += 4, p += 4 * C)
    for (int k = 0; k < N; ++k) {
      ++lists[k][0][p[k]];
      ++lists[k][1][p[C + k]];
      ++lists[k][2][p[2 * C + k]];
      ++lists[k][3][p[3 * C + k]];
    }
  for (; x < pixels; ++x, p += C)
    for (int k = 0; k < N; ++k) ++lists[k][0][p[k]];
  for (int k = 0; k < N; ++k) {
    for (int v = 0; v < 256; ++v) out[k].counts[v] = lists[k][0][v] + lists[k][1][v] + lists[k][2][v] + lists[k][3][v];
    Derive(out[k], 256, static_cast<double>(pixels));
  }
}

// 16-bit samples, two lists.
void FusedLoop16(const uint16_t* p, size_t pixels, LoopChannel* out) {
  static uint32_t second[65536];
  std::memset(out->counts, 0, sizeof out->counts);
  std::memset(second, 0, sizeof second);
  size_t x = 0;
  for (; x + 2 <= pixels; x += 2) {
    ++out->counts[p[x]];
    ++second[p[x + 1]];
  }
  if (x < pixels) ++out->counts[p[x]];
  for (size_t v = 0; v < 65536; ++v) out->counts[v] += second[v];
  Derive(*out, 65536, static_cast<double>(pixels));
}

// ---- The passes ------------------------------------------------------------------------------------------

struct Pass {
  const char* name;
  PixelFormatEnums format;
  bool allChannels;  // all seven channels (colour formats), else grey or red-green-blue only
};
const Pass kPasses[] = {{"Mono8", PixelFormat_Mono8, false},
                        {"Mono16", PixelFormat_Mono16, false},
                        {"BGR8 RGB", PixelFormat_BGR8, false},
                        {"BGRa8 RGB", PixelFormat_BGRa8, false},
                        {"BGR8 all seven", PixelFormat_BGR8, true}};

// One pass on one frame: ours, the loop and OpenCV on the same pixels.
class Sides {
 public:
  Sides(const Pass& pass, size_t width, size_t height)
      : pass_(pass), image_(MakeFrame(width, height, pass.format)), pixels_(width * height), loop_(new LoopChannel[3]) {
    if (pass.format == PixelFormat_Mono8 || pass.format == PixelFormat_Mono16)
      statistics_.EnableGreyOnly();
    else if (pass.allChannels)
      statistics_.EnableAll();
    else
      statistics_.EnableRGBOnly();
  }

  void Ours() { image_->CalculateStatistics(statistics_); }

  void Loop() {
    const auto* data = static_cast<const uint8_t*>(image_->GetData());
    switch (pass_.format) {
      case PixelFormat_Mono8:
        FusedLoop8<1, 1>(data, pixels_, loop_.get());
        break;
      case PixelFormat_Mono16:
        FusedLoop16(reinterpret_cast<const uint16_t*>(data), pixels_, loop_.get());
        break;
      case PixelFormat_BGRa8:
        FusedLoop8<4, 3>(data, pixels_, loop_.get());
        break;
      default:
        FusedLoop8<3, 3>(data, pixels_, loop_.get());
        break;
    }
    benchmark::DoNotOptimize(loop_.get());
  }

#ifdef KELV_HAVE_OPENCV
  void OpenCV() {
    const int type = pass_.format == PixelFormat_Mono8    ? CV_8UC1
                     : pass_.format == PixelFormat_Mono16 ? CV_16UC1
                     : pass_.format == PixelFormat_BGRa8  ? CV_8UC4
                                                          : CV_8UC3;
    cv::Mat frame(static_cast<int>(image_->GetHeight()), static_cast<int>(image_->GetWidth()), type, image_->GetData());
    if (pass_.format == PixelFormat_BGRa8) {
      // calcHist and minMaxLoc take the channels they are given; the mean of the fourth is simply not read.
      OpenCVStatistics(frame, 3);
    } else {
      OpenCVStatistics(frame, frame.channels());
    }
    if (pass_.allChannels) {
      cv::cvtColor(frame, hls_, cv::COLOR_BGR2HLS_FULL);
      OpenCVStatistics(hls_, 3);
    }
  }
#endif

 private:
#ifdef KELV_HAVE_OPENCV
  // Histograms, means and extremes of the first `channels` channels, as an OpenCV user would get them.
  void OpenCVStatistics(const cv::Mat& m, int channels) {
    const int bins = m.depth() == CV_16U ? 65536 : 256;
    const float range[] = {0, static_cast<float>(bins)};
    const float* ranges[] = {range};
    cv::Mat hist[4], planes[4];
    for (int c = 0; c < channels; ++c) cv::calcHist(&m, 1, &c, cv::Mat(), hist[c], 1, &bins, ranges);
    cv::Scalar mean, deviation;
    cv::meanStdDev(m, mean, deviation);
    double lo[4], hi[4];
    if (m.channels() == 1) {
      cv::minMaxLoc(m, &lo[0], &hi[0]);
    } else {
      cv::split(m, planes);
      for (int c = 0; c < channels; ++c) cv::minMaxLoc(planes[c], &lo[c], &hi[c]);
    }
    benchmark::DoNotOptimize(hist);
    benchmark::DoNotOptimize(lo);
  }
  cv::Mat hls_;
#endif

  const Pass& pass_;
  ImagePtr image_;
  size_t pixels_;
  std::unique_ptr<LoopChannel[]> loop_;
  ImageStatistics statistics_;
};

// ---- Report --------------------------------------------------------------------------------------------

struct Timing {
  double wall, cpu;  // seconds per call
};

double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The mean of `calls` back-to-back calls, wall-clock and CPU time of the process (worker threads included).
template <class Fn>
Timing PerCall(int calls, Fn fn) {
  const double cpu = CpuNow();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) fn();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {wall / calls, (CpuNow() - cpu) / calls};
}

// Calls of a measurement: about 30 ms of the first call's time, at least one.
template <class Fn>
int CallsFor(Fn fn) {
  const Timing first = PerCall(1, fn);
  return std::max(1, static_cast<int>(0.03 / std::max(first.wall, 1e-6)));
}

using kvbench::Median;

void WithThreads(int threads) {
  omp_set_num_threads(threads);
#ifdef KELV_HAVE_OPENCV
  cv::setNumThreads(threads);
#endif
}

std::string ProcessorName() {
  std::ifstream info("/proc/cpuinfo");
  std::string line;
  while (std::getline(info, line))
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown processor";
}

struct Size {
  size_t width, height;
};

void OneThreadTable(int pairs, const char* only) {
  std::printf("\none thread: ours = Image::CalculateStatistics, loop = the fused loop, cv = OpenCV; ms per call\n");
  std::printf("%-15s %5s  %9s %9s %9s  %9s %9s %9s  %7s %7s %6s %8s  %5s\n", "pass", "MP", "ours", "loop", "cv",
              "ours cpu", "loop cpu", "cv cpu", "/loop", "cpu", "goal", "cpu /cv", "load");
  WithThreads(1);
  static const Size kSizes[] = {{1920, 1200}, {kWidth, kHeight}};
  for (const Pass& pass : kPasses) {
    if (only != nullptr && std::strstr(pass.name, only) == nullptr) continue;
    for (const Size size : kSizes) {
      Sides sides(pass, size.width, size.height);
      // The seven channels are held to the loop of the red-green-blue pass of the same frame.
      const int calls = CallsFor([&] { sides.Ours(); });
      const int loopCalls = CallsFor([&] { sides.Loop(); });
      std::vector<double> ours, ourCpu, loop, loopCpu, cv, cvCpu, ratio, cpuRatio, cvRatio;
      for (int i = 0; i < pairs; ++i) {
        Timing o{}, l{};
        if (i % 2) l = PerCall(loopCalls, [&] { sides.Loop(); });
        o = PerCall(calls, [&] { sides.Ours(); });
        if (i % 2 == 0) l = PerCall(loopCalls, [&] { sides.Loop(); });
        ours.push_back(o.wall);
        ourCpu.push_back(o.cpu);
        loop.push_back(l.wall);
        loopCpu.push_back(l.cpu);
        ratio.push_back(o.wall / l.wall);
        cpuRatio.push_back(o.cpu / l.cpu);
#ifdef KELV_HAVE_OPENCV
        const Timing c = PerCall(std::max(1, calls / 2), [&] { sides.OpenCV(); });
        cv.push_back(c.wall);
        cvCpu.push_back(c.cpu);
        cvRatio.push_back(o.cpu / c.cpu);
#endif
      }
      std::printf("%-15s %5.1f  %9.3f %9.3f %9.3f  %9.3f %9.3f %9.3f  %6.2fx %6.2fx %5.2fx %7.2fx  %5.1f\n", pass.name,
                  static_cast<double>(size.width * size.height) / 1e6, 1e3 * Median(ours), 1e3 * Median(loop),
                  1e3 * Median(cv), 1e3 * Median(ourCpu), 1e3 * Median(loopCpu), 1e3 * Median(cvCpu), Median(ratio),
                  Median(cpuRatio), pass.allChannels ? 4.0 : 1.25, Median(cvRatio), kvbench::ReadLoadAverage().one);
      std::fflush(stdout);
    }
  }
}

void ThreadTable(int pairs, const char* only) {
  const int team = omp_get_max_threads();
  std::printf("\nthe default team size (%d) against one thread: ms per call, ours only\n", team);
  std::printf("%-15s %5s  %9s %9s  %9s %9s  %8s %6s  %8s %6s  %5s\n", "pass", "MP", "1 wall", "1 cpu", "team wall",
              "team cpu", "cpu", "goal", "wall", "goal", "load");
  static const Size kSizes[] = {{640, 480}, {1280, 800}, {1920, 1200}, {2448, 2048}, {3648, 2736}, {kWidth, kHeight}};
  for (const Pass& pass : kPasses) {
    if (only != nullptr && std::strstr(pass.name, only) == nullptr) continue;
    for (const Size size : kSizes) {
      Sides sides(pass, size.width, size.height);
      WithThreads(1);
      const int calls = CallsFor([&] { sides.Ours(); });
      std::vector<double> oneWall, oneCpu, teamWall, teamCpu, cpuRatio, wallRatio;
      for (int i = 0; i < pairs; ++i) {
        Timing one{}, all{};
        for (int side = 0; side < 2; ++side) {
          const bool single = (side == 0) == (i % 2 == 0);
          WithThreads(single ? 1 : team);
          (single ? one : all) = PerCall(calls, [&] { sides.Ours(); });
        }
        oneWall.push_back(one.wall);
        oneCpu.push_back(one.cpu);
        teamWall.push_back(all.wall);
        teamCpu.push_back(all.cpu);
        cpuRatio.push_back(all.cpu / one.cpu);
        wallRatio.push_back(all.wall / one.wall);
      }
      const bool largest = size.width == kWidth;
      char wallGoal[16] = "-";
      if (largest) std::snprintf(wallGoal, sizeof wallGoal, "%.2fx", 0.25);
      std::printf("%-15s %5.1f  %9.3f %9.3f  %9.3f %9.3f  %7.2fx %5.2fx  %7.2fx %6s  %5.1f\n", pass.name,
                  static_cast<double>(size.width * size.height) / 1e6, 1e3 * Median(oneWall), 1e3 * Median(oneCpu),
                  1e3 * Median(teamWall), 1e3 * Median(teamCpu), Median(cpuRatio), 1.25, Median(wallRatio), wallGoal,
                  kvbench::ReadLoadAverage().one);
      std::fflush(stdout);
    }
  }
  WithThreads(team);
}

int RunReport(int pairs, const char* only, int table) {
  const kvbench::LoadAverage load = kvbench::ReadLoadAverage();
  std::printf("imageutil_bench: image statistics; %s; median of %d alternating rounds; load average %.2f %.2f %.2f\n",
              ProcessorName().c_str(), pairs, load.one, load.five, load.fifteen);
  const int team = omp_get_max_threads();
  if (table != 2) OneThreadTable(pairs, only);
  WithThreads(team);
  if (table != 1) ThreadTable(pairs, only);
  return 0;
}

// ---- Google Benchmark ------------------------------------------------------------------------------------

ImagePtr FrameImage() { return MakeFrame(kWidth, kHeight, PixelFormat_BGR8); }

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
void BM_Statistics_OpenCV(benchmark::State& state) {
  Sides sides(kPasses[2], kWidth, kHeight);
  for (auto _ : state) sides.OpenCV();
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

int main(int argc, char** argv) {
  int pairs = 9;
  const char* only = nullptr;
  int table = 0;
  bool googleBenchmark = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--table=", 8) == 0) table = std::atoi(argv[i] + 8);
    if (std::strncmp(argv[i], "--pairs=", 8) == 0) pairs = std::max(1, std::atoi(argv[i] + 8));
    if (std::strncmp(argv[i], "--rows=", 7) == 0) only = argv[i] + 7;
    if (std::strncmp(argv[i], "--benchmark_", 12) == 0) googleBenchmark = true;
  }
  if (!googleBenchmark) return RunReport(pairs, only, table);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
