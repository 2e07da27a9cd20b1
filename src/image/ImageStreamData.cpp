// Images from stream buffers: binding to the stream, population from the buffer information,
// chunk data, the CRC check and the release of the buffer.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <kelvorane/Exception.h>
#include <kelvorane/Image.h>
#include <kelvorane/KelvGenApi/IInteger.h>
#include <kelvorane/KelvGenApi/INodeMap.h>
#include <kelvorane/KelvGenApi/Pointer.h>
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"
#include "image/ImageImpl.h"
#include "image/ImageStream.h"
#include "image/PixelFormatTranslator.h"
#include "foundation/LockCheck.h"

KELV_SOURCE_UNIT("ImageImpl");

namespace Kelvorane {

// ---- typed buffer-information reads -------------------------------------------------------

namespace {

// The function and the text of a failed typed read.
struct ReadText {
  const char* function;
  const char* format;
};
constexpr ReadText kPtrRead{"GetBufferInfoPtrType", "Could not get buffer pointer BUFFER_INFO_CMD = %d"};
constexpr ReadText kSizeRead{"GetBufferInfoSizeType", "Could not get buffer size_t for BUFFER_INFO_CMD = %d"};
constexpr ReadText kUInt64Read{"GetBufferInfoUInt64Type", "Could not get buffer uint64_t for BUFFER_INFO_CMD = %d"};
constexpr ReadText kBool8Read{"GetBufferInfoBool8Type", "Could not get buffer bool8_t for BUFFER_INFO_CMD = %d"};

// Consecutive buffers nearly always carry the same format: each delivering thread keeps the
// translation of its last one instead of looking both up again for every frame. Trivially
// destructible, as all of the library's thread-locals: a name too long for it is not kept.
struct LastFormat {
  bool valid = false;
  uint64_t code = 0, pixelFormatNamespace = 0;
  PixelFormatEnums format = PixelFormat_Unknown;
  char name[64] = {};
};
thread_local LastFormat t_lastFormat;

// One typed read: `query(command, type, value, size)` answers the GenTL status; a failure throws.
template <typename T, const ReadText& Text, typename Query>
T QueryTyped(BUFFER_INFO_CMD command, Query&& query) {
  T value{};
  INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
  size_t size = sizeof value;
  const GC_ERROR status = query(command, &type, &value, &size);
  if (status != GC_ERR_SUCCESS) {
    KELV_THROW(status, Text.function,
               detail::FormatMessageText(TranslateFormat(Text.format).c_str(), static_cast<int>(command)));
  }
  return value;
}

}  // namespace

void* ImageStream::GetBufferInfoPtrType(BUFFER_HANDLE buffer, BUFFER_INFO_CMD command) {
  return QueryTyped<void*, kPtrRead>(command, [&](auto... read) { return QueryBufferInfo(buffer, read...); });
}

size_t ImageStream::GetBufferInfoSizeType(BUFFER_HANDLE buffer, BUFFER_INFO_CMD command) {
  return QueryTyped<size_t, kSizeRead>(command, [&](auto... read) { return QueryBufferInfo(buffer, read...); });
}

uint64_t ImageStream::GetBufferInfoUInt64Type(BUFFER_HANDLE buffer, BUFFER_INFO_CMD command) {
  return QueryTyped<uint64_t, kUInt64Read>(command, [&](auto... read) { return QueryBufferInfo(buffer, read...); });
}

bool ImageStream::GetBufferInfoBool8Type(BUFFER_HANDLE buffer, BUFFER_INFO_CMD command) {
  return QueryTyped<bool8_t, kBool8Read>(command, [&](auto... read) { return QueryBufferInfo(buffer, read...); }) != 0;
}

GC_ERROR ImageStream::BufferReads::Query(BUFFER_INFO_CMD command, INFO_DATATYPE* type, void* value, size_t* size) {
  if (entry_ == nullptr) return stream_.QueryBufferInfo(buffer_, command, type, value, size);
  DS_HANDLE handle = hold_.Handle();
  return handle == nullptr ? GC_ERROR(GC_ERR_INVALID_HANDLE) : entry_(handle, buffer_, command, type, value, size);
}

void* ImageStream::BufferReads::Ptr(BUFFER_INFO_CMD command) {
  return QueryTyped<void*, kPtrRead>(command, [this](auto... read) { return Query(read...); });
}
size_t ImageStream::BufferReads::Size(BUFFER_INFO_CMD command) {
  return QueryTyped<size_t, kSizeRead>(command, [this](auto... read) { return Query(read...); });
}
uint64_t ImageStream::BufferReads::UInt64(BUFFER_INFO_CMD command) {
  return QueryTyped<uint64_t, kUInt64Read>(command, [this](auto... read) { return Query(read...); });
}
bool ImageStream::BufferReads::Bool8(BUFFER_INFO_CMD command) {
  return QueryTyped<bool8_t, kBool8Read>(command, [this](auto... read) { return Query(read...); }) != 0;
}

// ---- binding and release ------------------------------------------------------------------

BUFFER_HANDLE ImageImpl::GetBufferHandle() const { return m_bufferHandle; }

void ImageImpl::SetStream(std::shared_ptr<ImageStream> stream, BUFFER_HANDLE buffer) {
  std::shared_ptr<uint8_t> memory = stream ? stream->FindAnnouncedBuffer(buffer) : nullptr;
  m_stream = std::move(stream);
  m_bufferHandle = buffer;
  m_bufferMemory = std::move(memory);
  m_bufferOwner = BufferManagedBySystem;
}

bool ImageImpl::IsInUse() {
  const BUFFER_HANDLE buffer = m_bufferHandle;
  return m_stream && buffer != nullptr && m_stream->IsBufferInOutputQueue(buffer);
}

void ImageImpl::Release() {
  if (!m_stream) {
    KELV_THROW(KELVORANE_ERR_NOT_AVAILABLE, "Release", TranslateText("No Stream Available"));
  }
  // Every image handler gets the same image: the handle is given back and cleared under the image
  // mutex, so that of two releases exactly one returns the buffer and the other finds nothing to
  // release. (A conversion of the image holds the same mutex: the buffer is not requeued under it.)
  detail::LockGuard<detail::LibraryMutex> lock(m_mutex);
  m_stream->ReleaseImageBuffer(m_bufferHandle);
  m_bufferHandle = nullptr;
}

// ---- population ---------------------------------------------------------------------------

void ImageImpl::PopulateStreamData() {
  static constexpr char kFunction[] = "PopulateStreamData";
  detail::LockGuard<detail::LibraryMutex> lock(m_mutex);
  if (m_bufferHandle == nullptr) {
    KELV_THROW(KELVORANE_ERR_INVALID_BUFFER, kFunction, TranslateText("Buffer not available when building image."));
  }
  if (!m_stream) {
    KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, kFunction, GetParameterNotInitializedMessage("Stream"));
  }
  ImageStream& stream = *m_stream;
  const BUFFER_HANDLE buffer = m_bufferHandle;
  const int streamType = stream.GetStreamType();
  // The buffer's information is read under one hold of the stream handle, let go before the chunks
  // and the node maps are read (a reopen closes the stream under the node maps' locks).
  {
    ImageStream::BufferReads reads(stream, buffer);
    m_bufferSize = reads.Size(BUFFER_INFO_SIZE);
    m_pData = static_cast<uint8_t*>(reads.Ptr(BUFFER_INFO_BASE));
    m_pPrivateData = reads.Ptr(BUFFER_INFO_USER_PTR);
    m_width = reads.Size(BUFFER_INFO_WIDTH);
    m_height = reads.Size(BUFFER_INFO_HEIGHT);
    m_tlPayloadType = reads.Size(BUFFER_INFO_PAYLOADTYPE);
    m_offsetX = reads.Size(BUFFER_INFO_XOFFSET);
    m_offsetY = reads.Size(BUFFER_INFO_YOFFSET);
    m_paddingX = reads.Size(BUFFER_INFO_XPADDING);
    m_paddingY = reads.Size(BUFFER_INFO_YPADDING);
    m_frameId = reads.UInt64(BUFFER_INFO_FRAMEID);
    m_tlPixelFormat = reads.UInt64(BUFFER_INFO_PIXELFORMAT);
    m_tlPixelFormatNamespace = reads.UInt64(BUFFER_INFO_PIXELFORMAT_NAMESPACE);
    m_incomplete = reads.Bool8(BUFFER_INFO_IS_INCOMPLETE);
    m_containsChunkData = reads.Bool8(BUFFER_INFO_CONTAINS_CHUNKDATA);
    if (m_containsChunkData) {
      m_chunkLayoutId = reads.UInt64(BUFFER_INFO_CHUNKLAYOUTID);
    }
    m_validPayloadSize = reads.Size(BUFFER_INFO_SIZE_FILLED);
    m_dataSize = reads.Size(BUFFER_INFO_DATA_SIZE);
    m_timestamp = reads.UInt64(BUFFER_INFO_TIMESTAMP_NS);

    if (streamType == 0 || streamType == 4) {  // GigE Vision, USB3 Vision
      for (int i = 0; i < 8; ++i) {
        m_producerFlags[i] = reads.Bool8(static_cast<BUFFER_INFO_CMD>(NORQ_BUFFER_INFO_MORE_DATA_THAN_IMAGE + i));
      }
      m_payloadType = reads.Size(NORQ_BUFFER_INFO_PAYLOAD_TYPE);
    } else {
      m_payloadType = 0;
    }
  }

