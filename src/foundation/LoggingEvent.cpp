/*
 * Gives logging handlers read access to one private copy of a log record. The getters return
 * pointers into that copy, so a text is valid only while its LoggingEventData lives. Data built
 * from a null record answers null for texts and 0 for the priority.
 */
#include <kelvorane/LoggingEvent.h>

#include <string>

#include "foundation/LogEventRecord.h"

namespace Kelvorane {

struct LoggingEventData::Impl {
  LogEventRecord record;  // a copy: the delivered record ends with the delivery
};

// The untyped pointer must point to a LogEventRecord, since the cast cannot check it.
LoggingEventData::LoggingEventData(const void* record)
    : m_pImpl(record ? new Impl{*static_cast<const LogEventRecord*>(record)} : nullptr) {}

LoggingEventData::~LoggingEventData() { delete m_pImpl; }

const char* LoggingEventData::GetCategoryName() const {
  return m_pImpl ? m_pImpl->record.categoryName.c_str() : nullptr;
}
const char* LoggingEventData::GetLogMessage() const { return m_pImpl ? m_pImpl->record.message.c_str() : nullptr; }
const char* LoggingEventData::GetNDC() const { return m_pImpl ? m_pImpl->record.ndc.c_str() : nullptr; }
const char* LoggingEventData::GetThreadName() const { return m_pImpl ? m_pImpl->record.threadName.c_str() : nullptr; }
const char* LoggingEventData::GetTimestamp() const { return m_pImpl ? m_pImpl->record.timestamp.c_str() : nullptr; }
int LoggingEventData::GetPriority() const { return m_pImpl ? m_pImpl->record.priority : 0; }

const char* LoggingEventData::GetPriorityName() const {
  static constexpr const char* kNames[] = {"FATAL",  "ALERT", "CRIT",  "ERROR", "WARN",
                                           "NOTICE", "INFO",  "DEBUG", "NOTSET"};
  if (m_pImpl == nullptr) return nullptr;
  const int priority = m_pImpl->record.priority;
  if (priority == -1) return "OFF";
  // Adding 1 puts 299 with 300: both give index 3, "ERROR", while 298 gives 2, "CRIT". The sum is
  // done in long long because the largest int plus 1 would overflow.
  const long long index = (static_cast<long long>(priority) + 1) / 100;
  if (index < 0 || index > 8) return "NOTSET";
  return kNames[index];
}

LoggingEventDataPtr::~LoggingEventDataPtr() = default;

}  // namespace Kelvorane

namespace Kelvorane {

ILoggingEventHandler::~ILoggingEventHandler() = default;

LoggingEventHandler::LoggingEventHandler() { SetEventType(EVENT_LOGGING); }
LoggingEventHandler::~LoggingEventHandler() = default;

}  // namespace Kelvorane
