// Chunk records and the parsers of the transport chunk layouts. Every parser takes untrusted device
// bytes as (pointer, 64-bit length), keeps positions in signed 64-bit arithmetic and never reads outside
// [buffer, buffer + length).
//
// Layouts (each chunk is its data followed by a tag; the walk starts at the end of the filled payload and
// goes backwards, and a well-formed buffer ends the walk exactly at offset 0):
//  - GigE Vision:  tag = { u32 ChunkID; u32 ChunkLength } big-endian; ChunkLength counts the data only.
//  - USB3 Vision:  the same tag, little-endian.
//  - DCAM (IIDC):  our choice, see engine/chunk/README.md: tag = { GUID ChunkID (u32 Data1, u16 Data2,
//                  u16 Data3, u8 Data4[8]); u32 ChunkLength; u32 InverseChunkLength } little-endian, 24 bytes.
//                  ChunkLength counts data and tag (so it is at least 24) and InverseChunkLength == ~ChunkLength.
//                  An optional u32 checksum may follow the last tag: CRC-16/XMODEM (polynomial 0x1021,
//                  initial value 0, no reflection) of every byte before it, in the low 16 bits, little-endian,
//                  upper 16 bits zero. The GUID's identity is Data1, Data2, Data3 most significant byte first,
//                  then Data4[0..7]: 32 hex digits in description files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gcengine/adapters/BinaryId.h"

namespace gcengine::adapters {

// One chunk of a buffer as the transport layer reports it (same layout as the GenTL record).
#pragma pack(push, 1)
struct SingleChunkData_t {
  uint64_t ChunkID;
  int64_t ChunkOffset;   // bytes from the start of the buffer
  uint64_t ChunkLength;  // bytes of data, without any tag
};
#pragma pack(pop)
static_assert(sizeof(SingleChunkData_t) == 24, "chunk record layout");

// The same with the ID as hex text.
struct SingleChunkDataStr_t {
  std::string ChunkID;
  int64_t ChunkOffset;
  uint64_t ChunkLength;
};

struct AttachStatistics_t {
  int NumChunkPorts;      // chunk ports of the attached node map
  int NumChunks;          // chunks found in the buffer
  int NumAttachedChunks;  // chunks bound to at least one chunk port
};
static_assert(sizeof(AttachStatistics_t) == 12, "statistics layout");

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16, "GUID layout");

// Fills the caller's GUID field by field.
void SET_GUID(GUID& guid, uint32_t l, uint16_t w1, uint16_t w2, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4,
              uint8_t b5, uint8_t b6, uint8_t b7, uint8_t b8);

// A chunk located in a buffer: its identity and its data extent.
struct ChunkExtent {
  BinaryId ID;
  int64_t Offset;
  int64_t Length;
};

enum class TrailerFormat { GigEVision, USB3Vision, Dcam };

using ChunkFilter = std::function<bool(const BinaryId&)>;

// Walks the trailer layout of a buffer. Returns false for a malformed layout (chunks is then left alone);
// on success chunks (may be null for a layout check) receives the chunks in buffer order, only those that
// keep accepts when keep is given (a buffer of many tiny chunks then costs no memory), and numChunks (may be
// null) the number of all chunks. For Dcam a trailing checksum is recognised and excluded from the walk.
bool ParseChunkTrailer(TrailerFormat format, const uint8_t* buffer, int64_t length, std::vector<ChunkExtent>* chunks,
                       const ChunkFilter& keep = {}, int64_t* numChunks = nullptr);

// DCAM checksum: HasCRC is true when the buffer is a valid DCAM layout only once its last four bytes are
// left out; CheckCRC additionally verifies them. Both are false for short, negative or null buffers.
bool DcamHasCRC(const uint8_t* buffer, int64_t length);
bool DcamCheckCRC(const uint8_t* buffer, int64_t length);
uint16_t Crc16Xmodem(const uint8_t* data, size_t length);

// A record that the engine can accept without knowing the buffer size: non-negative offset, a length that
// fits in int64 and an end that does not overflow.
bool IsChunkRecordSane(int64_t offset, uint64_t length);
// The full check for callers that know the buffer size: the chunk lies within [0, bufferSize).
bool IsChunkRecordInside(int64_t offset, uint64_t length, int64_t bufferSize);

}  // namespace gcengine::adapters
