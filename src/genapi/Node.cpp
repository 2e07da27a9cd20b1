/*
 * Wraps an engine node for applications. A call enters through KELV_LOCKED_CALL, takes pNode from
 * the shared NodeImpl record, runs the engine inside KELV_ENGINE_CALL and converts the result:
 * enumerators by cast, texts through GCConversionUtil, nodes by finding their wrapper in the node
 * map. The node map pointer belongs to the wrapper and not to the record, so SetReference sets
 * both. At the end, Follow and Detach tie a record to another, kept record and release it again,
 * which changes the call domain whose lock guards it.
 */
#include <kelvorane/KelvGenApi/Node.h>

#include "genapi/CallbackRecord.h"
#include "genapi/EngineEnums.h"
#include "genapi/GCConversionUtil.h"
#include "genapi/NodeImpl.h"
#include "genapi/WrapperGuard.h"
#include "genapi/WrapperLookup.h"

#include <mutex>

// NodeCallback.cpp implements the callback methods of the same class and uses the same unit name.
KELV_SOURCE_UNIT("GenApi/Node");

namespace Kelvorane::GenApi {
namespace {

using Conv = GCConversionUtil;

// The node map's wrapper for an engine node (by its plain name); null without a node map.
INode* WrapperOf(const INodeMap* nodeMap, const gcengine::INode* engineNode) {
  // Both cases are normal: the engine may have no such node, and a wrapper may not be bound to a
  // node map.
  if (engineNode == nullptr || nodeMap == nullptr) return nullptr;
  return detail::FindWrapper(nodeMap, Conv::ConvertToKelvGCString(engineNode->GetName(false)));
}

// The way leads from the engine value to its node, to that node's wrapper and then across to
// IValue. The result is also null when the wrapper has no IValue interface.
IValue* ValueWrapperOf(const INodeMap* nodeMap, gcengine::IValue* engineValue) {
  if (engineValue == nullptr) return nullptr;
  return dynamic_cast<IValue*>(WrapperOf(nodeMap, engineValue->GetNode()));
}

void AppendWrappers(const INodeMap* nodeMap, const gcengine::NodeList_t& engineNodes, node_vector& nodes) {
  for (const gcengine::INode* engineNode : engineNodes) {
    // A null wrapper is appended too, so positions match the engine's list. Without a node map, 3
    // engine nodes give 3 null entries, and callers must check each entry.
    nodes.push_back(WrapperOf(nodeMap, engineNode));
  }
}

// Compares addresses, not feature values. Null equals null here, so GetSelectedFeatures lists a
// null wrapper at most once.
bool Contains(const value_vector& values, const IValue* value) {
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i] == value) return true;
  }
  return false;
}

}  // namespace

// m_pImpl points to a record from the start, even while no node is bound. The methods dereference
// it without a check, so this must stay true.
Node::Node() : m_pImpl(std::make_shared<NodeImpl>()), m_pNodeMap(nullptr) {}

// A null handle is replaced by a fresh, unbound record, whereas SetNodeHandle rejects one.
Node::Node(std::shared_ptr<NodeImpl> handle)
    : m_pImpl(handle ? std::move(handle) : std::make_shared<NodeImpl>()), m_pNodeMap(nullptr) {}

// Releasing the records empties their callback cells. An adapter the engine still holds then finds
// no callback and returns, instead of calling an object that may be gone. A callback object is
// destroyed here if this was the last hold on it.
Node::~Node() {
  SetNodeMap(nullptr);
  detail::ReleaseCallbackRecords(m_callbacks);
}

// The caller shares ownership, so the record outlives this wrapper for as long as the handle is
// kept.
std::shared_ptr<Node::NodeImpl> Node::GetNodeHandle() const { return m_pImpl; }

void Node::SetNodeHandle(std::shared_ptr<NodeImpl> handle) {
  // Only a wrapper that is already bound may change its record; this is checked before the handle
  // itself.
  KELV_REQUIRE_BOUND(m_pImpl->pNode, "SetNodeHandle", "Node");
  if (!handle) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "SetNodeHandle", GetInvalidParameterMessage("SetNodeHandle", "handle"));
  }
  // The wrapper now shares the other record, while its node map pointer and its list of callbacks
  // stay as they were.
  m_pImpl = std::move(handle);
}

