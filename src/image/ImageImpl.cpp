// ImageImpl: fields, buffer ownership, reset and copies.
#include "image/ImageImpl.h"

#include <cstring>
#include <memory>
#include <new>

#include <kelvorane/Image.h>
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"
#include "image/ImageStream.h"
#include "image/PixelFormatTranslator.h"

// Manages the pixel memory behind an image and the fields that describe it, with the buffer's
// owner deciding what may be done to it. A reset checks its arguments, works out the bytes needed,
// obtains or adopts a buffer and then rewrites the fields. A deep copy settles the destination
// buffer first and then takes over fields, chunk data and pixels, in that order, because the
// number of bytes to move depends on the fields. Statistics go through a function table that has
// to be installed before the first request.
KELV_SOURCE_UNIT("ImageImpl");

namespace Kelvorane {

namespace {

// A new buffer of the given size; an allocation failure is raised as a library error and nothing
// else changes.
uint8_t* AllocateBuffer(uint64_t size, const char* function) {
  // The nothrow form returns null instead of throwing, so the failure can be raised with the
  // caller's function name. A size of 0 still asks for one byte. The caller owns the result and
  // frees it with delete[].
  uint8_t* buffer = new (std::nothrow) uint8_t[size == 0 ? 1 : size];
  if (buffer == nullptr) {
    KELV_THROW(KELVORANE_ERR_OUT_OF_MEMORY, function, TranslateText("Unable to allocate the image buffer."));
  }
  return buffer;
}

// Relies on the order of the enumerators: whatever lies between the two bounds counts as
// compressed, so a plain format must not be added inside that range.
bool IsCompressedPayloadFormat(int32_t pixelFormat) {
  return pixelFormat >= PixelFormat_LLCMono8 && pixelFormat <= PixelFormat_JPEGColor8;
}

}  // namespace

ImageImpl::ImageImpl() = default;

// The stream buffer goes back first, while m_stream is still set; the other members are dropped
// after it. IsInUse and Release are virtual, but called from a destructor they run the versions of
// this class, not those of a derived one.
ImageImpl::~ImageImpl() {
  if (m_stream && m_bufferHandle != nullptr) {
    // A destructor is noexcept by default, so an exception that got past this block would end the
    // process.
    try {
      if (IsInUse()) Release();
    } catch (...) {
      // Another thread released or flushed the buffer in between: nothing is left to give back.
    }
  }
  m_bufferHandle = nullptr;
  // Stream and caller memory is only forgotten here; the image frees nothing but what it
  // allocated.
  if (m_bufferOwner == BufferOwnedByImage) delete[] m_pData;
  m_pData = nullptr;
  m_statsCalculator.reset();
  m_bufferMemory.reset();
  m_stream.reset();
  m_chunkData.reset();
}

// Passing null for the data means "keep the caller's memory" for a user-managed image and "use an
// own buffer" for an image-owned or unassigned one.
void ImageImpl::ResetImage(uint64_t width, uint64_t height, uint64_t offsetX, uint64_t offsetY,
                           PixelFormatEnums pixelFormat) {
  ResetImage(width, height, offsetX, offsetY, pixelFormat, nullptr, PAYLOADTYPE_IMAGE, 0, false);
}

// A non-null pData is adopted, not copied: it must hold at least the image size, which this form
// cannot check because it is given no length, and it must outlive its use by the image. A null
// pData acts like the five-argument form.
void ImageImpl::ResetImage(uint64_t width, uint64_t height, uint64_t offsetX, uint64_t offsetY,
                           PixelFormatEnums pixelFormat, void* pData) {
  ResetImage(width, height, offsetX, offsetY, pixelFormat, pData, PAYLOADTYPE_IMAGE, 0, false);
}

void ImageImpl::ResetImage(uint64_t width, uint64_t height, uint64_t offsetX, uint64_t offsetY,
                           PixelFormatEnums pixelFormat, void* pData, PayloadTypeInfoIDs dataPayloadType,
                           uint64_t dataSize, bool strict) {
  static constexpr char kFunction[] = "ResetImage";
  // Every check comes first, so that a refused reset changes nothing.
  if (width == 0) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, kFunction,
               GetInvalidParameterValueMessage("Unable to reset image.", "Width", uint64_t{0}));
  }
  if (height == 0) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, kFunction,
               GetInvalidParameterValueMessage("Unable to reset image.", "Height", uint64_t{0}));
  }
  // Only the strict form insists on caller memory; the shorter forms pass null to ask for an own
  // buffer or to keep the present one.
  if (strict && pData == nullptr) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, kFunction, GetParameterNotInitializedMessage("pData"));
  }
  if (pixelFormat == PixelFormat_LLCMono8 || pixelFormat == PixelFormat_LLCBayerRG8) {
    KELV_THROW(KELVORANE_ERR_IM_NOT_SUPPORTED, kFunction,
               TranslateText("Unable to reset image. Unsupported compressed pixel format."));
  }
  if (pixelFormat == PixelFormat_JPEGMono8 || pixelFormat == PixelFormat_JPEGColor8) {
    KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, kFunction,
               TranslateText("Unable to reset image. Unsupported compressed pixel format."));
  }
  if (dataPayloadType != PAYLOADTYPE_IMAGE && dataPayloadType != PAYLOADTYPE_LOSSLESS_COMPRESSED &&
      dataPayloadType != PAYLOADTYPE_LOSSY_COMPRESSED) {
    KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, kFunction,
               GetInvalidParameterValueMessage(TranslateText("Unable to reset image. "), "dataPayloadType",
                                               static_cast<int32_t>(dataPayloadType)));
  }
  // A compressed payload has to arrive in caller memory. Past this check it always has a non-null
  // pData, so toUser below is true for it and no buffer is ever allocated for one.
  const bool compressedPayload = dataPayloadType != PAYLOADTYPE_IMAGE;
  if (compressedPayload && pData == nullptr) {
    KELV_THROW(KELVORANE_ERR_IM_NOT_SUPPORTED, kFunction,
               TranslateText("Unable to create compressed image with no data."));
  }
  // Refused even when pData offers new memory, since a reset would drop the pointer to a buffer
  // that the stream provided.
  if (m_bufferOwner == BufferManagedBySystem && m_pData != nullptr) {
    KELV_THROW(KELVORANE_ERR_INVALID_BUFFER, kFunction, TranslateText("Buffer is in use by system."));
  }
  // The range test also catches an owner value outside the enumeration, so the code below deals
  // with image-owned, user-managed or empty images only.
  if ((m_bufferOwner == BufferUnassigned && m_pData != nullptr) || m_bufferOwner < BufferOwnedByImage ||
      m_bufferOwner > BufferUnassigned) {
    KELV_THROW(KELVORANE_ERR_INVALID_BUFFER, kFunction,
               TranslateText("Could not determine owner of destination buffer."));
  }
  const uint64_t code = PixelFormatEnumToTLPixelFormat(pixelFormat);
  const uint64_t bitsPerPixel = TLPixelFormatToBitsPerPixel(code);
  if (bitsPerPixel == 0) {
    KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, kFunction, GetConversionNotSupportedMessage());
  }
  // stride = width x bits / 8, rounded down; the pixels lie back to back, so the image size is the
  // bytes of the whole image (for a packed format whose rows end inside a byte one bit stream, its
  // rows starting mid-byte, rounded up at its end only). Every buffer, the image's own or the
  // caller's, holds that many, and every reader stays inside them.
  uint64_t rowBits = 0;
  uint64_t required = 0;
  // Both products are checked for overflow, as a wrapped size would lead to a buffer far too
  // small. At 8 bits per pixel a width of 2^61 already needs 2^64 bits, which does not fit.
  if (__builtin_mul_overflow(width, bitsPerPixel, &rowBits) ||
      !PixelFormatImageBytes(pixelFormat, width, height, &required)) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, kFunction,
               TranslateText("Unable to reset image. The image size is too large."));
  }
  // For a packed 12-bit format, 5 x 3 pixels give rows of 60 bits and a stride of 7, while the
  // image takes 180 bits, so 23 bytes. Stride x height would give only 21, which is why required
  // is computed separately.
  const uint64_t stride = rowBits >> 3;
  // Only plain images must match exactly. The length of a compressed payload does not follow from
  // its geometry, so dataSize is then taken as the caller gives it.
  if (strict && dataPayloadType == PAYLOADTYPE_IMAGE && dataSize != required) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, kFunction,
               GetUnexpectedParameterValueMessage("Provided datasize not expected for given image dimensions.",
                                                  "dataSize", dataSize, required));
  }
  // True for newly given memory and also for a user-managed image reset without any, which goes on
  // using the caller's memory it already has.
  const bool toUser = pData != nullptr || m_bufferOwner == BufferManagedByUser;
  if (m_bufferOwner == BufferManagedByUser && pData == nullptr && required > m_bufferSize) {
    KELV_THROW(KELVORANE_ERR_INVALID_BUFFER, kFunction,
               TranslateText("User-managed destination image buffer size is too small."));
  }

  // The new buffer is in hand before the old one goes.
  uint8_t* newData = m_pData;
  uint64_t newBufferSize = m_bufferSize;
  uint64_t newDataSize = m_dataSize;
  uint64_t newAllocatedSize = 0;
  if (!toUser) {
    newBufferSize = required;
    // An image that owns a buffer large enough keeps it: converting into the same destination frame
    // after frame allocates nothing. The decision rests on the bytes really allocated, never on a
    // buffer size copied from another image. (A new buffer's contents are undefined either way.)
    const bool keep = m_bufferOwner == BufferOwnedByImage && m_pData != nullptr && m_allocatedSize >= newBufferSize;
    // The allocated size survives a smaller reset. A 1000-byte buffer reset to 600 reports a
    // buffer size of 600 but keeps 1000 here, so a later reset to 900 still reuses it.
    newAllocatedSize = keep ? m_allocatedSize : newBufferSize;
    if (!keep) newData = AllocateBuffer(newBufferSize, kFunction);
  } else {
    newBufferSize = strict ? dataSize : required;
    newDataSize = newBufferSize;
    if (pData != nullptr) newData = static_cast<uint8_t*>(pData);
  }
  // The pointers are equal when the buffer is kept, and then it must not be freed. Otherwise the
  // old own buffer goes, whether a larger one or caller memory replaces it.
  if (m_bufferOwner == BufferOwnedByImage && newData != m_pData) delete[] m_pData;
  m_pData = newData;
  m_bufferSize = newBufferSize;
  m_allocatedSize = newAllocatedSize;
  m_dataSize = newDataSize;
  m_bufferOwner = toUser ? BufferManagedByUser : BufferOwnedByImage;
  if (toUser) m_validPayloadSize = 0;

  if (pixelFormat != m_pixelFormat) {
    m_compressed = false;
    m_compressedSecond = false;
  }
  if (dataPayloadType == PAYLOADTYPE_LOSSLESS_COMPRESSED) {
    m_compressed = true;
    m_compressedSecond = false;
  } else if (dataPayloadType == PAYLOADTYPE_LOSSY_COMPRESSED) {
    m_compressed = false;
    m_compressedSecond = true;
  }
  m_tlPixelFormat = code;
  m_tlPixelFormatNamespace = kPixelFormatNamespaceGEV;
  m_stride = stride;
  m_imageSize = required;
  m_tlPayloadType = dataPayloadType;
  m_dataAbsoluteMax.reset();
  m_dataAbsoluteMin.reset();
  m_width = width;
  m_height = height;
  m_pixelFormat = pixelFormat;
  m_offsetX = offsetX;
  m_offsetY = offsetY;
  m_pixelFormatName = TLPixelFormatToSymbolicName(code, kPixelFormatNamespaceGEV);
  // Takes the default in force at this moment and replaces a choice made earlier through
  // SetColorProcessingToApply.
  m_colorProcessingToApply = Image::GetDefaultColorProcessing();
  m_colorProcessing = COLOR_PROCESSING_NONE;
  m_incomplete = false;
  // Status left from an earlier frame would otherwise be reported for the new contents.
  for (bool& flag : m_producerFlags) flag = false;
  m_imageStatus = IMAGE_NO_ERROR;
  m_containsChunkData = false;
}

