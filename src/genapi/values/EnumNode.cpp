/*
 * Wraps an engine enumeration: it sets and reads the value as a number or a symbolic name, and
 * hands out entries as library wrappers. Members work on the enumeration kept in the record, which
 * binding fills in, so a reference must be bound before they are used. Entries come back from the
 * engine as engine objects and are then exchanged for the node map's wrappers.
 */
#include <kelvorane/KelvGenApi/EnumNode.h>

#include "genapi/GCConversionUtil.h"
#include "genapi/values/ValueWrapper.h"

KELV_SOURCE_UNIT("GenApi/EnumNode");

namespace Kelvorane {
namespace GenApi {
namespace {

constexpr char kTypeName[] = "EnumNode";

// The enumeration is resolved once (by the node map or at binding) and kept in pEnumeration.
#define ENUM_CALL(function, ...)                                                                                                                    \
  ::Kelvorane::GenApi::detail::LockedCall(m_pImpl.get(),                                                                                            \
                                          [&]() -> decltype(auto) {                                                                                 \
                                            return ::Kelvorane::GenApi::detail::GuardEngineCall(                                                  \
        kKelvSourceUnit, __LINE__, function,                                                              \
        [&, &node = *KELV_REQUIRE_BOUND(m_pImpl ? m_pImpl->pEnumeration.get() : nullptr, function,        \
                                        kTypeName) ]() -> decltype(auto) __VA_ARGS__); \
                                          })

// Goes from the engine entry to its node, from there to the node map's wrapper, and then to the
// entry interface. The result is null if that wrapper is not an IEnumEntry.
IEnumEntry* AsEntry(const INodeMap* nodeMap, gcengine::IEnumEntry* entry) {
  return dynamic_cast<IEnumEntry*>(detail::WrapperOf(nodeMap, dynamic_cast<gcengine::INode*>(entry)));
}

}  // namespace

// Supplies the constructors only; SetReference is written out below because binding must also
// resolve the enumeration.
KELV_DEFINE_WRAPPER_CONSTRUCTORS(EnumNode)

void EnumNode::GetSymbolics(GenICam::gcstring_vector& Symbolics) {
  ENUM_CALL("GetSymbolics", {
    gcengine::gcstring_vector symbolics;
    node.GetSymbolics(symbolics);
    GCConversionUtil::ConvertToKelvGCStringVector(symbolics, Symbolics);
  });
}

void EnumNode::GetEntries(node_vector& Entries) {
  // The macro checks the binding before it runs the body, so an unbound reference fails with
  // Entries still uncleared. After that, entry i of the result belongs to entry i of the engine's
  // list.
  ENUM_CALL("GetEntries", {
    Entries.clear();
    gcengine::node_vector entries;
    node.GetEntries(entries);
    const INodeMap* nodeMap = GetNodeMap();
    for (size_t i = 0; i < entries.size(); ++i) Entries.push_back(detail::WrapperOf(nodeMap, entries[i]));
  });
}

IEnumeration& EnumNode::operator=(const GenICam::gcstring& ValueStr) {
  // Here node is a reference to the engine enumeration, so this runs the engine's own assignment
  // from a symbolic name and does not rebind anything.
  ENUM_CALL("operator=", { node = GCConversionUtil::ConvertToGenICamGCString(ValueStr); });
  return *this;
}

void EnumNode::SetIntValue(int64_t Value, bool Verify) {
  ENUM_CALL("SetIntValue", { node.SetIntValue(Value, Verify); });
}

// Engine failures are translated here like in every other member.
GenICam::gcstring EnumNode::operator*() {
  return ENUM_CALL("operator*", { return GCConversionUtil::ConvertToKelvGCString(*node); });
}

int64_t EnumNode::GetIntValue(bool Verify, bool IgnoreCache) {
  return ENUM_CALL("GetIntValue", { return node.GetIntValue(Verify, IgnoreCache); });
}

IEnumEntry* EnumNode::GetEntryByName(const GenICam::gcstring& Symbolic) {
  return ENUM_CALL("GetEntryByName", {
    return AsEntry(GetNodeMap(), node.GetEntryByName(GCConversionUtil::ConvertToGenICamGCString(Symbolic)));
  });
}

IEnumEntry* EnumNode::GetEntry(int64_t IntValue) {
  // An unknown number is raised as an invalid handle, whereas GetEntryByName has no such check and
  // passes the engine's null on to AsEntry.
  return ENUM_CALL("GetEntry", {
    gcengine::IEnumEntry* entry = node.GetEntry(IntValue);
    if (entry == nullptr) detail::RaiseInvalidHandle(kKelvSourceUnit, __LINE__, "GetEntry", kTypeName);
    return AsEntry(GetNodeMap(), entry);
  });
}

IEnumEntry* EnumNode::GetCurrentEntry(bool Verify, bool IgnoreCache) {
  return ENUM_CALL("GetCurrentEntry", {
    gcengine::IEnumEntry* entry = node.GetCurrentEntry(Verify, IgnoreCache);
    if (entry == nullptr) {
      // Raised inside the guarded call, so the caller does not get a null for a missing current
      // entry.
      detail::RaiseInvalidHandle(kKelvSourceUnit, __LINE__, "GetCurrentEntry", kTypeName);
    }
    return AsEntry(GetNodeMap(), entry);
  });
}

void EnumNode::SetReference(INode* reference) {
  // The public way to rebind is refused for a wrapper that a node map made; BindEnumeration,
  // called directly, takes the route with a new record.
  if (m_factoryMade) detail::RefuseRebinding(kKelvSourceUnit, __LINE__, kTypeName);
  BindEnumeration(reference);
}

void EnumNode::BindEnumeration(INode* reference) {
  // A typed reference made around a node map's record rebinds on a record of its own (or one it shares
  // with the wrapper it is bound to), so the node map's wrapper keeps its enumeration.
  if (m_factoryMade) {
    // Replacing the shared_ptr gives up only this wrapper's share of the old record. It must
    // happen before the binding below, which would otherwise act on the node map's record.
    m_pImpl = std::make_shared<Node::NodeImpl>();
    // From now on the wrapper has its own record, so later SetReference calls are accepted.
    m_factoryMade = false;
  }
  detail::BindEnumerationLevel(m_pImpl, reference, kKelvSourceUnit, __LINE__);
  // The base level is bound to the same node after the enumeration.
  ValueNode::SetReference(reference);
}

}  // namespace GenApi
}  // namespace Kelvorane
