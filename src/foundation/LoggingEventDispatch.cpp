#include "foundation/LoggingEventDispatch.h"

#include <algorithm>
#include <memory>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <log4cpp/TimeStamp.hh>

#include "foundation/CallbackScope.h"
#include "foundation/LockCheck.h"
#include "foundation/Logger.h"

namespace Kelvorane::detail {

namespace {
// Handlers run with no lock held, over a snapshot of the list taken when the event arrives; a
// handler removed meanwhile is skipped. Each delivery has a number; Unregister waits until every
// delivery that began before it has ended (not when called from inside a delivery, which would
// wait for itself), so a removed handler is not called after Unregister returns.
struct Registry {
  LibraryMutex mutex{"LoggingEventDispatch registry mutex"};
  LibraryCondition ended;
  std::vector<LoggingEventHandler*> handlers KELV_GUARDED_BY(mutex);
  uint64_t nextDelivery KELV_GUARDED_BY(mutex) = 0;
  std::multiset<uint64_t> running KELV_GUARDED_BY(mutex);  // numbers of the deliveries in progress
};
Registry& TheRegistry() {
  static Registry* registry = new Registry;  // never destroyed: usable during exit
  return *registry;
}
thread_local int t_deliveryDepth = 0;

// The records this thread logged while it held a library lock: delivered once it holds none. Made
// with the first of them and let go once they are delivered: the library's thread-locals are
// trivially destructible (their first use takes no lock of the loader, see foundation/README.md).
thread_local KeptLogRecords* t_kept = nullptr;
// Where this thread's records go while it works for a thread that waits for it (LogHandOverScope).
thread_local LogHandOver* t_handOver = nullptr;

void Deliver(const LogEventRecord& record);

// The record that stands for the records dropped after `last`, the last one kept.
LogEventRecord DropNotice(const LogEventRecord& last, size_t dropped, int severest) {
  LogEventRecord notice;
  notice.categoryName = kKeptDropCategory;
  notice.timestamp = CPPLogger::Logger::FormatLogTimestamp(log4cpp::TimeStamp());
  notice.message = "Kelvorane: " + std::to_string(dropped) +
                   " log records dropped while this thread held a library lock (at most " +
                   std::to_string(kKeptAtMost) + " wait for its release)";
  notice.ndc = last.ndc;
  notice.priority = std::min(severest, kKeptDropPriority);
  notice.threadName = last.threadName;
  return notice;
}

// The records of `from`, which is left empty, with the notice of those dropped last.
std::vector<LogEventRecord> TakeInOrder(KeptLogRecords& from) {
  KeptLogRecords kept;
  std::swap(kept, from);
  if (kept.dropped > 0) kept.records.push_back(DropNotice(kept.records.back(), kept.dropped, kept.severest));
  return std::move(kept.records);
}

// Hands the records this thread kept to the handlers (it holds no library lock now).
void DeliverKeptRecords() noexcept {
  try {
    while (t_kept != nullptr) {
      const std::unique_ptr<KeptLogRecords> kept(t_kept);
      t_kept = nullptr;  // a handler's call may keep records again: delivered by the next round
      for (const LogEventRecord& record : TakeInOrder(*kept)) Deliver(record);
    }
  } catch (...) {
    // Out of memory or a lock error: the rest is dropped, logging never throws.
    delete t_kept;
    t_kept = nullptr;
  }
}

// Keeps the record in `kept` (this thread's, for the release of its last library lock, or a hand-over).
void Keep(const LogEventRecord& record, KeptLogRecords& kept) noexcept {
  if (kept.records.size() >= kKeptAtMost) {
    kept.severest = kept.dropped == 0 ? record.priority : std::min(kept.severest, record.priority);
    ++kept.dropped;
    return;
  }
  try {
    kept.records.push_back(record);
  } catch (...) {
    // Out of memory: the record is dropped.
  }
}

bool Contains(const std::vector<LoggingEventHandler*>& list, LoggingEventHandler* handler) {
  return std::find(list.begin(), list.end(), handler) != list.end();
}

// Waits (lock held) until the deliveries that began before now have ended.
void WaitForRunningDeliveries(Registry& r, UniqueLock<LibraryMutex>& lock) KELV_REQUIRES(r.mutex) {
  if (t_deliveryDepth > 0) return;
  const uint64_t before = r.nextDelivery;
  r.ended.wait(lock, [&]() KELV_REQUIRES(r.mutex) { return r.running.empty() || *r.running.begin() >= before; });
}
}  // namespace

void RegisterLoggingEventHandler(LoggingEventHandler& handler) {
  CPPLogger::GetLogger(1).RegisterLogCallback(SystemLogCallback);
  Registry& r = TheRegistry();
  LockGuard<LibraryMutex> lock(r.mutex);
  if (!Contains(r.handlers, &handler)) r.handlers.push_back(&handler);
}

void UnregisterLoggingEventHandler(LoggingEventHandler& handler) {
  if (t_deliveryDepth == 0) CheckNoLockHeld("waiting for the logging deliveries in progress");
  Registry& r = TheRegistry();
  UniqueLock<LibraryMutex> lock(r.mutex);
  r.handlers.erase(std::remove(r.handlers.begin(), r.handlers.end(), &handler), r.handlers.end());
  if (r.handlers.empty()) CPPLogger::GetLogger(1).ClearLogCallbacks();
  WaitForRunningDeliveries(r, lock);
}

void UnregisterAllLoggingEventHandlers() {
  if (t_deliveryDepth == 0) CheckNoLockHeld("waiting for the logging deliveries in progress");
  Registry& r = TheRegistry();
  UniqueLock<LibraryMutex> lock(r.mutex);
  r.handlers.clear();
  CPPLogger::GetLogger(1).ClearLogCallbacks();
  WaitForRunningDeliveries(r, lock);
}

bool HasLoggingEventHandlers() {
  Registry& r = TheRegistry();
  LockGuard<LibraryMutex> lock(r.mutex);
  return !r.handlers.empty();
}

void DeliverLogEvent(const LogEventRecord& record) {
  // A handler's own records (a producer's among them, handed over on this thread by a call the
  // handler makes) never reach the handlers again.
  if (t_deliveryDepth > 0) return;
  if (t_handOver != nullptr) {
    // Working for a thread that waits for this one: the waiting thread delivers it.
    if (HasLoggingEventHandlers()) Keep(record, t_handOver->kept_);
    return;
  }
  if (LibraryLocksHeld() > 0) {
    // No handler runs under a library lock: a call it makes may need that lock, or wait for a thread
    // that does. The record waits on this thread until the thread has let go of its last one.
    if (!HasLoggingEventHandlers()) return;
    if (t_kept == nullptr) t_kept = new (std::nothrow) KeptLogRecords;
    if (t_kept != nullptr) Keep(record, *t_kept);
    WhenNoLibraryLockHeld(&DeliverKeptRecords);
    return;
  }
  DeliverKeptRecords();  // kept ones first, in the order logged
  Deliver(record);
}

void LogHandOver::HandToThisThread() noexcept {
  try {
    for (const LogEventRecord& record : TakeInOrder(kept_)) DeliverLogEvent(record);
  } catch (...) {
    // Out of memory or a lock error: the rest is dropped, logging never throws.
    kept_ = KeptLogRecords();
  }
}

LogHandOverScope::LogHandOverScope(LogHandOver& into) noexcept : previous_(t_handOver) { t_handOver = &into; }

LogHandOverScope::~LogHandOverScope() { t_handOver = previous_; }

namespace {
void Deliver(const LogEventRecord& record) {
  Registry& r = TheRegistry();
  std::vector<LoggingEventHandler*> handlers;
  uint64_t number = 0;
  {
    LockGuard<LibraryMutex> lock(r.mutex);
    if (r.handlers.empty()) return;
    handlers = r.handlers;
    number = r.nextDelivery++;
    r.running.insert(number);
  }
  ++t_deliveryDepth;
  try {
    // Handlers run application code on whatever thread logged (the library's own threads among
    // them), a producer's logging thread included: the list and update calls and the calls that
    // wait for the library's threads are refused there, and a wait counts as one made under a lock.
    const CallbackScope scope(CallbackKind::kUnderLock);
    const HeldLockScope delivery("logging delivery");
    const LoggingEventPtrInternal data(std::make_shared<LoggingEventData>(&record));
    for (LoggingEventHandler* handler : handlers) {
      {
        LockGuard<LibraryMutex> lock(r.mutex);
        if (!Contains(r.handlers, handler)) continue;
      }
      try {
        handler->OnLogEvent(data);
      } catch (...) {
        // An application handler's failure stays with the handler: logging never throws.
      }
    }
  } catch (...) {
    // Out of memory while building the event: the event is dropped.
  }
  --t_deliveryDepth;
  LockGuard<LibraryMutex> lock(r.mutex);
  r.running.erase(r.running.find(number));
  r.ended.notify_all();
}
}  // namespace

void SystemLogCallback(const log4cpp::LoggingEvent& event) {
  if (!HasLoggingEventHandlers()) return;
  LogEventRecord record;
  record.categoryName = event.categoryName;
  record.timestamp = CPPLogger::Logger::FormatLogTimestamp(event.timeStamp);
  record.message = event.message;
  record.ndc = event.ndc;
  record.priority = static_cast<int>(event.priority);
  record.threadName = event.threadName;
  DeliverLogEvent(record);
}

}  // namespace Kelvorane::detail
