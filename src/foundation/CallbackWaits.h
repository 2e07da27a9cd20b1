#pragma once
// Which callback thread waits for which: a process-wide record of the waits that application code
// makes for the end of a callback on another thread (an unregistration from inside a callback
// waits for the unregistered handler's callback in progress). A thread that would wait for a
// thread that waits, directly or through others, for it is refused before it waits: the two waits
// would never end. Only threads that run application code now (InApplicationCallback()) record
// and check their waits: any other thread cannot be what a callback waits for.
//
// A wait is recorded for one of two things: for the threads themselves, until the waiter narrows
// or ends it (a handler's worker, which may start another callback before the waiter's stop reaches
// it), or for the callbacks those threads run now (a dispatcher thread that runs the next item of
// its queue once the awaited callback has returned). A wait of the second kind is over as soon as
// the awaited thread says its callback returned (CallbackReturned), also when the waiter has not
// woken yet: a call made from that thread's next callback closes no cycle through it.
//
// The registry's lock is a leaf: it is taken under the caller's locks and never held across a wait.
#include <string>
#include <thread>
#include <vector>

namespace Kelvorane::detail {

class CallbackWait {
 public:
  enum class Until {
    kNarrowed,          // the waiter narrows or ends the wait
    kCallbackReturned,  // each awaited thread's callback in progress returns (CallbackReturned)
  };

  CallbackWait() = default;
  ~CallbackWait();
  CallbackWait(const CallbackWait&) = delete;
  CallbackWait& operator=(const CallbackWait&) = delete;

  // Records that the calling thread is to wait for callbacks running on `threads` (the calling
  // thread itself is left out). False, recording nothing, when one of them waits for the calling
  // thread. Records nothing and returns true outside application code.
  bool Begin(const std::vector<std::thread::id>& threads, Until until = Until::kNarrowed);
  // The wait goes on only for the recorded threads in `threads`.
  void Narrow(const std::vector<std::thread::id>& threads);
  // The wait is over: its record goes.
  void End();

  // Called on a thread whose callback has returned, before it starts another: the waits recorded
  // for that callback (Until::kCallbackReturned) are over. Call it under the same lock as the
  // waiters' Begin calls that named this thread, so that a wait recorded for the next callback
  // is never taken for one of the last.
  static void CallbackReturned();

 private:
  std::thread::id self_;
  std::vector<std::thread::id> awaited_;
};

// The text of a call refused because its wait would close a cycle (code -1004).
std::string CallbackWaitRefusedText();

}  // namespace Kelvorane::detail
