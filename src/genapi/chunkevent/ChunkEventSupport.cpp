/*
 * Holds the non-template helpers behind the chunk and event adapters: finding the engine's node
 * map, refusing null arguments, and forwarding layout checks, attaches and messages. The
 * forwarders take the engine's base adapter type and run through CallHeld, which refuses a null
 * held pointer before the engine is called.
 */
#include "genapi/chunkevent/ChunkEventSupport.h"

#include <kelvorane/KelvGenApi/NodeMap.h>
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"

namespace Kelvorane::GenApi::detail {

namespace {
[[noreturn]] void RaiseNotInitialized(const char* name, const char* unit, int line, const char* function) {
  Kelvorane::detail::RaiseError(unit, line, function, GetParameterNotInitializedMessage(name),
                                KELVORANE_ERR_INVALID_PARAMETER);
}
}  // namespace

gcengine::INodeMap* EngineNodeMapOf(INodeMap* pNodeMap, bool requireDescription, const char* unit, int line,
                                    const char* function) {
  // The cast gives null both for a null pNodeMap and for a foreign INodeMap implementation, so the
  // two share one refusal.
  auto* nodeMap = dynamic_cast<NodeMap*>(pNodeMap);
  auto* engine = nodeMap ? static_cast<gcengine::INodeMap*>(nodeMap->GetNodeMapHandle()) : nullptr;
  // Without requireDescription, a NodeMap whose engine handle is null passes and null is returned:
  // CreateOverNodeMap then builds an unattached engine object. AttachHeldNodeMap sets the flag, so
  // it never passes a null map to the engine.
  if (!nodeMap || (requireDescription && !engine)) RaiseNotInitialized("INodeMap", unit, line, function);
  return engine;
}

void RequireArgument(const void* pointer, const char* name, const char* unit, int line, const char* function) {
  if (!pointer) RaiseNotInitialized(name, unit, line, function);
}

bool ForwardCheckBufferLayout(gcengine::adapters::CChunkAdapter* held, const char* unit, const char* typeName,
                              unsigned char* buffer, long length) {
  // The call goes through the base reference, so the engine's virtual dispatch picks the concrete
  // adapter's check.
  return CallHeld<gcengine::adapters::CChunkAdapter>(
      held, unit, __LINE__, "CheckBufferLayout", typeName,
      [&](gcengine::adapters::CChunkAdapter& a) { return a.CheckBufferLayout(buffer, length); });
}

void ForwardAttachBuffer(gcengine::adapters::CChunkAdapter* held, const char* unit, const char* typeName,
                         unsigned char* buffer, long length, AttachStatistics_t* statistics) {
  CallHeld<gcengine::adapters::CChunkAdapter>(
      held, unit, __LINE__, "AttachBuffer", typeName,
      [&](gcengine::adapters::CChunkAdapter& a) { a.AttachBuffer(buffer, length, EngineRecord(statistics)); });
}

void ForwardDeliverMessage(gcengine::adapters::CEventAdapter* held, const char* unit, const char* typeName,
                           const unsigned char* message, unsigned int count) {
  CallHeld<gcengine::adapters::CEventAdapter>(
      held, unit, __LINE__, "DeliverMessage", typeName,
      [&](gcengine::adapters::CEventAdapter& a) { a.DeliverMessage(message, count); });
}

}  // namespace Kelvorane::GenApi::detail
