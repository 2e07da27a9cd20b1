#pragma once
// Node-callback registrations (internal).
//
// One record per registration, kept in the list of the registering wrapper; its address is the
// handle given to the application. The record and the engine-side adapter share a cell naming
// the application's callback: the wrapper empties it when the record goes, and the adapter then
// stays silent, even when the engine node outlives the wrapper. A callback object may be held by
// several records (registered twice, or on several wrappers) and by notifications in progress;
// it is released through its Destroy once the last of them lets it go.

#include <cstdint>
#include <list>
#include <memory>

#include <kelvorane/KelvGenApi/NodeCallback.h>
#include "gcengine/Interfaces.h"

namespace Kelvorane::GenApi::detail {

struct CallbackCell {
  explicit CallbackCell(CNodeCallback* c) : callback(c) {}
  CNodeCallback* callback;  // guarded by the registry's lock
};

struct CallbackRecord {
  gcengine::CallbackHandleType engineHandle = 0;  // what the engine node returned
  gcengine::CNodeCallback* adapter = nullptr;     // owned by the engine node
  CNodeCallback* callback = nullptr;              // one of its owners
  std::shared_ptr<CallbackCell> cell;
  gcengine::INode* callbackNode = nullptr;        // the engine node of the callback's own node
  const gcengine::INodeMap* engineMap = nullptr;  // the engine map of the node registered on
  bool dropped = false;  // the registration ended with its engine map (guarded by the registry's lock)
};

// Destroys every record of a wrapper that goes (engine adapters stay, silent).
void ReleaseCallbackRecords(std::list<CallbackRecord*>& records);

// Ends every registration made on a node of an engine map, whichever wrapper made it: its adapter
// stays silent and the record is dropped (it stays in its wrapper's list until the wrapper
// deregisters it or goes, and counts as deregistered), and each callback object goes with its
// last holder. A node map calls it when the engine map goes, or when the map's device goes (a
// camera's DeInit): what the application registered belongs to the engine map it was made on.
void DropNodeCallbacks(const gcengine::INodeMap* engineMap);

}  // namespace Kelvorane::GenApi::detail
