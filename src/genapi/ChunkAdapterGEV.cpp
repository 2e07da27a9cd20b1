/*
 * Puts an engine GEV chunk adapter behind the public class. The constructor creates it over the
 * engine map behind pNodeMap, and the layout check and the attach both forward to that held
 * object.
 */
#include "ChunkAdapterGEV.h"

#include "INodeMap.h"
#include "genapi/ChunkEventSupport.h"

KELV_SOURCE_UNIT("GenApi/ChunkAdapterGEV");

namespace Kelvorane::GenApi {

using EngineGEV = gcengine::adapters::CChunkAdapterGEV;

namespace {
constexpr const char kType[] = "CChunkAdapterGEV";
}

CChunkAdapterGEV::CChunkAdapterGEV(INodeMap* pNodeMap, long MaxChunkCacheSize) {
  // A null map leaves nothing held: construction succeeds and the buffer calls then fail with
  // -1006. A map that is not the library's NodeMap fails here with -1009.
  m_pImpl = detail::Hold<Impl>(detail::CreateOverNodeMap<EngineGEV>(
      pNodeMap, detail::NullNodeMap::HoldNothing, kKelvSourceUnit, __LINE__, kType,
      static_cast<int64_t>(MaxChunkCacheSize)));
}

CChunkAdapterGEV::~CChunkAdapterGEV() = default;

bool CChunkAdapterGEV::CheckBufferLayout(unsigned char* pBuffer, long BufferLength) {
  return detail::ForwardCheckBufferLayout(detail::EngineOf(m_pImpl), kKelvSourceUnit, kType, pBuffer,
                                          BufferLength);
}

void CChunkAdapterGEV::AttachBuffer(unsigned char* pBuffer, long BufferLength,
                                    AttachStatistics_t* pAttachStatistics) {
  detail::ForwardAttachBuffer(detail::EngineOf(m_pImpl), kKelvSourceUnit, kType, pBuffer, BufferLength,
                              pAttachStatistics);
}

IDestroy* CastToIDestroy(INodeMap* pNodeMap) {
  // A map that does not implement IDestroy gives null as well; the result points to the same
  // object and passes no ownership.
  return pNodeMap ? dynamic_cast<IDestroy*>(pNodeMap) : nullptr;
}

}  // namespace Kelvorane::GenApi
