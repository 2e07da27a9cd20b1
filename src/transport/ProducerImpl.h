#pragma once
// ProducerImpl: one loaded GenTL producer module with its transport-layer system opened. It
// keeps the interface lists (an internal one that follows the producer, a published one that
// callers see, replaced only by UpdateInterfaceList), rescans cameras, registers the
// application's event handlers, forwards the producer's logging callbacks and sends action
// commands.
//
// Lock order: updateMutex, then listMutex, then the interfaces' own locks. threadMapMutex is
// never held with listMutex. No producer lock is held while the producer waits for a thread that
// may run application code (a camera stop, a join, the end of a callback); the lock check
// (foundation/LockCheck.h) aborts a test build that does.
//
// An interface-list update reads the list, opens new interfaces and decides what changed under
// listMutex, then invalidates the node maps of the interfaces it started with on its own thread
// (the application's node callbacks run there, with no lock held). The work that waits
// (invalidating departed interfaces, which stops their cameras and event threads, making returning
// ones valid again, rescanning the cameras of every listed one, which stops cameras that left) is
// posted to the worker under the same lock, so it runs in the order it was decided, and runs after
// the lock is released. The updating thread then waits for the worker, unless it runs application
// code (an update from inside a callback): such a thread never waits for a camera stop or a join,
// which may wait for that very callback. The list and update calls are refused (-1004) inside a
// callback that runs under a lock (a logging handler).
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
#include "foundation/LockCheck.h"
#include "foundation/SerialWorker.h"
#include "transport/DeviceReads.h"
#include "transport/GenTLProducer.h"
#include "transport/InterfaceImpl.h"
#include "transport/Port.h"
#include "transport/TLHandles.h"
#include "transport/UpdateTurn.h"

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
  // Closes what the library opened in the module, down to GCCloseLib, as the destructor does; once
  // closed, the object calls the module no more (the destructor then only lets go). At exit this
  // runs while the module can still answer (System.cpp's CloseAtExit).
  void Close();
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
  // Keeps the system module's node map and its port while the result is held: the
  // TLSystemFeatures of a System handle stay bound to them after the handle's release. Once the
  // system is closed the port refuses every access with -1002.
  std::shared_ptr<const void> HoldNodeMap() const;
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
  void RegisterInterfaceHandlers(InterfaceInternal& object) KELV_REQUIRES(listMutex);
  // The published list, copied under updateMutex and listMutex.
  std::vector<InterfaceObject> PublishedInterfaces();
  // UpdateCameras of a valid interface, its device reads within `reads`; one that left meanwhile
  // counts as an invalid one.
  static bool RescanUnlessLeft(InterfaceImpl& impl, transport::DeviceReadBound& reads);
  // PostInvalidation (listMutex held) marks the interface invalid and has the worker complete the
  // invalidation. Worker jobs: Revalidate makes a returning interface valid again and registers the
  // handlers; RescanCameras updates its camera list.
  void PostInvalidation(const InterfaceObject& object, bool waitForCallbacks);
  // What an interface-list update decided under listMutex for one interface: listed (and whether it
  // returns: it left and comes back while held, to be made valid again), arrived (opened by the
  // update after the lock; no object until then) or departed.
  struct ListedInterface {
    enum Kind { kListed, kArrived, kDeparted } kind = kListed;
    std::string id;
    InterfaceObject object;
    bool returns = false;
  };
  // The three steps of an interface-list update in its turn, once the producer has updated its
  // list: under listMutex the list is read (when `read`) and what changed decided; with no lock held
  // the arrived interfaces are opened, each with its cameras; under listMutex again the new list is
  // put in place and its camera work posted (what the lists let go of is added to `released`).
  std::vector<ListedInterface> PlanListedInterfaces(bool read) KELV_REQUIRES(listMutex);
  void OpenArrivedInterfaces(std::vector<ListedInterface>& planned);
  void PutListedInterfacesInPlace(std::vector<ListedInterface>& planned, std::vector<InterfaceObject>& released)
      KELV_REQUIRES(listMutex);
  // The plan's references dropped (those of interfaces no list holds any more taken into `released`,
  // let go after the lock).
  void TakeUnlistedOfPlan(std::vector<ListedInterface>& planned, std::vector<InterfaceObject>& released)
      KELV_REQUIRES(listMutex);
  // Invalidates the node maps (no lock held: the application's node callbacks run here), then lets
  // the interfaces go.
  void InvalidateNodeMaps(std::vector<InterfaceObject> objects);
  // listMutex held: whether the application holds a published interface (one of its handles lives).
  bool AnyPublishedInUse() const KELV_REQUIRES(listMutex);
  void Revalidate(const InterfaceObject& object);
  void RescanCameras(const InterfaceObject& object);
  // Waits for the worker's jobs, except on a thread that runs application code.
  void AwaitWorker();
  // Drops references to interfaces taken out of a list; on a thread that runs application code the
  // worker drops them (the last one closes the interface, which joins its event thread).
  void LetGo(std::vector<InterfaceObject> objects);
  void StoreCallbackThreads(const std::string& id, CallbackThreads threads);

  std::string moduleFileName;
  std::string tlId;
  GenTLProducerPtr producer;
  std::shared_ptr<TLSystem> system;
  std::vector<InterfaceObject> interfaces KELV_GUARDED_BY(listMutex);
  std::vector<InterfaceObject> publishedInterfaces KELV_GUARDED_BY(listMutex);
  std::map<std::string, std::weak_ptr<InterfaceInternal>> interfacesById KELV_GUARDED_BY(listMutex);
  bool rereadPending KELV_GUARDED_BY(listMutex) = false;  // the last interface list read failed
  detail::LibraryMutex listMutex{"ProducerImpl::listMutex"};
  // Taken with listMutex while GetCameras and UpdateCameras copy the published list.
  detail::LibraryMutex updateMutex{"ProducerImpl::updateMutex"};
  // One interface-list update at a time (it opens arrived interfaces with no lock held).
  transport::UpdateTurn updateTurn{transport::UpdateTurn::kInterfaceList, "ProducerImpl::updateTurn",
                                   "waiting for another interface-list update of the producer"};
  // The camera work and teardown of the interface updates, in the order decided (stopped before
  // the interfaces close).
  std::shared_ptr<detail::SerialWorker> worker;
  std::shared_ptr<GenApi::NodeMap> nodeMap;
  std::shared_ptr<TransportLayerSystem> tlFeatures;  // bound to nodeMap
  std::shared_ptr<Port> port;
  std::shared_ptr<EventProcessor> eventProcessor;
  std::shared_ptr<EventHandler> systemEventHandler;
  std::vector<EventHandler*> interfaceEventHandlers KELV_GUARDED_BY(listMutex);
  detail::LibraryMutex threadMapMutex{"ProducerImpl::threadMapMutex"};
  std::map<std::string, CallbackThreads> callbackThreadsById KELV_GUARDED_BY(threadMapMutex);
  std::atomic<bool> creating{true};  // interfaces found while opening were never announced
  bool libraryInitialised = false;
};

}  // namespace Kelvorane