  // The stride and the image size of ResetImage: whole bytes of a row, and the bytes of the whole
  // image (a packed format whose rows end inside a byte is one bit stream).
  uint64_t rowBits = 0;
  const uint64_t bitsPerPixel = GetBpp();
  if (__builtin_mul_overflow(bitsPerPixel, m_width, &rowBits) ||
      !BitStreamBytes(bitsPerPixel, m_width, m_height, &m_imageSize)) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, kFunction, TranslateText("The image size of the buffer is too large."));
  }
  m_stride = rowBits >> 3;
  LastFormat& last = t_lastFormat;  // the translation of this thread's last format
  if (last.valid && last.code == m_tlPixelFormat && last.pixelFormatNamespace == m_tlPixelFormatNamespace) {
    m_pixelFormat = last.format;
    m_pixelFormatName = last.name;
  } else {
    last.valid = false;
    m_pixelFormat = TLPixelFormatToEnum(m_tlPixelFormat, m_tlPixelFormatNamespace);
    m_pixelFormatName = TLPixelFormatToSymbolicName(m_tlPixelFormat, m_tlPixelFormatNamespace);
    if (m_pixelFormatName.size() < sizeof last.name) {
      std::memcpy(last.name, m_pixelFormatName.c_str(), m_pixelFormatName.size() + 1);
      last.format = m_pixelFormat;
      last.code = m_tlPixelFormat;
      last.pixelFormatNamespace = m_tlPixelFormatNamespace;
      last.valid = true;
    }
  }
  m_compressed = m_tlPayloadType == 1002 || m_tlPayloadType == 1004 || m_tlPayloadType == 1005;
  m_compressedSecond = m_tlPayloadType == 1003 || m_tlPayloadType == 1006;
  m_colorProcessingToApply = Image::GetDefaultColorProcessing();

  PopulateChunks();

  // Status: the first matching row wins. The producer's flags in their order of precedence
  // (1001..1005, 1008, 1006, 1007), then the incomplete flag, the CRC, and the sizes.
  static constexpr struct {
    int flag;
    ImageStatus status;
  } kFlagRows[] = {{0, IMAGE_DATA_OVERFLOW},      {1, IMAGE_MISSING_PACKETS},        {2, IMAGE_LEADER_INCOMPLETE},
                   {3, IMAGE_TRAILER_INCOMPLETE}, {4, IMAGE_INCONSISTENT_PACKET_ID}, {7, IMAGE_NO_SYSTEM_RESOURCES},
                   {5, IMAGE_LEADER_MISSING},     {6, IMAGE_TRAILER_MISSING}};
  for (const auto& row : kFlagRows) {
    if (m_producerFlags[row.flag]) {
      m_imageStatus = row.status;
      return;
    }
  }
  if (m_incomplete) {
    if (m_imageStatus != IMAGE_CHUNK_DATA_INVALID) m_imageStatus = IMAGE_DATA_INCOMPLETE;
    return;
  }
  // A CRC that was checked decides; without a CRC to check the size rows still apply.
  if (m_hasCRC && stream.IsCRCCheckEnabled()) {
    if (!CheckCRC32()) {
      m_imageStatus = IMAGE_CRC_CHECK_FAILED;
      m_incomplete = true;
    }
    return;
  }
  if (m_validPayloadSize == 0 || m_height == 0 || m_width == 0) {
    m_imageStatus = IMAGE_DATA_INCOMPLETE;
    m_incomplete = true;
    return;
  }
  if (m_payloadType == 6 || IsCompressed()) {
    m_imageStatus = IMAGE_NO_ERROR;
    return;
  }
  if (GetImageSize() > m_validPayloadSize) {
    m_imageStatus = IMAGE_INFO_CORRUPTED;
    m_incomplete = true;
    return;
  }
  m_imageStatus = IMAGE_NO_ERROR;
}

