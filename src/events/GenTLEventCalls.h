#pragma once
// GenTLEventCalls: the entry points of a producer module that an event processor calls (event
// registration, waiting, information, flush and kill), and nothing else of the module. The owner of
// a processor hands them over from the module it has loaded (`EventCallsOf` in
// transport/GenTLProducer.h); `module` keeps that module loaded for as long as the processor lives.
#include <memory>

#include <gentl/GenTLDefs.h>

namespace Kelvorane {

struct GenTLEventCalls {
  PGCRegisterEvent GCRegisterEvent = nullptr;
  PGCUnregisterEvent GCUnregisterEvent = nullptr;
  PEventGetData EventGetData = nullptr;
  PEventGetDataInfo EventGetDataInfo = nullptr;
  PEventGetInfo EventGetInfo = nullptr;
  PEventFlush EventFlush = nullptr;
  PEventKill EventKill = nullptr;
  std::shared_ptr<const void> module;
};

using GenTLEventCallsPtr = std::shared_ptr<const GenTLEventCalls>;

}  // namespace Kelvorane
