#pragma once
// The six fields of one logging event, as the system's delivery builds them (internal).
#include <memory>
#include <string>

#include <kelvorane/LoggingEvent.h>

namespace Kelvorane {

struct LogEventRecord {
  std::string categoryName;
  std::string timestamp;
  std::string message;
  std::string ndc;
  int priority = 0;
  std::string threadName;
};

// Binds a LoggingEventDataPtr (the library's side of the handle).
class LoggingEventPtrInternal : public LoggingEventDataPtr {
 public:
  explicit LoggingEventPtrInternal(std::shared_ptr<LoggingEventData> data) {
    if (m_pData != nullptr) m_pData->m_pT = std::move(data);
  }
};

}  // namespace Kelvorane
