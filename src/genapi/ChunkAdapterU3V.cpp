/*
 * Puts an engine U3V chunk adapter behind the public class, created once in the constructor and
 * used by both buffer calls.
 */
#include "ChunkAdapterU3V.h"

#include "genapi/ChunkEventSupport.h"

KELV_SOURCE_UNIT("GenApi/ChunkAdapterU3V");

namespace Kelvorane::GenApi {

using EngineU3V = gcengine::adapters::CChunkAdapterU3V;

namespace {
constexpr const char kType[] = "CChunkAdapterU3V";
}

CChunkAdapterU3V::CChunkAdapterU3V(INodeMap* pNodeMap, long MaxChunkCacheSize) {
  // A NodeMap without a description still gives an engine adapter, only an unattached one. Hold
  // owns the new adapter before allocating the Impl, so a failed allocation frees it.
  m_pImpl = detail::Hold<Impl>(detail::CreateOverNodeMap<EngineU3V>(
      pNodeMap, detail::NullNodeMap::HoldNothing, kKelvSourceUnit, __LINE__, kType,
      static_cast<int64_t>(MaxChunkCacheSize)));
}

CChunkAdapterU3V::~CChunkAdapterU3V() = default;

bool CChunkAdapterU3V::CheckBufferLayout(unsigned char* pBuffer, long BufferLength) {
  return detail::ForwardCheckBufferLayout(detail::EngineOf(m_pImpl), kKelvSourceUnit, kType, pBuffer,
                                          BufferLength);
}

void CChunkAdapterU3V::AttachBuffer(unsigned char* pBuffer, long BufferLength,
                                    AttachStatistics_t* pAttachStatistics) {
  // kType names the class in the -1006 error raised when the adapter was built over a null map.
  detail::ForwardAttachBuffer(detail::EngineOf(m_pImpl), kKelvSourceUnit, kType, pBuffer, BufferLength,
                              pAttachStatistics);
}

}  // namespace Kelvorane::GenApi
