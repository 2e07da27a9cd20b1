// Events of the interface: its device arrival/removal processor, with the internal handler
// whose callbacks keep the camera lists current and pass arrivals and removals on.
#include <atomic>
#include <memory>

#include <kelvorane/Exception.h>
#include "events/EventProcessor.h"
#include "foundation/CallbackScope.h"
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"
#include "transport/GenTLProducer.h"
#include "transport/InterfaceImpl.h"

KELV_SOURCE_UNIT("InterfaceImpl");

namespace Kelvorane {

namespace {

class InterfaceEventHandlerInternal : public InterfaceEventHandlerInternalBase {
 public:
  explicit InterfaceEventHandlerInternal(InterfaceImpl* owner) : interface(owner) {}
  // The library's own work, not the application's: it stops the cameras that left.
  void OnInternalDeviceArrival(std::string deviceId, uint64_t serialNumber) override {
    const detail::LibraryWorkScope work;
    if (interface != nullptr) interface->OnInternalDeviceArrival(deviceId, serialNumber);
  }
  void OnInternalDeviceRemoval(std::string deviceId, uint64_t serialNumber) override {
    const detail::LibraryWorkScope work;
    if (interface != nullptr) interface->OnInternalDeviceRemoval(deviceId, serialNumber);
  }

 private:
  InterfaceImpl* interface;
};

}  // namespace

void InterfaceImpl::StartDeviceEventProcessor() {
  auto processor = std::make_shared<EventProcessor>(tlInterface->GetName(), EventCallsOf(tlInterface->GetProducer()),
                                                    tlInterface->GetHandle());
  auto handler = std::make_shared<InterfaceEventHandlerInternal>(this);
  {
    detail::LockGuard<detail::LibraryMutex> lock(eventProcessorLock);
    std::atomic_store(&eventProcessor, processor);
    internalHandler = handler;
  }
  // Departures seen from now on are matched with the removal events the thread will handle.
  SetFollowsRemovals(true);
  try {
    // Refused (e.g. -1003): the processor stays, without the internal handler's thread.
    processor->RegisterEventHandler(*handler, POLLING_AUTOMATIC, std::string(), true);
  } catch (...) {
    SetFollowsRemovals(false);
    throw;
  }
}

void InterfaceImpl::StopDeviceEventProcessor() { DropDeviceEventProcessor(StopDeviceEventThread()); }

void InterfaceImpl::SetFollowsRemovals(bool follows) {
  detail::LockGuard<detail::LibraryRecursiveMutex> lock(cameraListLock);
  followsRemovals = follows;
}

std::shared_ptr<EventProcessor> InterfaceImpl::StopDeviceEventThread() {
  std::shared_ptr<EventProcessor> processor;
  std::shared_ptr<EventHandler> handler;
  {
    detail::LockGuard<detail::LibraryMutex> lock(eventProcessorLock);
    processor = std::atomic_load(&eventProcessor);
    handler = internalHandler;
  }
  // Stopping joins the event thread: done with no lock held. The processor stays in place until the
  // thread has ended, so that a removal it is handling still reaches the application's handlers.
  if (processor && handler) {
    try {
      processor->UnregisterEventHandler(*handler, true);
    } catch (const Exception& e) {
      KELV_REPORT_DEBUG(e.GetError(), "SetInvalid", e.GetErrorMessage());
    }
  }
  SetFollowsRemovals(false);
  return processor;
}

void InterfaceImpl::DropDeviceEventProcessor(std::shared_ptr<EventProcessor> stopped) {
  std::shared_ptr<EventProcessor> processor;
  std::shared_ptr<EventHandler> handler;
  {
    detail::LockGuard<detail::LibraryMutex> lock(eventProcessorLock);
    if (std::atomic_load(&eventProcessor) == stopped) {
      processor = std::atomic_exchange(&eventProcessor, std::shared_ptr<EventProcessor>());
      handler.swap(internalHandler);
    }
  }
  stopped.reset();
  processor.reset();  // before the handler it may still refer to
  handler.reset();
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