// A stored value wins; without one, as after a reset, the limit of the pixel format is returned.
// GetDataAbsoluteMin works the same way.
float ImageImpl::GetDataAbsoluteMax() const {
  return m_dataAbsoluteMax ? *m_dataAbsoluteMax : GetPixelFormatMax(m_pixelFormat);
}

float ImageImpl::GetDataAbsoluteMin() const {
  return m_dataAbsoluteMin ? *m_dataAbsoluteMin : GetPixelFormatMin(m_pixelFormat);
}

// The bit count is looked up from the format code, which is read only under the GEV and PFNC
// namespaces; with any other namespace the call throws.
uint64_t ImageImpl::GetBpp() const {
  if (m_tlPixelFormatNamespace != kPixelFormatNamespaceGEV && m_tlPixelFormatNamespace != kPixelFormatNamespacePFNC) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "GetBpp", GetPixelFormatNamespaceMessage());
  }
  return TLPixelFormatToBitsPerPixel(m_tlPixelFormat);
}

uint32_t ImageImpl::GetNumChannels() const { return PixelFormatEnumToNumChannels(m_pixelFormat); }

PixelFormatIntType ImageImpl::GetPixelFormatIntType() const { return PixelFormatEnumToIntType(m_pixelFormat); }

// The buffer handle's value serves as the ID, so it is 0 for an image without a stream buffer and
// becomes 0 once the handle is cleared.
uint64_t ImageImpl::GetID() const { return reinterpret_cast<uint64_t>(m_bufferHandle.load()); }

