/*
 * Defines the 1394 event adapter through the shared macro and adds delivery of a typed 1394 event
 * record to the engine.
 */
#include <kelvorane/KelvGenApi/EventAdapter1394.h>

#include "genapi/chunkevent/ChunkEventSupport.h"

KELV_SOURCE_UNIT("GenApi/EventAdapter1394");

namespace Kelvorane::GenApi {

using Engine1394 = gcengine::adapters::CEventAdapter1394;

namespace {
constexpr const char kType[] = "CEventAdapter1394";
}

KELV_DEFINE_EVENT_ADAPTER(CEventAdapter1394, Engine1394);

// DeliverEventMessage passes the caller's record by a cast reference without copying, so size and
// the start of Data must agree on both sides.
static_assert(sizeof(EventData1394) == sizeof(gcengine::adapters::EventData1394) &&
                  offsetof(EventData1394, Data) == offsetof(gcengine::adapters::EventData1394, Data),
              "1394 records differ");

void CEventAdapter1394::DeliverEventMessage(EventData1394& EventData, unsigned int numBytes) {
  KELV_HELD_CALL(Engine1394, detail::EngineOf(m_pImpl), "DeliverEventMessage", kType, [&](Engine1394& a) {
    a.DeliverEventMessage(reinterpret_cast<const gcengine::adapters::EventData1394&>(EventData), numBytes);
  });
}

}  // namespace Kelvorane::GenApi
