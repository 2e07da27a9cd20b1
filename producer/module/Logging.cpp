#include "Logging.h"

#include "Config.h"
#include "Faults.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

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

// The records this thread made inside its entry point (how deep it is in entry points: CallThread),
// made with the first of them and let go once they are delivered. Only trivially destructible data
// is thread-local in the module (see Library.cpp).
thread_local std::vector<std::array<char, kLogRecordSize>>* t_kept = nullptr;
// How many callbacks this thread runs now: an unregistration from inside one does not wait.
thread_local int t_inCallback = 0;

std::array<char, kLogRecordSize> MakeRecord(int32_t priority, const std::string& category, const std::string& message,
                                            const std::string& thread) {
  std::array<char, kLogRecordSize> r{};
  PutField(r, kCategory, kMessage, category);
  PutField(r, kMessage, kNdc, message);
  PutField(r, kNdc, kPriority, "NORQ");
  std::memcpy(r.data() + kPriority, &priority, sizeof priority);
  PutField(r, kThread, kTime, thread);
  PutField(r, kTime, kLogRecordSize, TimeText());
  return r;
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
  }
  return GC_ERR_SUCCESS;
}

void LogRelay::WaitIdleLocked(std::unique_lock<std::mutex>& lock, const char* waiter) {
  if (t_inCallback > 0) return;  // from within a callback
  // Recorded under the lock: a callback that sees the line knows the caller waits for it.
  if (delivering_ > 0) Calls().Record(waiter);
  idle_.wait(lock, [this] { return delivering_ == 0; });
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

bool LogRelay::Accepts(int32_t priority) {
  std::lock_guard lock(mutex_);
  return !callbacks_.empty() && priority <= level_;
}

void LogRelay::Emit(int32_t priority, const std::string& category, const std::string& message) {
  if (!Accepts(priority)) return;
  const Record r = MakeRecord(priority, category, message, ThreadName());
  CallThread& thread = ThisCallThread();
  if (thread.depth == 0) {
    Enqueue(r, priority);
    return;
  }
  try {
    if (t_kept == nullptr) t_kept = new std::vector<Record>;
    t_kept->push_back(r);
    thread.keptRecords = true;
  } catch (const std::bad_alloc&) {
    // Out of memory: the record is lost with the allocation that failed.
  }
}

GC_ERROR LogRelay::Post(int32_t priority, const std::string& category, const std::string& message) {
  if (!Accepts(priority)) return GC_ERR_SUCCESS;
  return Enqueue(MakeRecord(priority, category, message, ThreadName()), priority);
}

GC_ERROR LogRelay::Enqueue(const Record& record, int32_t priority) {
  {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) return GC_ERR_SUCCESS;  // stopped meanwhile
    if (queue_.size() >= kQueueLimit) {
      // A stalled callback must not grow the queue without end: the record is dropped and counted. The
      // first one dropped leaves its place in the queue to the record that will say how many were
      // dropped until it is delivered.
      if (dropped_ == 0) queue_.push_back(Entry{{}, true});
      ++dropped_;
      severest_ = dropped_ == 1 ? priority : std::min(severest_, priority);
      return GC_ERR_RESOURCE_EXHAUSTED;
    }
    queue_.push_back(Entry{record});
  }
  wake_.notify_one();
  return GC_ERR_SUCCESS;
}

void LogRelay::DeliverLocked(std::unique_lock<std::mutex>& lock, const Record& record) {
  // Every callback registered now gets the record, unless it is unregistered meanwhile.
  const std::set<ProducerLogCallbackFn> targets = callbacks_;
  for (ProducerLogCallbackFn fn : targets) {
    if (callbacks_.count(fn) == 0) continue;
    ++delivering_;
    lock.unlock();
    ++t_inCallback;
    fn(record.data());
    --t_inCallback;
    lock.lock();
    --delivering_;
    idle_.notify_all();
  }
}

void LogRelay::DeliverKept() {
  // A callback may call an entry point again: what that call makes is delivered at its own end.
  while (t_kept != nullptr) {
    const std::unique_ptr<std::vector<Record>> kept(t_kept);
    t_kept = nullptr;
    std::unique_lock lock(mutex_);
    for (const Record& record : *kept) DeliverLocked(lock, record);
  }
  ThisCallThread().keptRecords = false;
}

void LogRelay::Run(uint64_t generation) {
  pthread_setname_np(pthread_self(), "norq-log");
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return generation_ != generation || !queue_.empty(); });
    if (generation_ != generation) break;
    const Entry entry = queue_.front();
    queue_.pop_front();
    if (!entry.dropNotice) {
      DeliverLocked(lock, entry.record);
      continue;
    }
    const std::string text = "NORQ log relay: " + std::to_string(dropped_) + (dropped_ == 1 ? " record" : " records") +
                             " dropped (the logging queue holds " + std::to_string(kQueueLimit) + ")";
    const int32_t priority = std::min(severest_, kLogWarning);
    dropped_ = 0;
    DeliverLocked(lock, MakeRecord(priority, "NORQ.GenTL", text, ThreadName()));
  }
}

void LogRelay::Stop() {
  std::thread thread;
  {
    std::unique_lock lock(mutex_);
    callbacks_.clear();
    queue_.clear();
    dropped_ = 0;
    level_ = 800;
    ++generation_;
    thread.swap(thread_);
    // No callback runs once GCCloseLib has returned, on a caller's thread either.
    if (t_inCallback == 0) idle_.wait(lock, [this] { return delivering_ == 0; });
  }
  wake_.notify_all();
  if (!thread.joinable()) return;
  // GCCloseLib from within a callback cannot join its own thread: it ends after that callback.
  if (thread.get_id() == std::this_thread::get_id())
    thread.detach();
  else
    thread.join();
}

LogRelay& Logs() { return NeverDestroyed<LogRelay>(); }

}  // namespace norq::sim
