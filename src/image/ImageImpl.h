#pragma once
// ImageImpl: the object behind every Image. It holds or shows the pixel buffer and everything that
// describes it. Who owns the buffer (ImageBufferOwner) decides what a reset, a copy and the
// destructor may do with it:
//   BufferOwnedByImage     allocated by the image, freed by it;
//   BufferManagedBySystem  a stream buffer, shown until released, never freed by the image;
//   BufferManagedByUser    the caller's memory, never freed; geometry and format stay fixed under
//                          field copies;
//   BufferUnassigned       nothing allocated yet.
// Every refused operation leaves the image as it was.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <kelvorane/ChunkData.h>
#include <kelvorane/ImageDefs.h>
#include "gentl/GenTLDefs.h"
#include "foundation/LockCheck.h"

namespace Kelvorane {

class ImageStream;
class Image;
class ImageStatistics;
class ImageStatsCalculator;

enum ImageBufferOwner {
  BufferOwnedByImage = 0,
  BufferManagedBySystem = 1,
  BufferManagedByUser = 2,
  BufferUnassigned = 3
};

class ImageImpl {
 public:
  ImageImpl();
  virtual ~ImageImpl();
  ImageImpl(const ImageImpl&) = delete;
  ImageImpl& operator=(const ImageImpl&) = delete;

  // Reset to a geometry and pixel format. The five- and six-argument forms are the full form with
  // payload type 1, data size 0 and strict false; strict is set for the public eight-argument
  // form, which requires caller memory of exactly the image size (GetImageSize) for plain images.
  virtual void ResetImage(uint64_t width, uint64_t height, uint64_t offsetX, uint64_t offsetY,
                          PixelFormatEnums pixelFormat);
  virtual void ResetImage(uint64_t width, uint64_t height, uint64_t offsetX, uint64_t offsetY,
                          PixelFormatEnums pixelFormat, void* pData);
  virtual void ResetImage(uint64_t width, uint64_t height, uint64_t offsetX, uint64_t offsetY,
                          PixelFormatEnums pixelFormat, void* pData, PayloadTypeInfoIDs dataPayloadType,
                          uint64_t dataSize, bool strict);

  // Acquired images (see ImageStreamData.cpp).
  virtual BUFFER_HANDLE GetBufferHandle() const;
  virtual void SetStream(std::shared_ptr<ImageStream> stream, BUFFER_HANDLE buffer);
  virtual void PopulateStreamData();
  virtual void PopulateChunks();
  virtual void Release();
  virtual bool IsInUse();
  // A stream image whose buffer went back to the stream (Release): the producer may be filling those
  // bytes with another frame. Every operation that reads (or writes) an image's pixels calls
  // CheckNotReleased first, which refuses such an image under the operation's name with -1002 and a
  // text that says it was released.
  bool IsReleased() const { return m_bufferOwner == BufferManagedBySystem && m_bufferHandle == nullptr; }
  void CheckNotReleased(const char* function) const;

