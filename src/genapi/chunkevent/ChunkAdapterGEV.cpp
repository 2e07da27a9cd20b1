/*
 * Defines the GEV chunk adapter, which holds nothing when built over a null node map, and a
 * checked cast from INodeMap to IDestroy.
 */
#include <kelvorane/KelvGenApi/ChunkAdapterGEV.h>

#include <kelvorane/KelvGenApi/INodeMap.h>
#include "genapi/chunkevent/ChunkEventSupport.h"

KELV_SOURCE_UNIT("GenApi/ChunkAdapterGEV");

namespace Kelvorane::GenApi {

using EngineGEV = gcengine::adapters::CChunkAdapterGEV;

KELV_DEFINE_CHUNK_ADAPTER(CChunkAdapterGEV, EngineGEV, HoldNothing);

IDestroy* CastToIDestroy(INodeMap* pNodeMap) { return pNodeMap ? dynamic_cast<IDestroy*>(pNodeMap) : nullptr; }

}  // namespace Kelvorane::GenApi
