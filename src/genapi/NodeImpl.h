#pragma once
// The handle record behind every node wrapper (internal).
//
// A wrapper made by the node map shares one record among all its levels; a default-constructed
// wrapper has a fresh, empty record per level. The record owns neither pointer: the engine's
// node map owns the nodes.

#include <atomic>
#include <cstdint>
#include <type_traits>

#include <kelvorane/KelvGenApi/Node.h>
#include "gcengine/Interfaces.h"
#include "genapi/WrapperGuard.h"

namespace Kelvorane::GenApi::detail {

// The engine interfaces a wrapper's every call asks its node for, each with a small tag (0: asked
// for too rarely to keep).
template <class I>
struct ViewTag : std::integral_constant<unsigned, 0> {};
template <>
struct ViewTag<gcengine::IInteger> : std::integral_constant<unsigned, 1> {};
template <>
struct ViewTag<gcengine::IFloat> : std::integral_constant<unsigned, 2> {};
template <>
struct ViewTag<gcengine::IBoolean> : std::integral_constant<unsigned, 3> {};
template <>
struct ViewTag<gcengine::ICommand> : std::integral_constant<unsigned, 4> {};
template <>
struct ViewTag<gcengine::IString> : std::integral_constant<unsigned, 5> {};
template <>
struct ViewTag<gcengine::IRegister> : std::integral_constant<unsigned, 6> {};
template <>
struct ViewTag<gcengine::IEnumEntry> : std::integral_constant<unsigned, 7> {};

// The wrapped engine node, read like a pointer. Casting it to an engine interface crosses virtual
// bases and costs several times the engine's own cached read, so As<I>() keeps the node's value
// view and the last kind view asked for (pointer and tag in one word, so that wrappers used from
// several threads never see half of one). Binding another node drops both.
class BoundNode {
 public:
  BoundNode() = default;
  BoundNode(const BoundNode&) = delete;
  BoundNode& operator=(const BoundNode&) = delete;
  BoundNode& operator=(gcengine::INode* node) {
    m_node = node;
    m_value.store(nullptr, std::memory_order_relaxed);
    m_kind.store(0, std::memory_order_relaxed);
    return *this;
  }
  operator gcengine::INode*() const { return m_node; }
  gcengine::INode* operator->() const { return m_node; }
  gcengine::INode* get() const { return m_node; }

  // The node as engine interface I, or null (unbound, or a node of another kind).
  template <class I>
  I* As() const {
    if constexpr (std::is_same_v<I, gcengine::IValue>) {
      gcengine::IValue* view = m_value.load(std::memory_order_relaxed);
      if (view == nullptr && (view = dynamic_cast<gcengine::IValue*>(m_node)) != nullptr)
        m_value.store(view, std::memory_order_relaxed);
      return view;
    } else if constexpr (ViewTag<I>::value != 0) {
      static_assert(alignof(I) > 7, "the tag lives in the pointer's low three bits");
      constexpr uintptr_t tag = ViewTag<I>::value;
      const uintptr_t kept = m_kind.load(std::memory_order_relaxed);
      if ((kept & 7) == tag) return reinterpret_cast<I*>(kept & ~uintptr_t(7));
      I* view = dynamic_cast<I*>(m_node);
      if (view != nullptr) m_kind.store(reinterpret_cast<uintptr_t>(view) | tag, std::memory_order_relaxed);
      return view;
    } else {
      return dynamic_cast<I*>(m_node);
    }
  }

 private:
  gcengine::INode* m_node = nullptr;
  mutable std::atomic<gcengine::IValue*> m_value{nullptr};
  mutable std::atomic<uintptr_t> m_kind{0};
};

// The bound test on a record's node (see WrapperGuard.h).
inline gcengine::INode* RequireBound(const BoundNode& node, const char* unit, int line, const char* function,
                                     const char* typeName) {
  return RequireBound(node.get(), unit, line, function, typeName);
}

}  // namespace Kelvorane::GenApi::detail

namespace Kelvorane::GenApi {

struct Node::NodeImpl {
  // The wrapped node seen as an enumeration (enumeration wrappers; the typed enumeration
  // reference keeps its own typed reference object here). Node::SetReference never touches it.
  gcengine::IEnumeration* pEnumeration = nullptr;
  // The wrapped node; null means the wrapper is unbound.
  detail::BoundNode pNode;
};

}  // namespace Kelvorane::GenApi

namespace Kelvorane::GenApi::detail {

// The engine node bound to another wrapper when that node has the engine interface I (null for
// no wrapper, an unbound one or another kind). Each level's SetReference stores this result
// after reading it, so binding a wrapper to itself keeps it bound:
//   Node* ... m_pLevel->pNode = KELV_ENGINE_CALL("SetReference",
//                                                { return detail::EngineNodeAs<gcengine::IInteger>(other); });
template <class I>
gcengine::INode* EngineNodeAs(const INode* other) {
  const auto* wrapper = dynamic_cast<const Node*>(other);
  if (wrapper == nullptr) return nullptr;
  const BoundNode& node = wrapper->GetNodeHandle()->pNode;
  return node.As<I>() != nullptr ? node.get() : nullptr;
}

}  // namespace Kelvorane::GenApi::detail