  virtual uint8_t* GetData() const { return m_pData; }
  virtual void* GetPrivateData() const { return m_pPrivateData; }
  virtual float GetDataAbsoluteMax() const;
  virtual float GetDataAbsoluteMin() const;
  virtual uint64_t GetBufferSize() const { return m_bufferSize; }
  virtual uint64_t GetWidth() const { return m_width; }
  virtual uint64_t GetHeight() const { return m_height; }
  virtual uint64_t GetStride() const { return m_stride; }
  virtual uint64_t GetBpp() const;
  virtual uint32_t GetNumChannels() const;
  virtual uint64_t GetXOffset() const { return m_offsetX; }
  virtual uint64_t GetYOffset() const { return m_offsetY; }
  virtual uint64_t GetXPadding() const { return m_paddingX; }
  virtual uint64_t GetYPadding() const { return m_paddingY; }
  virtual uint64_t GetFrameID() const { return m_frameId; }
  virtual uint64_t GetPayloadType() const { return m_payloadType; }
  virtual uint64_t GetTLPayloadType() const { return m_tlPayloadType; }
  virtual uint64_t GetValidPayloadSize() const { return m_validPayloadSize; }
  virtual uint64_t GetDataSize() const { return m_dataSize; }
  virtual uint64_t GetID() const;
  virtual uint64_t GetChunkLayoutId() const { return m_chunkLayoutId; }
  virtual uint64_t GetTimeStamp() const { return m_timestamp; }
  virtual uint64_t GetTLPixelFormat() const { return m_tlPixelFormat; }
  virtual uint64_t GetTLPixelFormatNamespace() const { return m_tlPixelFormatNamespace; }
  virtual const std::string& GetPixelFormatName() const { return m_pixelFormatName; }
  virtual PixelFormatEnums GetPixelFormat() const { return m_pixelFormat; }
  virtual PixelFormatIntType GetPixelFormatIntType() const;
  virtual bool IsIncomplete() const { return m_incomplete; }
  // The producer's status flags, buffer information 1001, 1003, 1004, 1005, 1002, 1006, 1007, 1008.
  virtual bool HasMoreDataThanImage() const { return m_producerFlags[0]; }
  virtual bool IsLeaderIncomplete() const { return m_producerFlags[2]; }
  virtual bool IsTrailerIncomplete() const { return m_producerFlags[3]; }
  virtual bool HasInconsistentPacketId() const { return m_producerFlags[4]; }
  virtual bool HasMissingPackets() const { return m_producerFlags[1]; }
  virtual bool IsLeaderMissing() const { return m_producerFlags[5]; }
  virtual bool IsTrailerMissing() const { return m_producerFlags[6]; }
  virtual bool LacksSystemResources() const { return m_producerFlags[7]; }
  virtual bool IsCompressed() const;
  virtual ColorProcessingAlgorithm GetColorProcessingToApply() const { return m_colorProcessingToApply; }
  virtual void SetColorProcessingToApply(ColorProcessingAlgorithm algorithm) { m_colorProcessingToApply = algorithm; }
  virtual ColorProcessingAlgorithm GetColorProcessing() const { return m_colorProcessing; }
  virtual void SetColorProcessing(ColorProcessingAlgorithm algorithm) { m_colorProcessing = algorithm; }
  virtual const ChunkData& GetChunkData() const;
  // The image's own chunk data record, made on first use (an image without one shows a shared
  // empty record through GetChunkData, which must never be written).
  ChunkData& OwnChunkData();
  virtual bool HasCRC() const { return m_hasCRC; }
  virtual bool CheckCRC32() const;
  // Image::CalculateStatistics: the image's statistics calculator (src/imageutil) is made on the first
  // request, kept with the image and deleted with it; every request hands it `image` (the image this
  // implementation is behind) and the caller's statistics. Throws as the calculator does.
  virtual void CalculateStatistics(const Image& image, ImageStatistics& statistics);

  ImageStatus GetImageStatus() const { return m_imageStatus; }
  uint64_t GetChunkImageSize() const { return m_chunkImageSize; }
  ImageBufferOwner GetBufferOwner() const { return m_bufferOwner; }
  // Bytes of payload: for a compressed image the chunk image size (with chunks) or the data size,
  // otherwise the bytes of the whole image (BitStreamBytes): stride x height when rows end on a
  // byte, the bit stream of all rows rounded up to a byte when they end inside one.
  uint64_t GetImageSize() const;
  // Whether the bytes this image holds and the bytes other holds share an address: a write into one
  // may change the other.
  bool SharesMemoryWith(const ImageImpl& other) const;
  // Stored data range (image utilities); cleared by every reset.
  void SetDataAbsoluteMax(float value) { m_dataAbsoluteMax = value; }
  void SetDataAbsoluteMin(float value) { m_dataAbsoluteMin = value; }
  detail::LibraryMutex& GetMutex() { return m_mutex; }

