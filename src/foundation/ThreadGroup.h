#pragma once
// Threads started together and joined together. A group joins whatever it still holds when it is
// destroyed, so a start that throws (std::system_error when the system has no thread left,
// std::bad_alloc) never leaves a joinable std::thread behind to end the process: the threads
// already started are joined while the exception leaves the scope. Join outside library locks.
//
// One kind of group may be joined under the starting thread's library locks (kForCallerUnderLocks:
// the device reads an update hands to other threads in its turn). Its threads do the caller's own
// work and nothing else: each runs under the caller's locks as they were at its start
// (WaiterLocksScope: taking one of them aborts, under the lock check), runs no application code
// (a callback scope opened there aborts, under the lock check), and hands the records it logs to
// the caller (LogHandOver), which delivers them once it holds no library lock. The caller joins
// them from the thread that started them.
#include <cstddef>
#include <deque>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/LockCheck.h"
#include "foundation/LoggingEventDispatch.h"

namespace Kelvorane::detail {

class ThreadGroup {
 public:
  enum Kind { kJoinedWithoutLocks, kForCallerUnderLocks };
  explicit ThreadGroup(Kind kind = kJoinedWithoutLocks) : kind_(kind) {}
  ~ThreadGroup() { JoinAll(); }
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  // Starts one thread running `body`; throws what std::thread throws, and the group keeps the
  // threads it already has.
  template <typename F>
  void Start(F&& body) {
    threads_.reserve(threads_.size() + 1);  // no allocation after the thread exists
    if (kind_ == kJoinedWithoutLocks) {
      threads_.emplace_back(std::forward<F>(body));
      return;
    }
    if (handOvers_.empty()) callerLocks_ = HeldLocks();
    LogHandOver& logs = handOvers_.emplace_back();
    threads_.emplace_back([this, &logs, body = std::forward<F>(body)]() mutable {
      const WaiterLocksScope waiter(&callerLocks_);
      const LogHandOverScope handOver(logs);
      body();
    });
  }

  // Joins every thread of the group (a thread of the group never calls it); the records the
  // threads of a kForCallerUnderLocks group logged are delivered on this thread afterwards.
  void JoinAll() {
    if (!threads_.empty() && kind_ == kJoinedWithoutLocks) CheckNoLockHeld("joining a thread group");
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
    threads_.clear();
    for (LogHandOver& logs : handOvers_) logs.HandToThisThread();
    handOvers_.clear();
  }

  std::size_t Size() const { return threads_.size(); }

 private:
  const Kind kind_;
  std::vector<std::thread> threads_;
  std::deque<LogHandOver> handOvers_;  // one per thread of a kForCallerUnderLocks group
  LockSnapshot callerLocks_{};
};

}  // namespace Kelvorane::detail
