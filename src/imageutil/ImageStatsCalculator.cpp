#include "imageutil/ImageStatsCalculator.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include <kelvprim/Primitives.h>
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"
#include "foundation/WorkPool.h"
#include "image/ImageData.h"
#include "image/ImageImpl.h"

KELV_SOURCE_UNIT("ImageStatsCalculator");

namespace Kelvorane {
namespace {

namespace prim = Primitives;

constexpr int kStatusOk = 0;
constexpr int kStatusNullPointer = -8;
constexpr int kStatusSizeError = -6;

// The passes. Each reads the pixels once: the counts of every value of the channels it measures, from which
// the smallest and largest value and the mean follow.
enum class Pass { Mono8, Mono16, Colour, Hls };

// What a pass costs one thread, and the share of that work that pays for one more thread. A thread that joins
// a pass costs its wake-up, its own lists of counts and their merge, the time it keeps looking for the next
// loop once the pass is over, and, on a busy machine, the wait of the others while it is held back in its
// last run: together about a tenth of a millisecond of processor time (more for the 65,536 counts of 16-bit
// samples). The shares keep that within about a quarter of one thread's time for the pass, and give a 20 MP
// frame at least six threads.
struct PassCost {
  double nanosecondsPerPixel;   // one thread (16-core AMD EPYC, 2.3 to 20 MP frames)
  double nanosecondsPerThread;  // the share of one more thread
  int runsPerThread;            // a thread that starts late leaves its runs to the others
};
PassCost CostOf(Pass pass) {
  switch (pass) {
    case Pass::Mono8:
      return {0.27, 0.8e6, 4};
    case Pass::Mono16:
      return {0.52, 1.0e6, 2};  // each run adds up a second list of 65,536 counts: two runs per thread
    case Pass::Colour:
      return {0.90, 1.25e6, 4};
    case Pass::Hls:
      return {2.10, 1.25e6, 4};
  }
  return {1.0, 1.25e6, 1};
}

// Threads for a pass over width x height pixels: as many as its size pays for, within the team size, and
// never more than there are rows.
int ThreadsFor(Pass pass, size_t width, size_t height) {
  const PassCost cost = CostOf(pass);
  const double work = static_cast<double>(width) * static_cast<double>(height) * cost.nanosecondsPerPixel;
  const auto paid = static_cast<size_t>(std::max(1.0, work / cost.nanosecondsPerThread));
  return static_cast<int>(std::min<size_t>({paid, static_cast<size_t>(detail::LoopThreads()), height, 256}));
}

// The list slot of the calling thread in the pass it takes part in: claimed by its first run of that pass.
struct PassSlot {
  uint64_t pass = 0;
  int slot = 0;
};
thread_local PassSlot tPassSlot;
std::atomic<uint64_t> gPassNumber{0};

// Counts `lists` lists of `bins` entries (one after the other in `out`) over the rows of an image; countRows(first row,
// rows, lists) counts rows into lists and returns the primitive's status. A pass shared out over the worker pool cuts
// the rows into runs; every thread counts its runs into lists of its own, which are added up once the runs are done.
// Returns the first failing status.
template <class CountRows>
int CountInBands(Pass pass, size_t width, size_t height, int lists, size_t bins, std::vector<uint32_t>& partial,
                 std::vector<uint32_t>& out, CountRows countRows) {
  const int threads = ThreadsFor(pass, width, height);
  const size_t entries = static_cast<size_t>(lists) * bins;
  out.assign(entries, 0);
  if (threads == 1) return countRows(size_t{0}, height, out.data());
  const size_t runs = std::min(height, static_cast<size_t>(threads) * static_cast<size_t>(CostOf(pass).runsPerThread));
  // The first thread to claim a slot counts into the result itself, the others into lists of their own.
  partial.assign(entries * static_cast<size_t>(threads - 1), 0);
  std::vector<int> statuses(static_cast<size_t>(threads), kStatusOk);
  std::atomic<int> slots{0};
  const uint64_t number = gPassNumber.fetch_add(1, std::memory_order_relaxed) + 1;
  auto listsOf = [&](int slot) {
    return slot == 0 ? out.data() : partial.data() + entries * static_cast<size_t>(slot - 1);
  };
  std::atomic<bool> beyondSlots{false};
  auto run = [&](ptrdiff_t first, ptrdiff_t last) {
    // A loop runs on the caller and at most threads - 1 workers: at most `threads` slots are claimed (a run
    // that found none would be counted again below).
    if (tPassSlot.pass != number) tPassSlot = {number, slots.fetch_add(1, std::memory_order_relaxed)};
    const int slot = tPassSlot.slot;
    if (slot >= threads) {
      beyondSlots.store(true, std::memory_order_relaxed);
      return;
    }
    const size_t begin = height * static_cast<size_t>(first) / runs;
    const size_t end = height * static_cast<size_t>(last) / runs;
    const int status = countRows(begin, end - begin, listsOf(slot));
    if (status != kStatusOk && statuses[static_cast<size_t>(slot)] == kStatusOk)
      statuses[static_cast<size_t>(slot)] = status;
  };
  detail::RunLoop(threads, 0, static_cast<ptrdiff_t>(runs), 1, run);
  if (beyondSlots.load(std::memory_order_relaxed)) {
    out.assign(entries, 0);
    return countRows(size_t{0}, height, out.data());
  }
  const int used = slots.load(std::memory_order_relaxed);
  for (int slot = 0; slot < used; ++slot)
    if (statuses[static_cast<size_t>(slot)] != kStatusOk) return statuses[static_cast<size_t>(slot)];
  for (int slot = 1; slot < used; ++slot) {
    const uint32_t* mine = listsOf(slot);
    for (size_t i = 0; i < entries; ++i) out[i] += mine[i];
  }
  return kStatusOk;
}

void Fail(const char* pass, const char* operation, int status, Error code) {
  KELV_THROW(code, pass, GetIppCallFailedMessage(operation, status));
}

// The status of a pass over an image before anything is counted, as the primitives beneath report it.
int StatusOf(const Image& image) {
  if (image.GetData() == nullptr) return kStatusNullPointer;
  if (image.GetWidth() == 0 || image.GetHeight() == 0) return kStatusSizeError;
  return kStatusOk;
}

// Stores one channel's figures from its counts (enabled) or resets it (disabled): the counts, the smallest and
// largest value counted, and the mean, sum of value times count over the pixels, rounded to float.
void Store(ImageStatisticsChannel* record, const uint32_t* counts, size_t bins, double pixels) {
  if (!record->enabled) {
    record->Reset();
    return;
  }
  uint64_t sum = 0;
  size_t lowest = bins, highest = 0;
  for (size_t v = 0; v < bins; ++v) {
    const uint32_t n = counts[v];
    record->histogram[v] = static_cast<int>(n);
    if (n == 0) continue;
    lowest = std::min(lowest, v);
    highest = v;
    sum += static_cast<uint64_t>(v) * n;
  }
  record->numPixelValues = static_cast<unsigned int>(bins);
  record->rangeMin = 0;
  record->rangeMax = static_cast<unsigned int>(bins - 1);
  record->pixelValueMin = static_cast<unsigned int>(lowest);
  record->pixelValueMax = static_cast<unsigned int>(highest);
  record->mean = static_cast<float>(static_cast<double>(sum) / pixels);
}

double PixelsOf(const Image& image) {
  return static_cast<double>(image.GetWidth()) * static_cast<double>(image.GetHeight());
}

const uint8_t* RowOf(const Image& image, size_t row) {
  return static_cast<const uint8_t*>(image.GetData()) + row * image.GetStride();
}

prim::Size SizeOf(size_t width, size_t rows) { return {static_cast<int32_t>(width), static_cast<int32_t>(rows)}; }

bool AnyEnabled(const ImageStatistics& statistics, std::initializer_list<StatisticsChannel> channels) {
  for (auto c : channels)
    if (statistics.GetChannel(c)->enabled) return true;
  return false;
}

}  // namespace

void RgbToHls(uint8_t red, uint8_t green, uint8_t blue, uint8_t* hls) { prim::RGBToHLS8u(red, green, blue, hls); }

void ImageStatsCalculator::GreyPass(const Image& image, ImageStatistics& statistics, bool wide) {
  ImageStatisticsChannel* grey = statistics.GetChannel(GREY);
  if (!grey->enabled) return;
  const char* pass = wide ? "GetStatisticsMono16" : "GetStatisticsMono8";
  const char* histogram = wide ? "ippiHistogramRange_16u_C1R" : "ippiHistogramRange_8u_C1R";
  int status = StatusOf(image);
  if (status != kStatusOk) Fail(pass, histogram, status, KELVORANE_ERR_IM_HISTOGRAM_RANGE);
  const size_t width = image.GetWidth(), stride = image.GetStride();
  const size_t bins = wide ? 65536 : 256;
  status = CountInBands(wide ? Pass::Mono16 : Pass::Mono8, width, image.GetHeight(), 1, bins, m_partialCounts, m_counts,
                        [&](size_t row, size_t rows, uint32_t* lists) {
                          if (wide)
                            return prim::CountValues16u(reinterpret_cast<const uint16_t*>(RowOf(image, row)),
                                                        static_cast<ptrdiff_t>(stride), SizeOf(width, rows), lists);
                          uint32_t* const list[] = {lists};
                          return prim::CountValues8u(RowOf(image, row), static_cast<ptrdiff_t>(stride),
                                                     SizeOf(width, rows), 1, list);
                        });
  if (status != kStatusOk) Fail(pass, histogram, status, KELVORANE_ERR_IM_HISTOGRAM_RANGE);
  Store(grey, m_counts.data(), bins, PixelsOf(image));
}

void ImageStatsCalculator::ColourPass(const Image& image, ImageStatistics& statistics, int samples, bool rgbOrder) {
  const bool four = samples == 4;
  int status = StatusOf(image);
  if (status != kStatusOk)
    Fail("GetStatisticsColorRGB2Pass", four ? "ippiMean_8u_AC4R" : "ippiMean_8u_C3R", status,
         KELVORANE_ERR_IM_HISTOGRAM_MEAN);
  const size_t width = image.GetWidth(), stride = image.GetStride();
  status = CountInBands(Pass::Colour, width, image.GetHeight(), 3, 256, m_partialCounts, m_counts,
                        [&](size_t row, size_t rows, uint32_t* lists) {
                          uint32_t* const list[] = {lists, lists + 256, lists + 512};
                          return prim::CountValues8u(RowOf(image, row), static_cast<ptrdiff_t>(stride),
                                                     SizeOf(width, rows), samples, list);
                        });
  if (status != kStatusOk)
    Fail("GetStatisticsColorRGB2Pass", four ? "ippiHistogramRange_8u_AC4R" : "ippiHistogramRange_8u_C3R", status,
         KELVORANE_ERR_IM_HISTOGRAM_RANGE);
  const double pixels = PixelsOf(image);
  const int redAt = rgbOrder ? 0 : 2, blueAt = rgbOrder ? 2 : 0;
  Store(statistics.GetChannel(RED), m_counts.data() + 256 * redAt, 256, pixels);
  Store(statistics.GetChannel(GREEN), m_counts.data() + 256, 256, pixels);
  Store(statistics.GetChannel(BLUE), m_counts.data() + 256 * blueAt, 256, pixels);
  ImageStatisticsChannel* grey = statistics.GetChannel(GREY);
  if (grey->enabled) {
    grey->rangeMin = grey->rangeMax = grey->pixelValueMin = grey->pixelValueMax = grey->numPixelValues = 0;
    grey->mean = 0.0f;
  }
}

void ImageStatsCalculator::HlsPass(const Image& image, ImageStatistics& statistics, int samples, bool rgbOrder) {
  const char* conversion = samples == 3 ? "ippiRGBToHLS_8u_C3R"
                           : rgbOrder   ? "ippiRGBToHLS_8u_AC4R"
                                        : "ippiBGRToHLS_8u_AC4R";
  int status = StatusOf(image);
  if (status != kStatusOk) Fail("GetStatisticsColorHLS", conversion, status, KELVORANE_ERR_IM_COLOR_CONVERSION);
  const size_t width = image.GetWidth(), stride = image.GetStride();
  const prim::ColorOrder order = rgbOrder ? prim::ColorOrder::RGB : prim::ColorOrder::BGR;
  status = CountInBands(Pass::Hls, width, image.GetHeight(), 3, 256, m_partialCounts, m_counts,
                        [&](size_t row, size_t rows, uint32_t* lists) {
                          uint32_t* const list[] = {lists, lists + 256, lists + 512};
                          return prim::CountHLS8u(RowOf(image, row), static_cast<ptrdiff_t>(stride),
                                                  SizeOf(width, rows), samples, order, list);
                        });
  if (status != kStatusOk) Fail("GetStatisticsColorHLS", conversion, status, KELVORANE_ERR_IM_COLOR_CONVERSION);
  const double pixels = PixelsOf(image);
  Store(statistics.GetChannel(HUE), m_counts.data(), 256, pixels);
  Store(statistics.GetChannel(LIGHTNESS), m_counts.data() + 256, 256, pixels);
  Store(statistics.GetChannel(SATURATION), m_counts.data() + 512, 256, pixels);
}

void ImageStatsCalculator::CalculateStatistics(const Image& image, ImageStatistics& statistics) {
  for (int c = GREY; c <= LIGHTNESS; ++c) {
    ImageStatisticsChannel* record = statistics.GetChannel(static_cast<StatisticsChannel>(c));
    if (!record->enabled) record->Reset();
  }
  int samples = 0;
  bool rgbOrder = false;
  switch (image.GetPixelFormat()) {
    case PixelFormat_Mono8:
      GreyPass(image, statistics, false);
      return;
    case PixelFormat_Mono16:
      GreyPass(image, statistics, true);
      return;
    case PixelFormat_BGR8:
      samples = 3;
      break;
    case PixelFormat_BGRa8:
      samples = 4;
      break;
    case PixelFormat_RGB8:
      samples = 3;
      rgbOrder = true;
      break;
    case PixelFormat_RGBa8:
      samples = 4;
      rgbOrder = true;
      break;
    default:
      KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, "CalculateStatistics", GetPixelFormatNamespaceMessage());
  }
  if (AnyEnabled(statistics, {RED, GREEN, BLUE})) ColourPass(image, statistics, samples, rgbOrder);
  if (AnyEnabled(statistics, {HUE, SATURATION, LIGHTNESS})) HlsPass(image, statistics, samples, rgbOrder);
}

}  // namespace Kelvorane

// The image's side: its implementation makes one calculator on its first request and keeps it; the public call
// goes to the implementation's own operation.
namespace Kelvorane {
namespace {

std::shared_ptr<ImageStatsCalculator> MakeCalculator() { return std::make_shared<ImageStatsCalculator>(); }

void Calculate(ImageStatsCalculator& calculator, const Image& image, ImageStatistics& statistics) {
  calculator.CalculateStatistics(image, statistics);
}

const StatisticsCalculation kCalculation{&MakeCalculator, &Calculate};
const bool kCalculationInstalled = (InstallStatisticsCalculation(kCalculation), true);

}  // namespace

void Image::CalculateStatistics(ImageStatistics& statistics) { ImplOf(*this).CalculateStatistics(*this, statistics); }

}  // namespace Kelvorane
