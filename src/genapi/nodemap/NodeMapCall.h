#pragma once
// Work run as one call of a node map (internal): under the engine node map's lock, and the node
// callbacks the work causes fired once it has returned and the lock is released. A module that
// replaces its handle and port does it inside one call of its node map, so that a feature read on
// another thread waits for the swap and then reads through the new port: it never meets the old
// handle closed or the old port freed.

#include <cstdint>
#include <functional>
#include <vector>

#include <kelvorane/KelvGenApi/INodeMap.h>
#include <kelvorane/KelvGenApi/NodeMap.h>

namespace Kelvorane::GenApi::detail {

// Without a loaded library NodeMap (null, another class, nothing loaded) the work simply runs.
// The work's exceptions pass unchanged.
void RunAsOneCall(const INodeMap* map, const std::function<void()>& work);
// The same over several node maps, their locks taken in the order given (null entries skipped);
// the callbacks of each map fire as its call ends, so those of later maps under earlier maps' locks.
void RunAsOneCall(const std::vector<const INodeMap*>& maps, const std::function<void()>& work);

// What a module does with its node map for the module's whole life (a camera's at every Init and
// DeInit).
struct NodeMapAccess {
  // Loads a description into a node map that may hold one already: a new engine map takes the old
  // one's place, and the node map keeps its wrappers, each bound to the node of its name in the new
  // map (or to none), together with every wrapper bound to one of them; new names get new wrappers.
  // The old engine map goes once no call or callback of it is in progress, and the callbacks
  // registered on its nodes with it. data/size: plain XML text (up to its first zero byte) or ZIP
  // bytes. Failures as the loads' (-2001 to -2010); the node map keeps what it held before.
  static void LoadAgain(NodeMap& map, const void* data, uint64_t size, bool zipped);
  // Ends every node-callback registration made on the map's nodes (DropNodeCallbacks).
  static void DropCallbacks(NodeMap& map);
};

}  // namespace Kelvorane::GenApi::detail
