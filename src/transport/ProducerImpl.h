#pragma once
// ProducerImpl: one loaded GenTL producer module with its transport-layer system opened. It
// keeps the interface lists (an internal one that follows the producer, a published one that
// callers see, replaced only by UpdateInterfaceList), rescans cameras, registers the
// application's event handlers, forwards the producer's logging callbacks and sends action
// commands.
//
// Lock order: updateMutex, then listMutex, then the interfaces' own locks. threadMapMutex is
// never held with listMutex. No application callback runs and no thread is joined while a
// producer lock is held.
#include <gentl/GenTLDefs.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <kelvorane/EventHandler.h>
#include <kelvorane/Interface.h>
#include <kelvorane/KelvGenApi/NodeMap.h>
#include <kelvorane/TransportLayerSystem.h>
#include "transport/GenTLProducer.h"
#include "transport/InterfaceImpl.h"
#include "transport/Port.h"
#include "transport/TLHandles.h"

namespace Kelvorane {

class InterfaceInternal;
using InterfaceObject = std::shared_ptr<InterfaceInternal>;

class ProducerImpl {
 public:
  // Loads the module (GenTLProducer), initialises it, checks its transport-layer ID, opens the
  // system, reads its node map, starts the system event processor and opens every interface
  // with its cameras. A failure after GCInitLib undoes everything done before it.
  ProducerImpl(const std::string& moduleFileName, const std::string& environmentVariableName);
  ~ProducerImpl();
  ProducerImpl(const ProducerImpl&) = delete;
  ProducerImpl& operator=(const ProducerImpl&) = delete;

  std::string GetName() const { return moduleFileName; }
  const GenTLProducerPtr& GetProducer() const { return producer; }

  std::vector<InterfaceObject> GetInterfaces(bool update);
  std::vector<InterfaceObject> GetInternalInterfaces(bool update);
  // The camera objects of every published interface (rescanned in parallel when asked).
  std::vector<std::shared_ptr<CameraBase>> GetCameras(bool updateInterfaces, bool updateCameras);
  bool UpdateCameras(bool updateInterfaces);
  bool UpdateInterfaceList();
  bool UpdateInternalInterfaceList(bool force);
  GenApi::INodeMap& GetNodeMap() const;
  // The typed features of the system module, bound to its node map.
  TransportLayerSystem& TransportLayerSystemInfo() const;

  void RegisterEventHandler(EventHandler& handler, bool internal, int pollingMode);
  void UnregisterEventHandler(EventHandler& handler, bool internal);
  void RegisterInterfaceEventHandler(EventHandler& handler, bool update);
  void UnregisterInterfaceEventHandler(EventHandler& handler);

  GC_ERROR RegisterLoggingCallback(ProducerLogCallbackFn callback);
  GC_ERROR UnregisterLoggingCallback(ProducerLogCallbackFn callback);
  GC_ERROR UnregisterAllLoggingCallbacks();
  GC_ERROR SetLoggingCallbackPriorityLevel(int32_t level);
  int32_t GetLoggingCallbackPriorityLevel();

  bool IsInterfaceInUse();
  bool IsCameraInUse();
  void SendActionCommand(uint32_t deviceKey, uint32_t groupKey, uint32_t groupMask, uint64_t actionTime,
                         uint32_t* resultCount, ActionCommandResult* results);

  void SetInterfaceValidity(const std::string& id, bool valid);
  void FireUserEventCallbacks(int callbackType, const std::string& id);
  void JoinInterfaceCallbackThreads(const std::string& id);

  // Called by the system's internal handler, one event at a time.
  void OnInterfaceArrival(const std::string& id);
  void OnInterfaceRemoval(const std::string& id);

 private:
  // Events (ProducerEvents.cpp): the system event processor for interface arrival/removal.
  void StartSystemEventProcessor();
  void StopSystemEventProcessor();
  bool HasUserInterfaceCallbacks();
  void RunInterfaceCallbacks(int callbackType, const std::string& id, bool wait);

  void Open(const std::string& environmentVariableName);
  void Teardown();
  void ClearInterfaceLists();
  static std::string ReadInterfaceID(const InterfaceObject& object);
  static InterfaceObject FindByID(const std::vector<InterfaceObject>& list, const std::string& id);
  // Registers the application's device handlers on a new or returning interface.
  void RegisterInterfaceHandlers(InterfaceInternal& object);
  void StoreCallbackThreads(const std::string& id, CallbackThreads threads);

  std::string moduleFileName;
  std::string tlId;
  GenTLProducerPtr producer;
  std::shared_ptr<TLSystem> system;
  std::vector<InterfaceObject> interfaces;
  std::vector<InterfaceObject> publishedInterfaces;
  std::map<std::string, std::weak_ptr<InterfaceInternal>> interfacesById;
  bool rereadPending = false;  // guarded by listMutex: the last interface list read failed
  std::mutex listMutex;
  std::mutex updateMutex;
  // One interface-list update at a time, its departed interfaces' invalidation included: an update on a
  // system event thread and one on an application thread otherwise interleave between the list change
  // and the invalidation, and an interface that returned in between is invalidated or never re-taken.
  // Taken before listMutex; nothing under it waits for a thread that takes it.
  std::recursive_mutex interfaceUpdateMutex;
  std::shared_ptr<GenApi::NodeMap> nodeMap;
  std::shared_ptr<TransportLayerSystem> tlFeatures;  // bound to nodeMap
  std::shared_ptr<Port> port;
  std::shared_ptr<EventProcessor> eventProcessor;
  std::shared_ptr<EventHandler> systemEventHandler;
  std::vector<EventHandler*> interfaceEventHandlers;
  std::mutex threadMapMutex;
  std::map<std::string, CallbackThreads> callbackThreadsById;
  std::atomic<bool> creating{true};  // interfaces found while opening were never announced
  bool libraryInitialised = false;
};

}  // namespace Kelvorane