void ImageImpl::PopulateChunks() {
  static constexpr char kFunction[] = "PopulateChunks";
  if (!m_containsChunkData) return;
  auto markInvalid = [this](const char* text, int code) {
    if (!m_incomplete) {
      m_incomplete = true;
      m_imageStatus = IMAGE_CHUNK_DATA_INVALID;
    }
    KELV_REPORT_ERROR(code, kFunction, TranslateText(text));
  };

  ImageStream& stream = *m_stream;
  size_t count = 0;
  GC_ERROR status = stream.GetBufferChunkData(m_bufferHandle, nullptr, &count);
  if (status != GC_ERR_SUCCESS || count == 0) {
    markInvalid("Chunk data is not valid!", status);
    return;
  }
  std::vector<SINGLE_CHUNK_DATA> chunks;
  try {
    chunks.resize(count);
  } catch (const std::exception&) {
    markInvalid("Chunk data is not valid!", KELVORANE_ERR_OUT_OF_MEMORY);
    return;
  }
  status = stream.GetBufferChunkData(m_bufferHandle, chunks.data(), &count);
  if (status != GC_ERR_SUCCESS || count == 0 || count > chunks.size()) {
    markInvalid("Chunk data is not valid!", status != GC_ERR_SUCCESS ? status : KELVORANE_ERR_ERROR);
    return;
  }
  try {
    // The producer's records are checked against the bytes this buffer was filled with (and
    // holds): a record outside them is refused and the chunk data marked invalid below.
    stream.AttachBuffer(m_pData, std::min<uint64_t>(m_validPayloadSize, m_bufferSize), chunks.data(), count);
    m_chunkImageSize = chunks[count - 1].ChunkLength;
    if (!IsCompressed() && m_chunkImageSize != m_imageSize) {
      KELV_REPORT_ERROR(KELVORANE_ERR_INVALID_VALUE, kFunction,
                        TranslateText("The chunk image size is incorrect, chunk image size: ") +
                            std::to_string(m_chunkImageSize) + ", image size: " + std::to_string(m_imageSize));
    }
    GenApi::INodeMap& nodeMap = stream.GetDeviceNodeMap();
    OwnChunkData().SetChunks(nodeMap);
    GenApi::INode* crcNode = nodeMap.GetNode("ChunkCRC");
    m_hasCRC = false;
    if (crcNode != nullptr && GenApi::IsReadable(crcNode)) {
      GenApi::CPointer<GenApi::IInteger> crc(crcNode);
      m_crcValue = static_cast<uint64_t>(crc->GetValue(false, false));
      m_hasCRC = true;
    }
  } catch (const Exception& e) {
    markInvalid("Unable to attach chunk data buffer", e.GetError());
  } catch (const std::exception&) {
    markInvalid("Unable to attach chunk data buffer", KELVORANE_ERR_OUT_OF_MEMORY);
  }
}

// ---- CRC ------------------------------------------------------------------------------------

bool ImageImpl::CheckCRC32() const {
  CheckNotReleased("CheckCRC32");
  if (!m_hasCRC) {
    KELV_THROW(KELVORANE_ERR_ERROR, "CheckCRC32", TranslateText("Image does not contain CRC checksum."));
  }
  const uint64_t length = GetImageSize();
  // Bytes the buffer does not hold cannot match.
  if (m_pData == nullptr || length > m_bufferSize) return false;
  uLong crc = crc32_z(0L, Z_NULL, 0);
  crc = crc32_z(crc, m_pData, static_cast<z_size_t>(length));
  return static_cast<uint64_t>(crc & 0xFFFFFFFFu) == m_crcValue;
}

}  // namespace Kelvorane
