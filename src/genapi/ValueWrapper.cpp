#include "genapi/ValueWrapper.h"

#include "foundation/MessageCatalogue.h"
#include "genapi/GCConversionUtil.h"
#include "genapi/WrapperLookup.h"

namespace Kelvorane::GenApi::detail {

gcengine::INode* ReferencedEngineNode(INode* reference, const char* unit, int line) {
  // A reference that is not one of the library's wrappers has no record to read: it binds nothing.
  Node* wrapper = dynamic_cast<Node*>(reference);
  if (wrapper == nullptr) return nullptr;
  return GuardEngineCall(unit, line, "SetReference", [&]() -> gcengine::INode* {
    const NodeHandle handle = wrapper->GetNodeHandle();
    return handle ? handle->pNode : nullptr;
  });
}

INode* WrapperOf(const INodeMap* nodeMap, const gcengine::INode* node) {
  if (node == nullptr || nodeMap == nullptr) return nullptr;
  return FindWrapper(nodeMap, GCConversionUtil::ConvertToKelvGCString(node->GetName(false)));
}

void RefuseRebinding(const char* unit, int line, const char* typeName) {
  ::Kelvorane::detail::RaiseError(
      unit, line, "SetReference",
      TranslateText("A node map's own wrapper cannot be bound to another node: ") + typeName,
      GENICAM_ERR_LOGICAL);
}

}  // namespace Kelvorane::GenApi::detail
