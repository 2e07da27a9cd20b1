// USB3 Vision event messages through the USB3 Vision event adapter.
#include "FuzzSupport.h"
#include "gcengine/adapters/EventAdapter.h"

using namespace kvfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CEventAdapterU3V adapter(&ChunkEventMap());
    std::vector<uint8_t> message(data, data + size);
    try {
        adapter.DeliverMessage(message.data(), uint32_t(message.size()));
    } catch (const GenericException&) {
    }
    // Ports that kept a pointer into message instead of a copy would now read 0xEE, because the
    // static adapter and map live on while this vector does not.
    std::fill(message.begin(), message.end(), 0xEE);
    ReadAllFeatures(ChunkEventMap());
    return 0;
}