// The node map pointer is written by a binding and read by every call that hands out nodes, also on
// other threads (a camera's members are bound by its first Init while an application thread may read
// them): both as atomic accesses of the plain field.
void Node::SetNodeMap(INodeMap* nodeMap) { __atomic_store_n(&m_pNodeMap, nodeMap, __ATOMIC_RELEASE); }

// The acquire load pairs with the release store in SetNodeMap: a thread that sees the new map also
// sees what the binding thread wrote before storing it.
INodeMap* Node::GetNodeMap() const { return __atomic_load_n(&m_pNodeMap, __ATOMIC_ACQUIRE); }

// --- attributes ---

EAccessMode Node::GetAccessMode() const {
  // Comes before pNode is read, because Follow replaces that pointer while other threads may be
  // calling.
  KELV_LOCKED_CALL(m_pImpl);
  gcengine::INode* node = m_pImpl->pNode;
  // An unbound wrapper answers NI here rather than raising an error, so callers can ask for the
  // access mode before they know whether the node exists.
  if (node == nullptr) return NI;
  // The cast keeps the meaning because EngineEnums.h checks at build time that the enumerators
  // have equal numbers. The other enumeration getters rely on the same check.
  return KELV_ENGINE_CALL("GetAccessMode", { return static_cast<EAccessMode>(node->GetAccessMode()); });
}

bool Node::IsSelector() const {
  KELV_LOCKED_CALL(m_pImpl);
  auto* node = KELV_REQUIRE_BOUND(m_pImpl->pNode, "IsSelector", "Node");
  // Being bound is not enough: the engine node must also offer ISelector. The two checks name
  // "Node" and "Selector", which tells the two failures apart.
  auto* selector = KELV_REQUIRE_BOUND(dynamic_cast<gcengine::ISelector*>(node), "IsSelector", "Selector");
  return KELV_ENGINE_CALL("IsSelector", { return selector->IsSelector(); });
}

ENameSpace Node::GetNameSpace() const {
  KELV_LOCKED_CALL(m_pImpl);
  auto* node = KELV_REQUIRE_BOUND(m_pImpl->pNode, "GetNameSpace", "Node");
  return KELV_ENGINE_CALL("GetNameSpace", { return static_cast<ENameSpace>(node->GetNameSpace()); });
}

EVisibility Node::GetVisibility() const {
  KELV_LOCKED_CALL(m_pImpl);
  auto* node = KELV_REQUIRE_BOUND(m_pImpl->pNode, "GetVisibility", "Node");
  return KELV_ENGINE_CALL("GetVisibility", { return static_cast<EVisibility>(node->GetVisibility()); });
}

void Node::InvalidateNode() {
  KELV_LOCKED_CALL(m_pImpl);
  auto* node = KELV_REQUIRE_BOUND(m_pImpl->pNode, "InvalidateNode", "Node");
  KELV_ENGINE_CALL("InvalidateNode", { node->InvalidateNode(); });
}

bool Node::IsCachable() const {
  KELV_LOCKED_CALL(m_pImpl);
  auto* node = KELV_REQUIRE_BOUND(m_pImpl->pNode, "IsCachable", "Node");
  return KELV_ENGINE_CALL("IsCachable", { return node->IsCachable(); });
}

EYesNo Node::IsAccessModeCacheable() const {
  KELV_LOCKED_CALL(m_pImpl);
  auto* node = KELV_REQUIRE_BOUND(m_pImpl->pNode, "IsAccessModeCacheable", "Node");
  return KELV_ENGINE_CALL("IsAccessModeCacheable", { return static_cast<EYesNo>(node->IsAccessModeCacheable()); });
}

ECachingMode Node::GetCachingMode() const {
  KELV_LOCKED_CALL(m_pImpl);
  auto* node = KELV_REQUIRE_BOUND(m_pImpl->pNode, "GetCachingMode", "Node");
  return KELV_ENGINE_CALL("GetCachingMode", { return static_cast<ECachingMode>(node->GetCachingMode()); });
}

int64_t Node::GetPollingTime() const {
  KELV_LOCKED_CALL(m_pImpl);
  auto* node = KELV_REQUIRE_BOUND(m_pImpl->pNode, "GetPollingTime", "Node");
  return KELV_ENGINE_CALL("GetPollingTime", { return node->GetPollingTime(); });
}

