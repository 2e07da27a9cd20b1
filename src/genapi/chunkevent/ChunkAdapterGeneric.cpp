/*
 * Defines the generic chunk adapter, which attaches a buffer by a caller's list of chunk records.
 * Plain records go to the engine in place through a cast, while records with string IDs are first
 * copied into temporary engine records. StreamChunkAdapter adds an attach that also passes the
 * buffer's size and drops the binding on failure.
 */
#include <kelvorane/KelvGenApi/ChunkAdapterGeneric.h>

#include <cstdint>
#include <string>
#include <vector>

#include "genapi/chunkevent/ChunkEventSupport.h"
#include "genapi/chunkevent/StreamChunkAdapter.h"

KELV_SOURCE_UNIT("GenApi/ChunkAdapterGeneric");

namespace Kelvorane::GenApi {

using EngineGeneric = gcengine::adapters::CChunkAdapterGeneric;
using EngineChunkRecord = gcengine::adapters::SingleChunkData_t;

// The engine steps through the caller's array by its own record size, so a size difference would
// misplace each record after the first.
static_assert(sizeof(SingleChunkData_t) == sizeof(EngineChunkRecord) &&
                  offsetof(SingleChunkData_t, ChunkOffset) == offsetof(EngineChunkRecord, ChunkOffset) &&
                  offsetof(SingleChunkData_t, ChunkLength) == offsetof(EngineChunkRecord, ChunkLength),
              "chunk records differ");

namespace {
constexpr const char kType[] = "CChunkAdapterGeneric";
}

KELV_DEFINE_CHUNK_ADAPTER(CChunkAdapterGeneric, EngineGeneric, Refuse);

void CChunkAdapterGeneric::AttachBuffer(unsigned char* pBaseAddress, SingleChunkData_t* ChunkData, long NumChunks,
                                        AttachStatistics_t* pAttachStatistics) {
  KELV_HELD_CALL(EngineGeneric, detail::EngineOf(m_pImpl), "AttachBuffer", kType, [&](EngineGeneric& a) {
    a.AttachBuffer(pBaseAddress, reinterpret_cast<const EngineChunkRecord*>(ChunkData), NumChunks,
                   detail::EngineRecord(pAttachStatistics));
  });
}

void CChunkAdapterGeneric::AttachBuffer(unsigned char* pBaseAddress, SingleChunkDataStr_t* ChunkData, long NumChunks,
                                        AttachStatistics_t* pAttachStatistics) {
  // The conversion runs inside the guarded call, so a failed allocation meets the same catch
  // clauses as an engine error.
  KELV_HELD_CALL(EngineGeneric, detail::EngineOf(m_pImpl), "AttachBuffer", kType, [&](EngineGeneric& a) {
    // The engine's records hold their IDs as engine strings: convert a readable array; anything
    // else reaches the engine as it is, which refuses it.
    std::vector<gcengine::adapters::SingleChunkDataStr_t> records;
    if (ChunkData && NumChunks > 0) {
      records.reserve(static_cast<size_t>(NumChunks));
      for (long i = 0; i < NumChunks; ++i)
        records.push_back({ChunkData[i].ChunkID.c_str(), ChunkData[i].ChunkOffset, ChunkData[i].ChunkLength});
    }
    // NumChunks is passed unchanged beside the null pointer: an array with a count of -1 arrives
    // as (nullptr, -1), and a null array with a count of 3 as (nullptr, 3).
    a.AttachBuffer(pBaseAddress, records.empty() ? nullptr : records.data(), NumChunks,
                   detail::EngineRecord(pAttachStatistics));
  });
}

namespace detail {

// The cut matters from 2^63 upwards: that value becomes INT64_MAX, where a plain cast would hand
// the engine a negative size.
void StreamChunkAdapter::AttachBufferInside(unsigned char* pBaseAddress, uint64_t BufferSize,
                                            const SingleChunkData_t* ChunkData, long NumChunks,
                                            AttachStatistics_t* pAttachStatistics) {
  // No buffer holds more than the largest signed size; a larger claim is cut to it.
  const int64_t size = BufferSize > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(BufferSize);
  KELV_HELD_CALL(EngineGeneric, EngineOf(m_pImpl), "AttachBuffer", kType, [&](EngineGeneric& a) {
    try {
      a.AttachBuffer(pBaseAddress, size, reinterpret_cast<const EngineChunkRecord*>(ChunkData), NumChunks,
                     EngineRecord(pAttachStatistics));
    } catch (...) {
      // The refused buffer's chunks were never bound; the previous buffer's go too.
      a.DetachBuffer();
      // Passes the original exception on to the guard around this lambda, so the caller learns why
      // the attach was refused.
      throw;
    }
  });
}

}  // namespace detail

}  // namespace Kelvorane::GenApi
