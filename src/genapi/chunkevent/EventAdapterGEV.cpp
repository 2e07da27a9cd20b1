/*
 * Defines the GEV event adapter through the shared macro and adds two typed deliveries, for event
 * requests and for event data requests. Both hand the caller's record to the engine in place,
 * which relies on the layout checks made at compile time.
 */
#include <kelvorane/KelvGenApi/EventAdapterGEV.h>

#include "genapi/chunkevent/ChunkEventSupport.h"

KELV_SOURCE_UNIT("GenApi/EventAdapterGEV");

namespace Kelvorane::GenApi {

using EngineGEV = gcengine::adapters::CEventAdapterGEV;

namespace {
constexpr const char kType[] = "CEventAdapterGEV";
}

KELV_DEFINE_EVENT_ADAPTER(CEventAdapterGEV, EngineGEV);

// The records are handed to the engine in place.
template <class Library, class Engine>
constexpr bool kSameLayout = sizeof(Library) == sizeof(Engine) && alignof(Library) == alignof(Engine);
// Size and alignment are compared for both records; the data request is also checked for where
// Data begins, since the engine reads it at its own offset.
static_assert(kSameLayout<GVCP_EVENT_REQUEST, gcengine::adapters::GVCP_EVENT_REQUEST> &&
                  kSameLayout<GVCP_EVENTDATA_REQUEST, gcengine::adapters::GVCP_EVENTDATA_REQUEST> &&
                  offsetof(GVCP_EVENTDATA_REQUEST, Data) == offsetof(gcengine::adapters::GVCP_EVENTDATA_REQUEST, Data),
              "GVCP records differ");

void CEventAdapterGEV::DeliverEventMessage(const GVCP_EVENT_REQUEST* pEventMessage) {
  KELV_HELD_CALL(EngineGEV, detail::EngineOf(m_pImpl), "DeliverEventMessage", kType, [&](EngineGEV& a) {
    // The pointer is not tested here: a null one stays null through the cast and reaches the
    // engine.
    a.DeliverEventMessage(reinterpret_cast<const gcengine::adapters::GVCP_EVENT_REQUEST*>(pEventMessage));
  });
}

void CEventAdapterGEV::DeliverEventMessage(const GVCP_EVENTDATA_REQUEST* pEventDataMessage) {
  KELV_HELD_CALL(EngineGEV, detail::EngineOf(m_pImpl), "DeliverEventMessage", kType, [&](EngineGEV& a) {
    a.DeliverEventMessage(reinterpret_cast<const gcengine::adapters::GVCP_EVENTDATA_REQUEST*>(pEventDataMessage));
  });
}

}  // namespace Kelvorane::GenApi
