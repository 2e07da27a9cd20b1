#pragma once
// What the value and enumeration wrappers share (internal): the guarded call on the wrapper's own
// record, the binding of that record, and the refusal to rebind a node map's own wrapper.
//
//   KELV_SOURCE_UNIT("GenApi/IntegerNode");
//   constexpr char kTypeName[] = "IntegerNode";
//
//   int64_t IntegerNode::GetMax() {
//     return KELV_KIND_CALL(gcengine::IInteger, m_pImpl, kTypeName, "GetMax", { return node.GetMax(); });
//   }
//
// KELV_KIND_CALL casts the record's node to the engine interface (-1006 "Invalid handle of type
// <type>." when the record is missing, unbound or bound to a node of another kind), then runs the
// braced body with `node` inside the engine-exception translation of WrapperGuard.h.

#include <memory>

#include <kelvorane/KelvGenApi/Node.h>
#include <kelvorane/KelvGenApi/Port.h>
#include "genapi/NodeImpl.h"
#include "genapi/WrapperGuard.h"

namespace Kelvorane::GenApi::detail {

using NodeHandle = std::shared_ptr<Node::NodeImpl>;

template <typename Engine>
Engine& RequireKind(const NodeHandle& handle, const char* unit, int line, const char* function, const char* typeName) {
  Engine* node = handle ? handle->pNode.As<Engine>() : nullptr;
  return *RequireBound(node, unit, line, function, typeName);
}

// Binding of the wrapper's own level (BindLevel): the record of the referenced wrapper when its map
// may rebind it, else its own record naming the referenced node when that is of the engine interface
// Engine, else unbound.
template <typename Engine>
void BindOwnRecord(NodeHandle& handle, INode* reference, const char* unit, int line) {
  GuardEngineCall(unit, line, "SetReference", [&] { BindLevelTo<Engine>(handle, reference); });
}

// The enumeration level's binding (BindLevel): the referenced wrapper's record when its map may rebind
// it, else its own record naming the referenced node as an enumeration (null for another kind).
inline void BindEnumerationLevel(NodeHandle& handle, INode* reference, const char* unit, int line) {
  GuardEngineCall(unit, line, "SetReference", [&] {
    BindLevel(handle, reference, [&] {
      auto* enumeration = dynamic_cast<gcengine::IEnumeration*>(EngineNodeAs<gcengine::IEnumeration>(reference));
      return [enumeration](Node::NodeImpl& record) { record.pEnumeration = enumeration; };
    });
  });
}

// The node map's wrapper of an engine node, found by the node's plain name; null for a null node,
// a null node map or a name the node map does not know. Reading the name may raise an engine
// exception (call it inside a guarded call).
INode* WrapperOf(const INodeMap* nodeMap, const gcengine::INode* node);

// A wrapper made around a node map's record shares that record with the node map; binding it to
// another node would re-point the node map's own feature. Raises -2005.
[[noreturn]] void RefuseRebinding(const char* unit, int line, const char* typeName);

// A node map's own port node serves that node map alone: connecting another node map to it would
// hand it that map's port node (SetPortImpl), so that each map reads through the other. True when
// port is the own port node of a node map other than nodeMap. Reading the name may raise an engine
// exception (call it inside a guarded call).
bool IsForeignPortNode(IPort* port, const INodeMap* nodeMap);
// Raises -2005 for such a connection.
[[noreturn]] void RefuseForeignPort(const char* unit, int line, const char* function);

}  // namespace Kelvorane::GenApi::detail

#define KELV_KIND_CALL(Engine, handle, typeName, function, ...)                                       \
  ::Kelvorane::GenApi::detail::LockedCall((handle).get(), [&]() -> decltype(auto) {                   \
    return ::Kelvorane::GenApi::detail::GuardEngineCall(                                            \
        kKelvSourceUnit, __LINE__, function,                                                        \
        [&, &node = ::Kelvorane::GenApi::detail::RequireKind<Engine>(handle, kKelvSourceUnit,       \
                                                                     __LINE__, function, typeName)] \
        () -> decltype(auto) __VA_ARGS__); \
  })

// The common part of every SetReference of a wrapper of one kind.
#define KELV_BIND_OWN_RECORD(Engine, handle, factoryMade, typeName, reference)                          \
  do {                                                                                                  \
    if (factoryMade) ::Kelvorane::GenApi::detail::RefuseRebinding(kKelvSourceUnit, __LINE__, typeName); \
    ::Kelvorane::GenApi::detail::BindOwnRecord<Engine>(handle, reference, kKelvSourceUnit, __LINE__);   \
  } while (false)

// Constructors, destructor and SetReference of a wrapper of one kind, whose own members are
// m_pImpl (its record) and m_factoryMade. The handle constructor is the node map's: it shares the
// node map's record, so such a wrapper refuses to be rebound.
#define KELV_DEFINE_WRAPPER_CONSTRUCTORS(ClassName)                                             \
  ClassName::ClassName() : m_pImpl(std::make_shared<Node::NodeImpl>()), m_factoryMade(false) {} \
  ClassName::ClassName(std::shared_ptr<Node::NodeImpl> handle)                                  \
      : Node(handle), ValueNode(handle), m_pImpl(std::move(handle)), m_factoryMade(true) {}     \
  ClassName::~ClassName() = default;

#define KELV_DEFINE_WRAPPER_FRAME(ClassName, Engine)                            \
  KELV_DEFINE_WRAPPER_CONSTRUCTORS(ClassName)                                   \
  void ClassName::SetReference(INode* reference) {                              \
    KELV_BIND_OWN_RECORD(Engine, m_pImpl, m_factoryMade, kTypeName, reference); \
    ValueNode::SetReference(reference);                                         \
  }
