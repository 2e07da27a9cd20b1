/*
 * Walks all nodes of a map for two bulk jobs: connecting one port to each port node, and reading
 * each value node as text while counting successes and unreadable nodes and collecting failures.
 */
#include "gcengine/ReadAll.h"

#include <exception>

namespace gcengine {

void ConnectEveryPort(INodeMap& map, IPort& port) {
  NodeList_t nodes;
  map.GetNodes(nodes);
  for (INode* node : nodes)
    if (node->GetPrincipalInterfaceType() == intfIPort) map.Connect(&port, node->GetName());
}

ReadAllResult ReadEveryValue(INodeMap& map) {
  ReadAllResult result;
  NodeList_t nodes;
  map.GetNodes(nodes);
  for (INode* node : nodes) {
    auto* value = dynamic_cast<IValue*>(node);
    if (!value || dynamic_cast<ICategory*>(node)) continue;
    // Caught per node so that one failing read does not end the walk. The access mode query is
    // inside too, so an exception from it is also listed as a failure.
    try {
      const EAccessMode mode = node->GetAccessMode();
      if (mode != RO && mode != RW) {
        ++result.unreadable;
        continue;
      }
      (void)value->ToString(false, false);
      ++result.read;
    } catch (const std::exception& e) {
      result.failures.push_back(std::string(node->GetName().c_str()) + ": " + e.what());
    }
  }
  return result;
}

}  // namespace gcengine
