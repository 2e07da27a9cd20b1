/*
 * Defines the U3V chunk adapter entirely through the shared macro; a null node map gives one
 * holding nothing.
 */
#include <kelvorane/KelvGenApi/ChunkAdapterU3V.h>

#include "genapi/chunkevent/ChunkEventSupport.h"

KELV_SOURCE_UNIT("GenApi/ChunkAdapterU3V");

namespace Kelvorane::GenApi {

using EngineU3V = gcengine::adapters::CChunkAdapterU3V;

KELV_DEFINE_CHUNK_ADAPTER(CChunkAdapterU3V, EngineU3V, HoldNothing);

}  // namespace Kelvorane::GenApi
