#pragma once
// Kelvorane::Image: an image with its pixel data and description, held through an ImagePtr.
//
// Acquired images show a stream buffer until they are released (Release, or dropping the last
// handle). Created images own their buffer, or show the caller's memory when a data pointer is
// given (the caller keeps ownership; geometry and pixel format then stay fixed under copies).
// Members inherited from IImage are documented there.
//
// Threads: one image may be read from several threads at once; a conversion, reset or copy that
// writes an image must not run beside another call on the same image.
//
//   ImagePtr image = Image::Create(640, 480, 0, 0, PixelFormat_Mono8, nullptr);
//   ImagePtr colour = image->Convert(PixelFormat_BGR8);
//   colour->Save("frame.png");

#include "IImage.h"

namespace Kelvorane {

class KELVORANE_API Image : public IImage {
 public:
  // Prefer Create, which returns the ImagePtr handle the rest of the library takes. The arguments
  // are those of ResetImage: pData null gives an image that owns its buffer.
  Image();
  Image(size_t width, size_t height, size_t offsetX, size_t offsetY, PixelFormatEnums pixelFormat, void* pData,
        PayloadTypeInfoIDs dataPayloadType, size_t dataSize);
  Image(size_t width, size_t height, size_t offsetX, size_t offsetY, PixelFormatEnums pixelFormat, void* pData);
  explicit Image(const ImagePtr image);
  ~Image() override;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // A new image: empty; of the given geometry and format (over caller memory when pData is not
  // null); or a deep copy of `image` that owns its pixels. Throws as ResetImage and DeepCopy.
  static ImagePtr Create();
  static ImagePtr Create(size_t width, size_t height, size_t offsetX, size_t offsetY, PixelFormatEnums pixelFormat,
                         void* pData, PayloadTypeInfoIDs dataPayloadType, size_t dataSize);
  static ImagePtr Create(size_t width, size_t height, size_t offsetX, size_t offsetY, PixelFormatEnums pixelFormat,
                         void* pData);
  static ImagePtr Create(const ImagePtr image);
  // A second image over the same data and description: a reset, release or conversion through
  // one is seen through the other.
  ImagePtr CreateShared() const;

  ColorProcessingAlgorithm GetColorProcessing() const override;
  ImagePtr Convert(PixelFormatEnums format,
                   ColorProcessingAlgorithm colorAlgorithm = COLOR_PROCESSING_DEFAULT) const override;
  void Convert(ImagePtr destination, PixelFormatEnums format,
               ColorProcessingAlgorithm colorAlgorithm = COLOR_PROCESSING_DEFAULT) const override;
  // As Convert(ImagePtr, ...), into an image held directly.
  void Convert(PixelFormatEnums format, Image& destination,
               ColorProcessingAlgorithm colorAlgorithm = COLOR_PROCESSING_DEFAULT) const;
  void ResetImage(size_t width, size_t height, size_t offsetX, size_t offsetY, PixelFormatEnums pixelFormat) override;
  void ResetImage(size_t width, size_t height, size_t offsetX, size_t offsetY, PixelFormatEnums pixelFormat,
                  void* pData) override;
  void ResetImage(size_t width, size_t height, size_t offsetX, size_t offsetY, PixelFormatEnums pixelFormat,
                  void* pData, PayloadTypeInfoIDs dataPayloadType, size_t dataSize) override;
  void Release() override;
  uint64_t GetID() const override;
  void* GetData() const override;
  void* GetPrivateData() const override;
  float GetDataAbsoluteMax() const override;
  float GetDataAbsoluteMin() const override;
  size_t GetBufferSize() const override;
  void DeepCopy(const ImagePtr pSrcImage) override;
  // As DeepCopy(ImagePtr).
  void DeepCopy(const Image& srcImage);
  size_t GetWidth() const override;
  size_t GetHeight() const override;
  size_t GetStride() const override;
  size_t GetBitsPerPixel() const override;
  size_t GetNumChannels() const override;
  size_t GetXOffset() const override;
  size_t GetYOffset() const override;
  size_t GetXPadding() const override;
  size_t GetYPadding() const override;
  uint64_t GetFrameID() const override;
  size_t GetPayloadType() const override;
  PayloadTypeInfoIDs GetTLPayloadType() const override;
  uint64_t GetTLPixelFormat() const override;
  uint64_t GetTLPixelFormatNamespace() const override;
  GenICam::gcstring GetPixelFormatName() const override;
  PixelFormatEnums GetPixelFormat() const override;
  PixelFormatIntType GetPixelFormatIntType() const override;
  bool IsIncomplete() const override;
  size_t GetValidPayloadSize() const override;
  uint64_t GetChunkLayoutId() const override;
  uint64_t GetTimeStamp() const override;
  void Save(const char* pFilename, ImageFileFormat format = FROM_EXTENSION) const override;
  void Save(const char* pFilename, const PNGOption& option) const override;
  void Save(const char* pFilename, const PPMOption& option) const override;
  void Save(const char* pFilename, const PGMOption& option) const override;
  void Save(const char* pFilename, const TIFFOption& option) const override;
  void Save(const char* pFilename, const JPEGOption& option) const override;
  void Save(const char* pFilename, const JPG2Option& option) const override;
  void Save(const char* pFilename, const BMPOption& option) const override;
  const ChunkData& GetChunkData() const override;
  void CalculateStatistics(ImageStatistics& statistics) override;
  bool HasCRC() const override;
  bool CheckCRC() const override;
  size_t GetImageSize() const override;
  bool IsInUse() override;
  ImageStatus GetImageStatus() const override;
  bool IsCompressed() const override;
  ImageData* GetImageData() const override;

  // A sentence describing an image status (static text; never null).
  static const char* GetImageStatusDescription(ImageStatus status);
  // The colour processing that conversions with COLOR_PROCESSING_DEFAULT use (initially
  // COLOR_PROCESSING_BLOCK); COLOR_PROCESSING_DEFAULT itself is refused (-1009).
  static void SetDefaultColorProcessing(ColorProcessingAlgorithm colorAlgorithm);
  static ColorProcessingAlgorithm GetDefaultColorProcessing();
  // The threads that decompress lossless-compressed payloads for Convert (process-wide).
  // Throws -1009 for a count the decoder refuses, -1021 when the threads cannot be started.
  static void SetNumDecompressionThreads(unsigned int numThreads);
  static unsigned int GetNumDecompressionThreads();

 private:
  ImageData* m_pImpl;  // the holder of the implementation, reached through GetImageData
};

}  // namespace Kelvorane
