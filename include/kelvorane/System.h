#pragma once
// Kelvorane::System: the entry point of the library. System::GetInstance() gives a handle to
// the one process-wide system (created by the first call, shared by later ones); every handle
// gives its share back with ReleaseInstance() or when it goes. The system lists the transport
// interfaces and cameras of the producer, takes event and logging handlers and sends action
// commands.
//
// Errors are thrown as Kelvorane::Exception with a code from Error.h; every call on a handle that
// has already given its share back throws -1002. Handlers are kept by plain pointer: a registered
// handler must outlive its registration (see EventHandler.h for the threads that call it).
// Release every camera, interface and list before the last ReleaseInstance.
//
// Threads: every call may be made from any application thread. The first GetInstance builds the
// system and the last release closes it, each without holding the lock of the instance; a
// GetInstance meanwhile waits until it is done, except on a thread that would wait for itself (a
// node callback of the building or releasing thread, or one inside a call that the last release
// waits for), which is refused (-1004). The last release waits for the calls that other threads
// have in progress on the system; one made from inside a call of its own thread (a node callback)
// closes the system when that call returns. The calls of the lists and updates wait for the
// producer's worker thread (camera stops and rescans, departed interfaces), except inside a
// callback of the library: there they return when the lists are read. Inside a logging handler the
// calls that join or wait for the library's threads are refused (-1004, see LoggingEvent.h).
#include <cstdint>

#include "BasePtr.h"
#include "Error.h"
#include "EventHandler.h"
#include "Exception.h"
#include "Interface.h"
#include "InterfaceList.h"
#include "KelvGenApi/INodeMap.h"
#include "KelvoraneDefs.h"
#include "LoggingEvent.h"
// Generated into the build tree: reached through the include folder.
#include <kelvorane/TransportLayerSystem.h>

namespace Kelvorane {

// Levels of logging events: log4cpp priority numbers (smaller is more severe).
enum KelvoraneLogLevel : int {
  LOG_LEVEL_OFF = -1,
  LOG_LEVEL_FATAL = 0,
  LOG_LEVEL_ALERT = 100,
  LOG_LEVEL_CRIT = 200,
  LOG_LEVEL_ERROR = 300,
  LOG_LEVEL_WARN = 400,
  LOG_LEVEL_NOTICE = 500,
  LOG_LEVEL_INFO = 600,
  LOG_LEVEL_DEBUG = 700,
  LOG_LEVEL_NOTSET = 800,
};

struct LibraryVersion {
  int major;
  int minor;
  int revision;
  int build;
};

class SystemPtr;
class SystemImpl;

class KELVORANE_API ISystem {
 public:
  virtual ~ISystem();
  virtual void ReleaseInstance() = 0;
  // The producer's interfaces; updateInterface: re-read them first (blocks while the producer
  // enumerates). UpdateInterfaceList only re-reads.
  virtual InterfaceList GetInterfaces(bool updateInterface = true) = 0;
  virtual void UpdateInterfaceList() = 0;
  // The cameras of every interface; updateInterfaces / updateCameras: rescan first (blocks until
  // every interface has answered). UpdateCameras rescans and returns true when a camera list changed.
  virtual CameraList GetCameras(bool updateInterfaces = true, bool updateCameras = true) = 0;
  virtual bool UpdateCameras(bool updateInterfaces = true) = 0;
  // Interface arrival and removal handlers (InterfaceArrival/Removal/SystemEventHandler). Unregistering
  // a handler that is not registered throws -1014.
  virtual void RegisterEventHandler(EventHandler& handler) = 0;
  virtual void UnregisterEventHandler(EventHandler& handler) = 0;
  // Device arrival and removal handlers registered on every interface (updateInterface: re-read
  // the interfaces first); interfaces that arrive later get them too.
  virtual void RegisterInterfaceEventHandler(EventHandler& handler, bool updateInterface = true) = 0;
  virtual void UnregisterInterfaceEventHandler(EventHandler& handler) = 0;
  // Log events of the producer and of the library, at the level set and more severe (a smaller
  // number). Handlers run on the thread that logged.
  virtual void RegisterLoggingEventHandler(LoggingEventHandler& handler) = 0;
  virtual void UnregisterAllLoggingEventHandlers() = 0;
  virtual void UnregisterLoggingEventHandler(LoggingEventHandler& handler) = 0;
  virtual void SetLoggingEventPriorityLevel(KelvoraneLogLevel level) = 0;
  virtual KelvoraneLogLevel GetLoggingEventPriorityLevel() = 0;
  // True while an interface or a camera of the system is held by the application (waits for the
  // producer's worker first, except inside a library callback; -1004 inside a logging handler).
  virtual bool IsInUse() = 0;
  // Sends an action command through the producer's system module (see Interface::SendActionCommand
  // for the arguments); actionTime 0: act at once. Throws the producer's error.
  virtual void SendActionCommand(unsigned int deviceKey, unsigned int groupKey, unsigned int groupMask,
                                 unsigned long long actionTime = 0, unsigned int* resultSize = nullptr,
                                 ActionCommandResult* results = nullptr) = 0;
  // The library's version; GetTLNodeMap: the features of the producer's system module (owned by
  // the system, valid while this handle holds its share).
  virtual LibraryVersion GetLibraryVersion() = 0;
  virtual GenApi::INodeMap& GetTLNodeMap() const = 0;

