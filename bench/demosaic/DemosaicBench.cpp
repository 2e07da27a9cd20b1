// 20-MP 8-bit RGGB mosaic to BGR8 through every demosaic method, at 1 and 16 threads, with and without four
// busy background threads, beside OpenCV's cvtColor (bilinear, edge-aware and VNG) and beside a plain
// 8-bit to 24-bit copy (the memory-bandwidth ceiling of the simple methods). Figures: Mpx/s. And the cost of
// each colour-processing choice an application makes, per 1920 x 1200 frame through Image::Convert.
//
//   demosaic_bench [--pairs=N] [--only=TEXT]
//                                   the report, in two parts. First the time of Image::Convert of a 1920 x 1200
//                                   BayerRG8 frame into a reused BGR8 image for each ColorProcessingAlgorithm
//                                   (median of 2N + 1 frames after one), on one thread and on every online
//                                   processor (the OpenMP team size), with the frames per second that leaves.
//                                   Then the comparisons, each row named by the colour-processing choice whose
//                                   method it measures (a parallel form is the demosaic entry's, not reached
//                                   by Image::Convert): each figure is measured in a process of its own, the
//                                   two sides of a ratio alternating (a, b, a, b, ...) for N pairs (default 5);
//                                   the row gives the median ratio, its spread and the two rates of the median
//                                   pair. --only keeps the rows whose label holds TEXT
//   demosaic_bench --benchmark_...  Google Benchmark over the benchmarks below, all in this process
//
// KELV_DEMOSAIC_ISA=baseline or avx2 in the environment holds the row loops to that instruction-set level, so
// that one build measures what each wider level gains (OursPair covers the other format pairs).
//
// Neither mode changes the OpenMP runtime's settings (wait policy, team size limit): the figures hold under
// whatever the environment gives.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <kelvorane/Image.h>
#include <kelvorane/ImagePtr.h>
#include "demosaic/Demosaic.h"
#include "support/BenchReport.h"

#ifdef KELV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kHeight = 3648, kWidth = 5472;
constexpr double kMegapixels = kHeight * double(kWidth) / 1e6;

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

// Threads that keep cores busy while they live, as other work on the machine would.
class BusyThreads {
 public:
  explicit BusyThreads(int count) {
    for (int i = 0; i < count; ++i)
      threads_.emplace_back([this] {
        volatile uint64_t spins = 0;
        while (!stop_.load(std::memory_order_relaxed)) spins = spins + 1;
      });
  }
  ~BusyThreads() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

void Report(benchmark::State& state) {
  state.counters["Mpx/s"] = benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate);
}

