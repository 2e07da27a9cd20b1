#pragma once
// Kelvorane::IImage: the interface of an image (see Image.h).

#include <cstddef>
#include <cstdint>

#include "ChunkData.h"
#include "ImageDefs.h"
#include "ImagePtr.h"
#include "KelvGenApi/GCString.h"

namespace Kelvorane {

class Image;
class ImageData;
class ImageStatistics;

class KELVORANE_API IImage {
 public:
  virtual ~IImage() {}

  virtual ColorProcessingAlgorithm GetColorProcessing() const = 0;
  virtual ImagePtr Convert(PixelFormatEnums format,
                           ColorProcessingAlgorithm colorAlgorithm = COLOR_PROCESSING_DEFAULT) const = 0;
  virtual void Convert(ImagePtr destination, PixelFormatEnums format,
                       ColorProcessingAlgorithm colorAlgorithm = COLOR_PROCESSING_DEFAULT) const = 0;
  virtual void ResetImage(size_t width, size_t height, size_t offsetX, size_t offsetY,
                          PixelFormatEnums pixelFormat) = 0;
  virtual void ResetImage(size_t width, size_t height, size_t offsetX, size_t offsetY, PixelFormatEnums pixelFormat,
                          void* pData) = 0;
  virtual void ResetImage(size_t width, size_t height, size_t offsetX, size_t offsetY, PixelFormatEnums pixelFormat,
                          void* pData, PayloadTypeInfoIDs dataPayloadType, size_t dataSize) = 0;
  virtual void Release() = 0;
  virtual uint64_t GetID() const = 0;
  virtual void* GetData() const = 0;
  virtual void* GetPrivateData() const = 0;
  virtual float GetDataAbsoluteMax() const = 0;
  virtual float GetDataAbsoluteMin() const = 0;
  virtual size_t GetBufferSize() const = 0;
  virtual void DeepCopy(const ImagePtr pSrcImage) = 0;
  virtual size_t GetWidth() const = 0;
  virtual size_t GetHeight() const = 0;
  virtual size_t GetStride() const = 0;
  virtual size_t GetBitsPerPixel() const = 0;
  virtual size_t GetNumChannels() const = 0;
  virtual size_t GetXOffset() const = 0;
  virtual size_t GetYOffset() const = 0;
  virtual size_t GetXPadding() const = 0;
  virtual size_t GetYPadding() const = 0;
  virtual uint64_t GetFrameID() const = 0;
  virtual size_t GetPayloadType() const = 0;
  virtual PayloadTypeInfoIDs GetTLPayloadType() const = 0;
  virtual uint64_t GetTLPixelFormat() const = 0;
  virtual uint64_t GetTLPixelFormatNamespace() const = 0;
  virtual GenICam::gcstring GetPixelFormatName() const = 0;
  virtual PixelFormatEnums GetPixelFormat() const = 0;
  virtual PixelFormatIntType GetPixelFormatIntType() const = 0;
  virtual bool IsIncomplete() const = 0;
  virtual size_t GetValidPayloadSize() const = 0;
  virtual uint64_t GetChunkLayoutId() const = 0;
  virtual uint64_t GetTimeStamp() const = 0;
  virtual void Save(const char* pFilename, ImageFileFormat format = FROM_EXTENSION) const = 0;
  virtual void Save(const char* pFilename, const PNGOption& option) const = 0;
  virtual void Save(const char* pFilename, const PPMOption& option) const = 0;
  virtual void Save(const char* pFilename, const PGMOption& option) const = 0;
  virtual void Save(const char* pFilename, const TIFFOption& option) const = 0;
  virtual void Save(const char* pFilename, const JPEGOption& option) const = 0;
  virtual void Save(const char* pFilename, const JPG2Option& option) const = 0;
  virtual void Save(const char* pFilename, const BMPOption& option) const = 0;
  virtual const ChunkData& GetChunkData() const = 0;
  virtual void CalculateStatistics(ImageStatistics& statistics) = 0;
  virtual bool HasCRC() const = 0;
  virtual bool CheckCRC() const = 0;
  virtual size_t GetImageSize() const = 0;
  virtual bool IsInUse() = 0;
  virtual ImageStatus GetImageStatus() const = 0;
  virtual bool IsCompressed() const = 0;
  virtual ImageData* GetImageData() const = 0;

 protected:
  IImage() {}
};

}  // namespace Kelvorane
