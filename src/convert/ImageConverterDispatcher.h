#pragma once
// ImageConverterDispatcher: the entry of every conversion and decompression of an image into the
// one process-wide converter. The image class keeps one instance while images exist; the
// operations forward to the converter, which lives from load to exit, and work without an
// instance.

#include <cstdint>
#include <memory>

#include <kelvorane/ImageDefs.h>
#include "foundation/Singleton.h"

namespace Kelvorane {

class Image;

class ImageConverterDispatcher : public Singleton<ImageConverterDispatcher> {
 public:
  ImageConverterDispatcher() = default;
  ~ImageConverterDispatcher() override = default;

  // Converts source into destination in the given pixel format.
  static void Convert(const Image& source, PixelFormatEnums format, Image& destination);
  // Converts source into a new image.
  static std::shared_ptr<Image> Convert(const Image& source, PixelFormatEnums format);
  // Decodes a compressed source into destination (in GetDecompressedPixelFormat of its format).
  static void Decompress(const Image& source, Image& destination);
  // The pixel format a compressed pixel format decodes to (LLCMono8 -> Mono8, LLCBayerRG8 ->
  // BayerRG8); other formats unchanged.
  static PixelFormatEnums GetDecompressedPixelFormat(PixelFormatEnums format);
  static void SetNumDecompressionThreads(uint32_t count);
  static uint32_t GetNumDecompressionThreads();
};

}  // namespace Kelvorane
