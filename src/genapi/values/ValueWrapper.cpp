/*
 * Looks up a node map's wrapper by node name, and raises the logical errors that stop a map's own
 * wrappers and port nodes from being tied to another node or map. IsForeignPortNode only answers
 * the question; the caller raises through RefuseForeignPort.
 */
#include "genapi/values/ValueWrapper.h"

#include <string>

#include <kelvorane/KelvGenApi/PortNode.h>
#include "foundation/MessageCatalogue.h"
#include "genapi/GCConversionUtil.h"
#include "genapi/WrapperLookup.h"

namespace Kelvorane::GenApi::detail {

INode* WrapperOf(const INodeMap* nodeMap, const gcengine::INode* node) {
  if (node == nullptr || nodeMap == nullptr) return nullptr;
  return FindWrapper(nodeMap, GCConversionUtil::ConvertToKelvGCString(node->GetName(false)));
}

void RefuseRebinding(const char* unit, int line, const char* typeName) {
  ::Kelvorane::detail::RaiseError(unit, line, "SetReference",
                                  std::string("GenICam::LogicalErrorException= ") +
                                      TranslateText("A node map's own wrapper cannot be bound to another node: ") +
                                      typeName,
                                  GENICAM_ERR_LOGICAL);
}

bool IsForeignPortNode(IPort* port, const INodeMap* nodeMap) {
  auto* portNode = port != nullptr ? dynamic_cast<PortNode*>(static_cast<IBase*>(port)) : nullptr;
  if (portNode == nullptr) return false;
  const INodeMap* owner = portNode->GetNodeMap();
  // An unbound port node has no owner, and a port of the same map is allowed.
  if (owner == nullptr || owner == nodeMap) return false;
  // Having another owner is not enough: only the very object which that map keeps under this name
  // counts as its own port node.
  return FindWrapper(owner, portNode->GetName(false)) == static_cast<INode*>(portNode);
}

void RefuseForeignPort(const char* unit, int line, const char* function) {
  ::Kelvorane::detail::RaiseError(
      unit, line, function,
      std::string("GenICam::LogicalErrorException= ") +
          TranslateText("A node map's own port node cannot serve as the port of another node map."),
      GENICAM_ERR_LOGICAL);
}

}  // namespace Kelvorane::GenApi::detail
