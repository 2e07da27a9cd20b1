// The worker pool behind the parallel demosaic loops: every index exactly once, whatever the callers do.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstddef>
#include <thread>
#include <vector>

#include "foundation/WorkPool.h"

namespace {

using Kelvorane::detail::RunLoop;

// Counts the visits of each index of a loop.
struct Visits {
  explicit Visits(size_t n) : counts(n) {}
  std::vector<std::atomic<int>> counts;
  static void Run(void* self, ptrdiff_t first, ptrdiff_t last) {
    auto* visits = static_cast<Visits*>(self);
    for (ptrdiff_t i = first; i < last; ++i) visits->counts[static_cast<size_t>(i)].fetch_add(1);
  }
  bool EachOnceIn(ptrdiff_t begin, ptrdiff_t end) const {
    for (ptrdiff_t i = 0; i < static_cast<ptrdiff_t>(counts.size()); ++i)
      if (counts[static_cast<size_t>(i)].load() != (i >= begin && i < end ? 1 : 0)) return false;
    return true;
  }
};

TEST(WorkPool, EveryIndexOnceForAnySplit) {
  struct Case {
    int threads;
    ptrdiff_t begin, end, grain;
  };
  const Case cases[] = {{16, 0, 1000, 7},  {16, 3, 4, 1},   {4, 10, 10, 1},   {1, 0, 50, 5},
                        {300, 0, 5000, 1}, {16, 0, 100, 0}, {2, 5, 999, 1000}};
  for (const Case& c : cases) {
    Visits visits(5000);
    RunLoop(c.threads, c.begin, c.end, c.grain, &Visits::Run, &visits);
    EXPECT_TRUE(visits.EachOnceIn(c.begin, c.end))
        << c.threads << " threads, [" << c.begin << ", " << c.end << ") in runs of " << c.grain;
  }
}

// Several callers at once, loops of every size back to back, and a loop started from inside a run (which runs
// on that run's thread rather than waiting for the pool it is part of).
TEST(WorkPool, ConcurrentCallersAndNestedLoops) {
  constexpr int kCallers = 4, kLoops = 200;
  std::atomic<int> failures{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < kCallers; ++t)
    callers.emplace_back([t, &failures] {
      for (int k = 0; k < kLoops; ++k) {
        const ptrdiff_t n = 1 + (k * 37 + t * 11) % 400;
        Visits outer(static_cast<size_t>(n));
        struct Nest {
          Visits* outer;
          std::atomic<int>* failures;
          static void Run(void* self, ptrdiff_t first, ptrdiff_t last) {
            auto* nest = static_cast<Nest*>(self);
            Visits inner(8);
            RunLoop(16, 0, 8, 1, &Visits::Run, &inner);
            if (!inner.EachOnceIn(0, 8)) nest->failures->fetch_add(1);
            Visits::Run(nest->outer, first, last);
          }
        } nest{&outer, &failures};
        RunLoop(16, 0, n, 1 + k % 5, &Nest::Run, &nest);
        if (!outer.EachOnceIn(0, n)) failures.fetch_add(1);
      }
    });
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(failures.load(), 0);
}

// A child of a fork (a daemon, a helper process) inherits the pool but not its threads: its loops still run,
// and it exits without waiting for the parent's workers.
TEST(WorkPool, ForkedChildRunsLoopsAndExits) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer does not support threads started after a fork";
#elif defined(__SANITIZE_ADDRESS__)
  // This toolchain's AddressSanitizer takes no lock of its allocator around a fork: a child forked while a
  // worker of the parent is still starting (its start allocates) inherits the allocator's lock held, and
  // the child's own workers wait for it at their start for ever.
  GTEST_SKIP() << "AddressSanitizer's allocator is not fork-safe while other threads allocate";
#else
  Visits before(1000);
  RunLoop(16, 0, 1000, 1, &Visits::Run, &before);  // the parent's workers exist now
  ASSERT_TRUE(before.EachOnceIn(0, 1000));
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    Visits visits(1000);
    RunLoop(16, 0, 1000, 1, &Visits::Run, &visits);
    std::exit(visits.EachOnceIn(0, 1000) ? 0 : 1);  // runs the pool's teardown
  }
  int status = 0;
  for (int waited = 0; waited < 200 && waitpid(child, &status, WNOHANG) == 0; ++waited) usleep(50000);
  if (waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the forked child did not exit within 10 s";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#endif
}

}  // namespace
