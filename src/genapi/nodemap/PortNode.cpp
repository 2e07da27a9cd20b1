/*
 * Gives the application the port operations of an engine node. The port view has its own handle
 * beside that of the base Node, and SetReference and SetPortImpl decide which engine node it
 * names. An operation takes the lock through that handle, finds the engine interface it needs on
 * the node, and only then calls the engine.
 */
#include <kelvorane/KelvGenApi/PortNode.h>

#include "foundation/ThrowPath.h"
#include "genapi/EngineEnums.h"
#include "genapi/GCConversionUtil.h"
#include "genapi/NodeImpl.h"
#include "genapi/nodemap/PortRecording.h"
#include "genapi/values/ValueWrapper.h"
#include "genapi/WrapperGuard.h"

KELV_SOURCE_UNIT("GenApi/PortNode");

namespace Kelvorane::GenApi {
namespace {

constexpr const char kTypeName[] = "PortNode";

// The engine port interface I of the wrapped node; -1006 when the port view is unbound or its
// node lacks I (a node that is no port of that kind).
template <class I>
I& EnginePort(const std::shared_ptr<Node::NodeImpl>& handle, const char* function) {
  gcengine::INode* node = handle ? handle->pNode.get() : nullptr;
  return *KELV_REQUIRE_BOUND(dynamic_cast<I*>(node), function, kTypeName);
}

gcengine::IPortWriteList* RequireEngineList(IPortWriteList* list, const char* function) {
  return KELV_ENGINE_CALL(function, { return detail::RequireEngineWriteList(list); });
}

}  // namespace

// Starts with an empty record of its own, so port operations raise -1006 until a reference is set.
PortNode::PortNode() : Node(), m_ptrPortHandle(std::make_shared<Node::NodeImpl>()), m_factoryMade(false) {}

// The base is initialised before the members, so it copies the handle before the move empties it.
// Both views then start on one record, and m_factoryMade makes SetReference refuse to rebind it.
PortNode::PortNode(std::shared_ptr<Node::NodeImpl> handle)
    : Node(handle), m_ptrPortHandle(std::move(handle)), m_factoryMade(true) {}

PortNode::~PortNode() = default;

void PortNode::Read(void* buffer, int64_t address, int64_t length) {
  // The lock comes before the lookup: a description loaded again on another thread could otherwise
  // replace the node between the lookup and the engine call.
  KELV_LOCKED_CALL(m_ptrPortHandle);
  auto& port = EnginePort<gcengine::IPort>(m_ptrPortHandle, "Read");
  KELV_ENGINE_CALL("Read", { port.Read(buffer, address, length); });
}

void PortNode::Write(const void* buffer, int64_t address, int64_t length) {
  KELV_LOCKED_CALL(m_ptrPortHandle);
  auto& port = EnginePort<gcengine::IPort>(m_ptrPortHandle, "Write");
  KELV_ENGINE_CALL("Write", { port.Write(buffer, address, length); });
}

EYesNo PortNode::GetSwapEndianess() {
  KELV_LOCKED_CALL(m_ptrPortHandle);
  auto& port = EnginePort<gcengine::IPortConstruct>(m_ptrPortHandle, "GetSwapEndianess");
  return KELV_ENGINE_CALL("GetSwapEndianess", { return static_cast<EYesNo>(port.GetSwapEndianess()); });
}

GenICam::gcstring PortNode::GetChunkID() const {
  KELV_LOCKED_CALL(m_ptrPortHandle);
  auto& port = EnginePort<gcengine::IChunkPort>(m_ptrPortHandle, "GetChunkID");
  return KELV_ENGINE_CALL("GetChunkID", { return GCConversionUtil::ConvertToKelvGCString(port.GetChunkID()); });
}

bool PortNode::CacheChunkData() const {
  KELV_LOCKED_CALL(m_ptrPortHandle);
  auto& port = EnginePort<gcengine::IChunkPort>(m_ptrPortHandle, "CacheChunkData");
  return KELV_ENGINE_CALL("CacheChunkData", { return port.CacheChunkData(); });
}

void PortNode::StartRecording(IPortWriteList* list) {
  KELV_LOCKED_CALL(m_ptrPortHandle);
  auto& port = EnginePort<gcengine::IPortRecorder>(m_ptrPortHandle, "StartRecording");
  // Resolved after the port and before the engine call, so an unbound port is reported first and a
  // refused list starts no recording.
  gcengine::IPortWriteList* engineList = RequireEngineList(list, "StartRecording");
  KELV_ENGINE_CALL("StartRecording", { port.StartRecording(engineList); });
}

void PortNode::StopRecording() {
  KELV_LOCKED_CALL(m_ptrPortHandle);
  auto& port = EnginePort<gcengine::IPortRecorder>(m_ptrPortHandle, "StopRecording");
  KELV_ENGINE_CALL("StopRecording", { port.StopRecording(); });
}

void PortNode::Replay(IPortWriteList* list, bool invalidate) {
  KELV_LOCKED_CALL(m_ptrPortHandle);
  // A null list returns before the port is looked up, so it does nothing even on an unbound port
  // view.
  if (list == nullptr) return;
  auto& port = EnginePort<gcengine::IPortReplay>(m_ptrPortHandle, "Replay");
  gcengine::IPortWriteList* engineList = RequireEngineList(list, "Replay");
  KELV_ENGINE_CALL("Replay", { port.Replay(engineList, invalidate); });
}

void PortNode::SetPortImpl(IPort* port) {
  // For null, or a port that is no PortNode, this is null and the port view ends up unbound, so
  // that a later Read raises -1006.
  auto* other = dynamic_cast<PortNode*>(static_cast<IBase*>(port));
  // A node map's own port node takes over port nodes of its own node map only: one of another map
  // would make each map read through the other.
  if (m_factoryMade && other != nullptr && other->GetNodeMap() != nullptr && other->GetNodeMap() != GetNodeMap())
    detail::RefuseForeignPort(kKelvSourceUnit, __LINE__, "SetPortImpl");
  std::shared_ptr<Node::NodeImpl> otherHandle = other != nullptr ? other->m_ptrPortHandle : nullptr;
  // Takes the other's present node, not its record, so a later rebinding of the other port is not
  // followed.
  m_ptrPortHandle->pNode = otherHandle ? otherHandle->pNode.get() : nullptr;
}

void PortNode::SetReference(INode* node) {
  // Refused before anything is changed, so the wrapper keeps its node.
  if (m_factoryMade) detail::RefuseRebinding(kKelvSourceUnit, __LINE__, kTypeName);
  // A port node of a map that rebinds its records is shared (it follows them); any other node is copied.
  KELV_ENGINE_CALL("SetReference", { detail::BindLevelTo<gcengine::INode>(m_ptrPortHandle, node); });
  // The base Node is set as well, so that node queries and port operations name the same node. It
  // comes second: if the binding above throws, the base keeps its old reference.
  Node::SetReference(node);
}

void PortNode::SetReference(IPort* port) {
  // A port that is no node gives null here and is handled as a null reference.
  INode* node = port != nullptr ? dynamic_cast<INode*>(static_cast<IBase*>(port)) : nullptr;
  SetReference(node);
}

// The cast to IPort picks the overload above; without it the call would come back to this one
// without end.
void PortNode::SetReference(IChunkPort* port) { SetReference(port != nullptr ? static_cast<IPort*>(port) : nullptr); }

}  // namespace Kelvorane::GenApi
