#include "Library.h"

#include <chrono>
#include <thread>

namespace norq::sim {
namespace {

struct LastErrorRecord {
  GC_ERROR code = GC_ERR_SUCCESS;
  std::string text;
};
thread_local LastErrorRecord t_lastError;

}  // namespace

Library& Library::Get() {
  static Library library;
  return library;
}

bool Library::Enter() {
  inFlight_.fetch_add(1);
  if (initialized_.load()) return true;
  inFlight_.fetch_sub(1);
  return false;
}

GC_ERROR Library::Init() {
  std::lock_guard lock(stateMutex_);
  if (initialized_.load()) return GC_ERR_RESOURCE_IN_USE;
  Config config;
  std::string error;
  if (!LoadConfig(&config, &error)) {
    SetLastError(GC_ERR_INVALID_PARAMETER, "NORQSIM_CONFIG: " + error);
    return GC_ERR_INVALID_PARAMETER;
  }
  for (const auto& [key, value] : config.options) GlobalOptions().Set(key, value);
  try {
    topology_.Build(config.cameras);
  } catch (const GcError& e) {
    SetLastError(e.code, e.text);
    return e.code;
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
  // Closing the system aborts every waiter and joins every producer thread.
  if (system) system->Shutdown();
  while (inFlight_.load() != 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
  // Calls that were in flight may have opened more modules: the registry drop closes them.
  registry_.Clear();
  topology_.Clear();
  {
    std::lock_guard lock(logMutex_);
    logCallbacks_.clear();
    logLevel_ = 800;
  }
  return GC_ERR_SUCCESS;
}

GC_ERROR Library::OpenSystem(TL_HANDLE* handle) {
  if (handle == nullptr) return GC_ERR_INVALID_PARAMETER;
  std::lock_guard lock(stateMutex_);
  if (system_ && !system_->IsClosed()) return GC_ERR_RESOURCE_IN_USE;
  auto system = std::make_shared<SystemModule>();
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

GC_ERROR Library::RegisterLogCallback(ProducerLogCallbackFn fn) {
  if (fn == nullptr) return GC_ERR_INVALID_PARAMETER;
  std::lock_guard lock(logMutex_);
  logCallbacks_.insert(fn);
  return GC_ERR_SUCCESS;
}

GC_ERROR Library::UnregisterLogCallback(ProducerLogCallbackFn fn) {
  std::lock_guard lock(logMutex_);
  return logCallbacks_.erase(fn) != 0 ? GC_ERR_SUCCESS : GC_ERR_INVALID_PARAMETER;
}

GC_ERROR Library::UnregisterAllLogCallbacks() {
  std::lock_guard lock(logMutex_);
  logCallbacks_.clear();
  return GC_ERR_SUCCESS;
}

GC_ERROR Library::SetLogLevel(int32_t level) {
  std::lock_guard lock(logMutex_);
  logLevel_ = level;
  return GC_ERR_SUCCESS;
}

GC_ERROR Library::GetLogLevel(int32_t* level) {
  if (level == nullptr) return GC_ERR_INVALID_PARAMETER;
  std::lock_guard lock(logMutex_);
  *level = logLevel_;
  return GC_ERR_SUCCESS;
}

void Library::SetLastError(GC_ERROR code, const std::string& text) {
  t_lastError.code = code;
  t_lastError.text = text;
}

GC_ERROR Library::LastError(GC_ERROR* code, char* text, size_t* size) {
  if (code == nullptr || size == nullptr) return GC_ERR_INVALID_PARAMETER;
  *code = t_lastError.code;
  return AnswerText(t_lastError.text, text, size);
}

}  // namespace norq::sim
