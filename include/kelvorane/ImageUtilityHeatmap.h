#pragma once
// False-colour images of Mono8/Mono16 sources (to RGB8/RGB16) through a process-wide colour gradient and
// range. Pixels whose fraction of the data range lies outside the range are drawn grey.

#include "Image.h"
#include "KelvoraneDefs.h"

namespace Kelvorane {

class KELVORANE_API ImageUtilityHeatmap {
 public:
  enum HeatmapColor : int {
    HEATMAP_BLACK = 1,
    HEATMAP_BLUE = 2,
    HEATMAP_CYAN = 3,
    HEATMAP_GREEN = 4,
    HEATMAP_YELLOW = 5,
    HEATMAP_RED = 6,
    HEATMAP_WHITE = 7
  };

  static ImagePtr CreateHeatmap(const ImagePtr& srcImage);
  static void CreateHeatmap(const ImagePtr& srcImage, ImagePtr& destImage);

  // The gradient runs through the consecutive colours from low to high (1 <= low < high <= 7).
  static void SetHeatmapColorGradient(HeatmapColor lowColor, HeatmapColor highColor);
  static void GetHeatmapColorGradient(HeatmapColor& lowColor, HeatmapColor& highColor);

  // The coloured part of the data range, in percent (start < end <= 100).
  static void SetHeatmapRange(unsigned int rangeStart, unsigned int rangeEnd);
  static void GetHeatmapRange(unsigned int& rangeStart, unsigned int& rangeEnd);
};

}  // namespace Kelvorane
