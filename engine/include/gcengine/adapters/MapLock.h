// Holds the lock of the node map a node belongs to (nothing for a null node or a node without a map).
#pragma once

#include <mutex>

#include "gcengine/Interfaces.h"

namespace gcengine::adapters {

inline std::unique_lock<CLock> LockNodeMap(const INode* node)
{
    INodeMap* map = node ? node->GetNodeMap() : nullptr;
    return map ? std::unique_lock<CLock>(map->GetLock()) : std::unique_lock<CLock>();
}

inline std::unique_lock<CLock> LockNodeMap(const INodeMap* map)
{
    return map ? std::unique_lock<CLock>(map->GetLock()) : std::unique_lock<CLock>();
}

} // namespace gcengine::adapters
