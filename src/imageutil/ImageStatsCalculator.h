// Fills ImageStatistics from an image: histogram, mean and extremes of grey, red/green/blue and
// hue/saturation/lightness channels. One calculator belongs to one image: the image's implementation makes
// it on the first request and keeps it (ImageImpl::CalculateStatistics).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <kelvorane/Image.h>
#include <kelvorane/ImageStatistics.h>

namespace Kelvorane {

class ImageStatsCalculator {
 public:
  ImageStatsCalculator() = default;
  ImageStatsCalculator(const ImageStatsCalculator&) = delete;
  ImageStatsCalculator& operator=(const ImageStatsCalculator&) = delete;

  void CalculateStatistics(const Image& image, ImageStatistics& statistics);

 private:
  // One pass each; every pass reads the pixels once.
  void GreyPass(const Image& image, ImageStatistics& statistics, bool wide);
  void ColourPass(const Image& image, ImageStatistics& statistics, int samples, bool rgbOrder);
  void HlsPass(const Image& image, ImageStatistics& statistics, int samples, bool rgbOrder);

  // The value counts of the last pass, and those of the threads that shared it out; kept for the next request.
  std::vector<uint32_t> m_counts;
  std::vector<uint32_t> m_partialCounts;
};

// Hue, lightness and saturation (each 0..255) of one 8-bit RGB pixel, hue on the full 0..255 circle.
void RgbToHls(uint8_t red, uint8_t green, uint8_t blue, uint8_t* hls);

}  // namespace Kelvorane