bool Node::IsStreamable() const {
  KELV_LOCKED_CALL(m_pImpl);
  auto* node = KELV_REQUIRE_BOUND(m_pImpl->pNode, "IsStreamable", "Node");
  return KELV_ENGINE_CALL("IsStreamable", { return node->IsStreamable(); });
}

void Node::ImposeAccessMode(EAccessMode mode) {
  KELV_LOCKED_CALL(m_pImpl);
  auto* node = KELV_REQUIRE_BOUND(m_pImpl->pNode, "ImposeAccessMode", "Node");
  // Here the cast runs from the public enumeration to the engine's, under the same build-time
  // check.
  KELV_ENGINE_CALL("ImposeAccessMode", { node->ImposeAccessMode(static_cast<gcengine::EAccessMode>(mode)); });
}

void Node::ImposeVisibility(EVisibility visibility) {
  KELV_LOCKED_CALL(m_pImpl);
  auto* node = KELV_REQUIRE_BOUND(m_pImpl->pNode, "ImposeVisibility", "Node");
  KELV_ENGINE_CALL("ImposeVisibility", { node->ImposeVisibility(static_cast<gcengine::EVisibility>(visibility)); });
}

bool Node::IsDeprecated() const {
  KELV_LOCKED_CALL(m_pImpl);
  auto* node = KELV_REQUIRE_BOUND(m_pImpl->pNode, "IsDeprecated", "Node");
  return KELV_ENGINE_CALL("IsDeprecated", { return node->IsDeprecated(); });
}

EInterfaceType Node::GetPrincipalInterfaceType() const {
  KELV_LOCKED_CALL(m_pImpl);
  auto* node = KELV_REQUIRE_BOUND(m_pImpl->pNode, "GetPrincipalInterfaceType", "Node");
  return KELV_ENGINE_CALL("GetPrincipalInterfaceType",
                          { return static_cast<EInterfaceType>(node->GetPrincipalInterfaceType()); });
}

bool Node::IsFeature() const {
  KELV_LOCKED_CALL(m_pImpl);
  auto* node = KELV_REQUIRE_BOUND(m_pImpl->pNode, "IsFeature", "Node");
  return KELV_ENGINE_CALL("IsFeature", { return node->IsFeature(); });
}

// --- texts and properties ---

GenICam::gcstring Node::GetName(bool fullQualified) const {
  KELV_LOCKED_CALL(m_pImpl);
  auto* node = KELV_REQUIRE_BOUND(m_pImpl->pNode, "GetName", "Node");
  // The engine string is converted while still inside the engine call, and the caller gets a
  // string of the library's own type. The text getters below work the same way.
  return KELV_ENGINE_CALL("GetName", { return Conv::ConvertToKelvGCString(node->GetName(fullQualified)); });
}

GenICam::gcstring Node::GetToolTip() const {
  KELV_LOCKED_CALL(m_pImpl);
  auto* node = KELV_REQUIRE_BOUND(m_pImpl->pNode, "GetToolTip", "Node");
  return KELV_ENGINE_CALL("GetToolTip", { return Conv::ConvertToKelvGCString(node->GetToolTip()); });
}

GenICam::gcstring Node::GetDescription() const {
  KELV_LOCKED_CALL(m_pImpl);
  auto* node = KELV_REQUIRE_BOUND(m_pImpl->pNode, "GetDescription", "Node");
  return KELV_ENGINE_CALL("GetDescription", { return Conv::ConvertToKelvGCString(node->GetDescription()); });
}

GenICam::gcstring Node::GetDisplayName() const {
  KELV_LOCKED_CALL(m_pImpl);
  auto* node = KELV_REQUIRE_BOUND(m_pImpl->pNode, "GetDisplayName", "Node");
  return KELV_ENGINE_CALL("GetDisplayName", { return Conv::ConvertToKelvGCString(node->GetDisplayName()); });
}

GenICam::gcstring Node::GetDeviceName() const {
  KELV_LOCKED_CALL(m_pImpl);
  auto* node = KELV_REQUIRE_BOUND(m_pImpl->pNode, "GetDeviceName", "Node");
  return KELV_ENGINE_CALL("GetDeviceName", { return Conv::ConvertToKelvGCString(node->GetDeviceName()); });
}

