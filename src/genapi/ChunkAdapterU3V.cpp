#include "ChunkAdapterU3V.h"

#include "genapi/ChunkEventSupport.h"

KELV_SOURCE_UNIT("GenApi/ChunkAdapterU3V");

namespace Kelvorane::GenApi {

using EngineU3V = gcengine::adapters::CChunkAdapterU3V;

namespace {
constexpr const char kType[] = "CChunkAdapterU3V";
}

CChunkAdapterU3V::CChunkAdapterU3V(INodeMap* pNodeMap, long MaxChunkCacheSize) {
  m_pChunkAdapter = detail::CreateOverNodeMap<EngineU3V>(
      pNodeMap, detail::NullNodeMap::HoldNothing, kKelvSourceUnit, __LINE__, kType,
      static_cast<int64_t>(MaxChunkCacheSize));
}

CChunkAdapterU3V::~CChunkAdapterU3V() {
  delete m_pChunkAdapter;
  m_pChunkAdapter = nullptr;
}

bool CChunkAdapterU3V::CheckBufferLayout(unsigned char* pBuffer, long BufferLength) {
  return detail::ForwardCheckBufferLayout(m_pChunkAdapter, kKelvSourceUnit, kType, pBuffer,
                                          BufferLength);
}

void CChunkAdapterU3V::AttachBuffer(unsigned char* pBuffer, long BufferLength,
                                    AttachStatistics_t* pAttachStatistics) {
  detail::ForwardAttachBuffer(m_pChunkAdapter, kKelvSourceUnit, kType, pBuffer, BufferLength,
                              pAttachStatistics);
}

}  // namespace Kelvorane::GenApi
