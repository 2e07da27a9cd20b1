// Shared by the adapter fuzz targets: one node map with chunk and event features, and a reader that
// touches every feature the adapters feed.
#pragma once

#include <memory>

#include "engine_adapters/AdapterTestSupport.h"
#include "gcengine/ReadAll.h"

namespace kvfuzz {

using namespace kvadapt;

inline INodeMap& ChunkEventMap()
{
    static std::unique_ptr<INodeMap> map = LoadDescription(ChunkEventDescription());
    return *map;
}

// Reads every value feature; engine exceptions are expected for absent or short data.
inline void ReadAllFeatures(INodeMap& map) { (void)ReadEveryValue(map); }

// Delivers the bytes through one event adapter, then overwrites them: what the ports hold must be a copy.
template <class Adapter> void FuzzEventAdapter(const uint8_t* data, size_t size)
{
    static Adapter adapter(&ChunkEventMap());
    std::vector<uint8_t> message(data, data + size);
    try {
        adapter.DeliverMessage(message.data(), uint32_t(message.size()));
    } catch (const GenericException&) {
    }
    std::fill(message.begin(), message.end(), 0xEE);
    ReadAllFeatures(ChunkEventMap());
}

} // namespace kvfuzz
