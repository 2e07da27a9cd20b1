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
  gcengine::INode* callbackNode = nullptr;  // the engine node of the callback's own node
};

// Destroys every record of a wrapper that goes (engine adapters stay, silent).
void ReleaseCallbackRecords(std::list<CallbackRecord*>& records);

}  // namespace Kelvorane::GenApi::detail