GenICam::gcstring Node::GetEventID() const {
  KELV_LOCKED_CALL(m_pImpl);
  auto* node = KELV_REQUIRE_BOUND(m_pImpl->pNode, "GetEventID", "Node");
  return KELV_ENGINE_CALL("GetEventID", { return Conv::ConvertToKelvGCString(node->GetEventID()); });
}

GenICam::gcstring Node::GetDocuURL() const {
  KELV_LOCKED_CALL(m_pImpl);
  auto* node = KELV_REQUIRE_BOUND(m_pImpl->pNode, "GetDocuURL", "Node");
  return KELV_ENGINE_CALL("GetDocuURL", { return Conv::ConvertToKelvGCString(node->GetDocuURL()); });
}

void Node::GetPropertyNames(GenICam::gcstring_vector& names) const {
  KELV_LOCKED_CALL(m_pImpl);
  auto* node = KELV_REQUIRE_BOUND(m_pImpl->pNode, "GetPropertyNames", "Node");
  // The engine fills a local list of its own string type, which is then appended to names. Nothing
  // is cleared: a caller passing a list of 2 names gets 5 back if the node has 3.
  KELV_ENGINE_CALL("GetPropertyNames", {
    gcengine::gcstring_vector engineNames;
    node->GetPropertyNames(engineNames);
    Conv::ConvertToKelvGCStringVector(std::move(engineNames), names);
  });
}

bool Node::GetProperty(const GenICam::gcstring& name, GenICam::gcstring& value, GenICam::gcstring& attribute) const {
  KELV_LOCKED_CALL(m_pImpl);
  auto* node = KELV_REQUIRE_BOUND(m_pImpl->pNode, "GetProperty", "Node");
  // Both outputs are overwritten even when the property is not found. They then receive whatever
  // the engine left in the local strings, which start empty, so callers must go by the returned
  // flag.
  return KELV_ENGINE_CALL("GetProperty", {
    gcengine::gcstring engineValue, engineAttribute;
    const bool found = node->GetProperty(Conv::ConvertToGenICamGCString(name), engineValue, engineAttribute);
    Conv::GetKelvGCString(std::move(engineValue), value);
    Conv::GetKelvGCString(std::move(engineAttribute), attribute);
    return found;
  });
}

// --- navigation ---

INode* Node::GetAlias() const {
  KELV_LOCKED_CALL(m_pImpl);
  auto* node = KELV_REQUIRE_BOUND(m_pImpl->pNode, "GetAlias", "Node");
  // Null means that the engine reports no alias or that this wrapper has no node map; the result
  // does not tell which.
  return KELV_ENGINE_CALL("GetAlias", { return WrapperOf(GetNodeMap(), node->GetAlias()); });
}

INode* Node::GetCastAlias() const {
  KELV_LOCKED_CALL(m_pImpl);
  auto* node = KELV_REQUIRE_BOUND(m_pImpl->pNode, "GetCastAlias", "Node");
  return KELV_ENGINE_CALL("GetCastAlias", { return WrapperOf(GetNodeMap(), node->GetCastAlias()); });
}

void Node::GetChildren(node_vector& children, ELinkType linkType) const {
  KELV_LOCKED_CALL(m_pImpl);
  auto* node = KELV_REQUIRE_BOUND(m_pImpl->pNode, "GetChildren", "Node");
  // Cleared only after the bound check, so a call on an unbound wrapper leaves the caller's list
  // alone. If the engine call fails later, the list stays empty.
  children.clear();
  KELV_ENGINE_CALL("GetChildren", {
    gcengine::NodeList_t engineChildren;
    node->GetChildren(engineChildren, static_cast<gcengine::ELinkType>(linkType));
    AppendWrappers(GetNodeMap(), engineChildren, children);
  });
}

void Node::GetParents(node_vector& parents) const {
  KELV_LOCKED_CALL(m_pImpl);
  auto* node = KELV_REQUIRE_BOUND(m_pImpl->pNode, "GetParents", "Node");
  parents.clear();
  KELV_ENGINE_CALL("GetParents", {
    gcengine::NodeList_t engineParents;
    node->GetParents(engineParents);
    AppendWrappers(GetNodeMap(), engineParents, parents);
  });
}

