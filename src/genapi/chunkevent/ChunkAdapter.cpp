/*
 * Implements the base chunk adapter, whose members forward to the engine adapter held in m_pImpl.
 * The constructor ignores both arguments and leaves m_pImpl null for a derived constructor to
 * fill; until that happens the forwarding members raise -1006.
 */
#include <kelvorane/KelvGenApi/ChunkAdapter.h>

#include "genapi/chunkevent/ChunkEventSupport.h"

KELV_SOURCE_UNIT("GenApi/ChunkAdapter");

namespace Kelvorane::GenApi {

using EngineChunkAdapter = gcengine::adapters::CChunkAdapter;

namespace {
constexpr const char kType[] = "CChunkAdapter";
}

CChunkAdapter::CChunkAdapter(INodeMap*, long) : m_pImpl(nullptr) {}

CChunkAdapter::~CChunkAdapter() {
  delete m_pImpl;
  m_pImpl = nullptr;
}

void CChunkAdapter::AttachNodeMap(INodeMap* pNodeMap) {
  detail::AttachHeldNodeMap(detail::EngineOf(m_pImpl), pNodeMap, kKelvSourceUnit, __LINE__, kType);
}

void CChunkAdapter::DetachNodeMap() {
  KELV_HELD_CALL(EngineChunkAdapter, detail::EngineOf(m_pImpl), "DetachNodeMap", kType,
                 [](EngineChunkAdapter& a) { a.DetachNodeMap(); });
}

void CChunkAdapter::ClearCaches() {
  KELV_HELD_CALL(EngineChunkAdapter, detail::EngineOf(m_pImpl), "ClearCaches", kType,
                 [](EngineChunkAdapter& a) { a.ClearCaches(); });
}

void CChunkAdapter::DetachBuffer() {
  KELV_HELD_CALL(EngineChunkAdapter, detail::EngineOf(m_pImpl), "DetachBuffer", kType,
                 [](EngineChunkAdapter& a) { a.DetachBuffer(); });
}

void CChunkAdapter::UpdateBuffer(unsigned char* pBaseAddress) {
  // Tested before the argument, so an adapter holding nothing raises -1006 even when pBaseAddress
  // is null as well; the -1009 for the null pointer comes only from an adapter that holds an
  // engine object.
  KELV_REQUIRE_BOUND(detail::EngineOf(m_pImpl), "UpdateBuffer", kType);
  detail::RequireArgument(pBaseAddress, "pBaseAddress", kKelvSourceUnit, __LINE__, "UpdateBuffer");
  KELV_HELD_CALL(EngineChunkAdapter, detail::EngineOf(m_pImpl), "UpdateBuffer", kType,
                 [&](EngineChunkAdapter& a) { a.UpdateBuffer(pBaseAddress); });
}

}  // namespace Kelvorane::GenApi
