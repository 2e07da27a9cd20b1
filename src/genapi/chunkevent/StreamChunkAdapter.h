#pragma once
// The generic chunk adapter that a data stream holds: the public adapter plus an attach that
// knows how many bytes the buffer holds, so that a producer's record reaching past them is refused
// before any byte of it is read (the public overload passes records on unchecked).

#include <cstdint>

#include <kelvorane/KelvGenApi/ChunkAdapterGeneric.h>

namespace Kelvorane::GenApi::detail {

class StreamChunkAdapter : public CChunkAdapterGeneric {
 public:
  using CChunkAdapterGeneric::CChunkAdapterGeneric;

  // Attaches the records of the buffer at pBaseAddress, of which BufferSize bytes may be read. A
  // record not wholly inside them (offset, length or their sum past the end, overflow included)
  // refuses the whole attach with -2001, and no chunk stays attached: the node map shows no
  // value of this buffer nor of an earlier one. Failures follow the wrapper pattern ("AttachBuffer",
  // -1006 for "CChunkAdapterGeneric" when nothing is held).
  void AttachBufferInside(unsigned char* pBaseAddress, uint64_t BufferSize, const SingleChunkData_t* ChunkData,
                          long NumChunks, AttachStatistics_t* pAttachStatistics);
};

}  // namespace Kelvorane::GenApi::detail
