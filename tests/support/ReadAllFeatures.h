// Reads every readable value of a node map built by our engine, as a consumer listing all
// features would; collects the features whose read fails.
#pragma once

#include "gcengine/GCEngine.h"

#include <exception>
#include <set>
#include <string>

namespace test_support {

struct ReadAllResult {
  size_t read = 0;
  std::set<std::string> failures;  // "<feature>: <error>"
};

inline ReadAllResult ReadAllFeatures(gcengine::INodeMap& map) {
  ReadAllResult result;
  gcengine::NodeList_t nodes;
  map.GetNodes(nodes);
  for (gcengine::INode* node : nodes) {
    auto* value = dynamic_cast<gcengine::IValue*>(node);
    if (!value || dynamic_cast<gcengine::ICategory*>(node)) continue;
    const auto mode = node->GetAccessMode();
    if (mode != gcengine::RO && mode != gcengine::RW) continue;  // event and chunk data: not attached
    try {
      (void)value->ToString();
      ++result.read;
    } catch (const std::exception& e) {
      result.failures.insert(std::string(node->GetName().c_str()) + ": " + e.what());
    }
  }
  return result;
}

}  // namespace test_support
