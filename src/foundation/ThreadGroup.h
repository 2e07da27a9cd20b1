#pragma once
// Threads started together and joined together. A group joins whatever it still holds when it is
// destroyed, so a start that throws (std::system_error when the system has no thread left,
// std::bad_alloc) never leaves a joinable std::thread behind to end the process: the threads
// already started are joined while the exception leaves the scope. Join outside library locks.
#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/LockCheck.h"

namespace Kelvorane::detail {

class ThreadGroup {
 public:
  ThreadGroup() = default;
  ~ThreadGroup() { JoinAll(); }
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  // Starts one thread running `body`; throws what std::thread throws, and the group keeps the
  // threads it already has.
  template <typename F>
  void Start(F&& body) {
    threads_.reserve(threads_.size() + 1);  // no allocation after the thread exists
    threads_.emplace_back(std::forward<F>(body));
  }

  // Joins every thread of the group (a thread of the group never calls it).
  void JoinAll() {
    if (!threads_.empty()) CheckNoLockHeld("joining a thread group");
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
    threads_.clear();
  }

  std::size_t Size() const { return threads_.size(); }

 private:
  std::vector<std::thread> threads_;
};

}  // namespace Kelvorane::detail
