#include "foundation/SerialWorker.h"

#include <system_error>

#include "foundation/CallbackScope.h"

namespace Kelvorane::detail {

SerialWorker::~SerialWorker() { Stop(); }

uint64_t SerialWorker::Post(Job job) {
  LockGuard<LibraryMutex> lock(mutex_);
  if (stopping_) return 0;
  queue_.emplace_back(++posted_, std::move(job));
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread(&SerialWorker::Run, this);
      threadId_ = thread_.get_id();
    } catch (const std::system_error&) {
      // No thread left: the job waits for the next waiter, which runs it.
    }
  }
  changed_.notify_all();
  return posted_;
}

void SerialWorker::RunNext(UniqueLock<LibraryMutex>& lock) {
  std::pair<uint64_t, Job> next = std::move(queue_.front());
  queue_.pop_front();
  running_ = true;
  lock.unlock();
  try {
    // The library's own work, wherever it runs: application code it runs outside a callback (a node
    // callback of a feature it writes) runs as a callback.
    const LibraryThreadScope libraryWork;
    next.second();
  } catch (...) {
  }
  next.second = nullptr;  // what the job holds goes before it counts as done
  lock.lock();
  running_ = false;
  done_ = next.first;
  changed_.notify_all();
}

void SerialWorker::Run() {
  UniqueLock<LibraryMutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&]() KELV_REQUIRES(mutex_) { return stopping_ || (!queue_.empty() && !running_); });
    if (!queue_.empty() && !running_) {
      RunNext(lock);
      continue;
    }
    if (stopping_) return;
  }
}

void SerialWorker::WaitFor(uint64_t ticket) {
  if (OnWorkerThread()) return;
  CheckNoLockHeld("waiting for the worker's jobs");
  UniqueLock<LibraryMutex> lock(mutex_);
  while (done_ < ticket) {
    if (!thread_.joinable() && !running_ && !queue_.empty()) {
      RunNext(lock);
      continue;
    }
    changed_.wait(lock);
  }
}

void SerialWorker::WaitForAll() {
  uint64_t last = 0;
  {
    LockGuard<LibraryMutex> lock(mutex_);
    last = posted_;
  }
  WaitFor(last);
}

bool SerialWorker::Idle() {
  LockGuard<LibraryMutex> lock(mutex_);
  return done_ == posted_ && !running_;
}

void SerialWorker::Stop() {
  uint64_t last = 0;
  {
    LockGuard<LibraryMutex> lock(mutex_);
    if (stopping_) return;
    last = posted_;
  }
  WaitFor(last);
  std::thread ending;
  {
    LockGuard<LibraryMutex> lock(mutex_);
    stopping_ = true;
    ending = std::move(thread_);
    changed_.notify_all();
  }
  if (ending.joinable()) {
    CheckNoLockHeld("joining the worker");
    ending.join();
  }
  // Jobs of a worker whose thread never started.
  UniqueLock<LibraryMutex> lock(mutex_);
  while (!queue_.empty() && !running_) RunNext(lock);
}

}  // namespace Kelvorane::detail
