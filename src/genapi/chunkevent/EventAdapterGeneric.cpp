/*
 * Forwards generic event messages to the engine adapter held behind m_pImpl. Both overloads take
 * the same path and differ only in how the event ID reaches the engine: as text converted to the
 * engine's string type, or as a 64-bit number.
 */
#include <kelvorane/KelvGenApi/EventAdapterGeneric.h>

#include "genapi/chunkevent/ChunkEventSupport.h"
#include "genapi/GCConversionUtil.h"

KELV_SOURCE_UNIT("GenApi/EventAdapterGeneric");

namespace Kelvorane::GenApi {

using EngineGeneric = gcengine::adapters::CEventAdapterGeneric;

namespace {
constexpr const char kType[] = "CEventAdapterGeneric";
}

KELV_DEFINE_EVENT_ADAPTER(CEventAdapterGeneric, EngineGeneric);

void CEventAdapterGeneric::DeliverMessage(const unsigned char msg[], unsigned int numBytes,
                                          const GenICam::gcstring& EventID) {
  KELV_HELD_CALL(EngineGeneric, detail::EngineOf(m_pImpl), "DeliverMessage", kType, [&](EngineGeneric& a) {
    a.DeliverMessage(msg, numBytes, GCConversionUtil::ConvertToGenICamGCString(EventID));
  });
}

void CEventAdapterGeneric::DeliverMessage(const unsigned char msg[], unsigned int numBytes, unsigned long EventID) {
  // unsigned long has 32 bits on some platforms and 64 on others, so the ID is widened explicitly
  // to pass the engine one fixed width.
  KELV_HELD_CALL(EngineGeneric, detail::EngineOf(m_pImpl), "DeliverMessage", kType,
                 [&](EngineGeneric& a) { a.DeliverMessage(msg, numBytes, uint64_t{EventID}); });
}

}  // namespace Kelvorane::GenApi
