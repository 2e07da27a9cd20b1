#pragma once
// Per-channel statistics of an image: value range of the channel's data type, smallest and largest value
// present, mean and histogram. Enable the wanted channels, then call Image::CalculateStatistics.
//
// Copies share their channel records: a change made through one object, or a calculation into it, is
// seen through every copy. A channel value above 6 is ignored by every member.

#include "KelvoraneDefs.h"

namespace Kelvorane {

enum StatisticsChannel : int {
  GREY = 0,  // Mono8, Mono16
  RED = 1,   // BGR8, BGRa8, RGBa8, RGB8
  GREEN = 2,
  BLUE = 3,
  HUE = 4,  // the colour formats, through an HLS conversion
  SATURATION = 5,
  LIGHTNESS = 6
};

struct KELVORANE_API ImageStatisticsChannel {
  static constexpr unsigned int kHistogramSize = 65536;
  bool enabled = false;
  unsigned int rangeMin = 0;
  unsigned int rangeMax = 0;
  unsigned int pixelValueMin = 0;
  unsigned int pixelValueMax = 0;
  unsigned int numPixelValues = 0;  // histogram entries the last calculation filled
  float mean = 0.0f;
  int histogram[kHistogramSize] = {};

  // Every number and histogram entry to 0; enabled is kept.
  void Reset();
};

class KELVORANE_API IImageStatistics {
 public:
  virtual ~IImageStatistics();
  virtual void EnableAll() = 0;
  virtual void DisableAll() = 0;
  virtual void EnableGreyOnly() = 0;
  virtual void EnableRGBOnly() = 0;
  virtual void EnableHSLOnly() = 0;
  virtual void GetChannelStatus(StatisticsChannel channel, bool* pEnabled) const = 0;
  virtual void SetChannelStatus(StatisticsChannel channel, bool enable) = 0;
  virtual void GetRange(StatisticsChannel channel, unsigned int* pMin, unsigned int* pMax) const = 0;
  virtual void GetPixelValueRange(StatisticsChannel channel, unsigned int* pMin, unsigned int* pMax) const = 0;
  virtual void GetNumPixelValues(StatisticsChannel channel, unsigned int* pNumValues) const = 0;
  virtual void GetMean(StatisticsChannel channel, float* pMean) const = 0;
  virtual void GetHistogram(StatisticsChannel channel, int** ppHistogram) const = 0;
  virtual void GetStatistics(StatisticsChannel channel, unsigned int* pRangeMin, unsigned int* pRangeMax,
                             unsigned int* pPixelValueMin, unsigned int* pPixelValueMax, unsigned int* pNumPixelValues,
                             float* pMean, int** ppHistogram) const = 0;
};

class KELVORANE_API ImageStatistics : public IImageStatistics {
 public:
  ImageStatistics();
  ImageStatistics(const ImageStatistics& other);
  ImageStatistics& operator=(const ImageStatistics& other);
  ~ImageStatistics() override;

  void EnableAll() override;
  void DisableAll() override;
  void EnableGreyOnly() override;
  void EnableRGBOnly() override;
  void EnableHSLOnly() override;
  void GetChannelStatus(StatisticsChannel channel, bool* pEnabled) const override;
  void SetChannelStatus(StatisticsChannel channel, bool enable) override;
  void GetRange(StatisticsChannel channel, unsigned int* pMin, unsigned int* pMax) const override;
  void GetPixelValueRange(StatisticsChannel channel, unsigned int* pMin, unsigned int* pMax) const override;
  void GetNumPixelValues(StatisticsChannel channel, unsigned int* pNumValues) const override;
  void GetMean(StatisticsChannel channel, float* pMean) const override;
  void GetHistogram(StatisticsChannel channel, int** ppHistogram) const override;
  void GetStatistics(StatisticsChannel channel, unsigned int* pRangeMin, unsigned int* pRangeMax,
                     unsigned int* pPixelValueMin, unsigned int* pPixelValueMax, unsigned int* pNumPixelValues,
                     float* pMean, int** ppHistogram) const override;

  // The shared record of a channel, or null for a value above 6 (used by the statistics calculator).
  ImageStatisticsChannel* GetChannel(StatisticsChannel channel) const;

 private:
  struct Impl;
  Impl* m_pImpl;
  friend struct detail::ImplAccess;
};

}  // namespace Kelvorane