  // The typed features of the transport-layer system module, bound by GetInstance. They stay bound
  // to the system module's node map, which the handle keeps, until the handle goes: a read on
  // another thread that races ReleaseInstance finishes, and once the last share is given back every
  // read of a register of the closed module gets -1002. Other threads may read them while the
  // system lists, updates and loses interfaces.
  TransportLayerSystem TLSystemFeatures;

 protected:
  ISystem() = default;
};

class KELVORANE_API System : public ISystem {
 public:
  // Throws -1012 "System instance cannot be acquired. ..." when the producer cannot be opened,
  // and -1004 when called from any of the library's callback threads (image, event, logging, node
  // callbacks of the library's own threads), or where it would wait for its own thread (see above).
  // The first call loads the producer and blocks while it starts.
  static SystemPtr GetInstance();

  System();
  ~System() override;
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  // Gives this handle's share back; the last release closes the producer. The last release refuses with -1004 while an
  // interface or camera is still held, and every release refuses with -1004 on a library callback thread. Nothing for a
  // released handle.
  void ReleaseInstance() override;
  InterfaceList GetInterfaces(bool updateInterface = true) override;
  void UpdateInterfaceList() override;
  CameraList GetCameras(bool updateInterfaces = true, bool updateCameras = true) override;
  bool UpdateCameras(bool updateInterfaces = true) override;
  void RegisterEventHandler(EventHandler& handler) override;
  void UnregisterEventHandler(EventHandler& handler) override;
  void RegisterInterfaceEventHandler(EventHandler& handler, bool updateInterface = true) override;
  void UnregisterInterfaceEventHandler(EventHandler& handler) override;
  void RegisterLoggingEventHandler(LoggingEventHandler& handler) override;
  void UnregisterAllLoggingEventHandlers() override;
  void UnregisterLoggingEventHandler(LoggingEventHandler& handler) override;
  void SetLoggingEventPriorityLevel(KelvoraneLogLevel level) override;
  KelvoraneLogLevel GetLoggingEventPriorityLevel() override;
  bool IsInUse() override;
  void SendActionCommand(unsigned int deviceKey, unsigned int groupKey, unsigned int groupMask,
                         unsigned long long actionTime = 0, unsigned int* resultSize = nullptr,
                         ActionCommandResult* results = nullptr) override;
  LibraryVersion GetLibraryVersion() override;
  GenApi::INodeMap& GetTLNodeMap() const override;

 protected:
  SystemImpl* m_pImpl;  // the shared implementation; null before GetInstance and after release
  friend struct detail::ImplAccess;
};

class KELVORANE_API SystemPtr : public BasePtr<ISystem, ISystem> {
 public:
  SystemPtr() noexcept = default;
  SystemPtr(const SystemPtr& other) noexcept = default;
  SystemPtr& operator=(const SystemPtr& other) = default;
  ~SystemPtr() override;
  using BasePtr<ISystem, ISystem>::operator=;
};

}  // namespace Kelvorane