bool ImageImpl::IsCompressed() const {
  return m_compressed || m_compressedSecond || IsCompressedPayloadFormat(m_pixelFormat);
}

uint64_t ImageImpl::HeldBytes() const {
  if (m_pData == nullptr) return 0;
  switch (m_bufferOwner) {
    case BufferOwnedByImage:
      return m_allocatedSize;
    case BufferManagedBySystem:
    case BufferManagedByUser:
      return m_bufferSize;
    default:
      return 0;
  }
}

bool ImageImpl::SharesMemoryWith(const ImageImpl& other) const {
  const uint64_t mine = HeldBytes(), theirs = other.HeldBytes();
  if (mine == 0 || theirs == 0) return false;
  const uintptr_t a = reinterpret_cast<uintptr_t>(m_pData), b = reinterpret_cast<uintptr_t>(other.m_pData);
  // Tests two half-open ranges by the distance from the lower start, which cannot overflow as
  // start plus length could. With this image at 100 holding 50 bytes, another at 149 overlaps (49
  // < 50) and one at 150 does not. Equal addresses give 0 and count as shared.
  return a < b ? b - a < mine : a - b < theirs;
}

void ImageImpl::CheckNotReleased(const char* function) const {
  if (IsReleased()) {
    KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, function,
               TranslateText("The image has been released: its buffer belongs to the stream again and its pixels "
                             "can no longer be read."));
  }
}

