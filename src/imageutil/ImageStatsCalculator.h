// Fills ImageStatistics from an image: histogram, mean and extremes of grey, red/green/blue and
// hue/saturation/lightness channels. One calculator belongs to one image.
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
  std::vector<uint8_t> m_hlsBuffer;  // hue, lightness, saturation of the last colour image, reused
};

// Hue, lightness and saturation (each 0..255) of one 8-bit RGB pixel, hue on the full 0..255 circle.
void RgbToHls(uint8_t red, uint8_t green, uint8_t blue, uint8_t* hls);

}  // namespace Kelvorane
