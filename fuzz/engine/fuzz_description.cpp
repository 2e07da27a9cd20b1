// Fuzzes description loading (plain XML, or ZIP with KELV_FUZZ_ZIP=1). A description that loads is
// connected to a zero-filled port and every readable value is read, which exercises evaluation too.
// Engine exceptions are the expected outcome for bad input; anything else (crash, hang, leak) is a bug.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "gcengine/GCEngine.h"

namespace {

using namespace gcengine;

class ZeroPort : public IPort {
public:
    EAccessMode GetAccessMode() const override { return RW; }
    void Read(void* buffer, int64_t, int64_t length) override
    {
        if (length > 0)
            std::memset(buffer, 0, size_t(length));
    }
    void Write(const void*, int64_t, int64_t) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        CNodeMapFactory factory(KELV_FUZZ_ZIP ? ContentType_ZippedXml : ContentType_Xml, data, size);
        std::unique_ptr<INodeMap> map(factory.CreateNodeMap());
        ZeroPort port;
        NodeList_t nodes;
        map->GetNodes(nodes);
        for (INode* n : nodes)
            if (n->GetPrincipalInterfaceType() == intfIPort)
                map->Connect(&port, n->GetName());
        for (INode* n : nodes) {
            try {
                if (auto* v = dynamic_cast<IValue*>(n)) {
                    EAccessMode mode = n->GetAccessMode();
                    if (mode == RO || mode == RW)
                        v->ToString();
                }
            } catch (const GenericException&) {
            }
        }
    } catch (const GenericException&) {
    }
    return 0;
}
