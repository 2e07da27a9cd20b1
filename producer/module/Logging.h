// Logging callbacks (GCRegisterLoggingCallback and friends). Records are fixed blocks of
// kLogRecordSize bytes, every text field NUL-terminated inside its field:
//   category @0, message @250, NDC @500, int32 priority @752, thread name @756, time stamp @1006.
// The NDC is the module's own context, "NORQ".
// Priorities follow the usual numbering (300 error, 400 warning, 600 info, 700 debug); a record
// reaches the callbacks when its priority is at most the callback priority level (default 800).
// The records an entry point makes (its failure, an injected fault, a hot-plug it causes) reach the
// callbacks on the calling thread before that entry point returns. Records posted for the module's
// own logging thread (NORQSim_EmitLog) wait in its queue, which holds kQueueLimit of them: past that a
// record is dropped, and one record in the place of those dropped says how many. The logging thread
// starts with the first registration and is joined at GCCloseLib.
#pragma once

#include <gentl/GenTLDefs.h>

#include "Registry.h"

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
  // The records the logging thread's queue holds; one more in it may stand for those dropped.
  static constexpr size_t kQueueLimit = 10000;

  // While it lives, the calling thread runs an entry point: the records it makes meanwhile are kept
  // and handed to the callbacks on this thread when its outermost scope ends (no lock of the module
  // held then).
  class CallScope {
   public:
    explicit CallScope(CallThread& thread) : thread_(thread) { ++thread_.depth; }
    inline ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

   private:
    CallThread& thread_;
  };

  ~LogRelay();

  GC_ERROR Register(ProducerLogCallbackFn fn);
  // Waits for a callback in progress, unless called from within a callback.
  GC_ERROR Unregister(ProducerLogCallbackFn fn);
  GC_ERROR UnregisterAll();
  GC_ERROR SetLevel(int32_t level);
  GC_ERROR GetLevel(int32_t* level);

  // A record the module makes: inside a CallScope it reaches the callbacks on this thread when the
  // scope ends, elsewhere it is queued for the logging thread (dropped when no callback is
  // registered or the level filters it).
  void Emit(int32_t priority, const std::string& category, const std::string& message);
  // A record for the logging thread (NORQSim_EmitLog): GC_ERR_RESOURCE_EXHAUSTED when the queue is
  // full and it was dropped.
  GC_ERROR Post(int32_t priority, const std::string& category, const std::string& message);
  // Unregisters everything, waits for the callbacks in progress (unless called from within one) and
  // joins the logging thread (GCCloseLib).
  void Stop();

 private:
  using Record = std::array<char, kLogRecordSize>;
  // A record, or the place of the record that says how many were dropped from a full queue.
  struct Entry {
    Record record;
    bool dropNotice = false;
  };
  bool Accepts(int32_t priority);
  GC_ERROR Enqueue(const Record& record, int32_t priority);
  void Run(uint64_t generation);
  // Hands the record to every callback registered now (unless unregistered meanwhile); `lock` holds
  // mutex_ and is given back while each callback runs.
  void DeliverLocked(std::unique_lock<std::mutex>& lock, const Record& record);
  void DeliverKept();
  // Waits until no callback runs (not from within one); `waiter` names the wait in the call log.
  void WaitIdleLocked(std::unique_lock<std::mutex>& lock, const char* waiter);

  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::set<ProducerLogCallbackFn> callbacks_;
  int32_t level_ = 800;
  std::deque<Entry> queue_;
  size_t dropped_ = 0;    // records dropped since the drop notice in the queue was queued
  int32_t severest_ = 0;  // the most severe priority of those
  std::thread thread_;
  uint64_t generation_ = 0;  // Stop() ends the thread of the previous generation
  int delivering_ = 0;       // callbacks running now, on the logging thread and on callers' threads
};

LogRelay& Logs();

// Inline, as every entry point opens one: only a call that made records goes into the module.
LogRelay::CallScope::~CallScope() {
  if (--thread_.depth == 0 && thread_.keptRecords) Logs().DeliverKept();
}

}  // namespace norq::sim
