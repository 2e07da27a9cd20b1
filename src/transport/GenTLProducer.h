#pragma once
// GenTLProducer: one GenTL producer module (".cti") found on disk, loaded at run time, with all
// of its entry points resolved into one function table.
//
// Every transport-layer object made from a producer (producer object, system and interface
// wrappers, ports, event processors, devices, streams) keeps a shared reference to the same
// GenTLProducer and calls the module only through its table, e.g.
//
//   GC_ERROR rc = producer->GCReadPort(port, address, buffer, &size);
//
// Each member is the address the loader returned for the entry point of that name; a call is a
// single indirect call with no check. The object never changes after construction and holds no
// lock; the module is unloaded when the last shared reference goes.

#include <gentl/GenTLDefs.h>

#include <memory>
#include <string>
#include <vector>

#include "events/GenTLEventCalls.h"

namespace Kelvorane {

class GenTLProducer {
 public:
  // Searches the module (see GenTLProducer.cpp for the order), opens it and resolves every
  // entry point. Throws Exception -1014 when no path opens or when the module that opened lacks
  // an entry point (later paths are then not tried).
  GenTLProducer(const std::string& moduleFileName, const std::string& environmentVariableName);
  ~GenTLProducer();
  GenTLProducer(const GenTLProducer&) = delete;
  GenTLProducer& operator=(const GenTLProducer&) = delete;

  // The path that was opened.
  const std::string& GetModulePath() const { return modulePath; }
  // Whether the open loaded the module (it was not in the process before): its static objects were
  // made since.
  bool LoadedAnew() const { return loadedAnew; }

#define KELV_GENTL_TABLE_ENTRY(name, params) P##name name = nullptr;
  KELV_GENTL_ENTRY_POINTS(KELV_GENTL_TABLE_ENTRY)
#undef KELV_GENTL_TABLE_ENTRY

 private:
  void* moduleHandle = nullptr;
  std::string modulePath;
  bool loadedAnew = false;
};

using GenTLProducerPtr = std::shared_ptr<GenTLProducer>;

// The event entry points of a loaded module, for an event processor; they keep the module loaded.
GenTLEventCallsPtr EventCallsOf(const GenTLProducerPtr& producer);

// Folder of the library's own shared object (empty when the loader cannot tell).
std::string GetModuleDirectory();

}  // namespace Kelvorane
