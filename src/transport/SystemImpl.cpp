/*
 * Turns a system-level request into calls on the producers in the list and folds their answers
 * into one result: lists are appended, flags are ORed and priority levels take the minimum. Node
 * map access, action commands and the module-load query go to mainProducer alone. Log records
 * travel the other way: a producer calls ProducerLogCallback, which copies the record into a
 * LogEventRecord and delivers it to the handlers. The constructor sets mainProducer or throws, so
 * the methods can rely on it.
 */
#include "transport/SystemImpl.h"

#include <gentl/GenTLDefs.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/LogEventRecord.h"
#include "foundation/Logger.h"
#include "foundation/LoggingEventDispatch.h"
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowAtLevel.h"
#include "foundation/ThrowPath.h"
#include "transport/InterfaceInternal.h"

KELV_SOURCE_UNIT("SystemImpl");

namespace Kelvorane {

namespace {

const char kModuleFileName[] = "NORQ_GenTL.cti";
const char kModuleVariable[] = "NORQ_GENTL64_CTI";

// strnlen stops at the first NUL or at size, so a field that fills its array without a terminator
// is still read within bounds. "abc" in a 64-byte field gives 3 characters.
std::string Field(const char* start, size_t size) { return std::string(start, strnlen(start, size)); }

}  // namespace

extern "C" void ProducerLogCallback(const void* data) {
  // Leaves before any string is copied when nobody listens, which matters because producers can
  // keep this callback after the last handler is gone.
  if (data == nullptr || !detail::HasLoggingEventHandlers()) return;
  const auto* record = static_cast<const ProducerLogRecord*>(data);
  LogEventRecord event;
  event.categoryName = Field(record->Category, sizeof record->Category);
  event.message = Field(record->Message, sizeof record->Message);
  event.ndc = Field(record->Ndc, sizeof record->Ndc);
  int32_t priority = 0;
  // Copying the bytes reads the priority without requiring the field to be aligned for an int32_t.
  std::memcpy(&priority, &record->Priority, sizeof priority);
  event.priority = priority;
  event.threadName = Field(record->ThreadName, sizeof record->ThreadName);
  event.timestamp = Field(record->Timestamp, sizeof record->Timestamp);
  try {
    detail::DeliverLogEvent(event);
  } catch (...) {
    // Nothing crosses back into the producer's frames.
  }
}

SystemImpl::SystemImpl() {
  // Has to run before the producer is created, so that code loaded with it sees the new value. The
  // last argument 1 overwrites an existing GENICAM_ROOT_V2_4; without KELVORANE_GENICAM that
  // variable stays as it was.
  if (const char* root = std::getenv("KELVORANE_GENICAM")) setenv("GENICAM_ROOT_V2_4", root, 1);
  try {
    mainProducer = std::make_shared<ProducerImpl>(kModuleFileName, kModuleVariable);
  } catch (const Exception& e) {
    // Keeps the error code of the caught exception and replaces its text with advice on the
    // environment variable.
    KELV_THROW_WARNING(e.GetError(), "CreateProducer",
                       TranslateText("Could not load producer. Make sure that the environment variable ") +
                           kModuleVariable + TranslateText(" exists, and points to the location of the file ") +
                           kModuleFileName);
  }
  // The list entry and mainProducer share one object, so a walk over the list reaches the main
  // producer too.
  producers.push_back(mainProducer);
  detail::UnregisterAllLoggingEventHandlers();
}

SystemImpl::~SystemImpl() {
  mainProducer.reset();
  producers.clear();
}

template <typename F>
void SystemImpl::ForEachProducer(F&& f, std::initializer_list<Error> dropped) {
  // The copied shared_ptrs keep the producers alive during the walk, even if the list changes
  // meanwhile.
  std::vector<std::shared_ptr<ProducerImpl>> walked;
  {
    detail::LockGuard<detail::LibraryMutex> lock(producerMutex);
    walked = producers;
  }
  for (const std::shared_ptr<ProducerImpl>& producer : walked) {
    try {
      f(*producer);
    } catch (const Exception& e) {
      // A code outside dropped ends the walk at once, and later producers are not called. With the
      // default empty list, any Exception does so.
      if (std::find(dropped.begin(), dropped.end(), e.GetError()) == dropped.end()) throw;
    }
  }
}

InterfaceList SystemImpl::GetInterfaces(bool update) {
  InterfaceList list;
  ForEachProducer([&](ProducerImpl& p) {
    for (const InterfaceObject& object : p.GetInterfaces(update)) InterfaceListImpl::Of(list).AddInterface(object);
  });
  return list;
}

bool SystemImpl::UpdateInterfaceList() {
  bool changed = false;
  // The producer call stands left of ||, so it runs even when changed is already true. The other
  // way round, one true would skip the update of the remaining producers.
  ForEachProducer([&](ProducerImpl& p) { changed = p.UpdateInterfaceList() || changed; });
  return changed;
}

std::vector<std::shared_ptr<CameraBase>> SystemImpl::GetCameras(bool updateInterfaces, bool updateCameras) {
  std::vector<std::shared_ptr<CameraBase>> cameras;
  ForEachProducer([&](ProducerImpl& p) {
    std::vector<std::shared_ptr<CameraBase>> some = p.GetCameras(updateInterfaces, updateCameras);
    cameras.insert(cameras.end(), some.begin(), some.end());
  });
  return cameras;
}

bool SystemImpl::UpdateCameras(bool updateInterfaces) {
  bool changed = false;
  ForEachProducer([&](ProducerImpl& p) { changed = p.UpdateCameras(updateInterfaces) || changed; });
  return changed;
}

GenApi::INodeMap& SystemImpl::GetTLNodeMap() const { return mainProducer->GetNodeMap(); }
std::shared_ptr<const void> SystemImpl::HoldTLNodeMap() const { return mainProducer->HoldNodeMap(); }

void SystemImpl::RegisterEventHandler(EventHandler& handler, bool internal, int pollingMode) {
  // A producer that does not implement events is passed over, so its refusal does not keep the
  // others from getting the handler.
  ForEachProducer([&](ProducerImpl& p) { p.RegisterEventHandler(handler, internal, pollingMode); },
                  {KELVORANE_ERR_NOT_IMPLEMENTED});
}

void SystemImpl::UnregisterEventHandler(EventHandler& handler, bool internal) {
  // Not-initialized is tolerated here but not on registration: a producer that is not up does not
  // make removal fail.
  ForEachProducer([&](ProducerImpl& p) { p.UnregisterEventHandler(handler, internal); },
                  {KELVORANE_ERR_NOT_IMPLEMENTED, KELVORANE_ERR_NOT_INITIALIZED});
}

void SystemImpl::RegisterInterfaceEventHandler(EventHandler& handler, bool update) {
  ForEachProducer([&](ProducerImpl& p) { p.RegisterInterfaceEventHandler(handler, update); },
                  {KELVORANE_ERR_NOT_IMPLEMENTED});
}

void SystemImpl::UnregisterInterfaceEventHandler(EventHandler& handler) {
  ForEachProducer([&](ProducerImpl& p) { p.UnregisterInterfaceEventHandler(handler); },
                  {KELVORANE_ERR_NOT_IMPLEMENTED});
}

void SystemImpl::RegisterLoggingEventHandler(LoggingEventHandler& handler) {
  // Producers get the shared callback, never the handler itself. If this walk throws, the handler
  // does not enter the registry.
  ForEachProducer([&](ProducerImpl& p) { p.RegisterLoggingCallback(&ProducerLogCallback); },
                  {KELVORANE_ERR_NOT_IMPLEMENTED});
  detail::RegisterLoggingEventHandler(handler);
}

void SystemImpl::UnregisterAllLoggingEventHandlers() {
  // Producers are detached first and the registry is emptied after, so a throw here leaves the
  // handlers registered.
  ForEachProducer([&](ProducerImpl& p) { p.UnregisterLoggingCallback(&ProducerLogCallback); },
                  {KELVORANE_ERR_NOT_IMPLEMENTED});
  detail::UnregisterAllLoggingEventHandlers();
}

void SystemImpl::UnregisterLoggingEventHandler(LoggingEventHandler& handler) {
  // Touches the registry only; the producers' callback stays in place for the handlers that
  // remain.
  detail::UnregisterLoggingEventHandler(handler);
}

void SystemImpl::SetLoggingEventPriorityLevel(KelvoraneLogLevel level) {
  ForEachProducer([&](ProducerImpl& p) { p.SetLoggingCallbackPriorityLevel(level); }, {KELVORANE_ERR_NOT_IMPLEMENTED});
  // The library's own logger gets the same level as the producers, since its events reach the same
  // handlers.
  CPPLogger::GetLogger(1).SetCallbackPriority(static_cast<unsigned int>(level));
}

KelvoraneLogLevel SystemImpl::GetLoggingEventPriorityLevel() {
  // Starting value of the minimum, and so the highest level this can return. With a producer at
  // 400 and the library at 600 the result is 400; if no producer implements the query, 800 stands
  // and the library's 600 wins.
  int level = 800;
  ForEachProducer([&](ProducerImpl& p) { level = std::min<int>(level, p.GetLoggingCallbackPriorityLevel()); },
                  {KELVORANE_ERR_NOT_IMPLEMENTED});
  const int library = static_cast<int>(CPPLogger::GetLogger(1).GetCallbackPriority());
  return static_cast<KelvoraneLogLevel>(std::min(level, library));
}

bool SystemImpl::IsInterfaceInUse() {
  bool inUse = false;
  // As in the update methods, the call comes before || so that each producer is asked.
  ForEachProducer([&](ProducerImpl& p) { inUse = p.IsInterfaceInUse() || inUse; });
  return inUse;
}

bool SystemImpl::IsCameraInUse() {
  bool inUse = false;
  ForEachProducer([&](ProducerImpl& p) { inUse = p.IsCameraInUse() || inUse; });
  return inUse;
}

bool SystemImpl::LoadedModuleAnew() const { return mainProducer->GetProducer()->LoadedAnew(); }

void SystemImpl::CloseProducers() {
  // Closing does not take the producers out of the list; the objects stay until the destructor
  // drops its references.
  ForEachProducer([](ProducerImpl& p) { p.Close(); });
}

void SystemImpl::SendActionCommand(uint32_t deviceKey, uint32_t groupKey, uint32_t groupMask, uint64_t actionTime,
                                   uint32_t* resultCount, ActionCommandResult* results) {
  mainProducer->SendActionCommand(deviceKey, groupKey, groupMask, actionTime, resultCount, results);
}

}  // namespace Kelvorane
