// Stand-in for the conversion unit until it is linked: a conversion into the source's own pixel
// format is a deep copy, every other conversion and every decompression is refused (-1003). The
// conversion unit defines the dispatcher's operations and this file goes.
#include <atomic>

#include "Image.h"
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"
#include "image/ImageConverterDispatcher.h"

KELV_SOURCE_UNIT("ImageConverter");

namespace Kelvorane {

namespace {
std::atomic<uint32_t> g_decompressionThreads{1};
}

void ImageConverterDispatcher::Convert(const Image& source, PixelFormatEnums format,
                                       Image& destination) {
  if (format != source.GetPixelFormat()) {
    KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, "Convert", GetConversionNotSupportedMessage());
  }
  destination.DeepCopy(source);
}

std::shared_ptr<Image> ImageConverterDispatcher::Convert(const Image& source,
                                                         PixelFormatEnums format) {
  auto destination = std::make_shared<Image>();
  Convert(source, format, *destination);
  return destination;
}

void ImageConverterDispatcher::Decompress(const Image&, Image&) {
  KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, "Decompress", GetConversionNotSupportedMessage());
}

PixelFormatEnums ImageConverterDispatcher::GetDecompressedPixelFormat(PixelFormatEnums format) {
  if (format == PixelFormat_LLCMono8) return PixelFormat_Mono8;
  if (format == PixelFormat_LLCBayerRG8) return PixelFormat_BayerRG8;
  return format;
}

void ImageConverterDispatcher::SetNumDecompressionThreads(uint32_t count) {
  g_decompressionThreads = count;
}

uint32_t ImageConverterDispatcher::GetNumDecompressionThreads() { return g_decompressionThreads; }

}  // namespace Kelvorane
