// feature-tree: loads a camera description (plain or zipped) into a node map, connects it to a
// register memory that reads as zeros, and prints the category tree with every readable value.
//
//   feature-tree <description.xml|.zip>
//
// It uses only the library's public node-access API: NodeMap, the node interfaces and
// Kelvorane::Exception.

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <kelvorane/KelvGenApi/CategoryNode.h>
#include <kelvorane/Exception.h>
#include <kelvorane/KelvGenApi/NodeMap.h>
#include <kelvorane/KelvGenApi/PortImpl.h>

using namespace Kelvorane;
using namespace Kelvorane::GenApi;

namespace {

// A device whose registers all start at zero and keep what is written to them.
class MemoryPort : public CPortImpl {
 public:
  EAccessMode GetAccessMode() const override { return RW; }
  void Read(void* buffer, int64_t address, int64_t length) override {
    auto* out = static_cast<uint8_t*>(buffer);
    for (int64_t i = 0; i < length; ++i) {
      const auto it = m_bytes.find(address + i);
      out[i] = it == m_bytes.end() ? 0 : it->second;
    }
  }
  void Write(const void* buffer, int64_t address, int64_t length) override {
    const auto* in = static_cast<const uint8_t*>(buffer);
    for (int64_t i = 0; i < length; ++i) m_bytes[address + i] = in[i];
  }

 private:
  std::map<int64_t, uint8_t> m_bytes;
};

const char* AccessText(EAccessMode mode) {
  static const char* const kTexts[] = {"NI", "NA", "WO", "RO", "RW"};
  return mode >= NI && mode <= RW ? kTexts[mode] : "?";
}

struct Totals {
  int features = 0;
  int read = 0;
  int failed = 0;
};

void PrintTree(INode* node, int depth, Totals& totals) {
  const std::string indent(static_cast<size_t>(depth) * 2, ' ');
  ++totals.features;
  auto* category = dynamic_cast<ICategory*>(node);
  if (category != nullptr) {
    std::printf("%s%s/\n", indent.c_str(), node->GetName().c_str());
    value_vector features;
    category->GetFeatures(features);
    for (IValue* feature : features) PrintTree(feature->GetNode(), depth + 1, totals);
    return;
  }
  const EAccessMode mode = node->GetAccessMode();
  std::string value;
  if (mode == RO || mode == RW) {
    try {
      value = " = " + std::string(dynamic_cast<IValue*>(node)->ToString().c_str());
      ++totals.read;
    } catch (const Exception& e) {
      value = std::string(" (") + e.what() + ")";
      ++totals.failed;
    }
  }
  std::printf("%s%s [%s]%s\n", indent.c_str(), node->GetName().c_str(), AccessText(mode), value.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <description.xml|.zip>\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  try {
    NodeMap map("Device");
    const bool zipped = path.size() > 4 && path.compare(path.size() - 4, 4, ".zip") == 0;
    if (zipped)
      map.LoadXMLFromZIPFile(path.c_str());
    else
      map.LoadXMLFromFile(path.c_str());
    MemoryPort port;
    node_vector nodes;
    map.GetNodes(nodes);
    for (INode* node : nodes) {  // connect the memory to every port node of the description
      if (node->GetPrincipalInterfaceType() == intfIPort) map.Connect(&port, node->GetName());
    }
    INode* root = map.GetNode("Root");
    if (root == nullptr) {
      std::fprintf(stderr, "%s: the description has no Root category\n", path.c_str());
      return 1;
    }
    Totals totals;
    PrintTree(root, 0, totals);
    std::printf("%s: %s %s, %llu nodes, %d entries in the tree, %d values read, %d not readable\n", path.c_str(),
                map.GetVendorName().c_str(), map.GetModelName().c_str(),
                static_cast<unsigned long long>(map.GetNumNodes()), totals.features, totals.read, totals.failed);
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), e.what());
    return 1;
  }
  return 0;
}
