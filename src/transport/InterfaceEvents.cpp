// Event seam of the interface: its device arrival/removal processor. The events layer fills
// these four functions (an EventProcessor on the interface handle with an internal handler that
// calls OnInternalDeviceArrival / OnInternalDeviceRemoval). Until then an interface has no
// device events: the application's handlers are refused with -1003.
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"
#include "transport/InterfaceImpl.h"

KELV_SOURCE_UNIT("InterfaceImpl");

namespace Kelvorane {

void InterfaceImpl::StartDeviceEventProcessor() {
  // eventProcessor = make the processor (tlInterface name, producer, handle);
  // internalHandler = the internal handler bound to this interface;
  // RegisterEventHandler(*internalHandler, true, 0);
}

void InterfaceImpl::StopDeviceEventProcessor() {
  eventProcessor.reset();
  internalHandler.reset();
}

bool InterfaceImpl::HasUserDeviceCallbacks() { return false; }

CallbackThreads InterfaceImpl::RunDeviceCallbacks(int, uint64_t, bool) { return {}; }

void InterfaceImpl::RegisterEventHandler(EventHandler&, bool, int) {
  CheckValidity();
  KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, "RegisterEventHandler",
             TranslateText("Device arrival and removal events are not available."));
}

void InterfaceImpl::UnregisterEventHandler(EventHandler&, bool) {}

}  // namespace Kelvorane
