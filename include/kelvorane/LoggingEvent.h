#pragma once
// Logging events handed to the application's logging handlers.
//
// An application derives from LoggingEventHandler, implements OnLogEvent and registers the
// handler with the system object.
//
// OnLogEvent runs synchronously on the thread that logged, before the logging call returns, so
// several handlers' calls may run at once on different threads. That thread may be the
// application's or one of the library's own: the producer's worker, the system's and the
// interfaces' and cameras' event threads, an acquisition thread, a camera rescan thread; for a
// producer's records, the producer's logging thread, whose unregistration waits for it.
// For the library's own records it runs after log4cpp has released the appender lock of the
// callback category ("KelvoraneCallback"), so no thread that logs waits for another thread's
// handler; it runs under whatever library lock the logging thread holds at that moment. No lock of
// the handler registry is held: a handler may log and register or unregister handlers from inside
// OnLogEvent (an unregistration from there does not wait for the delivery in progress). Records
// the handler's own calls log on its thread, the library's and the producer's, skip the handlers.
// Calls that would wait for another library lock or thread are refused with -1004 inside
// OnLogEvent:
// - the interface and camera list and update calls (System::GetInterfaces, GetCameras,
//   UpdateCameras, UpdateInterfaceList, Interface::GetCameras and UpdateCameras);
// - the calls that join or wait for a library thread: System::GetInstance, ReleaseInstance and
//   IsInUse (which waits for the producer's worker), CameraBase::DeInit (joins the camera's event
//   thread, stops its streams), EndAcquisition, and CameraBase::UnregisterEventHandler (waits for
//   the handler's callback in progress, or for the acquisition thread of the last image handler).
// Other calls are not refused and complete (Init, BeginAcquisition, RegisterEventHandler, feature
// reads and writes); they may wait for a lock the logging thread holds, so a handler should keep
// to the event it is handed and return promptly.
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
