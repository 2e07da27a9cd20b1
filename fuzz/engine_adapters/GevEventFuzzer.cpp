// GigE Vision event packets through the GigE Vision event adapter.
#include "FuzzSupport.h"
#include "gcengine/adapters/EventAdapter.h"

using namespace kvfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CEventAdapterGEV adapter(&ChunkEventMap());
    std::vector<uint8_t> packet(data, data + size);
    try {
        adapter.DeliverMessage(packet.data(), uint32_t(packet.size()));
    } catch (const GenericException&) {
    }
    std::fill(packet.begin(), packet.end(), 0xEE); // delivered data must have been copied
    ReadAllFeatures(ChunkEventMap());
    return 0;
}
