#pragma once
// SystemImpl: the one process-wide object behind every System facade. It owns the producer
// objects (one: the maker's module) and answers every system-level request by walking a copy of
// their list (taken under its producer mutex, walked without it). It also carries the logging-event relay: the
// producers' log records and the library's own log events reach the application's LoggingEventHandlers.
#include <memory>
#include <mutex>
#include <vector>

#include <kelvorane/InterfaceList.h>
#include <kelvorane/LoggingEvent.h>
#include <kelvorane/System.h>
#include "foundation/LockCheck.h"
#include "foundation/Singleton.h"
#include "transport/ProducerImpl.h"

namespace Kelvorane {

class SystemImpl : public Singleton<SystemImpl> {
 public:
  // Loads the producer ("NORQ_GenTL.cti", or the path in NORQ_GENTL64_CTI) and empties the
  // logging-handler registry.
  SystemImpl();
  ~SystemImpl() override;

  InterfaceList GetInterfaces(bool update);
  bool UpdateInterfaceList();
  std::vector<std::shared_ptr<CameraBase>> GetCameras(bool updateInterfaces, bool updateCameras);
  bool UpdateCameras(bool updateInterfaces);
  GenApi::INodeMap& GetTLNodeMap() const;
  std::shared_ptr<const void> HoldTLNodeMap() const;  // ProducerImpl::HoldNodeMap
  void RegisterEventHandler(EventHandler& handler, bool internal, int pollingMode);
  void UnregisterEventHandler(EventHandler& handler, bool internal);
  void RegisterInterfaceEventHandler(EventHandler& handler, bool update);
  void UnregisterInterfaceEventHandler(EventHandler& handler);
  void RegisterLoggingEventHandler(LoggingEventHandler& handler);
  void UnregisterAllLoggingEventHandlers();
  void UnregisterLoggingEventHandler(LoggingEventHandler& handler);
  void SetLoggingEventPriorityLevel(KelvoraneLogLevel level);
  KelvoraneLogLevel GetLoggingEventPriorityLevel();
  bool IsInterfaceInUse();
  bool IsCameraInUse();
  // Closes every producer (ProducerImpl::Close), at exit: the instance stays for the handles.
  void CloseProducers();
  // Whether building this instance loaded a producer module into the process (GenTLProducer::LoadedAnew).
  bool LoadedModuleAnew() const;
  void SendActionCommand(uint32_t deviceKey, uint32_t groupKey, uint32_t groupMask, uint64_t actionTime,
                         uint32_t* resultCount, ActionCommandResult* results);

 private:
  // Calls f on every producer of a copy of the list taken under producerMutex (f runs without it:
  // it may wait for threads); an Exception whose code is one of `dropped` is skipped and the walk
  // goes on.
  template <typename F>
  void ForEachProducer(F&& f, std::initializer_list<Error> dropped = {});

  detail::LibraryMutex producerMutex{"SystemImpl::producerMutex"};  // guards producers
  std::vector<std::shared_ptr<ProducerImpl>> producers KELV_GUARDED_BY(producerMutex);
  std::shared_ptr<ProducerImpl> mainProducer;
};

// The producers' logging callback: one 1,256-byte record (fields bounded by their size).
extern "C" void ProducerLogCallback(const void* record);

namespace detail {
// One call through a System facade: reads the implementation the facade holds once, and keeps it
// from being deleted until the call is done, although another thread may release the facade
// meanwhile (the release clears the facade first; the last release waits for calls in progress).
// A facade found released gives -1002 "System instance has not been initialized." (traced for the
// facade, as `function`); with a null `function` the call is empty instead (false). A last release
// made on a thread inside a call deletes the implementation when that thread's outermost call ends.
class FacadeCall {
 public:
  FacadeCall(SystemImpl* const& slot, const char* function);
  ~FacadeCall();
  FacadeCall(const FacadeCall&) = delete;
  FacadeCall& operator=(const FacadeCall&) = delete;
  explicit operator bool() const { return impl_ != nullptr; }
  SystemImpl* operator->() const { return impl_; }
  SystemImpl& operator*() const { return *impl_; }

 private:
  SystemImpl* impl_ = nullptr;
};
}  // namespace detail

}  // namespace Kelvorane
