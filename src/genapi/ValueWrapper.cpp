/*
 * Finds a node map's wrapper for an engine node by the node's name, and raises the error for
 * rebinding a wrapper that a node map owns.
 */
#include "genapi/ValueWrapper.h"

#include <string>

#include "foundation/MessageCatalogue.h"
#include "genapi/GCConversionUtil.h"
#include "genapi/WrapperLookup.h"

namespace Kelvorane::GenApi::detail {

INode* WrapperOf(const INodeMap* nodeMap, const gcengine::INode* node) {
  if (node == nullptr || nodeMap == nullptr) return nullptr;
  return FindWrapper(nodeMap, GCConversionUtil::ConvertToKelvGCString(node->GetName(false)));
}

// Unit and line come from the caller, so the error names the refusing wrapper's place. Only the
// sentence is translated; prefix and type name stay fixed.
void RefuseRebinding(const char* unit, int line, const char* typeName) {
  ::Kelvorane::detail::RaiseError(unit, line, "SetReference",
                                  std::string("GenICam::LogicalErrorException= ") +
                                      TranslateText("A node map's own wrapper cannot be bound to another node: ") +
                                      typeName,
                                  GENICAM_ERR_LOGICAL);
}

}  // namespace Kelvorane::GenApi::detail
