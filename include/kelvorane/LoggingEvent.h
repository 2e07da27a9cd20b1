#pragma once
// Logging events handed to the application's logging handlers.
//
// An application derives from LoggingEventHandler, implements OnLogEvent and registers the
// handler with the system object.
//
// OnLogEvent runs synchronously on the thread that logged, so several handlers' calls may run at
// once on different threads. For the library's own records it runs under log4cpp's appender lock
// of the callback category ("KelvoraneCallback"), and under whatever library lock the logging
// thread holds at that moment; for a producer's records it runs on the producer's logging thread,
// whose unregistration waits for it. No lock of the handler registry is held: a handler may log
// (its records skip the handlers) and register or unregister handlers from inside OnLogEvent (an
// unregistration from there does not wait for the delivery in progress).
// Calls that would wait for another library lock or thread are refused with -1004 inside
// OnLogEvent: the interface and camera list and update calls (System::GetInterfaces, GetCameras,
// UpdateCameras, UpdateInterfaceList, Interface::GetCameras and UpdateCameras), as well as
// System::GetInstance, System::ReleaseInstance and EndAcquisition. Other calls are not refused;
// they may wait for a lock the logging thread holds, so a handler should keep to the event it is
// handed and return promptly.
//
// LoggingEventData is the read-only view of one event. It keeps its own copy of the event's
// texts, so a LoggingEventDataPtr kept beyond OnLogEvent stays readable.

#include "BasePtr.h"
#include "EventHandler.h"
#include "KelvoraneDefs.h"

namespace Kelvorane {

class KELVORANE_API LoggingEventData {
 public:
  // record: a LogEventRecord of the library, copied; null gives an event without record,
  // whose text getters return null and whose priority is 0.
  explicit LoggingEventData(const void* record);
  LoggingEventData(const LoggingEventData&) = delete;
  LoggingEventData& operator=(const LoggingEventData&) = delete;
  virtual ~LoggingEventData();

  const char* GetCategoryName() const;
  const char* GetLogMessage() const;
  const char* GetNDC() const;
  const char* GetThreadName() const;
  const char* GetTimestamp() const;
  int GetPriority() const;
  // "FATAL" ... "NOTSET" by (priority + 1) / 100, "OFF" for -1, null without record.
  const char* GetPriorityName() const;

 private:
  struct Impl;
  Impl* m_pImpl;
  friend struct detail::ImplAccess;
};

class KELVORANE_API LoggingEventDataPtr : public BasePtr<LoggingEventData, LoggingEventData> {
 public:
  LoggingEventDataPtr() noexcept = default;
  LoggingEventDataPtr(const LoggingEventDataPtr& other) noexcept = default;
  LoggingEventDataPtr& operator=(const LoggingEventDataPtr& other) = default;
  ~LoggingEventDataPtr() override;
  using BasePtr<LoggingEventData, LoggingEventData>::operator=;
};

class KELVORANE_API ILoggingEventHandler : public virtual EventHandler {
 public:
  ~ILoggingEventHandler() override;
  virtual void OnLogEvent(LoggingEventDataPtr data) = 0;
};

class KELVORANE_API LoggingEventHandler : public ILoggingEventHandler {
 public:
  LoggingEventHandler();  // event type EVENT_LOGGING
  ~LoggingEventHandler() override;
};

}  // namespace Kelvorane
