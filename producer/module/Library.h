// Process-wide state of the module: initialisation, the handle registry, the topology, the
// open system module and the logging-callback registrations.
#pragma once

#include "Config.h"
#include "Modules.h"
#include "Registry.h"

#include <atomic>
#include <mutex>
#include <set>
#include <string>

namespace norq::sim {

class Library {
 public:
  static Library& Get();

  GC_ERROR Init();
  GC_ERROR Close();

  // Brackets one entry-point call; false after GCCloseLib (or before GCInitLib).
  bool Enter();
  void Leave() { inFlight_.fetch_sub(1); }

  Registry& Handles() { return registry_; }
  Topology& Devices() { return topology_; }

  GC_ERROR OpenSystem(TL_HANDLE* handle);
  GC_ERROR CloseSystem(TL_HANDLE handle);

  // Logging callbacks (the registrations are kept; records are emitted in a later version).
  GC_ERROR RegisterLogCallback(ProducerLogCallbackFn fn);
  GC_ERROR UnregisterLogCallback(ProducerLogCallbackFn fn);
  GC_ERROR UnregisterAllLogCallbacks();
  GC_ERROR SetLogLevel(int32_t level);
  GC_ERROR GetLogLevel(int32_t* level);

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

  std::mutex logMutex_;
  std::set<ProducerLogCallbackFn> logCallbacks_;
  int32_t logLevel_ = 800;
};

}  // namespace norq::sim
