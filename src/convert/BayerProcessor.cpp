#include "convert/BayerProcessor.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "demosaic/Demosaic.h"
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"
#include "foundation/WorkPool.h"
#include "kelvprim/Primitives.h"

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

bool IsFourChannel8Layout(int32_t layout) { return layout == 3 || layout == 7; }  // BGRa8, RGBa8

// The block method's image is shared out over two threads of the worker pool in this many bands of rows (or
// one band per pair of rows, when the image has fewer): more bands than threads, so that a worker that wakes
// late still finds bands to take, where with two halves it would find the second already taken by the caller.
constexpr int64_t kBlockBands = 16;

// Bytes of the three-channel colour of one piece of a band: the piece is demosaiced into a buffer of the
// thread's own (in its core's cache) and moved from there to the destination's four-byte pixels with alpha, so
// that every destination byte is written once, without first being read.
constexpr int64_t kBandBytes = 96 << 10;

// One band of rows of a block-method image; `ok` is set by the run that demosaics it. With `alpha`, the band
// goes in pieces as above (pieces of an even number of rows: the method fills pairs of rows, each pair on its
// own, so the pieces give the colours of one call), the image's source and destination taking `wholeBytes`.
struct BandJob {
  int32_t sourceFormat;
  const void* source;
  uint32_t rows;
  uint32_t width;
  int32_t destinationFormat;
  void* destination;
  int32_t colorFilter;
  bool alpha;
  int64_t wholeBytes;
  bool ok;
};

bool RunBand(const BandJob& job) {
  if (!job.alpha)
    return RunDemosaic(job.source, job.sourceFormat, int32_t(job.rows), int32_t(job.width), job.destination,
                       job.destinationFormat, 0, job.colorFilter) == 0;
  // The three-channel format of the same channel order: BGRa8 -> BGR8, RGBa8 -> RGB8.
  const int32_t colourFormat = job.destinationFormat == 28 ? 27 : 63;
  const int64_t rowIn =
      int64_t(job.width) * BytesPerPixelOf(BayerProcessor::PixelFormatToColorLayout(job.sourceFormat));
  const int64_t rowColour = int64_t(job.width) * 3, rowOut = int64_t(job.width) * 4;
  const int64_t piece = std::max<int64_t>(2, kBandBytes / rowColour & ~int64_t(1));
  // The band's own: one allocation per band (the library keeps no thread-local buffer with a destructor).
  const std::unique_ptr<uint8_t[]> colour(new uint8_t[size_t(piece * rowColour)]);
  static constexpr int kKeep[3] = {0, 1, 2};
  for (int64_t row = 0; row < int64_t(job.rows); row += piece) {
    const int32_t rows = int32_t(std::min<int64_t>(piece, int64_t(job.rows) - row));
    if (RunDemosaic(static_cast<const uint8_t*>(job.source) + row * rowIn, job.sourceFormat, rows, int32_t(job.width),
                    colour.get(), colourFormat, 0, job.colorFilter) != 0 ||
        Primitives::ThreeToFourChannels8u(colour.get(), ptrdiff_t(rowColour),
                                          static_cast<uint8_t*>(job.destination) + row * rowOut, ptrdiff_t(rowOut),
                                          {int32_t(job.width), rows}, kKeep, 255, job.wholeBytes) != 0)
      return false;
  }
  return true;
}

bool SplitsInBands(int32_t colorProcessing, int64_t height, int64_t width) {
  return colorProcessing == 2 && height % 4 == 0 && height > 0 && width > 0;
}

}  // namespace

void BayerProcessor::BayerWorkerThread(void* bands, ptrdiff_t first, ptrdiff_t last) {
  for (ptrdiff_t i = first; i < last; ++i) {
    BandJob& job = static_cast<BandJob*>(bands)[i];
    try {
      job.ok = RunBand(job);
    } catch (...) {
      job.ok = false;
    }
  }
}

bool BayerProcessor::FillsAlpha(int32_t colorProcessing, int32_t destinationFormat, uint64_t height, uint64_t width) {
  return height <= INT32_MAX && width <= INT32_MAX && SplitsInBands(colorProcessing, int64_t(height), int64_t(width)) &&
         IsFourChannel8Layout(PixelFormatToColorLayout(destinationFormat));
}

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
                                  int32_t colorFilter, bool setAlpha) {
  if (SplitsInBands(colorProcessing, height, width)) {
    const bool alpha = setAlpha && IsFourChannel8Layout(PixelFormatToColorLayout(destinationFormat));
    const int64_t sourceRow = int64_t(width) * BytesPerPixelOf(PixelFormatToColorLayout(sourceFormat));
    const int64_t destinationRow = int64_t(width) * BytesPerPixelOf(PixelFormatToColorLayout(destinationFormat));
    const int64_t whole = int64_t(height) * (sourceRow + destinationRow);
    const int64_t pairs = height / 2, pairsPerBand = (pairs + kBlockBands - 1) / kBlockBands;
    BandJob bands[kBlockBands];
    ptrdiff_t count = 0;
    for (int64_t row = 0; row < height; row += 2 * pairsPerBand, ++count) {
      const uint32_t rows = uint32_t(std::min<int64_t>(2 * pairsPerBand, height - row));
      bands[count] = {sourceFormat,
                      static_cast<const uint8_t*>(source) + row * sourceRow,
                      rows,
                      uint32_t(width),
                      destinationFormat,
                      static_cast<uint8_t*>(destination) + row * destinationRow,
                      colorFilter,
                      alpha,
                      whole,
                      false};
    }
    detail::RunLoop(2, 0, count, 1, &BayerWorkerThread, bands);
    if (std::any_of(bands, bands + count, [](const BandJob& band) { return !band.ok; }))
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
