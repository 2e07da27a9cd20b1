#include "imageutil/ImageStatsCalculator.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"
#include "foundation/WorkPool.h"
#include "image/ImageData.h"
#include "image/ImageImpl.h"

KELV_SOURCE_UNIT("ImageStatsCalculator");

namespace Kelvorane {
namespace {

// Result of one pass over up to three interleaved channels.
struct ChannelSums {
  std::vector<int> histogram;  // bins of channel k at k * bins
  uint64_t sum[3] = {0, 0, 0};
  uint32_t min[3] = {~0u, ~0u, ~0u};
  uint32_t max[3] = {0, 0, 0};
};

constexpr int kStatusOk = 0;
constexpr int kStatusNullPointer = -8;
constexpr int kStatusSizeError = -6;

// Rows of the HLS conversion per run of the worker pool.
constexpr ptrdiff_t kHlsRowsPerRun = 16;

// Adds rows [begin, end) to one partial result.
template <class T>
void MeasureRows(const void* data, size_t stride, size_t width, size_t begin, size_t end, int step, int used,
                 size_t bins, ChannelSums& mine) {
  for (size_t y = begin; y < end; ++y) {
    const T* row = reinterpret_cast<const T*>(static_cast<const uint8_t*>(data) + y * stride);
    for (int c = 0; c < used; ++c) {
      int* histogram = mine.histogram.data() + static_cast<size_t>(c) * bins;
      uint64_t sum = 0;
      uint32_t lo = mine.min[c], hi = mine.max[c];
      const T* p = row + c;
      for (size_t x = 0; x < width; ++x, p += step) {
        const uint32_t v = *p;
        ++histogram[v];
        sum += v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
      mine.sum[c] += sum;
      mine.min[c] = lo;
      mine.max[c] = hi;
    }
  }
}

// Histogram, sum and extremes of the first `used` channels of a pixel of `step` samples, rows `stride`
// bytes apart. The rows are cut into one band per thread of the worker pool (at least 64 rows a band);
// each band has its own partial result, and the partials are merged in band order, so the outcome does
// not depend on the thread count.
template <class T>
int MeasureChannels(const void* data, size_t stride, size_t width, size_t height, int step, int used,
                    ChannelSums* out) {
  if (data == nullptr) return kStatusNullPointer;
  if (width == 0 || height == 0) return kStatusSizeError;
  const size_t bins = size_t{1} << (8 * sizeof(T));
  const int bands =
      std::max(1, std::min<int>(detail::LoopThreads(), static_cast<int>(std::min<size_t>((height + 63) / 64, 256))));
  // Allocated here, on the caller: the runs only count.
  std::vector<ChannelSums> partial(static_cast<size_t>(bands));
  for (ChannelSums& band : partial) band.histogram.assign(bins * static_cast<size_t>(used), 0);
  auto measureBands = [&](ptrdiff_t firstBand, ptrdiff_t lastBand) {
    for (ptrdiff_t band = firstBand; band < lastBand; ++band) {
      ChannelSums& mine = partial[static_cast<size_t>(band)];
      const size_t begin = height * static_cast<size_t>(band) / static_cast<size_t>(bands);
      const size_t end = height * static_cast<size_t>(band + 1) / static_cast<size_t>(bands);
      MeasureRows<T>(data, stride, width, begin, end, step, used, bins, mine);
    }
  };
  detail::RunLoop(bands, 0, bands, 1, measureBands);
  out->histogram.assign(bins * static_cast<size_t>(used), 0);
  for (const ChannelSums& p : partial) {
    for (size_t i = 0; i < out->histogram.size(); ++i) out->histogram[i] += p.histogram[i];
    for (int c = 0; c < used; ++c) {
      out->sum[c] += p.sum[c];
      out->min[c] = std::min(out->min[c], p.min[c]);
      out->max[c] = std::max(out->max[c], p.max[c]);
    }
  }
  return kStatusOk;
}

void Fail(const char* pass, const char* operation, int status, Error code) {
  KELV_THROW(code, pass, GetIppCallFailedMessage(operation, status));
}

// Stores one channel's figures (enabled) or resets it (disabled).
void Store(ImageStatisticsChannel* record, const ChannelSums& sums, int c, size_t bins, unsigned int rangeMax,
           double pixels) {
  if (!record->enabled) {
    record->Reset();
    return;
  }
  record->numPixelValues = static_cast<unsigned int>(bins);
  std::memcpy(record->histogram, sums.histogram.data() + static_cast<size_t>(c) * bins, bins * sizeof(int));
  record->rangeMin = 0;
  record->rangeMax = rangeMax;
  record->pixelValueMin = sums.min[c];
  record->pixelValueMax = sums.max[c];
  record->mean = static_cast<float>(static_cast<double>(sums.sum[c]) / pixels);
}

template <class T>
void GreyPass(const Image& image, ImageStatistics& statistics, const char* pass, const char* histogramName) {
  ImageStatisticsChannel* grey = statistics.GetChannel(GREY);
  if (!grey->enabled) return;
  ChannelSums sums;
  const int status =
      MeasureChannels<T>(image.GetData(), image.GetStride(), image.GetWidth(), image.GetHeight(), 1, 1, &sums);
  if (status != kStatusOk) Fail(pass, histogramName, status, KELVORANE_ERR_IM_HISTOGRAM_RANGE);
  const size_t bins = size_t{1} << (8 * sizeof(T));
  Store(grey, sums, 0, bins, static_cast<unsigned int>(bins - 1),
        static_cast<double>(image.GetWidth()) * static_cast<double>(image.GetHeight()));
}

bool AnyEnabled(const ImageStatistics& statistics, std::initializer_list<StatisticsChannel> channels) {
  for (auto c : channels)
    if (statistics.GetChannel(c)->enabled) return true;
  return false;
}

}  // namespace

void RgbToHls(uint8_t red, uint8_t green, uint8_t blue, uint8_t* hls) {
  const float r = red * (1.0f / 255.0f), g = green * (1.0f / 255.0f), b = blue * (1.0f / 255.0f);
  const float vmax = std::max(std::max(r, g), b), vmin = std::min(std::min(r, g), b);
  float diff = vmax - vmin;
  const float sum = vmax + vmin;
  const float l = sum * 0.5f;
  float h = 0.0f, s = 0.0f;
  if (diff > FLT_EPSILON) {
    s = l < 0.5f ? diff / sum : diff / (2.0f - sum);
    diff = 60.0f / diff;
    if (vmax == r)
      h = (g - b) * diff;
    else if (vmax == g)
      h = (b - r) * diff + 120.0f;
    else
      h = (r - g) * diff + 240.0f;
    if (h < 0.0f) h += 360.0f;
  }
  auto toByte = [](float v) {
    const long rounded = std::lrintf(v);
    return static_cast<uint8_t>(rounded < 0 ? 0 : rounded > 255 ? 255 : rounded);
  };
  hls[0] = toByte(h * (256.0f / 360.0f));
  hls[1] = toByte(l * 255.0f);
  hls[2] = toByte(s * 255.0f);
}

void ImageStatsCalculator::CalculateStatistics(const Image& image, ImageStatistics& statistics) {
  for (int c = GREY; c <= LIGHTNESS; ++c) {
    ImageStatisticsChannel* record = statistics.GetChannel(static_cast<StatisticsChannel>(c));
    if (!record->enabled) record->Reset();
  }
  const PixelFormatEnums format = image.GetPixelFormat();
  int step = 0;
  bool rgbOrder = false;
  switch (format) {
    case PixelFormat_Mono8:
      GreyPass<uint8_t>(image, statistics, "GetStatisticsMono8", "ippiHistogramRange_8u_C1R");
      return;
    case PixelFormat_Mono16:
      GreyPass<uint16_t>(image, statistics, "GetStatisticsMono16", "ippiHistogramRange_16u_C1R");
      return;
    case PixelFormat_BGR8:
      step = 3;
      break;
    case PixelFormat_BGRa8:
      step = 4;
      break;
    case PixelFormat_RGB8:
      step = 3;
      rgbOrder = true;
      break;
    case PixelFormat_RGBa8:
      step = 4;
      rgbOrder = true;
      break;
    default:
      KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, "CalculateStatistics", GetPixelFormatNamespaceMessage());
  }
  const size_t width = image.GetWidth(), height = image.GetHeight();
  const double pixels = static_cast<double>(width) * static_cast<double>(height);
  const bool four = step == 4;

