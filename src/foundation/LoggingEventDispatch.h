#pragma once
// Delivery of logging events to the application's LoggingEventHandlers (internal; the system
// object's Register/Unregister functions forward here).
//
// The registry is an ordered list without duplicates. Handlers run without the registry's lock,
// over a snapshot of the list: a handler may log, or register and unregister handlers (itself
// included) from inside OnLogEvent. They run on the thread that logged (for the library's records
// after log4cpp has released its appender lock, see Logger.h), once that thread holds no library
// lock (a record logged under one waits on its thread until the last one is let go): inside a
// CallbackScope of the kind kUnderLock (the list and update calls, and the calls that wait for the
// library's threads, are refused there) that counts as a held lock for the lock check. A record logged during a
// delivery on the same thread (the handler's own) is not delivered. Unregister called outside a delivery returns only
// after the deliveries in progress have finished, so a handler is never called after its removal.

#include <log4cpp/LoggingEvent.hh>

#include <cstddef>
#include <vector>

#include <kelvorane/LoggingEvent.h>
#include "foundation/LogEventRecord.h"

namespace Kelvorane::detail {

// A thread keeps at most this many records while it holds a library lock; the records past them are
// dropped, and one record in their place (the category below, warning or the most severe priority of
// those dropped) says how many.
constexpr size_t kKeptAtMost = 1000;
constexpr char kKeptDropCategory[] = "KelvoraneCallback";
constexpr int kKeptDropPriority = 400;

// Adds the handler (once) and connects the library's logging service to the registry.
void RegisterLoggingEventHandler(LoggingEventHandler& handler);
// Removes the handler; the last removal disconnects the logging service.
void UnregisterLoggingEventHandler(LoggingEventHandler& handler);
void UnregisterAllLoggingEventHandlers();
bool HasLoggingEventHandlers();

// Calls OnLogEvent of every registered handler, in registration order, with a handle to a copy
// of the record (producer messages arrive here directly). A thread that holds a library lock keeps
// the record until it holds none, and delivers it then (up to kKeptAtMost of them); a record logged
// inside a delivery on its thread is dropped.
void DeliverLogEvent(const LogEventRecord& record);

// The records a thread logged while it could not deliver them, in the order logged; past kKeptAtMost
// of them the rest are only counted, and one record in their place says how many.
struct KeptLogRecords {
  std::vector<LogEventRecord> records;
  size_t dropped = 0;
  int severest = 0;  // the most severe priority (the smallest number) of those dropped
};

// The records of a thread that works for another thread while that one waits for it under its
// library locks (detail::ThreadGroup::kForCallerUnderLocks): no handler runs on the working thread,
// since its application code could need what the waiting thread holds. While a LogHandOverScope
// lives on the working thread, the records it logs are kept in `records` (at most kKeptAtMost);
// once it has ended, HandToThisThread delivers them on the waiting thread as if it logged them
// now (so kept until that thread lets go of its last library lock).
class LogHandOver {
 public:
  LogHandOver() = default;
  LogHandOver(const LogHandOver&) = delete;
  LogHandOver& operator=(const LogHandOver&) = delete;
  void HandToThisThread() noexcept;

 private:
  friend class LogHandOverScope;
  friend void DeliverLogEvent(const LogEventRecord& record);
  KeptLogRecords kept_;
};

class LogHandOverScope {
 public:
  explicit LogHandOverScope(LogHandOver& into) noexcept;
  ~LogHandOverScope();
  LogHandOverScope(const LogHandOverScope&) = delete;
  LogHandOverScope& operator=(const LogHandOverScope&) = delete;

 private:
  LogHandOver* previous_;
};

// The logging service's callback: one log4cpp event as a LogEventRecord.
void SystemLogCallback(const log4cpp::LoggingEvent& event);

}  // namespace Kelvorane::detail