uint64_t ImageImpl::GetImageSize() const {
  if (IsCompressed()) return m_containsChunkData ? m_chunkImageSize : m_dataSize;
  return m_imageSize;
}

const ChunkData& ImageImpl::GetChunkData() const {
  // Most images never carry chunk data: they share one empty record instead of each making its own.
  static const ChunkData* const kEmpty = new ChunkData();  // kept to exit: callers may still read it then
  return m_chunkData ? *m_chunkData : *kEmpty;
}

// The reference stays good only until CopyChunkData or DeepCopy replaces the record. The test and
// the creation are not locked here.
ChunkData& ImageImpl::OwnChunkData() {
  if (!m_chunkData) m_chunkData = std::make_shared<ChunkData>();
  return *m_chunkData;
}

namespace {
std::atomic<const StatisticsCalculation*> gStatisticsCalculation{nullptr};
}  // namespace

void InstallStatisticsCalculation(const StatisticsCalculation& calculation) {
  // Only the address is stored, so the object must live as long as requests can come. The release
  // store pairs with the acquire load in CalculateStatistics, which lets a reader on another
  // thread see the filled-in table.
  gStatisticsCalculation.store(&calculation, std::memory_order_release);
}

void ImageImpl::CalculateStatistics(const Image& image, ImageStatistics& statistics) {
  CheckNotReleased("CalculateStatistics");
  const StatisticsCalculation* calculation = gStatisticsCalculation.load(std::memory_order_acquire);
  if (calculation == nullptr)
    KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, "CalculateStatistics", GetNotImplementedMessage());
  // If make throws, the flag stays unset and the next request tries again. The flag guards only
  // the making: the calculation itself runs outside it, on the one calculator this image keeps.
  std::call_once(m_statsOnce, [&] { m_statsCalculator = calculation->make(); });
  calculation->calculate(*m_statsCalculator, image, statistics);
}

