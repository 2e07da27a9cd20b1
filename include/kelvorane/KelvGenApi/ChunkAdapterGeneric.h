#pragma once
// Kelvorane::GenApi::CChunkAdapterGeneric: the chunk adapter for buffers whose chunks are listed
// outside the buffer, as records of ID, offset and length (what a GenTL producer reports for each
// buffer). The data streams attach every buffer's chunk data through it.

#include <cstddef>
#include <cstdint>

#include "ChunkAdapter.h"
#include "GCString.h"

namespace Kelvorane {
namespace GenApi {

// One chunk of a buffer: the layout of the GenTL single-chunk record.
struct SingleChunkData_t {
  uint64_t ChunkID;
  ptrdiff_t ChunkOffset;  // bytes from the start of the buffer
  size_t ChunkLength;     // bytes of data
};

// One chunk whose ID is hex text ("A001", "0xA001", up to 32 digits).
struct SingleChunkDataStr_t {
  GenICam::gcstring ChunkID;
  ptrdiff_t ChunkOffset;
  size_t ChunkLength;
};

class KELVORANE_API CChunkAdapterGeneric : public CChunkAdapter {
 public:
  // MaxChunkCacheSize: -1 copies every chunk at attach, 0 none, n the chunks of at most n bytes;
  // uncached chunks are read from the caller's buffer, which must stay valid until the next attach,
  // DetachBuffer or UpdateBuffer. A null node map is refused (-1009).
  CChunkAdapterGeneric(INodeMap* pNodeMap, long MaxChunkCacheSize = -1);
  ~CChunkAdapterGeneric() override;

  // True for a GigE Vision or USB3 Vision chunk trailer.
  bool CheckBufferLayout(unsigned char* pBuffer, long BufferLength) override;
  void AttachBuffer(unsigned char* pBuffer, long BufferLength, AttachStatistics_t* pAttachStatistics) override;
  // The chunks must lie inside the buffer: the records carry no buffer size, so only records
  // that cannot be right (negative offset or count, an end beyond 64 bits) are refused.
  virtual void AttachBuffer(unsigned char* pBaseAddress, SingleChunkData_t* ChunkData, long NumChunks,
                            AttachStatistics_t* pAttachStatistics);
  virtual void AttachBuffer(unsigned char* pBaseAddress, SingleChunkDataStr_t* ChunkData, long NumChunks,
                            AttachStatistics_t* pAttachStatistics);
};

}  // namespace GenApi
}  // namespace Kelvorane
