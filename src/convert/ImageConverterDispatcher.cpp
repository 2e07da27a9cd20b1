// The dispatcher's operations: each forwards to the process-wide converter.
#include "convert/ImageConverterDispatcher.h"

#include "convert/ImageConverter.h"

namespace Kelvorane {

void ImageConverterDispatcher::Convert(const Image& source, PixelFormatEnums format, Image& destination) {
  // The references become pointers here, so a caller of this entry always passes two existing
  // images.
  ProcessConverter().Convert(&source, format, &destination);
}

std::shared_ptr<Image> ImageConverterDispatcher::Convert(const Image& source, PixelFormatEnums format) {
  // No destination is passed, so the converter supplies the image and the caller shares its
  // ownership.
  return ProcessConverter().Convert(&source, format);
}

void ImageConverterDispatcher::Decompress(const Image& source, Image& destination) {
  ProcessConverter().Decompress(&source, &destination);
}

PixelFormatEnums ImageConverterDispatcher::GetDecompressedPixelFormat(PixelFormatEnums format) {
  // Asked of the class itself, since the mapping is static and needs no converter object.
  return ImageConverter::GetDecompressedPixelFormat(format);
}

void ImageConverterDispatcher::SetNumDecompressionThreads(uint32_t count) {
  // Goes to the one shared converter, so the setting is not private to the caller.
  ProcessConverter().SetNumDecompressionThreads(count);
}

uint32_t ImageConverterDispatcher::GetNumDecompressionThreads() {
  return ProcessConverter().GetNumDecompressionThreads();
}

}  // namespace Kelvorane
