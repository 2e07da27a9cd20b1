/*
 * Lists a category's features as library wrappers and rebinds the node to another one. GetFeatures
 * takes the engine category's list and looks each entry up by name in this node's own map, so
 * callers receive wrappers and not engine objects.
 */
#include <kelvorane/KelvGenApi/CategoryNode.h>

#include "genapi/GCConversionUtil.h"
#include "genapi/NodeImpl.h"
#include "genapi/WrapperGuard.h"
#include "genapi/WrapperLookup.h"

KELV_SOURCE_UNIT("GenApi/CategoryNode");

namespace Kelvorane::GenApi {

CategoryNode::CategoryNode() : m_pCategoryImpl(std::make_shared<Node::NodeImpl>()) {}

// The handle is moved only into the member, after both bases have taken their copies; a null
// handle gives the member an empty NodeImpl.
CategoryNode::CategoryNode(std::shared_ptr<Node::NodeImpl> handle)
    : Node(handle),
      ValueNode(handle),
      m_pCategoryImpl(handle ? std::move(handle) : std::make_shared<Node::NodeImpl>()) {}

CategoryNode::~CategoryNode() = default;

void CategoryNode::GetFeatures(value_vector& features) const {
  KELV_LOCKED_CALL(m_pCategoryImpl);
  auto* category = KELV_REQUIRE_BOUND(m_pCategoryImpl->pNode.As<gcengine::ICategory>(), "GetFeatures", "selector");
  // Cleared only after the bound check, so a call on an unbound node leaves the caller's vector as
  // it was.
  features.clear();
  gcengine::FeatureList_t engineFeatures;
  KELV_ENGINE_CALL("GetFeatures", { category->GetFeatures(engineFeatures); });
  const INodeMap* nodeMap = GetNodeMap();
  GenICam::gcstring name;
  for (gcengine::IValue* engineValue : engineFeatures) {
    IValue* wrapper = nullptr;
    if (engineValue != nullptr && nodeMap != nullptr) {
      KELV_ENGINE_CALL("GetFeatures",
                       { GCConversionUtil::GetKelvGCString(engineValue->GetNode()->GetName(false), name); });
      wrapper = dynamic_cast<IValue*>(detail::FindWrapper(nodeMap, name));
    }
    // A feature without a wrapper stays in the list as null, so positions match the engine's:
    // three features with the second unknown give {a, null, c}.
    features.push_back(wrapper);
  }
}

void CategoryNode::SetReference(INode* other) {
  KELV_ENGINE_CALL("SetReference", { detail::BindLevelTo<gcengine::ICategory>(m_pCategoryImpl, other); });
  ValueNode::SetReference(other);
}

}  // namespace Kelvorane::GenApi