// Buffer pointer, owner, allocated size, stream and handle stay this image's own. The chunk flag
// and chunk image size are copied, but the chunk record itself comes only through CopyChunkData or
// DeepCopy.
void ImageImpl::CopyImageFields(const ImageImpl* source) {
  if (source == nullptr) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "CopyImageFields", GetParameterNotInitializedMessage("Source Image"));
  }
  if (source == this) return;
  std::string name = source->m_pixelFormatName;  // the one copy that may fail comes first
  if (m_bufferOwner != BufferManagedByUser) {
    // The source's buffer size, but never more than this image's own buffer holds.
    const uint64_t held = HeldBytes();
    // With a source size of 1000 and 600 bytes held here the result is 600; an image without a
    // buffer gets 0.
    m_bufferSize = source->m_bufferSize < held ? source->m_bufferSize : held;
    m_width = source->m_width;
    m_height = source->m_height;
    m_stride = source->m_stride;
    m_imageSize = source->m_imageSize;
    m_pixelFormat = source->m_pixelFormat;
    m_tlPixelFormat = source->m_tlPixelFormat;
    m_pixelFormatName.swap(name);
    m_tlPixelFormatNamespace = source->m_tlPixelFormatNamespace;
  }
  m_offsetX = source->m_offsetX;
  m_offsetY = source->m_offsetY;
  m_paddingX = source->m_paddingX;
  m_paddingY = source->m_paddingY;
  m_dataAbsoluteMax = source->m_dataAbsoluteMax;
  m_dataAbsoluteMin = source->m_dataAbsoluteMin;
  m_chunkLayoutId = source->m_chunkLayoutId;
  m_frameId = source->m_frameId;
  m_payloadType = source->m_payloadType;
  m_tlPayloadType = source->m_tlPayloadType;
  m_timestamp = source->m_timestamp;
  m_colorProcessingToApply = source->m_colorProcessingToApply;
  m_colorProcessing = source->m_colorProcessing;
  m_incomplete = source->m_incomplete;
  for (int i = 0; i < 8; ++i) m_producerFlags[i] = source->m_producerFlags[i];
  m_containsChunkData = source->m_containsChunkData;
  m_chunkImageSize = source->m_chunkImageSize;
  m_dataSize = source->m_dataSize;
  m_validPayloadSize = source->m_validPayloadSize;
  m_hasCRC = source->m_hasCRC;
  m_crcValue = source->m_crcValue;
  m_imageStatus = source->m_imageStatus;
  m_compressed = source->m_compressed;
  m_compressedSecond = source->m_compressedSecond;
  // The pointer is cleared rather than shared with the source.
  m_pPrivateData = nullptr;
}

void ImageImpl::CopyChunkData(const ImageImpl* source) {
  if (source == nullptr) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "CopyChunkData", GetParameterNotInitializedMessage("Source Image"));
  }
  // The new record is complete before it is assigned, so a failed allocation leaves the old one in
  // place. A source without chunk data removes the record this image had.
  m_chunkData = source->m_chunkData ? std::make_shared<ChunkData>(*source->m_chunkData) : nullptr;
}

