#pragma once
// Scaling and normalising of images. Every operation comes as a pair: one form returns a new image, the
// other fills a destination the caller supplies (checked first, never reshaped). Failures are thrown as
// Kelvorane::Exception.

#include "Image.h"
#include "KelvoraneDefs.h"

namespace Kelvorane {

class KELVORANE_API ImageUtility {
 public:
  enum ImageScalingAlgorithm : int {
    NEAREST_NEIGHBOR = 0  // whole-factor replication, or keeping the top-left pixel of each block
  };

  // Where the source range of a normalisation comes from: the data, or the limits of the image's data type
  // (GetDataAbsoluteMin/Max).
  enum SourceDataRange : int {
    DATA_MIN_DATA_MAX = 0,
    LIMIT_MIN_LIMIT_MAX = 1,
    DATA_MIN_LIMIT_MAX = 2,
    LIMIT_MIN_DATA_MAX = 3
  };

  // Enlarges by round(factor) for factors of 1 or more, otherwise reduces by round(1 / factor).
  static ImagePtr CreateScaled(const ImagePtr& srcImage, ImageScalingAlgorithm scalingAlg, double scalingFactor);
  static void CreateScaled(const ImagePtr& srcImage, ImagePtr& destImage, ImageScalingAlgorithm scalingAlg,
                           double scalingFactor);

  // Maps the source range linearly onto [min, max] (default: the destination type's full range). The
  // destination format is the source's own or one of the same family (Mono8 -> Mono16, BGR16 -> BGR8 ...).
  static ImagePtr CreateNormalized(const ImagePtr& srcImage, PixelFormatEnums destFormat,
                                   SourceDataRange srcDataRange = DATA_MIN_DATA_MAX);
  static ImagePtr CreateNormalized(const ImagePtr& srcImage, double min, double max,
                                   SourceDataRange srcDataRange = DATA_MIN_DATA_MAX);
  static ImagePtr CreateNormalized(const ImagePtr& srcImage, double min, double max, PixelFormatEnums destFormat,
                                   SourceDataRange srcDataRange = DATA_MIN_DATA_MAX);
  static void CreateNormalized(const ImagePtr& srcImage, ImagePtr& destImage,
                               SourceDataRange srcDataRange = DATA_MIN_DATA_MAX);
  static void CreateNormalized(const ImagePtr& srcImage, ImagePtr& destImage, double min, double max,
                               SourceDataRange srcDataRange = DATA_MIN_DATA_MAX);
};

}  // namespace Kelvorane
