// The serial worker: jobs run one at a time in the order they were posted, a waiter returns once its
// job has run, and the jobs still run when the worker has no thread of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/SerialWorker.h"
#include "support/FailThreadStarts.h"

using Kelvorane::detail::SerialWorker;

namespace {

// The jobs' record of what ran, in order.
struct Ran {
  std::mutex mutex;
  std::vector<int> order;
  void Add(int job) {
    std::lock_guard<std::mutex> lock(mutex);
    order.push_back(job);
  }
  std::vector<int> Order() {
    std::lock_guard<std::mutex> lock(mutex);
    return order;
  }
};

TEST(SerialWorker, RunsJobsInPostingOrderAndAWaiterAfterItsOwn) {
  SerialWorker worker;
  Ran ran;
  std::atomic<bool> release{false};
  // The first job holds the worker until the others are queued behind it.
  worker.Post([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!release && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    ran.Add(0);
  });
  uint64_t second = 0;
  for (int job = 1; job <= 3; ++job) {
    const uint64_t ticket = worker.Post([&, job] {
      ran.Add(job);
      // A job that posts and waits on the worker's own thread: its job runs after it, no deadlock.
      if (job == 2) worker.WaitFor(worker.Post([&] { ran.Add(9); }));
    });
    if (job == 1) second = ticket;
  }
  EXPECT_FALSE(worker.Idle());
  release = true;
  worker.WaitFor(second);
  EXPECT_GE(ran.Order().size(), 2u);
  worker.WaitForAll();  // up to job 3; job 9 was posted before job 3 ran, so the next wait covers it
  worker.WaitForAll();
  EXPECT_EQ(ran.Order(), (std::vector<int>{0, 1, 2, 3, 9}));
  EXPECT_TRUE(worker.Idle());
  worker.Stop();
  EXPECT_EQ(worker.Post([&] { ran.Add(7); }), 0u) << "dropped after Stop";
  EXPECT_EQ(ran.Order().size(), 5u);
}

TEST(SerialWorker, WithoutAThreadTheWaiterAndStopRunTheJobs) {
  SerialWorker worker;
  Ran ran;
  {
    kvsupport::FailThreadStarts failing(0);
    worker.Post([&] { ran.Add(1); });
    worker.Post([&] { ran.Add(2); });
    worker.WaitFor(1);
    EXPECT_EQ(ran.Order(), std::vector<int>{1});
    worker.Post([&] { ran.Add(3); });
  }
  worker.Stop();  // the thread never started: Stop runs the rest
  EXPECT_EQ(ran.Order(), (std::vector<int>{1, 2, 3}));
}

}  // namespace
