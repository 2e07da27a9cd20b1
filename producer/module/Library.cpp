#include "Library.h"

#include "Faults.h"
#include "Logging.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace norq::sim {
namespace {

// The module's thread-local data is trivially destructible: its first use on a thread registers no
// destructor with the C library, which would take the loader's lock (a consumer unloaded by dlclose
// tears its handles down under that lock, and waits for threads that call the module). The text is
// cut at 1,023 bytes.
struct LastErrorRecord {
  GC_ERROR code = GC_ERR_SUCCESS;
  char text[1024] = {};
};
thread_local LastErrorRecord t_lastError;

}  // namespace

GC_ERROR Library::Init() {
  std::lock_guard lock(stateMutex_);
  if (initialized_.load()) return GC_ERR_RESOURCE_IN_USE;
  // A refused configuration is named with its file and line in the last error
  // ("NORQSIM_CONFIG: <file>: line <n>: <why>"), which a consumer reads with GCGetLastError.
  Config config;
  std::string error;
  if (!LoadConfig(&config, &error)) {
    SetLastError(GC_ERR_INVALID_PARAMETER, "NORQSIM_CONFIG: " + error);
    return GC_ERR_INVALID_PARAMETER;
  }
  for (const auto& [key, value] : config.options) GlobalOptions().Set(key, value);
  for (const std::string& text : config.faults) {
    FaultRule rule;
    if (ParseFaultRule(text, &rule)) Faults().Add(std::move(rule));
  }
  if (const GC_ERROR rc = topology_.Build(config, &error); rc != GC_ERR_SUCCESS) {
    SetLastError(rc, "NORQSIM_CONFIG: " + (config.source.empty() ? error : config.source + ": " + error));
    return rc;
  }
  initialized_.store(true);
  return GC_ERR_SUCCESS;
}

GC_ERROR Library::Close() {
  std::shared_ptr<SystemModule> system;
  {
    std::lock_guard lock(stateMutex_);
    if (!initialized_.exchange(false)) return GC_ERR_NOT_INITIALIZED;
    system = std::move(system_);
  }
  // A gone device's "timeout" answer sleeping in a call in flight ends now.
  GlobalOptions().WakeSleeps();
  // Closing the system aborts every waiter and joins every producer thread.
  if (system) system->Shutdown();
  while (inFlight_.load() != 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
  // Calls that were in flight may have opened more modules: the registry drop closes them.
  registry_.Clear();
  topology_.Clear();
  Logs().Stop();
  return GC_ERR_SUCCESS;
}

GC_ERROR Library::OpenSystem(TL_HANDLE* handle, uint32_t buildGentlMinor) {
  if (handle == nullptr) return GC_ERR_INVALID_PARAMETER;
  std::lock_guard lock(stateMutex_);
  if (system_ && !system_->IsClosed()) return GC_ERR_RESOURCE_IN_USE;
  auto system = std::make_shared<SystemModule>(buildGentlMinor);
  *handle = registry_.Add(system);
  system_ = std::move(system);
  return GC_ERR_SUCCESS;
}

GC_ERROR Library::CloseSystem(TL_HANDLE handle) {
  auto system = registry_.Get<SystemModule>(handle);
  system->Shutdown();
  std::lock_guard lock(stateMutex_);
  if (system_ == system) system_.reset();
  return GC_ERR_SUCCESS;
}

GC_ERROR Library::FireInterfaceEvent(const std::string& interfaceId, int32_t cxpEventId) {
  auto system = OpenSystemModule();
  return system ? system->FireInterfaceEvent(interfaceId, cxpEventId) : GC_ERR_NOT_AVAILABLE;
}

std::shared_ptr<SystemModule> Library::OpenSystemModule() {
  std::lock_guard lock(stateMutex_);
  return system_ && !system_->IsClosed() ? system_ : nullptr;
}

GC_ERROR Library::AddInterface(const std::string& id, camera::Transport transport) {
  const GC_ERROR rc = topology_.AddInterface(id, transport);
  if (rc != GC_ERR_SUCCESS) return rc;
  Logs().Emit(kLogInfo, "NORQ.GenTL", "interface " + id + " arrived");
  if (auto system = OpenSystemModule()) system->OnInterfaceChange(true, id);
  return GC_ERR_SUCCESS;
}

GC_ERROR Library::RemoveInterface(const std::string& id) {
  std::vector<std::shared_ptr<DeviceNode>> devices;
  const GC_ERROR rc = topology_.RemoveInterface(id, &devices);
  if (rc != GC_ERR_SUCCESS) return rc;
  // Its devices leave first, then the interface itself.
  for (auto& node : devices) DeviceChanged(false, id, node);
  Logs().Emit(kLogInfo, "NORQ.GenTL", "interface " + id + " removed");
  if (auto system = OpenSystemModule()) system->OnInterfaceChange(false, id);
  return GC_ERR_SUCCESS;
}

GC_ERROR Library::AddDevice(const std::string& interfaceId, const camera::CameraSettings& settings) {
  std::shared_ptr<DeviceNode> node;
  const GC_ERROR rc = topology_.AddDevice(interfaceId, settings, &node);
  if (rc == GC_ERR_SUCCESS) DeviceChanged(true, interfaceId, node);
  return rc;
}

GC_ERROR Library::UnplugDevice(const std::string& id) {
  std::string interfaceId;
  std::shared_ptr<DeviceNode> node;
  const GC_ERROR rc = topology_.UnplugDevice(id, &interfaceId, &node);
  if (rc == GC_ERR_SUCCESS) DeviceChanged(false, interfaceId, node);
  return rc;
}

GC_ERROR Library::ReplugDevice(const std::string& id) {
  std::string interfaceId;
  std::shared_ptr<DeviceNode> node;
  const GC_ERROR rc = topology_.ReplugDevice(id, &interfaceId, &node);
  if (rc == GC_ERR_SUCCESS) DeviceChanged(true, interfaceId, node);
  return rc;
}

void Library::DeviceChanged(bool arrival, const std::string& interfaceId, const std::shared_ptr<DeviceNode>& node) {
  if (!arrival) {
    if (std::shared_ptr<DeviceModule> open = node->OpenModule()) open->OnRemoved();
  }
  Logs().Emit(kLogInfo, "NORQ.GenTL", "device " + node->id + (arrival ? " arrived" : " removed"));
  if (auto system = OpenSystemModule()) system->OnDeviceChange(arrival, interfaceId, *node);
}

void Library::SetLastError(GC_ERROR code, const std::string& text) {
  t_lastError.code = code;
  const size_t length = std::min(text.size(), sizeof t_lastError.text - 1);
  std::memcpy(t_lastError.text, text.data(), length);
  t_lastError.text[length] = '\0';
}

GC_ERROR Library::LastError(GC_ERROR* code, char* text, size_t* size) {
  if (code == nullptr || size == nullptr) return GC_ERR_INVALID_PARAMETER;
  *code = t_lastError.code;
  return Answer(INFO_DATATYPE_STRING, t_lastError.text, std::strlen(t_lastError.text) + 1, nullptr, text, size);
}

}  // namespace norq::sim
