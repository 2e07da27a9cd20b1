/*
 * Gives library callers the value side of an engine node: its text form, its cache state and its
 * binding. Each call on the node first enters the record's call domain, then checks that the node
 * is bound, and only then calls the engine, so a rebinding by the node map cannot slip in between
 * check and use.
 */
#include <kelvorane/KelvGenApi/ValueNode.h>

#include "genapi/GCConversionUtil.h"
#include "genapi/NodeImpl.h"
#include "genapi/WrapperGuard.h"

KELV_SOURCE_UNIT("GenApi/ValueNode");

namespace Kelvorane::GenApi {
namespace {

// The engine value node of a record, or -1006 "Value" (also when the node has no value side).
#define KELV_REQUIRE_VALUE(function) KELV_REQUIRE_BOUND(m_pValueImpl->pNode.As<gcengine::IValue>(), function, "Value")

}  // namespace

ValueNode::ValueNode() : m_pValueImpl(std::make_shared<Node::NodeImpl>()) {}

// The base is initialised before the member, so Node gets a copy of the handle before it is moved
// from. A null handle is replaced by an empty record, because every call dereferences
// m_pValueImpl.
ValueNode::ValueNode(std::shared_ptr<Node::NodeImpl> handle)
    : Node(handle), m_pValueImpl(handle ? std::move(handle) : std::make_shared<Node::NodeImpl>()) {}

ValueNode::~ValueNode() = default;

INode* ValueNode::GetNode() {
  KELV_LOCKED_CALL(m_pValueImpl);
  KELV_REQUIRE_BOUND(m_pValueImpl->pNode, "GetNode", "Value");
  return this;
}

GenICam::gcstring ValueNode::ToString(bool verify, bool ignoreCache) {
  KELV_LOCKED_CALL(m_pValueImpl);
  auto* value = KELV_REQUIRE_VALUE("ToString");
  return KELV_ENGINE_CALL("ToString", {
    GenICam::gcstring text;
    GCConversionUtil::GetKelvGCString(value->ToString(verify, ignoreCache), text);
    return text;
  });
}

void ValueNode::FromString(const GenICam::gcstring& text, bool verify) {
  KELV_LOCKED_CALL(m_pValueImpl);
  auto* value = KELV_REQUIRE_VALUE("FromString");
  KELV_ENGINE_CALL("FromString", { value->FromString(GCConversionUtil::ConvertToGenICamGCString(text), verify); });
}

bool ValueNode::IsValueCacheValid() const {
  KELV_LOCKED_CALL(m_pValueImpl);
  auto* value = KELV_REQUIRE_VALUE("IsValueCacheValid");
  return KELV_ENGINE_CALL("IsValueCacheValid", { return value->IsValueCacheValid(); });
}

// Binds this level's record first, then lets the base bind its own.
void ValueNode::SetReference(INode* other) {
  KELV_ENGINE_CALL("SetReference", { detail::BindLevelTo<gcengine::IValue>(m_pValueImpl, other); });
  Node::SetReference(other);
}

}  // namespace Kelvorane::GenApi
