#include "convert/BayerProcessor.h"

#include <exception>
#include <new>

#include "demosaic/Demosaic.h"
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"
#include "foundation/WorkPool.h"

KELV_SOURCE_UNIT("BayerProcessor");

namespace Kelvorane {
namespace {

// Bytes per pixel of the layouts that reach the demosaic library; any other format counts one byte (the
// library refuses such pairs before it writes).
int64_t BytesPerPixelOf(int32_t layout) {
  static constexpr int64_t kBytes[] = {1, 2, 3, 4, 6, 8, 3, 4, 6, 8};
  return layout >= 0 && layout <= 9 ? kBytes[layout] : 1;
}

int32_t RunDemosaic(const void* source, int32_t sourceFormat, int32_t rows, int32_t width, void* destination,
                    int32_t destinationFormat, int32_t method, int32_t colorFilter) {
  return Demosaic::DemosaicImage(BayerProcessor::PixelFormatToColorLayout(sourceFormat), source, rows, width,
                                 BayerProcessor::PixelFormatToColorLayout(destinationFormat), destination,
                                 uint32_t(method), BayerProcessor::ColorFilterToBayerTile(colorFilter));
}

// One half of a block-method image; `ok` is set by the run that demosaics it.
struct HalfJob {
  int32_t sourceFormat;
  const void* source;
  uint32_t rows;
  uint32_t width;
  int32_t destinationFormat;
  void* destination;
  int32_t colorFilter;
  bool ok;
};

void RunHalves(void* context, ptrdiff_t first, ptrdiff_t last) {
  for (ptrdiff_t i = first; i < last; ++i) {
    HalfJob& job = static_cast<HalfJob*>(context)[i];
    try {
      job.ok = RunDemosaic(job.source, job.sourceFormat, int32_t(job.rows), int32_t(job.width), job.destination,
                           job.destinationFormat, 0, job.colorFilter) == 0;
    } catch (...) {
      job.ok = false;
    }
  }
}

}  // namespace

int32_t BayerProcessor::ColorProcessingToDemosaicMethod(int32_t colorProcessing) {
  static constexpr int32_t kMethods[] = {2, 3, 7, 8, 0, 11, 14, 13};  // colour processing 3..10
  return colorProcessing >= 3 && colorProcessing <= 10 ? kMethods[colorProcessing - 3] : 0;
}

int32_t BayerProcessor::PixelFormatToColorLayout(int32_t pixelFormat) {
  switch (pixelFormat) {
    case 7:
    case 8:
    case 9:
    case 10:   // BayerGR16 .. BayerBG16
    case 240:  // BayerRGPolarized16
      return 1;
    case 27:
      return 2;  // BGR8
    case 28:
      return 3;  // BGRa8
    case 90:
      return 4;  // BGR16
    case 63:
      return 6;  // RGB8
    case 56:
      return 7;  // RGBa8
    case 73:
      return 8;  // RGB16
    default:
      return 0;  // 8-bit Bayer
  }
}

int32_t BayerProcessor::ColorFilterToBayerTile(int32_t colorFilter) {
  switch (colorFilter) {
    case 2:
      return 2;  // GB -> GBRG
    case 3:
      return 1;  // GR -> GRBG
    case 4:
      return 3;  // BG -> BGGR
    default:
      return 0;  // RG and no tile -> RGGB
  }
}

void BayerProcessor::ProcessImage(int32_t sourceFormat, const void* source, int32_t height, int32_t width,
                                  int32_t destinationFormat, void* destination, int32_t colorProcessing,
                                  int32_t colorFilter) {
  if (colorProcessing == 2 && height % 4 == 0 && height > 0 && width > 0) {
    const int64_t half = int64_t(height) * width / 2;
    const int64_t sourceStep = half * BytesPerPixelOf(PixelFormatToColorLayout(sourceFormat));
    const int64_t destinationStep = half * BytesPerPixelOf(PixelFormatToColorLayout(destinationFormat));
    const uint32_t rows = uint32_t(height / 2);
    HalfJob halves[2] = {
        {sourceFormat, source, rows, uint32_t(width), destinationFormat, destination, colorFilter, false},
        {sourceFormat, static_cast<const uint8_t*>(source) + sourceStep, rows, uint32_t(width), destinationFormat,
         static_cast<uint8_t*>(destination) + destinationStep, colorFilter, false}};
    Demosaic::RunLoop(2, 0, 2, 1, &RunHalves, halves);
    if (!halves[0].ok || !halves[1].ok)
      KELV_THROW(KELVORANE_ERR_ERROR, "ProcessImage",
                 TranslateText("There was an error performing Bayer processing on the image."));
    return;
  }
  int32_t status;
  try {
    status = RunDemosaic(source, sourceFormat, height, width, destination, destinationFormat,
                         ColorProcessingToDemosaicMethod(colorProcessing), colorFilter);
  } catch (const std::bad_alloc&) {
    KELV_THROW(KELVORANE_ERR_OUT_OF_MEMORY, "ProcessImage", TranslateText("Allocation error during color processing."));
  } catch (const std::exception&) {
    KELV_THROW(KELVORANE_ERR_ERROR, "ProcessImage", TranslateText("The color processing encountered an error."));
  }
  if (status != 0)
    KELV_THROW(KELVORANE_ERR_ERROR, "ProcessImage", TranslateText("The color processing encountered an error."));
}

}  // namespace Kelvorane
