/*
 * Implements the base event adapter, forwarding node map binding and message delivery to the
 * engine adapter in m_pImpl. The constructor ignores its argument and leaves m_pImpl null for a
 * derived constructor to fill; until then these members raise -1006.
 */
#include <kelvorane/KelvGenApi/EventAdapter.h>

#include "genapi/chunkevent/ChunkEventSupport.h"

KELV_SOURCE_UNIT("GenApi/EventAdapter");

namespace Kelvorane::GenApi {

using EngineEventAdapter = gcengine::adapters::CEventAdapter;

namespace {
constexpr const char kType[] = "event adapter";
}

CEventAdapter::CEventAdapter(INodeMap*) : m_pImpl(nullptr) {}

CEventAdapter::~CEventAdapter() {
  // Frees the engine adapter along with the implementation; the macro-made derived classes default
  // their destructors and rely on this.
  delete m_pImpl;
  m_pImpl = nullptr;
}

void CEventAdapter::AttachNodeMap(INodeMap* pNodeMap) {
  detail::AttachHeldNodeMap(detail::EngineOf(m_pImpl), pNodeMap, kKelvSourceUnit, __LINE__, kType);
}

void CEventAdapter::DetachNodeMap() {
  KELV_HELD_CALL(EngineEventAdapter, detail::EngineOf(m_pImpl), "DetachNodeMap", kType,
                 [](EngineEventAdapter& a) { a.DetachNodeMap(); });
}

void CEventAdapter::DeliverMessage(const unsigned char msg[], unsigned int numBytes) {
  detail::ForwardDeliverMessage(detail::EngineOf(m_pImpl), kKelvSourceUnit, kType, msg, numBytes);
}

}  // namespace Kelvorane::GenApi
