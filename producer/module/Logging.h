// Logging callbacks (GCRegisterLoggingCallback and friends). Records are fixed blocks of
// kLogRecordSize bytes, every text field NUL-terminated inside its field:
//   category @0, message @250, NDC @500, int32 priority @752, thread name @756, time stamp @1006.
// The NDC is the nested diagnostic context of the thread that logged, taken when the record is made
// (log4cpp's, when the process has log4cpp loaded), or "NORQ" when that thread has none.
// Priorities follow the usual numbering (300 error, 400 warning, 600 info, 700 debug); a record
// reaches the callbacks when its priority is at most the callback priority level (default 800).
// Callbacks run on the module's own logging thread, started with the first registration and
// joined at GCCloseLib.
#pragma once

#include <gentl/GenTLDefs.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace norq::sim {

constexpr size_t kLogRecordSize = 1256;
constexpr int32_t kLogError = 300, kLogWarning = 400, kLogInfo = 600, kLogDebug = 700;

class LogRelay {
 public:
  ~LogRelay();

  GC_ERROR Register(ProducerLogCallbackFn fn);
  // Waits for a callback in progress, unless called from within a callback.
  GC_ERROR Unregister(ProducerLogCallbackFn fn);
  GC_ERROR UnregisterAll();
  GC_ERROR SetLevel(int32_t level);
  GC_ERROR GetLevel(int32_t* level);

  // Queues a record for the callbacks (dropped when none is registered or the level filters it).
  void Emit(int32_t priority, const std::string& category, const std::string& message);
  // Unregisters everything and joins the logging thread (GCCloseLib).
  void Stop();

 private:
  using Record = std::array<char, kLogRecordSize>;
  void Run(uint64_t generation);
  // Waits until no callback runs (not from within one); `waiter` names the wait in the call log.
  void WaitIdleLocked(std::unique_lock<std::mutex>& lock, const char* waiter);

  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::set<ProducerLogCallbackFn> callbacks_;
  int32_t level_ = 800;
  std::deque<Record> queue_;
  std::thread thread_;
  std::thread::id threadId_;
  uint64_t generation_ = 0;  // Stop() ends the thread of the previous generation
  bool delivering_ = false;
};

LogRelay& Logs();

}  // namespace norq::sim
