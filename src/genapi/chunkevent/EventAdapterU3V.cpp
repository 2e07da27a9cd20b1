/*
 * Hands U3V event records to the engine adapter behind m_pImpl without copying them here: the
 * pointer to the public record is reinterpreted as one to the engine's own record type, which
 * relies on the layout check made at compile time.
 */
#include <kelvorane/KelvGenApi/EventAdapterU3V.h>

#include "genapi/chunkevent/ChunkEventSupport.h"

KELV_SOURCE_UNIT("GenApi/EventAdapterU3V");

namespace Kelvorane::GenApi {

using EngineU3V = gcengine::adapters::CEventAdapterU3V;

namespace {
constexpr const char kType[] = "CEventAdapterU3V";
}

KELV_DEFINE_EVENT_ADAPTER(CEventAdapterU3V, EngineU3V);

// DeliverEventMessage casts between the two record types, so a different size or a shifted
// Timestamp in either one stops the build here.
static_assert(sizeof(U3V_EVENT_MESSAGE) == sizeof(gcengine::adapters::U3V_EVENT_MESSAGE) &&
                  offsetof(U3V_EVENT_MESSAGE, Timestamp) == offsetof(gcengine::adapters::U3V_EVENT_MESSAGE, Timestamp),
              "U3V records differ");

void CEventAdapterU3V::DeliverEventMessage(const U3V_EVENT_MESSAGE* pEventMessage) {
  KELV_HELD_CALL(EngineU3V, detail::EngineOf(m_pImpl), "DeliverEventMessage", kType, [&](EngineU3V& a) {
    a.DeliverEventMessage(reinterpret_cast<const gcengine::adapters::U3V_EVENT_MESSAGE*>(pEventMessage));
  });
}

}  // namespace Kelvorane::GenApi