// Checks and allocations come before the first change to a member. Unlike CopyImageFields, which
// quietly returns, copying an image onto itself is refused.
void ImageImpl::DeepCopy(const ImageImpl* source) {
  static constexpr char kFunction[] = "DeepCopy";
  if (source == nullptr) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, kFunction, GetParameterNotInitializedMessage("Source Image"));
  }
  if (source == this) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, kFunction, TranslateText("Destination image is same as source."));
  }
  source->CheckNotReleased(kFunction);
  CheckNotReleased(kFunction);
  uint8_t* newBuffer = nullptr;  // replaces the image's own buffer when set
  ImageBufferOwner owner = m_bufferOwner;
  switch (m_bufferOwner) {
    case BufferManagedBySystem:
      // The copy is written into the stream's own buffer, which the image cannot replace with a
      // larger one.
      if (m_bufferSize < source->m_bufferSize) {
        KELV_THROW(KELVORANE_ERR_INVALID_BUFFER, kFunction,
                   TranslateText("System-managed destination image buffer size is too small."));
      }
      break;
    case BufferOwnedByImage:
      // Compares with the bytes allocated, not the reported size, so a buffer that a smaller reset
      // left in place is used again.
      if (m_allocatedSize < source->m_bufferSize && m_pData != nullptr) {
        newBuffer = AllocateBuffer(source->m_bufferSize, kFunction);
      }
      break;
    case BufferManagedByUser:
      // This compares format, width and height but not bytes; the limit on the bytes written is
      // set further down, where the smaller of the two buffer sizes is taken.
      ValidateUserManagedImage(source, this, source->m_pixelFormat);
      break;
    case BufferUnassigned:
      if (m_pData != nullptr) {
        KELV_THROW(KELVORANE_ERR_INVALID_BUFFER, kFunction,
                   TranslateText("Could not determine owner of destination buffer."));
      }
      newBuffer = AllocateBuffer(source->m_bufferSize, kFunction);
      owner = BufferOwnedByImage;
      break;
    default:
      KELV_THROW(KELVORANE_ERR_INVALID_BUFFER, kFunction,
                 TranslateText("Could not determine owner of destination buffer."));
  }
  std::shared_ptr<ChunkData> chunks;
  std::string name;
  try {
    if (source->m_chunkData) chunks = std::make_shared<ChunkData>(*source->m_chunkData);
    name = source->m_pixelFormatName;
  } catch (const std::bad_alloc&) {
    // No member holds the new buffer yet, so it would leak if copying the chunk data or name
    // failed. When the present buffer is reused the pointer is null and delete[] does nothing.
    delete[] newBuffer;
    KELV_THROW(KELVORANE_ERR_OUT_OF_MEMORY, kFunction, TranslateText("Unable to allocate the image buffer."));
  }
  // The old buffer goes only once the pixels are copied: the source may be caller memory inside it.
  std::unique_ptr<uint8_t[]> retired;
  if (newBuffer != nullptr) {
    if (m_bufferOwner == BufferOwnedByImage) retired.reset(m_pData);
    // Pointer, allocated size and owner must be set before CopyImageFields, which limits the
    // buffer size to the bytes held. Going from 600 to 1000 bytes, the other order would limit it
    // to 600, and only 600 bytes would be moved below.
    m_pData = newBuffer;
    m_allocatedSize = source->m_bufferSize;
    m_bufferOwner = owner;
  }
  CopyImageFields(source);
  m_chunkData = std::move(chunks);
  // Matters for a user-managed destination, which keeps its own buffer size: with 800 bytes there
  // and 1000 in the source, 800 are moved.
  const uint64_t bytes = m_bufferSize < source->m_bufferSize ? m_bufferSize : source->m_bufferSize;
  // The two buffers may overlap (caller memory over one block): moved, the bytes are those of a copy into
  // memory of its own.
  if (bytes != 0 && m_pData != nullptr && source->m_pData != nullptr) {
    std::memmove(m_pData, source->m_pData, bytes);
  }
}

// The wanted format is a separate argument, so a caller can ask for one that differs from the
// source's; DeepCopy passes the source's own.
void ValidateUserManagedImage(const ImageImpl* source, const ImageImpl* destination, PixelFormatEnums pixelFormat) {
  static constexpr char kFunction[] = "ValidateUserManagedImage";
  if (source == nullptr) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, kFunction, GetParameterNotInitializedMessage("Source Image"));
  }
  if (destination == nullptr) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, kFunction,
               GetParameterNotInitializedMessage("User-managed destination Image"));
  }
  if (destination->GetPixelFormat() != pixelFormat) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, kFunction,
               GetWrongImagePixelFormatMessage("user-managed destination", PixelFormatEnumToSymbolicName(pixelFormat)));
  }
  // Both dimensions must be equal, so a larger destination is refused too: a 640 x 512 image
  // cannot take a 640 x 480 source.
  if (destination->GetWidth() != source->GetWidth() || destination->GetHeight() != source->GetHeight()) {
    KELV_THROW(
        KELVORANE_ERR_INVALID_PARAMETER, kFunction,
        GetImageSizeMismatchMessage("User-managed destination image dimensions are incorrect.", destination->GetWidth(),
                                    destination->GetHeight(), source->GetWidth(), source->GetHeight()));
  }
}

}  // namespace Kelvorane