void Node::GetSelectedFeatures(value_vector& features) const {
  KELV_LOCKED_CALL(m_pImpl);
  auto* node = KELV_REQUIRE_BOUND(m_pImpl->pNode, "GetSelectedFeatures", "Node");
  auto* selector = KELV_REQUIRE_BOUND(dynamic_cast<gcengine::ISelector*>(node), "GetSelectedFeatures", "Selector");
  // Both checks have passed by now; a node that is no selector leaves the caller's list as it was.
  features.clear();
  KELV_ENGINE_CALL("GetSelectedFeatures", {
    gcengine::FeatureList_t selected;
    selector->GetSelectedFeatures(selected);
    for (gcengine::IValue* engineValue : selected) {
      // The null test must come first, as the feature test goes through the value's node.
      if (engineValue == nullptr || !engineValue->GetNode()->IsFeature()) continue;
      IValue* wrapper = ValueWrapperOf(GetNodeMap(), engineValue);
      // Keeps the first occurrence and the engine's order: A, B, A becomes A, B.
      if (!Contains(features, wrapper)) features.push_back(wrapper);
    }
  });
}

void Node::GetSelectingFeatures(value_vector& features) const {
  KELV_LOCKED_CALL(m_pImpl);
  auto* node = KELV_REQUIRE_BOUND(m_pImpl->pNode, "GetSelectingFeatures", "Node");
  auto* selector = KELV_REQUIRE_BOUND(dynamic_cast<gcengine::ISelector*>(node), "GetSelectingFeatures", "Selector");
  features.clear();
  KELV_ENGINE_CALL("GetSelectingFeatures", {
    gcengine::FeatureList_t selecting;
    selector->GetSelectingFeatures(selecting);
    for (gcengine::IValue* engineValue : selecting) {
      // Unlike GetSelectedFeatures, this neither filters nor removes duplicates: A, A stays A, A,
      // and a null engine value becomes a null entry.
      features.push_back(ValueWrapperOf(GetNodeMap(), engineValue));
    }
  });
}

// --- null comparison and binding ---

bool Node::operator==(int n) const {
  KELV_LOCKED_CALL(m_pImpl);
  // The operand exists only to allow a comparison with 0, as with a plain pointer. Any other
  // number is an error and not simply unequal.
  if (n != 0) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER,
               "operator==", GetUnexpectedParameterValueMessage("operator ==", "nMustBeNull", n, 0));
  }
  return m_pImpl->pNode == nullptr;
}

bool Node::operator!=(int n) const {
  KELV_LOCKED_CALL(m_pImpl);
  if (n != 0) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER,
               "operator!=", GetUnexpectedParameterValueMessage("operator !=", "nMustBeNull", n, 0));
  }
  // Opposite of operator== for 0, with the same refusal of other numbers.
  return m_pImpl->pNode != nullptr;
}

void Node::SetReference(INode* other) {
  // Read the other wrapper before writing: it may be this wrapper or share its record.
  INodeMap* nodeMap = nullptr;
  // A null argument, or an INode that is not a Node, gives no node map; BindLevelTo still runs and
  // decides what the record is bound to.
  KELV_ENGINE_CALL("SetReference", {
    if (const Node* wrapper = dynamic_cast<const Node*>(other)) nodeMap = wrapper->GetNodeMap();
    detail::BindLevelTo<gcengine::INode>(m_pImpl, other);
  });
  // If binding left neither a node nor a source record, the wrapper counts as unbound and must not
  // keep the other wrapper's map.
  if (m_pImpl->pNode == nullptr && m_pImpl->source == nullptr) nodeMap = nullptr;
  SetNodeMap(nodeMap);
}

void Node::SetReference(ISelector* other) {
  // ISelector and INode are separate interfaces, so the way between them leads through Node. A
  // selector that is no Node becomes null, and the call then acts like SetReference with a null
  // node.
  INode* node = KELV_ENGINE_CALL("SetReference", {
    Node* wrapper = other != nullptr ? dynamic_cast<Node*>(other) : nullptr;
    return wrapper != nullptr ? static_cast<INode*>(wrapper) : static_cast<INode*>(nullptr);
  });
  SetReference(node);
}

