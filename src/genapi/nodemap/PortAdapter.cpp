/*
 * Lets the engine work with a library port as if it were one of its own. A call loads the port
 * pointer held at that moment, casts it to the interface the operation needs, and converts strings
 * and enumerations between the two sides. Where the interface is missing, most operations raise
 * the invalid-handle error, while some answer with null or NA or do nothing. Node lists, node
 * callbacks and the start of a recording are refused as not implemented.
 */
#include "genapi/nodemap/PortAdapter.h"

#include <kelvorane/KelvGenApi/NodeMap.h>
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"
#include "genapi/EngineEnums.h"
#include "genapi/GCConversionUtil.h"

KELV_SOURCE_UNIT("PortAdapter");

namespace Kelvorane::GenApi {
namespace {

constexpr const char kTypeName[] = "PortAdapter";

// A cast across the object's interfaces by way of IBase: null for a null port and for a port that
// does not implement T. It reads the object's dynamic type, so the port must still be alive.
template <class T>
T* Cast(LibraryPort* port) {
  return port != nullptr ? dynamic_cast<T*>(static_cast<Kelvorane::GenApi::IBase*>(port)) : nullptr;
}

// Being noreturn, it lets functions with a result, such as RegisterCallback, end in this call
// without a return statement.
[[noreturn]] void NotImplemented(const char* function) {
  KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, function, Kelvorane::GetNotImplementedMessage());
}

gcengine::gcstring ToEngine(const GenICam::gcstring& text) { return GCConversionUtil::ConvertToGenICamGCString(text); }

}  // namespace

#define KELV_INVALID_HANDLE(function) \
  KELV_THROW(KELVORANE_ERR_INVALID_HANDLE, function, Kelvorane::GetInvalidHandleMessage(kTypeName))

// The node may end up null, when none is given and the port is no node. Only SetPortImpl reads
// m_pNode; the node queries cast m_pPort afresh.
PortAdapter::PortAdapter(LibraryPort* port, LibraryNode* node)
    : m_pPort(port), m_pNode(node != nullptr ? node : Cast<LibraryNode>(port)) {}

void PortAdapter::Rebind(LibraryPort* port, LibraryNode* node) {
  // The two stores are not one atomic step. The node map's lock, held around the rebinding, is
  // what keeps a SetPortImpl from pairing the new node with the old port.
  m_pNode.store(node != nullptr ? node : Cast<LibraryNode>(port));
  m_pPort.store(port);
}

LibraryNode& PortAdapter::PortNode(const char* function) const {
  auto* node = Cast<LibraryNode>(m_pPort.load());
  if (node == nullptr) KELV_INVALID_HANDLE(function);
  return *node;
}

LibraryPort& PortAdapter::RequirePort(const char* function) const {
  // Loaded once, so that the pointer checked is also the one returned; a second load could give
  // another port.
  LibraryPort* port = m_pPort.load();
  if (port == nullptr) KELV_INVALID_HANDLE(function);
  return *port;
}

gcengine::EAccessMode PortAdapter::GetAccessMode() const {
  LibraryPort* port = m_pPort.load();
  // Without a port the answer is NA and no error, so the engine can ask for the access mode where
  // Read or Write would raise.
  if (port == nullptr) return gcengine::NA;
  // The cast keeps the number, so the two enumerations must give the same mode the same value. The
  // other enumeration casts in this adapter rest on the same rule.
  return static_cast<gcengine::EAccessMode>(port->GetAccessMode());
}

void PortAdapter::Read(void* buffer, int64_t address, int64_t length) {
  RequirePort("Read").Read(buffer, address, length);
}

void PortAdapter::Write(const void* buffer, int64_t address, int64_t length) {
  RequirePort("Write").Write(buffer, address, length);
}

// The engine's argument is not passed on. The library port receives the adapter's node seen as a
// port, or null when there is no node or the node is no port. A port without IPortConstruct is
// left as it is.
void PortAdapter::SetPortImpl(gcengine::IPort*) {
  if (auto* construct = Cast<GenApi::IPortConstruct>(m_pPort.load())) {
    LibraryNode* node = m_pNode.load();
    construct->SetPortImpl(node != nullptr ? dynamic_cast<LibraryPort*>(static_cast<Kelvorane::GenApi::IBase*>(node))
                                           : nullptr);
  }
}

