#pragma once
// Work run as one call of a node map (internal): under the engine node map's lock, and the node
// callbacks the work causes fired once it has returned and the lock is released. A module that
// replaces its handle and port does it inside one call of its node map, so that a feature read on
// another thread waits for the swap and then reads through the new port: it never meets the old
// handle closed or the old port freed.

#include <functional>
#include <vector>

#include <kelvorane/KelvGenApi/INodeMap.h>

namespace Kelvorane::GenApi::detail {

// Without a loaded library NodeMap (null, another class, nothing loaded) the work simply runs.
// The work's exceptions pass unchanged.
void RunAsOneCall(const INodeMap* map, const std::function<void()>& work);
// The same over several node maps, their locks taken in the order given (null entries skipped);
// the callbacks of each map fire as its call ends, so those of later maps under earlier maps' locks.
void RunAsOneCall(const std::vector<const INodeMap*>& maps, const std::function<void()>& work);

}  // namespace Kelvorane::GenApi::detail
