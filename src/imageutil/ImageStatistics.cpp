/*
 * Keeps image statistics in seven channel records, each with an enabled flag, value ranges, a mean
 * and a histogram. Every access goes through GetChannel, which turns a channel into its record or
 * null, so the getters and setters share one bounds check. Copies of a statistics object share the
 * records themselves, so a change made through one copy shows in the others.
 */
#include <kelvorane/ImageStatistics.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace Kelvorane {

// Clears the results but leaves the enabled flag as it was, so a channel selection survives a
// reset.
void ImageStatisticsChannel::Reset() {
  rangeMin = rangeMax = pixelValueMin = pixelValueMax = numPixelValues = 0;
  mean = 0.0f;
  std::memset(histogram, 0, sizeof histogram);
}

IImageStatistics::~IImageStatistics() = default;

// Shared ownership keeps a record alive until the last statistics object holding it is destroyed
// or assigned over.
struct ImageStatistics::Impl {
  std::array<std::shared_ptr<ImageStatisticsChannel>, 7> records;
};

ImageStatistics::ImageStatistics() : m_pImpl(new Impl) {
  for (auto& record : m_pImpl->records) record = std::make_shared<ImageStatisticsChannel>();
}

// Creates a separate Impl but copies only the shared pointers: disabling RED on the copy disables
// it on the original as well.
ImageStatistics::ImageStatistics(const ImageStatistics& other) : m_pImpl(new Impl(*other.m_pImpl)) {}

// Drops this object's hold on its former records and joins those of other; pointers obtained
// earlier from GetChannel or GetHistogram dangle if no other object holds those records.
ImageStatistics& ImageStatistics::operator=(const ImageStatistics& other) {
  if (this != &other) m_pImpl->records = other.m_pImpl->records;
  return *this;
}

ImageStatistics::~ImageStatistics() { delete m_pImpl; }

// The cast to unsigned lets one comparison reject negative values too, as -1 becomes a huge index.
// The method is const yet returns a modifiable record, which is how EnableOnly can change flags
// through a const reference.
ImageStatisticsChannel* ImageStatistics::GetChannel(StatisticsChannel channel) const {
  const unsigned int index = static_cast<unsigned int>(channel);
  return index < m_pImpl->records.size() ? m_pImpl->records[index].get() : nullptr;
}

namespace {
// Overwrites every flag from GREY to LIGHTNESS, so earlier selections do not add up: EnableRGBOnly
// after EnableGreyOnly leaves GREY off. The result of GetChannel is not checked, so these
// enumerators must stay within the seven records.
void EnableOnly(const ImageStatistics& statistics, std::initializer_list<StatisticsChannel> enabled) {
  for (int c = GREY; c <= LIGHTNESS; ++c) {
    const auto channel = static_cast<StatisticsChannel>(c);
    statistics.GetChannel(channel)->enabled = std::find(enabled.begin(), enabled.end(), channel) != enabled.end();
  }
}
}  // namespace

void ImageStatistics::EnableAll() { EnableOnly(*this, {GREY, RED, GREEN, BLUE, HUE, SATURATION, LIGHTNESS}); }
// With an empty list the search finds nothing, and each flag becomes false.
void ImageStatistics::DisableAll() { EnableOnly(*this, {}); }
void ImageStatistics::EnableGreyOnly() { EnableOnly(*this, {GREY}); }
void ImageStatistics::EnableRGBOnly() { EnableOnly(*this, {RED, GREEN, BLUE}); }
void ImageStatistics::EnableHSLOnly() { EnableOnly(*this, {HUE, SATURATION, LIGHTNESS}); }

// An invalid channel or a null pointer leaves the output unwritten, here and in the getters below,
// so callers should initialise their variables first.
void ImageStatistics::GetChannelStatus(StatisticsChannel channel, bool* pEnabled) const {
  if (const auto* record = GetChannel(channel); record && pEnabled) *pEnabled = record->enabled;
}

void ImageStatistics::SetChannelStatus(StatisticsChannel channel, bool enable) {
  if (auto* record = GetChannel(channel)) record->enabled = enable;
}

void ImageStatistics::GetRange(StatisticsChannel channel, unsigned int* pMin, unsigned int* pMax) const {
  const auto* record = GetChannel(channel);
  if (!record) return;
  if (pMin) *pMin = record->rangeMin;
  if (pMax) *pMax = record->rangeMax;
}

void ImageStatistics::GetPixelValueRange(StatisticsChannel channel, unsigned int* pMin, unsigned int* pMax) const {
  const auto* record = GetChannel(channel);
  if (!record) return;
  if (pMin) *pMin = record->pixelValueMin;
  if (pMax) *pMax = record->pixelValueMax;
}

void ImageStatistics::GetNumPixelValues(StatisticsChannel channel, unsigned int* pNumValues) const {
  if (const auto* record = GetChannel(channel); record && pNumValues) *pNumValues = record->numPixelValues;
}

void ImageStatistics::GetMean(StatisticsChannel channel, float* pMean) const {
  if (const auto* record = GetChannel(channel); record && pMean) *pMean = record->mean;
}

// Hands out the record's own array, not a copy: later changes, including Reset, show through the
// pointer.
void ImageStatistics::GetHistogram(StatisticsChannel channel, int** ppHistogram) const {
  if (auto* record = GetChannel(channel); record && ppHistogram) *ppHistogram = record->histogram;
}

// Forwards to the single getters, so any pointer may be null to skip that value.
void ImageStatistics::GetStatistics(StatisticsChannel channel, unsigned int* pRangeMin, unsigned int* pRangeMax,
                                    unsigned int* pPixelValueMin, unsigned int* pPixelValueMax,
                                    unsigned int* pNumPixelValues, float* pMean, int** ppHistogram) const {
  GetRange(channel, pRangeMin, pRangeMax);
  GetPixelValueRange(channel, pPixelValueMin, pPixelValueMax);
  GetNumPixelValues(channel, pNumPixelValues);
  GetMean(channel, pMean);
  GetHistogram(channel, ppHistogram);
}

}  // namespace Kelvorane
