#pragma once
// The "inside a library callback" marker. Every thread on which the library runs application code
// (device and interface event callbacks, device arrival and removal handlers, image event handlers,
// logging handlers) runs that code inside a CallbackScope. Calls that wait for those threads, or
// that tear down what they belong to, ask InLibraryCallback() first and refuse with -1004 there:
// System::GetInstance, System::ReleaseInstance and CameraBase::EndAcquisition. Node callbacks run
// inside one where the library runs them on its own threads (NodeCallback.h).
//
// Two finer questions:
// - InApplicationCallback(): application code runs on this thread now. The library's own handlers
//   of arrival and removal events run on callback threads too, inside a LibraryWorkScope, and are
//   not application code. The interface and camera list updates made by application code never
//   wait for a camera stop, a join or a callback: they leave that work to the producer's worker.
// - InCallbackUnderLock(): a callback that runs on whatever thread logged, the library's own threads
//   among them, in the middle of that thread's work (a logging handler; it runs once the thread has
//   let go of its library locks, see LoggingEventDispatch.h). Calls from there that could wait for
//   another library lock or thread are refused with -1004: the interface and camera list and
//   update calls (KELV_REFUSE_IN_CALLBACK_UNDER_LOCK), and the calls that join or wait for a library
//   thread (KELV_REFUSE_WAIT_IN_CALLBACK_UNDER_LOCK).
//
// A thread the library starts for its own work (the producer's worker) runs inside a
// LibraryThreadScope: application code that runs there outside any callback (a node callback of a
// change the library makes) is run inside a CallbackScope (OnLibraryThread()).
namespace Kelvorane::detail {

enum class CallbackKind {
  kApplication,  // application code
  kUnderLock,    // application code that runs while a lock is held
};

// True while the calling thread runs a callback for the library (scopes nest).
bool InLibraryCallback();
// True while the calling thread runs application code for the library.
bool InApplicationCallback();
// True while the calling thread runs a callback that runs under a lock.
bool InCallbackUnderLock();
// True on a thread the library started for its own work (inside a LibraryThreadScope).
bool OnLibraryThread();
// True while the calling thread holds a level of a node map's lock that the application took
// (INodeMap::GetLock; genapi's ApplicationLockLevels takes them as the lock's uncounted levels, which
// the lock keeps itself, in every build). A thread the library waited for might need that lock, and
// the lock check sees the level: the library waits for none of its threads on such a thread (nor for
// another update's turn).
bool HoldsApplicationLock();
// The list updates' question: the calling thread waits for no camera stop, join or worker job
// (InApplicationCallback(), or HoldsApplicationLock()); the work is left to the producer's worker.
bool MayNotWaitForLibraryThreads();

class CallbackScope {
 public:
  explicit CallbackScope(CallbackKind kind = CallbackKind::kApplication);
  ~CallbackScope();
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;

 private:
  CallbackKind kind_;
};

// The library's own work on a callback thread (its internal arrival and removal handlers): not
// application code, until a CallbackScope opened inside it runs some.
class LibraryWorkScope {
 public:
  LibraryWorkScope();
  ~LibraryWorkScope();
  LibraryWorkScope(const LibraryWorkScope&) = delete;
  LibraryWorkScope& operator=(const LibraryWorkScope&) = delete;

 private:
  int outerBase_;
};

// Marks the calling thread as one the library started for its own work, for the scope's life.
class LibraryThreadScope {
 public:
  LibraryThreadScope();
  ~LibraryThreadScope();
  LibraryThreadScope(const LibraryThreadScope&) = delete;
  LibraryThreadScope& operator=(const LibraryThreadScope&) = delete;
};

// What a call refused inside a callback that runs under a lock is.
enum class RefusedCall {
  kList,  // reads or updates the interface or camera lists
  kWait,  // joins or waits for a library thread
};

// -1004 when called inside a callback that runs under a lock; `unit`, `line` and `function` name
// the refused call in the trace.
void RefuseInCallbackUnderLock(const char* unit, int line, const char* function, RefusedCall kind);

}  // namespace Kelvorane::detail

#define KELV_REFUSE_IN_CALLBACK_UNDER_LOCK(function)                                  \
  ::Kelvorane::detail::RefuseInCallbackUnderLock(kKelvSourceUnit, __LINE__, function, \
                                                 ::Kelvorane::detail::RefusedCall::kList)
#define KELV_REFUSE_WAIT_IN_CALLBACK_UNDER_LOCK(function)                             \
  ::Kelvorane::detail::RefuseInCallbackUnderLock(kKelvSourceUnit, __LINE__, function, \
                                                 ::Kelvorane::detail::RefusedCall::kWait)
