/*
 * Attaches buffers whose chunks the caller describes in an array of records, named either by
 * number or by string. Both overloads run on the held engine adapter inside the catch clauses.
 * They differ in how the records get there: numeric ones are handed over in place, string ones are
 * rebuilt in a temporary array.
 */
#include "ChunkAdapterGeneric.h"

#include <string>
#include <vector>

#include "genapi/ChunkEventSupport.h"

KELV_SOURCE_UNIT("GenApi/ChunkAdapterGeneric");

namespace Kelvorane::GenApi {

using EngineGeneric = gcengine::adapters::CChunkAdapterGeneric;
using EngineChunkRecord = gcengine::adapters::SingleChunkData_t;

// AttachBuffer reinterprets the caller's array as engine records, so size and offsets must agree;
// a different size would shift every record after the first.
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
  KELV_HELD_CALL(EngineGeneric, detail::EngineOf(m_pImpl), "AttachBuffer", kType, [&](EngineGeneric& a) {
    // The engine's records hold their IDs as engine strings: convert a readable array; anything
    // else reaches the engine as it is, which refuses it.
    std::vector<gcengine::adapters::SingleChunkDataStr_t> records;
    // The conversion runs inside the held call, so an adapter holding nothing is refused before
    // the array is read, and a failed allocation meets the same catch clauses as an engine
    // failure.
    if (ChunkData && NumChunks > 0) {
      records.reserve(static_cast<size_t>(NumChunks));
      for (long i = 0; i < NumChunks; ++i)
        records.push_back({ChunkData[i].ChunkID.c_str(), ChunkData[i].ChunkOffset, ChunkData[i].ChunkLength});
    }
    // NumChunks goes on unchanged even when no records were built: a null array with a count of 3
    // arrives as null and 3.
    a.AttachBuffer(pBaseAddress, records.empty() ? nullptr : records.data(), NumChunks,
                   detail::EngineRecord(pAttachStatistics));
  });
}

}  // namespace Kelvorane::GenApi
