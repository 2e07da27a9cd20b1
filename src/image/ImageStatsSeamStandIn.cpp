// Stand-in for the image-statistics unit until it is linked: statistics are refused (-1003).
// The statistics unit defines these three functions and this file goes.
#include "image/ImageStatsSeam.h"

#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"

KELV_SOURCE_UNIT("ImageImpl");

namespace Kelvorane {

ImageStatsCalculator* NewImageStatsCalculator() { return nullptr; }
void DeleteImageStatsCalculator(ImageStatsCalculator*) {}
void CalculateImageStatistics(ImageStatsCalculator*, const Image&, ImageStatistics&) {
  KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, "CalculateStatistics", GetNotImplementedMessage());
}

}  // namespace Kelvorane
