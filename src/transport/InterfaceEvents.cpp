// Event seam of the interface: its device arrival/removal processor, with the internal handler
// whose callbacks keep the camera lists current and pass arrivals and removals on.
#include <atomic>
#include <memory>

#include "Exception.h"
#include "events/EventProcessor.h"
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"
#include "transport/InterfaceImpl.h"

KELV_SOURCE_UNIT("InterfaceImpl");

namespace Kelvorane {

namespace {

class InterfaceEventHandlerInternal : public InterfaceEventHandlerInternalBase {
 public:
  explicit InterfaceEventHandlerInternal(InterfaceImpl* owner) : interface(owner) {}
  void OnInternalDeviceArrival(std::string deviceId, uint64_t serialNumber) override {
    if (interface != nullptr) interface->OnInternalDeviceArrival(deviceId, serialNumber);
  }
  void OnInternalDeviceRemoval(std::string deviceId, uint64_t serialNumber) override {
    if (interface != nullptr) interface->OnInternalDeviceRemoval(deviceId, serialNumber);
  }

 private:
  InterfaceImpl* interface;
};

}  // namespace

void InterfaceImpl::StartDeviceEventProcessor() {
  // The processor is read by callback threads while validity changes: swapped atomically.
  auto processor = std::make_shared<EventProcessor>(tlInterface->GetName(), tlInterface->GetProducer(),
                                                    tlInterface->GetHandle());
  std::atomic_store(&eventProcessor, processor);
  auto handler = std::make_shared<InterfaceEventHandlerInternal>(this);
  // Refused (e.g. -1003): the processor stays, without the internal handler and its thread.
  processor->RegisterEventHandler(*handler, POLLING_AUTOMATIC, std::string(), true);
  internalHandler = std::move(handler);
}

void InterfaceImpl::StopDeviceEventProcessor() {
  std::shared_ptr<EventProcessor> processor = std::atomic_exchange(&eventProcessor, std::shared_ptr<EventProcessor>());
  if (processor && internalHandler) {
    try {
      processor->UnregisterEventHandler(*internalHandler, true);
    } catch (const Exception& e) {
      KELV_REPORT_DEBUG(e.GetError(), "SetInvalid", e.GetErrorMessage());
    }
  }
  processor.reset();
  internalHandler.reset();
}

bool InterfaceImpl::HasUserDeviceCallbacks() {
  std::shared_ptr<EventProcessor> processor = std::atomic_load(&eventProcessor);
  return processor && processor->HasUserCallbacks();
}

CallbackThreads InterfaceImpl::RunDeviceCallbacks(int kind, uint64_t serialNumber, bool wait) {
  std::shared_ptr<EventProcessor> processor = std::atomic_load(&eventProcessor);
  if (!processor) return {};
  if (wait) {
    processor->FireDeviceCallbacks(kind, serialNumber);
    return {};
  }
  return processor->StartDeviceCallbacks(kind, serialNumber);
}

void InterfaceImpl::RegisterEventHandler(EventHandler& handler, bool internal, int pollingMode) {
  CheckValidity();
  std::shared_ptr<EventProcessor> processor = std::atomic_load(&eventProcessor);
  if (!processor) {
    KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, "RegisterEventHandler",
               TranslateText("Device arrival and removal events are not available."));
  }
  processor->RegisterEventHandler(handler, pollingMode, std::string(), internal);
}

void InterfaceImpl::UnregisterEventHandler(EventHandler& handler, bool internal) {
  std::shared_ptr<EventProcessor> processor = std::atomic_load(&eventProcessor);
  if (processor) processor->UnregisterEventHandler(handler, internal);
}

}  // namespace Kelvorane
