// Events of the producer object: the system event processor for interface arrival and
// removal, with the internal handler whose callbacks update the producer's lists.
#include <kelvorane/Exception.h>
#include "events/EventProcessor.h"
#include "foundation/CallbackScope.h"
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"
#include "transport/GenTLProducer.h"
#include "transport/ProducerImpl.h"

KELV_SOURCE_UNIT("ProducerImpl");

namespace Kelvorane {

namespace {

// The producer's own handler of interface arrival and removal (one event at a time, on a
// callback thread of the system event processor).
class SystemEventHandlerInternal : public SystemEventHandler {
 public:
  explicit SystemEventHandlerInternal(ProducerImpl* owner) : producer(owner) {}
  // The library's own work, not the application's: it waits for the updates it makes.
  void OnInterfaceArrival(std::string interfaceId) override {
    const detail::LibraryWorkScope work;
    if (producer != nullptr) producer->OnInterfaceArrival(interfaceId);
  }
  void OnInterfaceRemoval(std::string interfaceId) override {
    const detail::LibraryWorkScope work;
    if (producer != nullptr) producer->OnInterfaceRemoval(interfaceId);
  }

 private:
  ProducerImpl* producer;
};

}  // namespace

void ProducerImpl::StartSystemEventProcessor() {
  eventProcessor = std::make_shared<EventProcessor>(tlId, EventCallsOf(producer), system->GetHandle());
  systemEventHandler = std::make_shared<SystemEventHandlerInternal>(this);
  RegisterEventHandler(*systemEventHandler, true, POLLING_AUTOMATIC);
}

void ProducerImpl::StopSystemEventProcessor() {
  // Unregistering the internal handler stops and joins the system event thread.
  if (eventProcessor && systemEventHandler) {
    try {
      eventProcessor->UnregisterEventHandler(*systemEventHandler, true);
    } catch (const Exception& e) {
      KELV_REPORT_DEBUG(e.GetError(), "Teardown", e.GetErrorMessage());
    }
  }
  eventProcessor.reset();
  systemEventHandler.reset();
}

bool ProducerImpl::HasUserInterfaceCallbacks() { return eventProcessor && eventProcessor->HasUserCallbacks(); }

void ProducerImpl::RunInterfaceCallbacks(int callbackType, const std::string& id, bool wait) {
  if (eventProcessor) eventProcessor->FireInterfaceCallbacks(callbackType, id, wait);
}

void ProducerImpl::RegisterEventHandler(EventHandler& handler, bool internal, int pollingMode) {
  if (!eventProcessor) {
    KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, "RegisterEventHandler",
               TranslateText("Interface arrival and removal events are not available."));
  }
  eventProcessor->RegisterEventHandler(handler, pollingMode, std::string(), internal);
}

void ProducerImpl::UnregisterEventHandler(EventHandler& handler, bool internal) {
  if (eventProcessor) eventProcessor->UnregisterEventHandler(handler, internal);
}

}  // namespace Kelvorane
