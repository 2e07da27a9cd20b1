// Process-wide state of the module: initialisation, the handle registry, the topology, the
// open system module and the logging-callback registrations.
#pragma once

#include "Config.h"
#include "DeviceInfo.h"
#include "DeviceModule.h"
#include "InterfaceModule.h"
#include "ModuleBase.h"
#include "StreamModule.h"
#include "SystemModule.h"
#include "Topology.h"
#include "Registry.h"

#include <atomic>
#include <mutex>
#include <string>

namespace norq::sim {

class Library {
 public:
  // Inlined (as GlobalOptions): every entry point asks for it.
  [[gnu::always_inline]] static Library& Get() { return NeverDestroyed<Library>(); }

  GC_ERROR Init();
  GC_ERROR Close();

  // Brackets one entry-point call; false after GCCloseLib (or before GCInitLib). Inline: every
  // entry point runs it.
  bool Enter() {
    inFlight_.fetch_add(1);
    if (initialized_.load()) return true;
    inFlight_.fetch_sub(1);
    return false;
  }
  void Leave() { inFlight_.fetch_sub(1); }
  bool Initialised() const { return initialized_.load(); }

  Registry& Handles() { return registry_; }
  Topology& Devices() { return topology_; }

  // buildGentlMinor: the GenTL minor version this build of the module reports by default.
  GC_ERROR OpenSystem(TL_HANDLE* handle, uint32_t buildGentlMinor);
  GC_ERROR CloseSystem(TL_HANDLE handle);

  // Hot-plug: changes the topology and reports it to the open modules (1003 on the system,
  // 1001 on the interface modules).
  GC_ERROR AddInterface(const std::string& id, camera::Transport transport);
  GC_ERROR RemoveInterface(const std::string& id);
  GC_ERROR AddDevice(const std::string& interfaceId, const camera::CameraSettings& settings);
  GC_ERROR UnplugDevice(const std::string& id);
  GC_ERROR ReplugDevice(const std::string& id);
  // A CoaXPress interface event on the open modules of the interface (see NORQSim_FireInterfaceEvent).
  GC_ERROR FireInterfaceEvent(const std::string& interfaceId, int32_t cxpEventId);

  // The error of the calling thread's last failed call.
  static void SetLastError(GC_ERROR code, const std::string& text);
  static GC_ERROR LastError(GC_ERROR* code, char* text, size_t* size);

 private:
  std::mutex stateMutex_;  // Init/Close and the system slot
  std::atomic<bool> initialized_{false};
  std::atomic<int> inFlight_{0};
  Registry registry_;
  Topology topology_;
  std::shared_ptr<SystemModule> system_;

  std::shared_ptr<SystemModule> OpenSystemModule();
  void DeviceChanged(bool arrival, const std::string& interfaceId, const std::shared_ptr<DeviceNode>& node);
};

}  // namespace norq::sim
