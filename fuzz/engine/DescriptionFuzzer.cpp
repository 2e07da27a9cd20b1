// Fuzzes description loading (plain XML, or ZIP with KELV_FUZZ_ZIP=1). A description that loads is
// connected to a zero-filled port and every readable value is read, which exercises evaluation too.
// Engine exceptions are the expected outcome for bad input; anything else (crash, hang, leak) is a bug.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "gcengine/GCEngine.h"
#include "gcengine/ReadAll.h"

using namespace gcengine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    CNodeMapFactory factory(KELV_FUZZ_ZIP ? ContentType_ZippedXml : ContentType_Xml, data, size);
    std::unique_ptr<INodeMap> map(factory.CreateNodeMap());
    ZeroPort port;
    ConnectEveryPort(*map, port);
    (void)ReadEveryValue(*map);
  } catch (const GenericException&) {
  }
  return 0;
}
