#pragma once
// The handle record behind every node wrapper (internal).
//
// A wrapper made by the node map shares one record among all its levels; a default-constructed
// wrapper has a fresh, empty record per level. The record owns neither pointer: the engine's
// node map owns the nodes.

#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include <kelvorane/KelvGenApi/Node.h>
#include "gcengine/CallDomain.h"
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

namespace Kelvorane::GenApi::detail {
// The call domain of the records that no node map has bound yet (every record a wrapper makes for
// itself starts in it), so that a wrapper bound to a map's record while another thread calls it
// (a camera's members at the first Init) moves from one lock to the other (see NodeImpl::calls).
const gcengine::CallDomain* UnboundCalls();
}  // namespace Kelvorane::GenApi::detail

namespace Kelvorane::GenApi {

struct Node::NodeImpl {
  // The wrapped node seen as an enumeration (enumeration wrappers; the typed enumeration
  // reference keeps its own typed reference object here). Node::SetReference never touches it.
  detail::RebindablePointer<gcengine::IEnumeration> pEnumeration;
  // The wrapped node; null means the wrapper is unbound.
  detail::BoundNode pNode;
  // The lock and call bookkeeping the record answers to: the node map's that made it or that it
  // follows (source), which binds it to the node of its name in each description it loads (a
  // camera's map at every Init); detail::UnboundCalls() for a record no map has bound yet; null for
  // one bound to a node of no map. Every wrapper call through the record is a call of it
  // (LockedCall, KELV_LOCKED_CALL: of the domain it names once its lock is held), a map binds its
  // records in one call of it, and a record moves to another domain only under the locks of both,
  // so that a call never meets a node of a released engine map. The map empties it when it goes.
  std::atomic<const gcengine::CallDomain*> calls{detail::UnboundCalls()};
  // A wrapper's own record bound (SetReference) to a map's record follows it: the map writes the
  // node it binds that record to into each of its followers too. Guarded by the map's domain.
  Node::NodeImpl* source = nullptr;
  std::vector<std::weak_ptr<Node::NodeImpl>> followers;  // of a map's record
};

}  // namespace Kelvorane::GenApi

namespace Kelvorane::GenApi::detail {

// Runs a wrapper's call through a record as one call of the domain the record answers to (see
// Node::NodeImpl::calls): what the call reads of the record and the engine calls it makes are ordered
// against a map's binding of the record. A record of no domain runs the call as it is.
template <typename Call>
decltype(auto) LockedCall(const Node::NodeImpl* record, Call&& call) {
  if (record == nullptr) return std::forward<Call>(call)();
  const gcengine::CallDomain::Scope scope(record->calls);
  return std::forward<Call>(call)();
}

// The map's record another wrapper answers for: its own when a node map made it, the one it follows
// when it is a wrapper bound to a map's wrapper; null for any other (null, no library wrapper, one
// bound to a node of no map, an unbound one). Read while no binding of the other wrapper runs.
Node::NodeImpl* KeptRecordOf(const INode* other);
// Makes `level` follow the map's record `kept` (under the locks of both records' domains): it names
// kept's node, answers to kept's domain, and the map writes each later binding of kept into it too.
void Follow(const std::shared_ptr<Node::NodeImpl>& level, Node::NodeImpl& kept);
// Lets `level` follow no map's record and answer to no domain (under the lock of its domain).
void Detach(Node::NodeImpl& level);

// One level's binding by SetReference: it follows the other wrapper's map record (KeptRecordOf),
// else `copy` writes what it read from the other wrapper into the level's record (read before the
// level is written, so that binding a wrapper to itself keeps it bound). The level keeps its own
// record in both cases. Engine exceptions pass (call it inside a guarded call).
//   BindLevel(m_pImpl, other, [&] {
//     gcengine::INode* node = EngineNodeAs<gcengine::IInteger>(other);
//     return [node](Node::NodeImpl& record) { record.pNode = node; };
//   });
template <class Read>
void BindLevel(std::shared_ptr<Node::NodeImpl>& level, const INode* other, Read&& read) {
  if (Node::NodeImpl* kept = KeptRecordOf(other)) {
    Follow(level, *kept);
    return;
  }
  auto copy = read();
  Detach(*level);
  copy(*level);
}

// The usual level: its record names the other wrapper's node when that has the engine interface I.
template <class I>
void BindLevelTo(std::shared_ptr<Node::NodeImpl>& level, const INode* other);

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

template <class I>
void BindLevelTo(std::shared_ptr<Node::NodeImpl>& level, const INode* other) {
  BindLevel(level, other, [&] {
    gcengine::INode* node = EngineNodeAs<I>(other);
    return [node](Node::NodeImpl& record) { record.pNode = node; };
  });
}

}  // namespace Kelvorane::GenApi::detail

// A member function's call as one call of its record's domain, from its first statement to its end.
#define KELV_LOCKED_CALL(record) const ::gcengine::CallDomain::Scope kelvCallScope((record)->calls)
