#pragma once
// Logging events handed to the application's logging handlers. What reaches a handler, on which
// thread and when, is said here, once; the library's READMEs point here.
//
// An application derives from LoggingEventHandler, implements OnLogEvent and registers the
// handler with the system object.
//
// When and where OnLogEvent runs:
// - For a record of the library: on the thread that logged, before the call that logged returns, in
//   the order the thread logged. That thread may be the application's or one of the library's own
//   (the producer's worker, the system's and the interfaces' and cameras' event threads, an
//   acquisition thread, a camera rescan thread), so several handlers' calls may run at once on
//   different threads.
// - No library lock is held while OnLogEvent runs. A record that a thread logs while it holds one (a
//   GetNextImage that times out logs under the camera's acquisition lock; a node callback registered
//   cbPostInsideLock runs under the node map's lock) is kept and reaches the handlers on that thread
//   once it has let go of its last library lock, still before the call that logged returns. At most
//   1000 records wait so on a thread: those past them are dropped, and one record after the kept ones
//   says how many ("Kelvorane: <n> log records dropped while this thread held a library lock (at most
//   1000 wait for its release)", category "KelvoraneCallback", at warning priority or the most severe
//   priority of those dropped).
// - A lock the application takes through the public API (INodeMap::GetLock) holds back no record: the
//   handlers run on that thread while the application holds it, and the calls they make take it again
//   there without waiting (it is recursive).
// - For a producer's record: on the thread the producer hands it over on, when it does. The simulated
//   producer hands over the records a call makes (its failure, an injected fault, the hot-plug a
//   control call causes) on the calling thread before that call returns, and those of
//   NORQSim_EmitLog later on its own logging thread, whose unregistration waits for it (see
//   producer/README.md). Another producer may hand over any record later, on a thread of its own.
//   That is the one way a record reaches the handlers after the call that caused it has returned.
// - For the library's own records it runs after log4cpp has released the appender lock of the
//   callback category ("KelvoraneCallback"), so no thread that logs waits for another thread's
//   handler. No lock of the handler registry is held: a handler may log and register or unregister
//   handlers from inside OnLogEvent (an unregistration from there does not wait for the delivery in
//   progress).
// - The thread's log4cpp diagnostic context (NDC) is the one the application gave it: the delivery
//   adds nothing to it.
// What reaches the handlers: every record at the level set (System::SetLoggingEventPriorityLevel), but
// none that a handler's own calls cause on its thread: the library's records logged on the handler's
// thread during OnLogEvent are dropped, and so are the producer's records handed over there (the
// simulated producer's records of a handler's failing calls). A producer that logs on a thread of
// its own hands over the records of a handler's failing calls like any other, later and on that
// thread; a handler that calls into the producer for every record it gets then feeds itself, and
// should not. A record whose delivery runs out of memory is dropped.
// Calls that would wait for another library lock or thread are refused with -1004 inside
// OnLogEvent:
// - the interface and camera list and update calls (System::GetInterfaces, GetCameras,
//   UpdateCameras, UpdateInterfaceList, Interface::GetCameras and UpdateCameras);
// - the calls that join or wait for a library thread: System::GetInstance, ReleaseInstance and
//   IsInUse (which waits for the producer's worker), CameraBase::DeInit (joins the camera's event
//   thread, stops its streams), EndAcquisition, and CameraBase::UnregisterEventHandler (waits for
//   the handler's callback in progress, or for the acquisition thread of the last image handler).
// Other calls are not refused and complete (Init, BeginAcquisition, RegisterEventHandler, feature
// reads and writes, GetNextImage, which waits for the camera's next image or its own time-out, also
// for the camera whose time-out the handler is told of); they may wait for a lock another thread
// holds, so a handler should keep to the event it is handed and return promptly.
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
