/*
 * Locates chunks by walking their tags from the end of a buffer to its start, and checks chunk
 * extents without overflowing. WalkTrailer holds the shared loop, while a tag reader supplies the
 * tag size and decoding for each format. Dcam buffers may end in four more bytes for a CRC, which
 * is inferred from whether the walk succeeds with or without them.
 */
#include "gcengine/adapters/ChunkLayout.h"

#include <algorithm>
#include <limits>

#include <boost/crc.hpp>

#include "gcengine/adapters/ByteOrder.h"

namespace gcengine::adapters {

void SET_GUID(GUID& guid, uint32_t l, uint16_t w1, uint16_t w2, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4,
              uint8_t b5, uint8_t b6, uint8_t b7, uint8_t b8) {
  guid.Data1 = l;
  guid.Data2 = w1;
  guid.Data3 = w2;
  const uint8_t bytes[8] = {b1, b2, b3, b4, b5, b6, b7, b8};
  std::copy(bytes, bytes + 8, guid.Data4);
}

namespace {

// One tag read from the buffer: the chunk's identity and the byte count of its data.
struct Tag {
  BinaryId id;
  // Excludes the tag itself, so 0 is a valid length.
  int64_t dataLength;
};

// Tag readers: return false when the tag itself is malformed.
template <ByteOrder Order>
struct WordTag {
  static constexpr int64_t Size = 8;
  static bool Read(const uint8_t* p, Tag& tag) {
    // The ID comes first and the data length second. Both are unsigned 32-bit words, and the wider
    // dataLength keeps large lengths positive.
    tag.id = BinaryId::FromNumber(LoadUInt<Order, uint32_t>(p));
    tag.dataLength = LoadUInt<Order, uint32_t>(p + 4);
    return true;
  }
};

struct DcamTag {
  static constexpr int64_t Size = 24;
  static bool Read(const uint8_t* p, Tag& tag) {
    const uint32_t length = LoadLE32(p + 16);
    const uint32_t inverse = LoadLE32(p + 20);
    // The length is stored next to its bitwise complement, and a mismatch rejects the tag. It
    // includes the 24-byte tag, so 40 means 16 bytes of data and anything below 24 is invalid.
    if (length != static_cast<uint32_t>(~inverse) || length < Size) return false;
    uint8_t guid[16];
    // The first three GUID fields are little-endian in the buffer and are swapped to give a
    // big-endian ID. The last eight bytes are already in order.
    StoreUInt<ByteOrder::Big>(guid, LoadLE32(p));
    StoreUInt<ByteOrder::Big>(guid + 4, LoadLE16(p + 4));
    StoreUInt<ByteOrder::Big>(guid + 6, LoadLE16(p + 6));
    std::copy(p + 8, p + 16, guid + 8);
    BinaryId::FromBytes(guid, sizeof guid, tag.id);
    tag.dataLength = static_cast<int64_t>(length) - Size;
    return true;
  }
};

// The one backward walk shared by all trailer formats. Each step moves back by at least the tag size, so
// the walk ends; every length is checked against the bytes left before its tag.
template <class TagReader>
bool WalkTrailer(const uint8_t* buffer, int64_t length, std::vector<ChunkExtent>* chunks, const ChunkFilter& keep = {},
                 int64_t* numChunks = nullptr) {
  if (!buffer || length < TagReader::Size) return false;
  std::vector<ChunkExtent> found;
  int64_t count = 0;
  int64_t pos = length;
  while (pos > 0) {
    // The walk must land exactly on 0; leftover bytes too few for a tag make the whole layout
    // invalid.
    if (pos < TagReader::Size) return false;
    const int64_t tagPos = pos - TagReader::Size;
    Tag tag;
    if (!TagReader::Read(buffer + tagPos, tag) || tag.dataLength > tagPos) return false;
    // Take 24 bytes with 8-byte tags: the last tag sits at 16 and declares 8, so its data starts
    // at 8. The next tag at 0 must then declare 0, which gives two chunks.
    pos = tagPos - tag.dataLength;
    ++count;
    if (chunks && (!keep || keep(tag.id))) found.push_back({tag.id, pos, tag.dataLength});
  }
  // Outputs are written only after the whole walk succeeds, so a failed parse leaves the caller's
  // values alone.
  if (numChunks) *numChunks = count;
  if (chunks) {
    std::reverse(found.begin(), found.end());
    *chunks = std::move(found);
  }
  return true;
}

}  // namespace

uint16_t Crc16Xmodem(const uint8_t* data, size_t length) {
  // CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection, no final XOR (table-driven).
  boost::crc_optimal<16, 0x1021, 0, 0, false, false> crc;
  crc.process_bytes(data, length);
  return crc.checksum();
}

bool DcamHasCRC(const uint8_t* buffer, int64_t length) {
  if (!buffer || length < DcamTag::Size + 4) return false;
  // A buffer that parses at full length counts as having no CRC, even if the shorter walk would
  // succeed too.
  return !WalkTrailer<DcamTag>(buffer, length, nullptr) && WalkTrailer<DcamTag>(buffer, length - 4, nullptr);
}

bool DcamCheckCRC(const uint8_t* buffer, int64_t length) {
  if (!DcamHasCRC(buffer, length)) return false;
  const uint32_t stored = LoadLE32(buffer + length - 4);
  // The stored word has 32 bits and the CRC 16, so the upper half must be zero to match.
  return stored == Crc16Xmodem(buffer, static_cast<size_t>(length - 4));
}

bool ParseChunkTrailer(TrailerFormat format, const uint8_t* buffer, int64_t length, std::vector<ChunkExtent>* chunks,
                       const ChunkFilter& keep, int64_t* numChunks) {
  switch (format) {
    case TrailerFormat::GigEVision:
      return WalkTrailer<WordTag<ByteOrder::Big>>(buffer, length, chunks, keep, numChunks);
    case TrailerFormat::USB3Vision:
      return WalkTrailer<WordTag<ByteOrder::Little>>(buffer, length, chunks, keep, numChunks);
    case TrailerFormat::Dcam:
      if (WalkTrailer<DcamTag>(buffer, length, chunks, keep, numChunks)) return true;
      // The CRC is only skipped here; comparing its value is left to DcamCheckCRC.
      return DcamHasCRC(buffer, length) && WalkTrailer<DcamTag>(buffer, length - 4, chunks, keep, numChunks);
  }
  return false;
}

bool IsChunkRecordSane(int64_t offset, uint64_t length) {
  constexpr uint64_t max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // Testing length first keeps max - length from wrapping around.
  return offset >= 0 && length <= max && static_cast<uint64_t>(offset) <= max - length;
}

bool IsChunkRecordInside(int64_t offset, uint64_t length, int64_t bufferSize) {
  return bufferSize >= 0 && offset >= 0 && length <= static_cast<uint64_t>(bufferSize) &&
         static_cast<uint64_t>(offset) <= static_cast<uint64_t>(bufferSize) - length;
}

}  // namespace gcengine::adapters