void Ours(benchmark::State& state) {
  const unsigned method = static_cast<unsigned>(state.range(0));
  SetThreads(static_cast<int>(state.range(1)));
  const auto& source = Mosaic();
  std::vector<uint8_t> destination(source.size() * 3);
  BusyThreads busy(static_cast<int>(state.range(2)));
  for (auto _ : state) {
    const int status =
        Kelvorane::Demosaic::DemosaicImage(0, source.data(), kHeight, kWidth, 2, destination.data(), method, 0);
    if (status != 0) state.SkipWithError("demosaic refused the call");
    benchmark::DoNotOptimize(destination.data());
  }
  Report(state);
}
BENCHMARK(Ours)
    ->ArgNames({"method", "threads", "busy"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15}, {1, 16}, {0}})
    ->ArgsProduct({{6, 15}, {8}, {0}})
    ->ArgsProduct({{1, 6, 10, 12, 15}, {16}, {4}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// One thread, the same scene in every format pair: 0 8-bit to BGR8, 1 to BGRa8, 2 16-bit to BGR8, 3 to BGRa8,
// 4 to BGR16, 5 to BGRa16 (16-bit samples: the 8-bit scene times 257). For the methods whose row loops are
// built per format pair.
void OursPair(benchmark::State& state) {
  const unsigned method = static_cast<unsigned>(state.range(0));
  const int pair = static_cast<int>(state.range(1));
  const int32_t sourceLayout = pair < 2 ? 0 : 1;
  const int32_t destinationLayout = pair < 2 ? 2 + pair : pair;
  SetThreads(1);
  const auto& mosaic = Mosaic();
  std::vector<uint16_t> wide;
  if (sourceLayout == 1) wide.assign(mosaic.begin(), mosaic.end());
  for (uint16_t& v : wide) v = static_cast<uint16_t>(v * 257);
  const void* source = sourceLayout == 1 ? static_cast<const void*>(wide.data()) : mosaic.data();
  const size_t channels = destinationLayout == 2 || destinationLayout == 4 ? 3 : 4;
  const size_t bytesPerPixel = channels * (destinationLayout >= 4 ? 2 : 1);
  std::vector<uint8_t> destination(mosaic.size() * bytesPerPixel);
  for (auto _ : state) {
    const int status = Kelvorane::Demosaic::DemosaicImage(sourceLayout, source, kHeight, kWidth, destinationLayout,
                                                          destination.data(), method, 0);
    if (status != 0) state.SkipWithError("demosaic refused the call");
    benchmark::DoNotOptimize(destination.data());
  }
  Report(state);
}
BENCHMARK(OursPair)
    ->ArgNames({"method", "pair"})
    ->ArgsProduct({{0, 2, 3, 8, 14}, {0, 1, 2, 3, 4, 5}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Each sample to all three channels over a team: the least work any 8-bit to 24-bit method can do.
void Copy(benchmark::State& state) {
  SetThreads(static_cast<int>(state.range(0)));
  const auto& source = Mosaic();
  std::vector<uint8_t> destination(source.size() * 3);
  const ptrdiff_t n = static_cast<ptrdiff_t>(source.size());
  for (auto _ : state) {
    const uint8_t* s = source.data();
    uint8_t* d = destination.data();
#pragma omp parallel for schedule(static)
    for (ptrdiff_t i = 0; i < n; ++i) d[3 * i] = d[3 * i + 1] = d[3 * i + 2] = s[i];
    benchmark::DoNotOptimize(destination.data());
  }
  Report(state);
}
BENCHMARK(Copy)->ArgNames({"threads"})->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);

#ifdef KELV_HAVE_OPENCV
// Our RGGB is OpenCV's BayerBG (OpenCV names the pattern by its second row).
void OpenCV(benchmark::State& state) {
  static const int kCodes[3] = {cv::COLOR_BayerBG2BGR, cv::COLOR_BayerBG2BGR_EA, cv::COLOR_BayerBG2BGR_VNG};
  SetThreads(static_cast<int>(state.range(1)));
  const auto& mosaic = Mosaic();
  const cv::Mat source(kHeight, kWidth, CV_8UC1, const_cast<uint8_t*>(mosaic.data()));
  cv::Mat destination(kHeight, kWidth, CV_8UC3);
  BusyThreads busy(static_cast<int>(state.range(2)));
  for (auto _ : state) {
    cv::cvtColor(source, destination, kCodes[state.range(0)]);
    benchmark::DoNotOptimize(destination.data);
  }
  Report(state);
}
// algorithm 0 bilinear, 1 edge-aware, 2 VNG
BENCHMARK(OpenCV)
    ->ArgNames({"algorithm", "threads", "busy"})
    ->ArgsProduct({{0, 1, 2}, {1, 16}, {0}})
    ->ArgsProduct({{0, 2}, {8}, {0}})
    ->ArgsProduct({{0}, {16}, {4}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
#endif

// --- One benchmark in a process of its own -------------------------------------------------------------

// Keeps the Mpx/s of the runs it is given.
class RateReporter : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const auto counter = run.counters.find("Mpx/s");
      if (counter != run.counters.end()) rate = counter->second.value;
    }
  }
  double rate = 0.0;
};

// Child side: runs the benchmark whose name starts with prefix and prints its Mpx/s (0 when it did not run).
int MeasureHere(const std::string& prefix, char* program) {
  std::string filter = "--benchmark_filter=^" + prefix + "/";
  char minTime[] = "--benchmark_min_time=0.5";
  char* argv[] = {program, filter.data(), minTime, nullptr};
  int argc = 3;
  benchmark::Initialize(&argc, argv);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("%.3f\n", reporter.rate);
  return reporter.rate > 0 ? 0 : 1;
}

// Parent side: runs this program again with --measure=prefix and reads the figure it prints.
double MeasureInChild(const std::string& prefix) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return 0.0;
  const std::string argument = "--measure=" + prefix;
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    char* argv[] = {const_cast<char*>("demosaic_bench"), const_cast<char*>(argument.c_str()), nullptr};
    execv("/proc/self/exe", argv);
    _exit(127);
  }
  close(pipeEnds[1]);
  std::string output;
  char buffer[256];
  ssize_t got;
  while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(got));
  close(pipeEnds[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  return child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? std::atof(output.c_str()) : 0.0;
}

struct Comparison {
  std::string label;
  std::string a, b;  // benchmark name prefixes; the ratio is a / b
  const char* goal;
};

// The ratio reported is that of the median pair (the lower of the two middle ones for an even count), and the
// two rates printed beside it are that pair's, so the columns always agree with the ratio; a median of each
// side taken on its own need not (under a changing load the two sides' medians come from different pairs).
void RunComparison(const Comparison& c, int pairs) {
  struct Pair {
    double a, b, ratio;
  };
  std::vector<Pair> measured;
  for (int i = 0; i < pairs; ++i) {
    const double a = MeasureInChild(c.a);
    const double b = MeasureInChild(c.b);
    if (a > 0 && b > 0) measured.push_back({a, b, a / b});
  }
  if (measured.empty()) {
    std::printf("%-82s  not measured (%s or %s did not run)\n", c.label.c_str(), c.a.c_str(), c.b.c_str());
    return;
  }
  std::sort(measured.begin(), measured.end(), [](const Pair& x, const Pair& y) { return x.ratio < y.ratio; });
  const Pair& median = measured[(measured.size() - 1) / 2];
  const double low = measured.front().ratio, high = measured.back().ratio;
  std::printf("%-82s  %7.3fx  spread %+5.1f%% / %+5.1f%%  (median pair %9.1f vs %9.1f Mpx/s, %zu pairs)  goal %s\n",
              c.label.c_str(), median.ratio, 100 * (low / median.ratio - 1), 100 * (high / median.ratio - 1), median.a,
              median.b, measured.size(), c.goal);
  std::fflush(stdout);
}

std::string OursName(int method, int threads, int busy) {
  return "Ours/method:" + std::to_string(method) + "/threads:" + std::to_string(threads) +
         "/busy:" + std::to_string(busy);
}
#ifdef KELV_HAVE_OPENCV
std::string PeerName(int algorithm, int threads, int busy) {
  return "OpenCV/algorithm:" + std::to_string(algorithm) + "/threads:" + std::to_string(threads) +
         "/busy:" + std::to_string(busy);
}
#endif

// The colour-processing choices of Image::Convert, with the demosaic method each one runs.
struct Choice {
  Kelvorane::ColorProcessingAlgorithm value;
  const char* name;
  const char* method;
};
constexpr Choice kChoices[] = {
    {Kelvorane::COLOR_PROCESSING_NONE, "COLOR_PROCESSING_NONE", "grey, no demosaic"},
    {Kelvorane::COLOR_PROCESSING_BLOCK, "COLOR_PROCESSING_BLOCK", "block (method 0), two threads"},
    {Kelvorane::COLOR_PROCESSING_NEAREST_NEIGHBOUR, "COLOR_PROCESSING_NEAREST_NEIGHBOUR", "method 2"},
    {Kelvorane::COLOR_PROCESSING_BILINEAR, "COLOR_PROCESSING_BILINEAR", "method 3"},
    {Kelvorane::COLOR_PROCESSING_EDGE_SENSING, "COLOR_PROCESSING_EDGE_SENSING", "method 7"},
    {Kelvorane::COLOR_PROCESSING_HIGH_QUALITY_LINEAR, "COLOR_PROCESSING_HIGH_QUALITY_LINEAR", "method 8"},
    {Kelvorane::COLOR_PROCESSING_CFA_INTERPOLATION, "COLOR_PROCESSING_CFA_INTERPOLATION", "primitives"},
    {Kelvorane::COLOR_PROCESSING_DIRECTIONAL_FILTER, "COLOR_PROCESSING_DIRECTIONAL_FILTER", "method 11"},
    {Kelvorane::COLOR_PROCESSING_GRADIENTS, "COLOR_PROCESSING_GRADIENTS", "method 14"},
    {Kelvorane::COLOR_PROCESSING_WEIGHTED_DIRECTIONAL_FILTER, "COLOR_PROCESSING_WEIGHTED_DIRECTIONAL_FILTER",
     "method 13"},
};

// Milliseconds of Image::Convert of a 1920 x 1200 BayerRG8 frame to BGR8 with one choice on `threads` threads:
// the median of `frames` conversions after a first one (which makes the destination).
double ConvertMilliseconds(Kelvorane::ColorProcessingAlgorithm choice, int threads, int frames) {
  using namespace Kelvorane;
  constexpr int kW = 1920, kH = 1200;
  SetThreads(threads);
  ImagePtr source = Image::Create(kW, kH, 0, 0, PixelFormat_BayerRG8, nullptr);
  const auto& mosaic = Mosaic();
  for (int y = 0; y < kH; ++y)
    std::memcpy(static_cast<uint8_t*>(source->GetData()) + size_t(y) * kW, mosaic.data() + size_t(y) * kWidth, kW);
  ImagePtr destination = Image::Create();
  source->Convert(destination, PixelFormat_BGR8, choice);
  std::vector<double> times;
  for (int i = 0; i < frames; ++i) {
    const auto start = std::chrono::steady_clock::now();
    source->Convert(destination, PixelFormat_BGR8, choice);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return kvbench::Median(times);
}

void RunChoices(int pairs, const std::string& only) {
  const int all = std::max(1, int(sysconf(_SC_NPROCESSORS_ONLN)));
  std::printf(
      "colour processing per 1920x1200 BayerRG8 frame, Image::Convert into a reused BGR8 image, median of %d:\n",
      2 * pairs + 1);
  std::printf("  %-45s %-30s %10s %8s %10s %8s %6s\n", "choice", "runs", "1 thread", "frames/s", "all threads",
              "frames/s", "load");
  for (const Choice& c : kChoices) {
    if (std::string(c.name).find(only) == std::string::npos) continue;
    const double one = ConvertMilliseconds(c.value, 1, 2 * pairs + 1);
    const double many = ConvertMilliseconds(c.value, all, 2 * pairs + 1);
    std::printf("  %-45s %-30s %7.2f ms %8.1f %7.2f ms %8.1f %6.1f\n", c.name, c.method, one, 1e3 / one, many,
                1e3 / many, kvbench::ReadLoadAverage().one);
    std::fflush(stdout);
  }
  std::printf("  (all threads: %d, the OpenMP team size; only the block method shares its frame out)\n", all);
}

int RunReport(int pairs, const std::string& only) {
  const kvbench::LoadAverage load = kvbench::ReadLoadAverage();
  std::printf(
      "demosaic_bench: %dx%d RGGB 8-bit -> BGR8, %d alternating pairs per figure, load average %.2f %.2f "
      "%.2f, OMP_WAIT_POLICY=%s\n",
      kWidth, kHeight, pairs, load.one, load.five, load.fifteen,
      std::getenv("OMP_WAIT_POLICY") ? std::getenv("OMP_WAIT_POLICY") : "(runtime default)");
  RunChoices(pairs, only);
  std::printf("comparisons (a / b in Mpx/s, 20 MP; the parallel forms are the demosaic entry's):\n");
  std::vector<Comparison> comparisons;
#ifdef KELV_HAVE_OPENCV
  comparisons.push_back(
      {"COLOR_PROCESSING_BILINEAR / OpenCV bilinear, 1 thread", OursName(3, 1, 0), PeerName(0, 1, 0), ">= 1.2"});
  comparisons.push_back(
      {"bilinear, parallel form / OpenCV bilinear, 8 threads", OursName(6, 8, 0), PeerName(0, 8, 0), ">= 1.2"});
  comparisons.push_back(
      {"bilinear, parallel form / OpenCV bilinear, 16 threads", OursName(6, 16, 0), PeerName(0, 16, 0), ">= 1.2"});
  comparisons.push_back(
      {"gradients, parallel form / OpenCV VNG, 8 threads", OursName(15, 8, 0), PeerName(2, 8, 0), ">= 10"});
  comparisons.push_back({"high-quality linear, parallel form / OpenCV bilinear, 16 threads", OursName(10, 16, 0),
                         PeerName(0, 16, 0), ">= 0.6"});
  comparisons.push_back(
      {"gradients, parallel form / OpenCV VNG, 16 threads", OursName(15, 16, 0), PeerName(2, 16, 0), ">= 10"});
#endif
  comparisons.push_back({"directional filter, parallel form (16 threads) / COLOR_PROCESSING_DIRECTIONAL_FILTER",
                         OursName(12, 16, 0), OursName(11, 1, 0), ">= 4"});
  comparisons.push_back(
      {"bilinear, parallel form / 8->24-bit copy, 16 threads", OursName(6, 16, 0), "Copy/threads:16", "(ceiling)"});
  const std::pair<int, const char*> parallelForms[] = {
      {1, "block"}, {6, "bilinear"}, {10, "high-quality linear"}, {12, "directional filter"}, {15, "gradients"}};
  for (const auto& [method, name] : parallelForms)
    comparisons.push_back({std::string(name) + ", parallel form, 4 busy threads / idle", OursName(method, 16, 4),
                           OursName(method, 16, 0), ">= 0.5"});
#ifdef KELV_HAVE_OPENCV
  comparisons.push_back({"OpenCV bilinear, 4 busy threads / idle", PeerName(0, 16, 4), PeerName(0, 16, 0), "(peer)"});
#endif
  for (const Comparison& c : comparisons)
    if (c.label.find(only) != std::string::npos) RunComparison(c, pairs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int pairs = 5;
  std::string only;
  bool googleBenchmark = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--measure=", 10) == 0) return MeasureHere(argv[i] + 10, argv[0]);
    if (std::strncmp(argv[i], "--pairs=", 8) == 0) pairs = std::max(1, std::atoi(argv[i] + 8));
    if (std::strncmp(argv[i], "--only=", 7) == 0) only = argv[i] + 7;
    if (std::strncmp(argv[i], "--benchmark_", 12) == 0) googleBenchmark = true;
  }
  if (!googleBenchmark) return RunReport(pairs, only);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