namespace detail {

const gcengine::CallDomain* UnboundCalls() {
  // Made once, even when several threads come here first, so KeptRecordOf can recognise this
  // domain by its address.
  static const gcengine::CallDomain* const calls = new gcengine::CallDomain;  // used until the process ends
  return calls;
}

// Finds the record that others should follow. A record that already follows another yields its
// source, so if B follows A, a request for B gives A and no chain builds up. A record without a
// source counts only if it has a call domain other than the shared one for unbound records;
// otherwise the result is null.
Node::NodeImpl* KeptRecordOf(const INode* other) {
  const auto* wrapper = dynamic_cast<const Node*>(other);
  if (wrapper == nullptr) return nullptr;
  Node::NodeImpl* record = wrapper->GetNodeHandle().get();
  if (record->source != nullptr) return record->source;
  const gcengine::CallDomain* calls = record->calls.load(std::memory_order_acquire);
  return calls != nullptr && calls != UnboundCalls() ? record : nullptr;
}

namespace {
// Holds the locks of two domains (either may be null or both the same), without a level of either.
class BothLocks {
 public:
  // With the same domain on both sides m_b stays null, so its lock is taken and released just
  // once.
  BothLocks(const gcengine::CallDomain* a, const gcengine::CallDomain* b)
      : m_a(a != nullptr ? &a->Lock() : nullptr), m_b(b != nullptr && b != a ? &b->Lock() : nullptr) {
    // std::lock takes the two without deadlock, even if another thread wants the same pair in the
    // opposite order.
    if (m_a != nullptr && m_b != nullptr)
      std::lock(*m_a, *m_b);
    else if (m_a != nullptr)
      m_a->Lock();
    else if (m_b != nullptr)
      m_b->Lock();
  }
  ~BothLocks() {
    if (m_b != nullptr) m_b->Unlock();
    if (m_a != nullptr) m_a->Unlock();
  }
  // A copy would release the same locks a second time.
  BothLocks(const BothLocks&) = delete;
  BothLocks& operator=(const BothLocks&) = delete;

 private:
  gcengine::CLock* m_a;
  gcengine::CLock* m_b;
};
}  // namespace

// Makes level mirror the kept record: same node pointers, same call domain, with kept noted as its
// source. The change is made under the locks of the old and the new domain, so that callers using
// either one do not see it half done.
void Follow(const std::shared_ptr<Node::NodeImpl>& level, Node::NodeImpl& kept) {
  // A record must not become its own source and follower.
  if (level.get() == &kept) return;
  const gcengine::CallDomain* calls = kept.calls.load(std::memory_order_acquire);
  for (;;) {
    const gcengine::CallDomain* old = level->calls.load(std::memory_order_acquire);
    const BothLocks locks(old, calls);
    // The domain may have changed between reading it and getting its lock. If it was A when read
    // and is B now, the lock held is the wrong one: it is released on leaving this round, and the
    // next round locks B.
    if (level->calls.load(std::memory_order_relaxed) != old) continue;
    // Following the same record again refreshes the pointers without adding a second follower
    // entry.
    if (level->source != &kept) kept.followers.push_back(level);
    level->source = &kept;
    level->pNode = kept.pNode.get();
    level->pEnumeration = kept.pEnumeration.get();
    // Stored last and with release order: a thread that loads the new domain with acquire order
    // also sees the source and pointers written above.
    level->calls.store(calls, std::memory_order_release);
    return;
  }
}

// Ends the tie to the source and to the call domain, using the same lock and recheck loop as
// Follow. The node pointers and the source's list of followers are left unchanged here.
void Detach(Node::NodeImpl& level) {
  for (;;) {
    const gcengine::CallDomain* old = level.calls.load(std::memory_order_acquire);
    // Without a domain there is nothing to detach, so a repeated call has no effect.
    if (old == nullptr) return;
    const BothLocks locks(old, nullptr);
    // Another thread moved the record to a different domain before the lock was held; try again
    // with that one.
    if (level.calls.load(std::memory_order_relaxed) != old) continue;
    level.source = nullptr;
    level.calls.store(nullptr, std::memory_order_release);
    return;
  }
}

}  // namespace detail

}  // namespace Kelvorane::GenApi
