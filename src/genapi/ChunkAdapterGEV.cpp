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
  m_pChunkAdapter = detail::CreateOverNodeMap<EngineGEV>(
      pNodeMap, detail::NullNodeMap::HoldNothing, kKelvSourceUnit, __LINE__, kType,
      static_cast<int64_t>(MaxChunkCacheSize));
}

CChunkAdapterGEV::~CChunkAdapterGEV() {
  delete m_pChunkAdapter;
  m_pChunkAdapter = nullptr;
}

bool CChunkAdapterGEV::CheckBufferLayout(unsigned char* pBuffer, long BufferLength) {
  return detail::ForwardCheckBufferLayout(m_pChunkAdapter, kKelvSourceUnit, kType, pBuffer,
                                          BufferLength);
}

void CChunkAdapterGEV::AttachBuffer(unsigned char* pBuffer, long BufferLength,
                                    AttachStatistics_t* pAttachStatistics) {
  detail::ForwardAttachBuffer(m_pChunkAdapter, kKelvSourceUnit, kType, pBuffer, BufferLength,
                              pAttachStatistics);
}

IDestroy* CastToIDestroy(INodeMap* pNodeMap) {
  return pNodeMap ? dynamic_cast<IDestroy*>(pNodeMap) : nullptr;
}

}  // namespace Kelvorane::GenApi
