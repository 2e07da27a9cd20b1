#pragma once
// The "inside a library callback" marker. Every thread on which the library runs application code
// (device and interface event callbacks, device arrival and removal handlers, image event handlers,
// logging handlers) runs that code inside a CallbackScope. Calls that wait for those threads, or
// that tear down what they belong to, ask InLibraryCallback() first and refuse with -1004 there:
// System::GetInstance, System::ReleaseInstance and CameraBase::EndAcquisition.
namespace Kelvorane::detail {

// True while the calling thread runs application code for the library (scopes nest).
bool InLibraryCallback();

class CallbackScope {
 public:
  CallbackScope();
  ~CallbackScope();
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;
};

}  // namespace Kelvorane::detail
