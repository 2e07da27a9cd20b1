#include "Logging.h"

#include "Config.h"
#include "Faults.h"

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace norq::sim {
namespace {

constexpr size_t kCategory = 0, kMessage = 250, kNdc = 500, kPriority = 752, kThread = 756, kTime = 1006;

// Copies `text` into the field [offset, end), always leaving a NUL inside the field.
void PutField(std::array<char, kLogRecordSize>& r, size_t offset, size_t end, const std::string& text) {
  const size_t n = std::min(text.size(), end - offset - 1);
  std::memcpy(r.data() + offset, text.data(), n);
  r[offset + n] = '\0';
}

std::string ThreadName() {
  char name[64] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return {};
  return name;
}

// The nested diagnostic context of the calling thread, as log4cpp keeps it when the process has it
// loaded in its global scope (the module does not link it; a consumer that logs through it does):
// empty otherwise. Looked up without opening log4cpp, which would keep a handle open for good.
std::string DiagnosticContext() {
  using GetContext = const std::string& (*)();
  // log4cpp::NDC::get()
  static const auto get = reinterpret_cast<GetContext>(dlsym(RTLD_DEFAULT, "_ZN7log4cpp3NDC3getB5cxx11Ev"));
  if (get == nullptr) return {};
  try {
    return get();
  } catch (...) {
    return {};
  }
}

std::string TimeText() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm parts{};
  gmtime_r(&ts.tv_sec, &parts);
  char text[64];
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  std::snprintf(text + n, sizeof text - n, ".%03ld", ts.tv_nsec / 1000000);
  return text;
}

}  // namespace

LogRelay::~LogRelay() {
  // The module is being unloaded: a thread still running (no GCCloseLib) must not outlive it.
  Stop();
}

GC_ERROR LogRelay::Register(ProducerLogCallbackFn fn) {
  if (fn == nullptr) return GC_ERR_INVALID_PARAMETER;
  std::lock_guard lock(mutex_);
  callbacks_.insert(fn);
  if (!thread_.joinable()) {
    thread_ = std::thread([this, generation = generation_] { Run(generation); });
    threadId_ = thread_.get_id();
  }
  return GC_ERR_SUCCESS;
}

void LogRelay::WaitIdleLocked(std::unique_lock<std::mutex>& lock, const char* waiter) {
  if (std::this_thread::get_id() == threadId_) return;  // from within a callback
  // Recorded under the lock: a callback that sees the line knows the caller waits for it.
  if (delivering_) Calls().Record(waiter);
  idle_.wait(lock, [this] { return !delivering_; });
}

GC_ERROR LogRelay::Unregister(ProducerLogCallbackFn fn) {
  std::unique_lock lock(mutex_);
  if (callbacks_.erase(fn) == 0) return GC_ERR_INVALID_PARAMETER;
  WaitIdleLocked(lock, "Wait GCUnregisterLoggingCallback");
  return GC_ERR_SUCCESS;
}

GC_ERROR LogRelay::UnregisterAll() {
  std::unique_lock lock(mutex_);
  callbacks_.clear();
  WaitIdleLocked(lock, "Wait GCUnregisterAllLoggingCallback");
  return GC_ERR_SUCCESS;
}

GC_ERROR LogRelay::SetLevel(int32_t level) {
  std::lock_guard lock(mutex_);
  level_ = level;
  return GC_ERR_SUCCESS;
}

GC_ERROR LogRelay::GetLevel(int32_t* level) {
  if (level == nullptr) return GC_ERR_INVALID_PARAMETER;
  if (GlobalOptions().logLevelUnwritten) return GC_ERR_SUCCESS;
  std::lock_guard lock(mutex_);
  *level = level_;
  return GC_ERR_SUCCESS;
}

void LogRelay::Emit(int32_t priority, const std::string& category, const std::string& message) {
  {
    std::lock_guard lock(mutex_);
    if (callbacks_.empty() || priority > level_ || !thread_.joinable()) return;
  }
  Record r{};
  PutField(r, kCategory, kMessage, category);
  PutField(r, kMessage, kNdc, message);
  const std::string context = DiagnosticContext();
  PutField(r, kNdc, kPriority, context.empty() ? std::string("NORQ") : context);
  std::memcpy(r.data() + kPriority, &priority, sizeof priority);
  PutField(r, kThread, kTime, ThreadName());
  PutField(r, kTime, kLogRecordSize, TimeText());
  {
    std::lock_guard lock(mutex_);
    if (queue_.size() >= 10000) return;  // a stalled callback must not grow the queue without end
    queue_.push_back(r);
  }
  wake_.notify_one();
}

void LogRelay::Run(uint64_t generation) {
  pthread_setname_np(pthread_self(), "norq-log");
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return generation_ != generation || !queue_.empty(); });
    if (generation_ != generation) break;
    const Record r = queue_.front();
    queue_.pop_front();
    // Every callback registered now gets the record, unless it is unregistered meanwhile.
    const std::set<ProducerLogCallbackFn> targets = callbacks_;
    for (ProducerLogCallbackFn fn : targets) {
      if (callbacks_.count(fn) == 0) continue;
      delivering_ = true;
      lock.unlock();
      fn(r.data());
      lock.lock();
      delivering_ = false;
      idle_.notify_all();
    }
  }
}

void LogRelay::Stop() {
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    callbacks_.clear();
    queue_.clear();
    level_ = 800;
    ++generation_;
    thread.swap(thread_);
  }
  wake_.notify_all();
  if (!thread.joinable()) return;
  // GCCloseLib from within a callback cannot join its own thread: it ends after that callback.
  if (thread.get_id() == std::this_thread::get_id())
    thread.detach();
  else
    thread.join();
}

LogRelay& Logs() {
  static LogRelay relay;
  return relay;
}

}  // namespace norq::sim
