#include "foundation/LoggingEventDispatch.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/Logger.h"

namespace Kelvorane::detail {

namespace {
struct Registry {
  std::recursive_mutex mutex;
  std::vector<LoggingEventHandler*> handlers;
};
Registry& TheRegistry() {
  static Registry* registry = new Registry;  // never destroyed: usable during exit
  return *registry;
}
}  // namespace

void RegisterLoggingEventHandler(LoggingEventHandler& handler) {
  CPPLogger::GetLogger(1).RegisterLogCallback(SystemLogCallback);
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  if (std::find(r.handlers.begin(), r.handlers.end(), &handler) == r.handlers.end()) {
    r.handlers.push_back(&handler);
  }
}

void UnregisterLoggingEventHandler(LoggingEventHandler& handler) {
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  r.handlers.erase(std::remove(r.handlers.begin(), r.handlers.end(), &handler), r.handlers.end());
  if (r.handlers.empty()) CPPLogger::GetLogger(1).ClearLogCallbacks();
}

void UnregisterAllLoggingEventHandlers() {
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  r.handlers.clear();
  CPPLogger::GetLogger(1).ClearLogCallbacks();
}

bool HasLoggingEventHandlers() {
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  return !r.handlers.empty();
}

void DeliverLogEvent(const LogEventRecord& record) {
  Registry& r = TheRegistry();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  if (r.handlers.empty()) return;
  const LoggingEventPtrInternal data(std::make_shared<LoggingEventData>(&record));
  // Walk a copy: a handler may change the registry on this thread.
  const std::vector<LoggingEventHandler*> handlers = r.handlers;
  for (LoggingEventHandler* handler : handlers) {
    if (std::find(r.handlers.begin(), r.handlers.end(), handler) == r.handlers.end()) continue;
    try {
      handler->OnLogEvent(data);
    } catch (...) {
      // An application handler's failure stays with the handler: logging never throws.
    }
  }
}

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