  if (AnyEnabled(statistics, {RED, GREEN, BLUE})) {
    ChannelSums sums;
    const int status = MeasureChannels<uint8_t>(image.GetData(), image.GetStride(), width, height, step, 3, &sums);
    if (status != kStatusOk)
      Fail("GetStatisticsColorRGB2Pass", four ? "ippiMean_8u_AC4R" : "ippiMean_8u_C3R", status,
           KELVORANE_ERR_IM_HISTOGRAM_MEAN);
    const int redAt = rgbOrder ? 0 : 2, blueAt = rgbOrder ? 2 : 0;
    Store(statistics.GetChannel(RED), sums, redAt, 256, 255, pixels);
    Store(statistics.GetChannel(GREEN), sums, 1, 256, 255, pixels);
    Store(statistics.GetChannel(BLUE), sums, blueAt, 256, 255, pixels);
    ImageStatisticsChannel* grey = statistics.GetChannel(GREY);
    if (grey->enabled) {
      grey->rangeMin = grey->rangeMax = grey->pixelValueMin = grey->pixelValueMax = grey->numPixelValues = 0;
      grey->mean = 0.0f;
    }
  }

  if (AnyEnabled(statistics, {HUE, SATURATION, LIGHTNESS})) {
    const char* conversion = !four ? "ippiRGBToHLS_8u_C3R" : rgbOrder ? "ippiRGBToHLS_8u_AC4R" : "ippiBGRToHLS_8u_AC4R";
    if (image.GetData() == nullptr)
      Fail("GetStatisticsColorHLS", conversion, kStatusNullPointer, KELVORANE_ERR_IM_COLOR_CONVERSION);
    const size_t bytes = width * height * 3;
    if (m_hlsBuffer.size() < bytes) m_hlsBuffer.resize(bytes);
    const auto* data = static_cast<const uint8_t*>(image.GetData());
    const size_t stride = image.GetStride();
    const int redAt = rgbOrder ? 0 : 2, blueAt = rgbOrder ? 2 : 0;
    uint8_t* hls = m_hlsBuffer.data();
    auto convertRows = [&](ptrdiff_t first, ptrdiff_t last) {
      for (ptrdiff_t y = first; y < last; ++y) {
        const uint8_t* px = data + static_cast<size_t>(y) * stride;
        uint8_t* out = hls + static_cast<size_t>(y) * width * 3;
        for (size_t x = 0; x < width; ++x, px += step, out += 3) RgbToHls(px[redAt], px[1], px[blueAt], out);
      }
    };
    detail::RunLoop(detail::LoopThreads(), 0, static_cast<ptrdiff_t>(height), kHlsRowsPerRun, convertRows);
    ChannelSums sums;
    const int status = MeasureChannels<uint8_t>(hls, width * 3, width, height, 3, 3, &sums);
    if (status != kStatusOk) Fail("GetStatisticsColorHLS", "ippiMean_8u_C3R", status, KELVORANE_ERR_IM_HISTOGRAM_MEAN);
    Store(statistics.GetChannel(HUE), sums, 0, 256, 255, pixels);
    Store(statistics.GetChannel(LIGHTNESS), sums, 1, 256, 255, pixels);
    Store(statistics.GetChannel(SATURATION), sums, 2, 256, 255, pixels);
  }
}

}  // namespace Kelvorane

// The public entry: one calculator per image, made on its first request and kept with the image.
namespace Kelvorane {

void Image::CalculateStatistics(ImageStatistics& statistics) {
  ImplOf(*this)
      .GetStatsCalculator([] { return std::make_shared<ImageStatsCalculator>(); })
      .CalculateStatistics(*this, statistics);
}

}  // namespace Kelvorane
