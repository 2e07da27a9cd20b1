#include "ChunkAdapterGeneric.h"

#include <string>
#include <vector>

#include "genapi/ChunkEventSupport.h"

KELV_SOURCE_UNIT("GenApi/ChunkAdapterGeneric");

namespace Kelvorane::GenApi {

using EngineGeneric = gcengine::adapters::CChunkAdapterGeneric;
using EngineChunkRecord = gcengine::adapters::SingleChunkData_t;

static_assert(sizeof(SingleChunkData_t) == sizeof(EngineChunkRecord) &&
                  offsetof(SingleChunkData_t, ChunkOffset) == offsetof(EngineChunkRecord, ChunkOffset) &&
                  offsetof(SingleChunkData_t, ChunkLength) == offsetof(EngineChunkRecord, ChunkLength),
              "chunk records differ");

namespace {
constexpr const char kType[] = "CChunkAdapterGeneric";
}

CChunkAdapterGeneric::CChunkAdapterGeneric(INodeMap* pNodeMap, long MaxChunkCacheSize) {
  m_pImpl = detail::Hold<Impl>(detail::CreateOverNodeMap<EngineGeneric>(
      pNodeMap, detail::NullNodeMap::Refuse, kKelvSourceUnit, __LINE__, kType,
      static_cast<int64_t>(MaxChunkCacheSize)));
}

CChunkAdapterGeneric::~CChunkAdapterGeneric() = default;

bool CChunkAdapterGeneric::CheckBufferLayout(unsigned char* pBuffer, long BufferLength) {
  return detail::ForwardCheckBufferLayout(detail::EngineOf(m_pImpl), kKelvSourceUnit, kType, pBuffer,
                                          BufferLength);
}

void CChunkAdapterGeneric::AttachBuffer(unsigned char* pBuffer, long BufferLength,
                                        AttachStatistics_t* pAttachStatistics) {
  detail::ForwardAttachBuffer(detail::EngineOf(m_pImpl), kKelvSourceUnit, kType, pBuffer, BufferLength,
                              pAttachStatistics);
}

void CChunkAdapterGeneric::AttachBuffer(unsigned char* pBaseAddress, SingleChunkData_t* ChunkData,
                                        long NumChunks, AttachStatistics_t* pAttachStatistics) {
  KELV_HELD_CALL(EngineGeneric, detail::EngineOf(m_pImpl), "AttachBuffer", kType, [&](EngineGeneric& a) {
    a.AttachBuffer(pBaseAddress, reinterpret_cast<const EngineChunkRecord*>(ChunkData), NumChunks,
                   detail::EngineRecord(pAttachStatistics));
  });
}

void CChunkAdapterGeneric::AttachBuffer(unsigned char* pBaseAddress,
                                        SingleChunkDataStr_t* ChunkData, long NumChunks,
                                        AttachStatistics_t* pAttachStatistics) {
  KELV_HELD_CALL(EngineGeneric, detail::EngineOf(m_pImpl), "AttachBuffer", kType, [&](EngineGeneric& a) {
    // The engine's records hold their IDs as engine strings: convert a readable array; anything
    // else reaches the engine as it is, which refuses it.
    std::vector<gcengine::adapters::SingleChunkDataStr_t> records;
    if (ChunkData && NumChunks > 0) {
      records.reserve(static_cast<size_t>(NumChunks));
      for (long i = 0; i < NumChunks; ++i)
        records.push_back({ChunkData[i].ChunkID.c_str(), ChunkData[i].ChunkOffset,
                           ChunkData[i].ChunkLength});
    }
    a.AttachBuffer(pBaseAddress, records.empty() ? nullptr : records.data(), NumChunks,
                   detail::EngineRecord(pAttachStatistics));
  });
}

}  // namespace Kelvorane::GenApi
