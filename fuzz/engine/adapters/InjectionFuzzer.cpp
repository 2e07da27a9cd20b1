// An injected description merged into a fixed one: new nodes, replaced elements and appended lists, then
// every value of the merged map read from a port of zeros.
#include "FuzzSupport.h"

using namespace kvfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string base = ValueDescription();
  try {
    CNodeMapFactory factory(ContentType_Xml, base.data(), base.size());
    factory.AddInjectionData(CNodeMapFactory(ContentType_Xml, data, size));
    std::unique_ptr<INodeMap> map(factory.CreateNodeMap());
    ZeroPort port;
    ConnectEveryPort(*map, port);
    ReadAllFeatures(*map);
  } catch (const GenericException&) {
  }
  return 0;
}
