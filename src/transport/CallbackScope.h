#pragma once
// Marks the threads on which the library runs application callbacks. System::GetInstance and
// ReleaseInstance refuse to run there (-1004): the system's teardown joins those threads, so
// waiting for it from one of them would never end.
namespace Kelvorane::transport {

// True on a thread inside a CallbackScope (or inside a logging handler).
bool IsLibraryCallbackThread();

class CallbackScope {
 public:
  CallbackScope();
  ~CallbackScope();
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;
};

}  // namespace Kelvorane::transport