gcengine::EYesNo PortAdapter::GetSwapEndianess() {
  auto* construct = Cast<GenApi::IPortConstruct>(m_pPort.load());
  if (construct == nullptr) KELV_INVALID_HANDLE("GetSwapEndianess");
  return static_cast<gcengine::EYesNo>(construct->GetSwapEndianess());
}

gcengine::gcstring PortAdapter::GetChunkID() const {
  auto* chunk = Cast<GenApi::IChunkPort>(m_pPort.load());
  if (chunk == nullptr) KELV_INVALID_HANDLE("GetChunkID");
  return ToEngine(chunk->GetChunkID());
}

bool PortAdapter::CacheChunkData() const {
  auto* chunk = Cast<GenApi::IChunkPort>(m_pPort.load());
  if (chunk == nullptr) KELV_INVALID_HANDLE("CacheChunkData");
  return chunk->CacheChunkData();
}

void PortAdapter::StartRecording(gcengine::IPortWriteList*) { NotImplemented("StartRecording"); }

// A port that is no recorder has nothing to stop, so this returns quietly.
void PortAdapter::StopRecording() {
  if (auto* recorder = Cast<GenApi::IPortRecorder>(m_pPort.load())) recorder->StopRecording();
}

void PortAdapter::Replay(gcengine::IPortWriteList* list, bool) {
  if (list == nullptr) return;
  // The list gets this adapter as its target, so what it writes goes through Write to the port
  // held at that time. The cast picks one of the adapter's several bases.
  list->Replay(static_cast<gcengine::IPortConstruct*>(this));
}

// The node queries go through PortNode, which raises the invalid-handle error under the query's
// name when the port is no node. Nothing is cached here, so after a Rebind the answers come from
// the new port.
gcengine::gcstring PortAdapter::GetName(bool fullQualified) const {
  return ToEngine(PortNode("GetName").GetName(fullQualified));
}
gcengine::ENameSpace PortAdapter::GetNameSpace() const {
  return static_cast<gcengine::ENameSpace>(PortNode("GetNameSpace").GetNameSpace());
}
gcengine::EVisibility PortAdapter::GetVisibility() const {
  return static_cast<gcengine::EVisibility>(PortNode("GetVisibility").GetVisibility());
}
void PortAdapter::InvalidateNode() { PortNode("InvalidateNode").InvalidateNode(); }
bool PortAdapter::IsCachable() const { return PortNode("IsCachable").IsCachable(); }
gcengine::EYesNo PortAdapter::IsAccessModeCacheable() const {
  return static_cast<gcengine::EYesNo>(PortNode("IsAccessModeCacheable").IsAccessModeCacheable());
}
gcengine::ECachingMode PortAdapter::GetCachingMode() const {
  return static_cast<gcengine::ECachingMode>(PortNode("GetCachingMode").GetCachingMode());
}
int64_t PortAdapter::GetPollingTime() const { return PortNode("GetPollingTime").GetPollingTime(); }
gcengine::gcstring PortAdapter::GetToolTip() const { return ToEngine(PortNode("GetToolTip").GetToolTip()); }
gcengine::gcstring PortAdapter::GetDescription() const { return ToEngine(PortNode("GetDescription").GetDescription()); }
gcengine::gcstring PortAdapter::GetDisplayName() const { return ToEngine(PortNode("GetDisplayName").GetDisplayName()); }
gcengine::gcstring PortAdapter::GetDeviceName() const { return ToEngine(PortNode("GetDeviceName").GetDeviceName()); }
void PortAdapter::GetChildren(gcengine::NodeList_t&, gcengine::ELinkType) const { NotImplemented("GetChildren"); }
void PortAdapter::GetParents(gcengine::NodeList_t&) const { NotImplemented("GetParents"); }
// The callback is neither kept nor deleted, so it stays with the caller.
gcengine::CallbackHandleType PortAdapter::RegisterCallback(gcengine::CNodeCallback*) {
  NotImplemented("RegisterCallback");
}
bool PortAdapter::DeregisterCallback(gcengine::CallbackHandleType) { NotImplemented("DeregisterCallback"); }