  // The describing fields of another image, never its pixels; a user-managed image keeps its own
  // geometry, pixel format and buffer size.
  void CopyImageFields(const ImageImpl* source);
  // An independent copy of source: fields, chunk data and pixels.
  void DeepCopy(const ImageImpl* source);
  // This image's own copy of the source's chunk data (none when the source has none).
  void CopyChunkData(const ImageImpl* source);

 private:
  // Bytes really held at the data pointer: what was allocated for an image-owned buffer, what the
  // caller or the stream said for theirs, 0 without a buffer. The buffer size an image reports
  // never exceeds it.
  uint64_t HeldBytes() const;

  uint8_t* m_pData = nullptr;
  void* m_pPrivateData = nullptr;
  uint64_t m_bufferSize = 0;
  uint64_t m_allocatedSize = 0;  // bytes allocated for a BufferOwnedByImage buffer
  std::optional<float> m_dataAbsoluteMax;
  std::optional<float> m_dataAbsoluteMin;
  uint64_t m_width = 0;
  uint64_t m_height = 0;
  uint64_t m_stride = 0;
  uint64_t m_imageSize = 0;
  uint64_t m_offsetX = 0;
  uint64_t m_offsetY = 0;
  uint64_t m_paddingX = 0;
  uint64_t m_paddingY = 0;
  uint64_t m_frameId = 0;
  uint64_t m_tlPixelFormat = 0;
  uint64_t m_tlPixelFormatNamespace = 0;
  uint64_t m_payloadType = 0;
  uint64_t m_tlPayloadType = 0;
  bool m_compressed = false;
  bool m_compressedSecond = false;
  bool m_incomplete = false;
  bool m_producerFlags[8] = {};
  bool m_containsChunkData = false;
  uint64_t m_validPayloadSize = 0;
  uint64_t m_dataSize = 0;
  uint64_t m_chunkImageSize = 0;
  uint64_t m_chunkLayoutId = 0;
  uint64_t m_timestamp = 0;
  bool m_hasCRC = false;
  uint64_t m_crcValue = 0;
  ImageStatus m_imageStatus = IMAGE_NO_ERROR;
  PixelFormatEnums m_pixelFormat = PixelFormat_Uninitialized;
  std::string m_pixelFormatName;
  ColorProcessingAlgorithm m_colorProcessingToApply = COLOR_PROCESSING_DEFAULT;
  ColorProcessingAlgorithm m_colorProcessing = COLOR_PROCESSING_NONE;
  std::shared_ptr<ChunkData> m_chunkData;  // made when chunk data arrives or is copied; null: none
  std::shared_ptr<ImageStream> m_stream;
  // Read without the mutex by the getters; released and cleared only under it (Release).
  std::atomic<BUFFER_HANDLE> m_bufferHandle{nullptr};
  detail::LibraryMutex m_mutex{"ImageImpl::mutex"};
  std::shared_ptr<uint8_t> m_bufferMemory;
  ImageBufferOwner m_bufferOwner = BufferUnassigned;
  std::once_flag m_statsOnce;
  std::shared_ptr<ImageStatsCalculator> m_statsCalculator;
};

// How an image reaches its statistics calculator, which lives in src/imageutil above this folder: that folder
// installs the two functions when the library is loaded. `make` gives a new calculator (with the deleter that
// fits it), `calculate` runs one request on it.
struct StatisticsCalculation {
  std::shared_ptr<ImageStatsCalculator> (*make)();
  void (*calculate)(ImageStatsCalculator& calculator, const Image& image, ImageStatistics& statistics);
};
// Installs the calculation (kept for the life of the process; installed once, before any request).
void InstallStatisticsCalculation(const StatisticsCalculation& calculation);

// Checks a user-managed destination before pixels of source are written into it: both present,
// the destination in pixelFormat and of the source's width and height (-1009 otherwise).
void ValidateUserManagedImage(const ImageImpl* source, const ImageImpl* destination, PixelFormatEnums pixelFormat);

}  // namespace Kelvorane
