#pragma once
// The handle record behind every node wrapper (internal).
//
// A wrapper made by the node map shares one record among all its levels; a default-constructed
// wrapper has a fresh, empty record per level. The record owns neither pointer: the engine's
// node map owns the nodes.

#include "Node.h"
#include "gcengine/Interfaces.h"

namespace Kelvorane::GenApi {

struct Node::NodeImpl {
  // The wrapped node seen as an enumeration (enumeration wrappers; the typed enumeration
  // reference keeps its own typed reference object here). Node::SetReference never touches it.
  gcengine::IEnumeration* pEnumeration = nullptr;
  // The wrapped node; null means the wrapper is unbound.
  gcengine::INode* pNode = nullptr;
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
  gcengine::INode* node = wrapper != nullptr ? wrapper->GetNodeHandle()->pNode : nullptr;
  return dynamic_cast<I*>(node) != nullptr ? node : nullptr;
}

}  // namespace Kelvorane::GenApi::detail
