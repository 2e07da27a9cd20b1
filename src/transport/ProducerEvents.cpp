// Event seam of the producer object: the system event processor for interface arrival and
// removal. The events layer fills these functions (an EventProcessor on the system handle with
// tlId's event numbering, and the internal handler whose callbacks call OnInterfaceArrival /
// OnInterfaceRemoval). Until then the system has no interface events: the application's
// handlers are refused with -1003 and interfaces count as announced.
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"
#include "transport/ProducerImpl.h"

KELV_SOURCE_UNIT("ProducerImpl");

namespace Kelvorane {

void ProducerImpl::StartSystemEventProcessor() {
  // eventProcessor = make the processor (tlId, producer, system->GetHandle());
  // systemEventHandler = the internal handler bound to this producer;
  // RegisterEventHandler(*systemEventHandler, true, 0);
}

void ProducerImpl::StopSystemEventProcessor() {
  // Unregister the internal handler (this stops the system event thread), then drop both.
  eventProcessor.reset();
  systemEventHandler.reset();
}

bool ProducerImpl::HasUserInterfaceCallbacks() { return false; }

void ProducerImpl::RunInterfaceCallbacks(int, const std::string&, bool) {}

void ProducerImpl::RegisterEventHandler(EventHandler&, bool, int) {
  KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, "RegisterEventHandler",
             TranslateText("Interface arrival and removal events are not available."));
}

void ProducerImpl::UnregisterEventHandler(EventHandler&, bool) {}

}  // namespace Kelvorane