// Null for a port that is no node or a node of no library NodeMap.
gcengine::INodeMap* PortAdapter::GetNodeMap() const {
  auto* node = Cast<LibraryNode>(m_pPort.load());
  auto* map = node != nullptr ? dynamic_cast<NodeMap*>(node->GetNodeMap()) : nullptr;
  return map != nullptr ? static_cast<gcengine::INodeMap*>(map->GetNodeMapHandle()) : nullptr;
}

gcengine::gcstring PortAdapter::GetEventID() const { return ToEngine(PortNode("GetEventID").GetEventID()); }
bool PortAdapter::IsStreamable() const { return PortNode("IsStreamable").IsStreamable(); }

void PortAdapter::GetPropertyNames(gcengine::gcstring_vector& names) const {
  // Collected in a list of the library's type first, so that a query that throws leaves the
  // engine's list unchanged.
  GenICam::gcstring_vector own;
  PortNode("GetPropertyNames").GetPropertyNames(own);
  GCConversionUtil::ConvertToGenICamGCStringVector(own, names);
}

bool PortAdapter::GetProperty(const gcengine::gcstring& name, gcengine::gcstring& value,
                              gcengine::gcstring& attribute) const {
  LibraryNode& node = PortNode("GetProperty");
  GenICam::gcstring ownName, ownValue, ownAttribute;
  GCConversionUtil::GetKelvGCString(name, ownName);
  const bool found = node.GetProperty(ownName, ownValue, ownAttribute);
  // Both outputs are converted even when the property was not found, so a caller must go by the
  // result and not by the strings.
  GCConversionUtil::GetGenICamGCString(ownValue, value);
  GCConversionUtil::GetGenICamGCString(ownAttribute, attribute);
  return found;
}

// The mode is imposed on the port's own node and not remembered here, so a port bound later does
// not take it over.
void PortAdapter::ImposeAccessMode(gcengine::EAccessMode mode) {
  PortNode("ImposeAccessMode").ImposeAccessMode(static_cast<GenApi::EAccessMode>(mode));
}
void PortAdapter::ImposeVisibility(gcengine::EVisibility visibility) {
  PortNode("ImposeVisibility").ImposeVisibility(static_cast<GenApi::EVisibility>(visibility));
}

// The engine node of the same name as a library node, in the engine map behind the port's node
// map; null for no node or no such map.
gcengine::INode* PortAdapter::EngineNamesake(const LibraryNode* node) const {
  // The map is that of the port's node, not of the node passed in. A library node cannot be handed
  // to the engine itself, so an alias named "Gain" is answered by GetNode("Gain") on the engine
  // map.
  gcengine::INodeMap* map = GetNodeMap();
  if (node == nullptr || map == nullptr) return nullptr;
  return map->GetNode(ToEngine(node->GetName(false)));
}

// Unlike the queries through PortNode, a port that is no node gives null here and no error, the
// same answer as for a node without an alias.
gcengine::INode* PortAdapter::GetAlias() const {
  auto* node = Cast<LibraryNode>(m_pPort.load());
  return node != nullptr ? EngineNamesake(node->GetAlias()) : nullptr;
}
gcengine::INode* PortAdapter::GetCastAlias() const {
  auto* node = Cast<LibraryNode>(m_pPort.load());
  return node != nullptr ? EngineNamesake(node->GetCastAlias()) : nullptr;
}
gcengine::gcstring PortAdapter::GetDocuURL() const { return ToEngine(PortNode("GetDocuURL").GetDocuURL()); }
bool PortAdapter::IsDeprecated() const { return PortNode("IsDeprecated").IsDeprecated(); }
gcengine::EInterfaceType PortAdapter::GetPrincipalInterfaceType() const {
  return static_cast<gcengine::EInterfaceType>(PortNode("GetPrincipalInterfaceType").GetPrincipalInterfaceType());
}
bool PortAdapter::IsFeature() const { return PortNode("IsFeature").IsFeature(); }

}  // namespace Kelvorane::GenApi
