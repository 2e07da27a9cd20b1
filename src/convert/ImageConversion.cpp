// The public image class's conversions: Image::Convert with the decompression of LLC payloads first,
// and the decoder thread count, all through the dispatcher into the process-wide converter.
#include <kelvorane/Image.h>

#include <memory>
#include <mutex>

#include "convert/ImageConverterDispatcher.h"
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"
#include "image/ImageData.h"
#include "image/ImageImpl.h"
#include "image/PixelFormatTranslator.h"
#include "foundation/LockCheck.h"

KELV_SOURCE_UNIT("Public/Image");

namespace Kelvorane {

namespace {

Image& ImageOf(const ImagePtr& handle) {
  // Dereferencing an empty handle raises -1015.
  return *static_cast<Image*>(handle.get());
}

// Decompressing writes width x height samples of the decompressed format: only 8-bit
// single-channel results, and only from a payload that lies inside the buffer.
void CheckDecompressible(const ImageImpl& source, PixelFormatEnums decompressed) {
  const char* problem = nullptr;
  if (PixelFormatEnumToNumChannels(decompressed) != 1 || PixelFormatEnumToBitsPerPixel(decompressed) != 8) {
    problem = "the compressed pixel format does not decompress to 8-bit samples";
  } else if (source.GetData() == nullptr || source.GetImageSize() > source.GetBufferSize()) {
    problem = "the compressed payload is larger than the image buffer";
  }
  if (problem != nullptr) {
    KELV_THROW(KELVORANE_ERR_IM_DECOMPRESSION, "Convert", GetImageDecodingFailedMessage(problem));
  }
}

// Whether the image has been released, read under its mutex, which a release takes too; the refusal is raised
// with the mutex given back.
bool IsReleased(ImageImpl& image) {
  detail::LockGuard<detail::LibraryMutex> lock(image.GetMutex());
  return image.IsReleased();
}

// Runs convert under the source's mutex, which a release takes too, unless the source has been released. That
// refusal is raised once the mutex is given back, so that its record is never logged under the image's lock.
template <class Fn>
void UnlessReleased(ImageImpl& source, Fn convert) {
  bool released = false;
  {
    detail::LockGuard<detail::LibraryMutex> lock(source.GetMutex());
    released = source.IsReleased();
    if (!released) convert();
  }
  if (released) source.CheckNotReleased("Convert");
}

}  // namespace

void Image::Convert(PixelFormatEnums format, Image& destination, ColorProcessingAlgorithm colorAlgorithm) const {
  ImageImpl& source = ImplOf(*this);
  ImageImpl& target = ImplOf(destination);
  // The destination is refused before any of its fields is touched when it shows the source's
  // own data, a released stream buffer or a stream buffer.
  if (&source == &target) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "Convert", TranslateText("Destination image is same as source."));
  }
  if (IsReleased(target)) target.CheckNotReleased("Convert");
  if (target.GetBufferOwner() == BufferManagedBySystem) {
    KELV_THROW(KELVORANE_ERR_INVALID_BUFFER, "Convert", TranslateText("Buffer is in use by system."));
  }
  ColorProcessingAlgorithm applied =
      colorAlgorithm == COLOR_PROCESSING_DEFAULT ? GetDefaultColorProcessing() : colorAlgorithm;
  UnlessReleased(source, [&] {
    source.SetColorProcessingToApply(colorAlgorithm);
    const PixelFormatEnums sourceFormat = source.GetPixelFormat();
    if (!source.IsCompressed() || sourceFormat == PixelFormat_JPEGMono8 || sourceFormat == PixelFormat_JPEGColor8) {
      ImageConverterDispatcher::Convert(*this, format, destination);
    } else {
      const PixelFormatEnums decompressed = ImageConverterDispatcher::GetDecompressedPixelFormat(sourceFormat);
      CheckDecompressible(source, decompressed);
      if (format == decompressed) {
        ImageConverterDispatcher::Decompress(*this, destination);
        applied = COLOR_PROCESSING_NONE;
      } else {
        Image temporary;
        ImageConverterDispatcher::Decompress(*this, temporary);
        ImplOf(temporary).SetColorProcessingToApply(colorAlgorithm);
        ImageConverterDispatcher::Convert(temporary, format, destination);
      }
    }
    ImplOf(destination).SetColorProcessing(applied);
  });
}

void Image::Convert(ImagePtr destination, PixelFormatEnums format, ColorProcessingAlgorithm colorAlgorithm) const {
  Convert(format, ImageOf(destination), colorAlgorithm);
}

ImagePtr Image::Convert(PixelFormatEnums format, ColorProcessingAlgorithm colorAlgorithm) const {
  ImageImpl& source = ImplOf(*this);
  ColorProcessingAlgorithm applied =
      colorAlgorithm == COLOR_PROCESSING_DEFAULT ? GetDefaultColorProcessing() : colorAlgorithm;
  std::shared_ptr<Image> result;
  UnlessReleased(source, [&] {
    source.SetColorProcessingToApply(colorAlgorithm);
    const PixelFormatEnums sourceFormat = source.GetPixelFormat();
    if (!source.IsCompressed() || sourceFormat == PixelFormat_JPEGMono8 || sourceFormat == PixelFormat_JPEGColor8) {
      result = ImageConverterDispatcher::Convert(*this, format);
    } else {
      const PixelFormatEnums decompressed = ImageConverterDispatcher::GetDecompressedPixelFormat(sourceFormat);
      CheckDecompressible(source, decompressed);
      if (format == decompressed) {
        result = std::make_shared<Image>();
        ImageConverterDispatcher::Decompress(*this, *result);
        applied = COLOR_PROCESSING_NONE;
      } else {
        Image temporary;
        ImageConverterDispatcher::Decompress(*this, temporary);
        ImplOf(temporary).SetColorProcessingToApply(colorAlgorithm);
        result = ImageConverterDispatcher::Convert(temporary, format);
      }
    }
  });
  ImplOf(*result).SetColorProcessing(applied);
  return result->CreateShared();
}

void Image::SetNumDecompressionThreads(unsigned int numThreads) {
  ImageConverterDispatcher::SetNumDecompressionThreads(numThreads);
}

unsigned int Image::GetNumDecompressionThreads() { return ImageConverterDispatcher::GetNumDecompressionThreads(); }

}  // namespace Kelvorane
