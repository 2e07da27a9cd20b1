// Holds the lock of the node map a node belongs to (nothing for a null node or a node without a map).
#pragma once

#include <mutex>

#include "gcengine/Interfaces.h"

namespace gcengine::adapters {

inline std::unique_lock<CLock> LockNodeMap(const INode* node) {
  INodeMap* map = node ? node->GetNodeMap() : nullptr;
  return map ? std::unique_lock<CLock>(map->GetLock()) : std::unique_lock<CLock>();
}

inline std::unique_lock<CLock> LockNodeMap(const INodeMap* map) {
  return map ? std::unique_lock<CLock>(map->GetLock()) : std::unique_lock<CLock>();
}

// Runs work as one engine call of map (see INodeMap::RunBatch), or simply runs it without a map.
template <class F>
void RunAsOneCall(const INodeMap* map, F&& work) {
  if (map)
    map->RunBatch(work);
  else
    work();
}

}  // namespace gcengine::adapters
