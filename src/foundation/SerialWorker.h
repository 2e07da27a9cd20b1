#pragma once
// Jobs run one at a time, in the order they were posted, on a thread of the worker's own.
//
// A producer hands its worker the part of its interface updates that waits for other threads
// (camera stops, the teardown of departed interfaces, camera rescans, which stop cameras that
// left): posted while the update holds its list lock, so that they run in the order they were
// decided, and run after the lock is released. A caller that may wait then waits for its ticket;
// one that must not (application code on a callback thread) returns at once.
//
// The thread starts with the first post. When it cannot be started the jobs stay queued, and the
// next WaitFor or Stop runs them on its own thread. Stop runs what is still queued, ends the
// thread and joins it; posts after that are dropped.
#include <cstdint>
#include <deque>
#include <functional>
#include <thread>
#include <utility>

#include "foundation/LockCheck.h"

namespace Kelvorane::detail {

class SerialWorker {
 public:
  using Job = std::function<void()>;

  SerialWorker() = default;
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Queues the job; returns its ticket (0: the worker has stopped and the job is dropped). An
  // exception a job throws ends that job only. A job runs inside a LibraryThreadScope
  // (foundation/CallbackScope.h).
  uint64_t Post(Job job);
  // Returns when every job up to `ticket` has run; at once on the worker's own thread (a job
  // posted from a job runs after it). No library lock may be held.
  void WaitFor(uint64_t ticket);
  // Waits for every job posted so far.
  void WaitForAll();
  // True when every job posted so far has run (and let go of what it held).
  bool Idle();
  // Runs what is queued, then ends and joins the thread (never from one of its jobs).
  void Stop();

 private:
  void Run();
  // Runs the first queued job with the lock released (the caller checked that one is queued and
  // none runs).
  // (The analysis does not follow a lock handed in by reference: the body is not checked.)
  void RunNext(UniqueLock<LibraryMutex>& lock) KELV_REQUIRES(mutex_) KELV_NO_THREAD_SAFETY_ANALYSIS;
  bool OnWorkerThread() const { return std::this_thread::get_id() == threadId_; }

  LibraryMutex mutex_{"SerialWorker::mutex"};
  LibraryCondition changed_;
  std::deque<std::pair<uint64_t, Job>> queue_ KELV_GUARDED_BY(mutex_);
  uint64_t posted_ KELV_GUARDED_BY(mutex_) = 0;
  uint64_t done_ KELV_GUARDED_BY(mutex_) = 0;
  bool running_ KELV_GUARDED_BY(mutex_) = false;  // a job runs (on the worker's thread or a waiter's)
  bool stopping_ KELV_GUARDED_BY(mutex_) = false;
  std::thread thread_ KELV_GUARDED_BY(mutex_);
  std::thread::id threadId_;
};

}  // namespace Kelvorane::detail
