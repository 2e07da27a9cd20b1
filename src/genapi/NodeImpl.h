#pragma once
// The handle record behind every node wrapper (internal).
//
// A wrapper made by the node map shares one record among all its levels; a default-constructed
// wrapper has a fresh, empty record per level. The record owns neither pointer: the engine's
// node map owns the nodes.

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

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
// several threads never see half of one). Binding another node drops both. A wrapper may be
// rebound while another thread reads through it (a camera's members at Init and DeInit): every
// word is atomic, read with acquire order (a plain load on x86), so that a reader that finds a
// node of a node map loaded meanwhile sees it whole, and a view is kept only while the node it was
// cast from is still the bound one after the view was stored, so that no view of an unbound node
// outlives the rebinding.
class BoundNode {
 public:
  BoundNode() = default;
  BoundNode(const BoundNode&) = delete;
  BoundNode& operator=(const BoundNode&) = delete;
  BoundNode& operator=(gcengine::INode* node) {
    m_node.store(node);
    m_value.store(nullptr);
    m_kind.store(0);
    return *this;
  }
  operator gcengine::INode*() const { return get(); }
  gcengine::INode* operator->() const { return get(); }
  gcengine::INode* get() const { return m_node.load(std::memory_order_acquire); }

  // The node as engine interface I, or null (unbound, or a node of another kind).
  template <class I>
  I* As() const {
    if constexpr (std::is_same_v<I, gcengine::IValue>) {
      gcengine::IValue* view = m_value.load(std::memory_order_acquire);
      if (view != nullptr) return view;
      gcengine::INode* node = m_node.load();
      view = dynamic_cast<gcengine::IValue*>(node);
      if (view != nullptr) Keep(m_value, view, node, static_cast<gcengine::IValue*>(nullptr));
      return view;
    } else if constexpr (ViewTag<I>::value != 0) {
      static_assert(alignof(I) > 7, "the tag lives in the pointer's low three bits");
      constexpr uintptr_t tag = ViewTag<I>::value;
      const uintptr_t kept = m_kind.load(std::memory_order_acquire);
      if ((kept & 7) == tag) return reinterpret_cast<I*>(kept & ~uintptr_t(7));
      gcengine::INode* node = m_node.load();
      I* view = dynamic_cast<I*>(node);
      if (view != nullptr) Keep(m_kind, reinterpret_cast<uintptr_t>(view) | tag, node, uintptr_t(0));
      return view;
    } else {
      return dynamic_cast<I*>(get());
    }
  }

 private:
  // Stores a view cast from node, and drops it again when node was rebound meanwhile: the
  // rebinding stores the node before it drops the views, so one of the two drops a stale view.
  template <class T>
  void Keep(std::atomic<T>& cell, T view, gcengine::INode* node, T none) const {
    cell.store(view);
    if (m_node.load() != node) cell.store(none);
  }

  std::atomic<gcengine::INode*> m_node{nullptr};
  mutable std::atomic<gcengine::IValue*> m_value{nullptr};
  mutable std::atomic<uintptr_t> m_kind{0};
};

// A pointer one thread may rebind while others read it (a member rebound at Init and DeInit):
// atomic, read with acquire order (a plain load on x86), used like the plain pointer.
template <class T>
class RebindablePointer {
 public:
  RebindablePointer() = default;
  RebindablePointer(const RebindablePointer&) = delete;
  RebindablePointer& operator=(const RebindablePointer&) = delete;
  RebindablePointer& operator=(T* pointer) {
    m_pointer.store(pointer);
    return *this;
  }
  operator T*() const { return get(); }
  T* operator->() const { return get(); }
  T* get() const { return m_pointer.load(std::memory_order_acquire); }

 private:
  std::atomic<T*> m_pointer{nullptr};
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
  detail::RebindablePointer<gcengine::IEnumeration> pEnumeration;
  // The wrapped node; null means the wrapper is unbound.
  detail::BoundNode pNode;
};

}  // namespace Kelvorane::GenApi

namespace Kelvorane::GenApi::detail {

// A call in progress on a wrapper, counted from before it reads its record until it returns, so
// that a rebinding on another thread (a camera's members at DeInit and Init) lets the map of the
// old node go only once no call may still use it (Node::SetReference).
class CallHold {
 public:
  explicit CallHold(const Node& wrapper)
      : m_calls(wrapper.m_counted.load(std::memory_order_relaxed) ? &wrapper.m_calls : nullptr) {
    if (m_calls != nullptr) m_calls->fetch_add(1);
  }
  ~CallHold() {
    if (m_calls != nullptr) m_calls->fetch_sub(1, std::memory_order_release);
  }
  CallHold(const CallHold&) = delete;
  CallHold& operator=(const CallHold&) = delete;
  // Whether a call is in progress on the wrapper (read after its record was rebound).
  static bool AnyIn(const Node& wrapper) { return wrapper.m_calls.load() != 0; }

 private:
  std::atomic<unsigned>* m_calls;  // null: the wrapper is not counted
};

// Runs a wrapper's call under its hold.
template <typename Call>
decltype(auto) HeldCall(const Node& wrapper, Call&& call) {
  const CallHold hold(wrapper);
  return std::forward<Call>(call)();
}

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

// The hold of a member function's call on its own wrapper, as the function's first statement.
#define KELV_HOLD_CALL() const ::Kelvorane::GenApi::detail::CallHold kelvCallHold(*this)
