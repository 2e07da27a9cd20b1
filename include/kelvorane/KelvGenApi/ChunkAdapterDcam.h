#pragma once
// Kelvorane::GenApi::CChunkAdapterDcam: the chunk adapter for DCAM (IIDC) buffers. Each chunk's
// data is followed by a 24-byte little-endian tag {GUID ChunkID; u32 ChunkLength (data and tag);
// u32 ~ChunkLength}; the buffer may end with a checksum word (CRC-16/XMODEM over every byte before
// it, in the low 16 bits). The 32 hex digits of a GUID chunk ID read Data1, Data2, Data3 most
// significant byte first, then Data4[0..7].

#include "ChunkAdapter.h"

// A GUID: one 32-bit, two 16-bit and eight 8-bit fields, 16 bytes.
struct _KELV_GUID {
  unsigned int Data1;
  unsigned short Data2;
  unsigned short Data3;
  unsigned char Data4[8];
};

namespace Kelvorane {
namespace GenApi {

// Writes the values into the caller's record, field by field.
KELVORANE_API void SET_GUID(_KELV_GUID& rguid, unsigned int l, unsigned short w1, unsigned short w2, unsigned char b1,
                            unsigned char b2, unsigned char b3, unsigned char b4, unsigned char b5, unsigned char b6,
                            unsigned char b7, unsigned char b8);

class KELVORANE_API CChunkAdapterDcam : public CChunkAdapter {
 public:
  // A null node map is refused (-1009).
  CChunkAdapterDcam(INodeMap* pNodeMap, long MaxChunkCacheSize = -1);
  ~CChunkAdapterDcam() override;

  bool CheckBufferLayout(unsigned char* pBuffer, long BufferLength) override;
  // A malformed layout is refused (-2002) and nothing is attached.
  void AttachBuffer(unsigned char* pBuffer, long BufferLength,
                    AttachStatistics_t* pAttachStatistics = nullptr) override;
  // Whether the buffer ends with a checksum word, and whether that checksum is right.
  bool HasCRC(unsigned char* pBuffer, long BufferLength);
  bool CheckCRC(unsigned char* pBuffer, long BufferLength);
};

}  // namespace GenApi
}  // namespace Kelvorane
