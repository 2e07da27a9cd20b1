#include "foundation/WorkPool.h"

#include <linux/futex.h>
#include <pthread.h>
#include <omp.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/LockCheck.h"

namespace Kelvorane {
namespace detail {
namespace {

using RunFn = void (*)(void*, ptrdiff_t, ptrdiff_t);

// How long an idle worker keeps looking for the next loop before it sleeps. The passes of one frame follow
// each other within microseconds, so a short look saves most wake-ups; sleeping soon after keeps idle
// workers off cores that other work needs.
constexpr auto kLookBeforeSleep = std::chrono::microseconds(50);
// More workers than this are never started, whatever the team size asks.
constexpr int kMostWorkers = 255;

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "a futex word is a plain 32-bit word");

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

void FutexWait(std::atomic<uint32_t>* word, uint32_t expected) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void FutexWakeAll(std::atomic<uint32_t>* word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// Set while this thread executes a run: a loop started from inside one runs on this thread alone.
thread_local bool tInsideRun = false;
// Set once the pool is destroyed at exit; loops started after that run on their caller.
std::atomic<bool> gPoolGone{false};
// Counts the forks this process came out of as the child (bumped by a fork handler).
std::atomic<unsigned> gForksAsChild{0};
void CountForkAsChild() { gForksAsChild.fetch_add(1, std::memory_order_relaxed); }

class Pool {
 public:
  Pool() { pthread_atfork(nullptr, nullptr, &CountForkAsChild); }

  ~Pool() {
    std::vector<std::unique_ptr<std::thread>> workers;
    {
      LockGuard<LibraryMutex> lock(callMutex_);
      stop_.store(true);
      signal_.fetch_add(1);
      FutexWakeAll(&signal_);
      ForgetWorkersOfParent();
      workers.swap(workers_);
    }
    // Joined with the lock released, as every thread of the library is.
    if (!workers.empty()) CheckNoLockHeld("joining the worker pool's threads");
    for (auto& worker : workers) worker->join();
    gPoolGone.store(true);
  }

  void Run(int threads, ptrdiff_t begin, ptrdiff_t end, ptrdiff_t grain, RunFn run, void* context) {
    LockGuard<LibraryMutex> lock(callMutex_);
    ForgetWorkersOfParent();
    const int helpers = StartWorkers(threads - 1);
    const auto runs = static_cast<uint32_t>((end - begin + grain - 1) / grain);
    // The loop's fields go to the slot of its number's parity, then the ticket that opens the loop (release):
    // a thread that reads the ticket reads these. The slot was last used two loops ago, which is over; a
    // thread still reading it holds an old ticket and cannot claim with it.
    const uint32_t loop = ++loops_;
    LoopFields& fields = slots_[loop & 1];
    fields.run.store(run, std::memory_order_relaxed);
    fields.context.store(context, std::memory_order_relaxed);
    fields.begin.store(begin, std::memory_order_relaxed);
    fields.end.store(end, std::memory_order_relaxed);
    fields.grain.store(grain, std::memory_order_relaxed);
    fields.runs.store(runs, std::memory_order_relaxed);
    fields.helpers.store(helpers, std::memory_order_relaxed);
    // The caller spins for the runs under its locks: a pool thread that took one would never end its run.
    const LockSnapshot callerLocks = HeldLocks();
    fields.waiterLocks.store(&callerLocks, std::memory_order_relaxed);
    done_.store(0, std::memory_order_relaxed);
    ticket_.store(static_cast<uint64_t>(loop) << 32, std::memory_order_release);
    signal_.store(loop, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) > 0) FutexWakeAll(&signal_);

    TakeRuns(-1);
    // Runs other threads claimed may still be in progress; they are short.
    for (unsigned spins = 0; done_.load(std::memory_order_acquire) != runs; ++spins) {
      if (spins < 4096)
        Pause();
      else
        sched_yield();
    }
  }

 private:
  // In a child of a fork, the workers are the parent's: they do not run here, and joining one would wait for
  // ever. Their handles are put aside (never joined or destroyed) and the child starts workers of its own.
  void ForgetWorkersOfParent() KELV_REQUIRES(callMutex_) {
    const unsigned forks = gForksAsChild.load(std::memory_order_relaxed);
    if (forks == forks_) return;
    // Kept for ever where the process can still see them: a handle of a thread that is not ours may be neither
    // joined nor destroyed.
    static auto* const parentWorkers = new std::vector<std::unique_ptr<std::thread>>();
    for (auto& worker : workers_) parentWorkers->push_back(std::move(worker));
    workers_.clear();
    sleepers_.store(0);
    forks_ = forks;
  }

  // Starts workers up to the count asked (within the limit); returns how many there are. A worker that cannot
  // be started leaves the loop to the ones there are.
  int StartWorkers(int wanted) KELV_REQUIRES(callMutex_) {
    wanted = std::min(wanted, kMostWorkers);
    try {
      while (static_cast<int>(workers_.size()) < wanted) {
        const int id = static_cast<int>(workers_.size());
        workers_.push_back(std::make_unique<std::thread>([this, id] { Work(id); }));
      }
    } catch (const std::system_error&) {
    }
    return std::min(wanted, static_cast<int>(workers_.size()));
  }

  // Claims and executes runs of the open loop until none is left. A claim succeeds only while the ticket is the
  // one the fields were read under; fields read under a ticket are that loop's unless the slot has been
  // reused since, and then the ticket has moved on and the claim fails. Worker `id`
  // takes part only when the loop asks for that many helpers (the caller is -1).
  void TakeRuns(int id) {
    tInsideRun = true;
    for (;;) {
      uint64_t ticket = ticket_.load(std::memory_order_acquire);
      const LoopFields& fields = slots_[(ticket >> 32) & 1];
      const RunFn run = fields.run.load(std::memory_order_relaxed);
      void* const context = fields.context.load(std::memory_order_relaxed);
      const ptrdiff_t begin = fields.begin.load(std::memory_order_relaxed);
      const ptrdiff_t end = fields.end.load(std::memory_order_relaxed);
      const ptrdiff_t grain = fields.grain.load(std::memory_order_relaxed);
      const uint32_t runs = fields.runs.load(std::memory_order_relaxed);
      const int helpers = fields.helpers.load(std::memory_order_relaxed);
      const LockSnapshot* const waiterLocks = fields.waiterLocks.load(std::memory_order_relaxed);
      const auto index = static_cast<uint32_t>(ticket);
      if (index >= runs || id >= helpers) {
        // Nothing left, or not ours; a newer loop may have opened meanwhile: look again if so.
        if (ticket_.load(std::memory_order_acquire) == ticket) break;
        continue;
      }
      if (!ticket_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acq_rel, std::memory_order_relaxed))
        continue;
      const ptrdiff_t first = begin + static_cast<ptrdiff_t>(index) * grain;
      {
        const WaiterLocksScope waiter(id >= 0 ? waiterLocks : nullptr);
        run(context, first, std::min(end, first + grain));
      }
      done_.fetch_add(1, std::memory_order_release);
    }
    tInsideRun = false;
  }

  void Work(int id) {
    uint32_t seen = signal_.load(std::memory_order_acquire);
    for (;;) {
      uint32_t now = WaitForLoop(seen);
      if (stop_.load(std::memory_order_acquire)) return;
      seen = now;
      TakeRuns(id);
    }
  }

  // Returns the newest loop number once it differs from `seen`, or as soon as the pool stops. The stop is looked
  // at as well as the number: a worker that starts only after the pool has stopped read the last number as its
  // first and would otherwise wait for ever.
  uint32_t WaitForLoop(uint32_t seen) {
    const auto lookUntil = std::chrono::steady_clock::now() + kLookBeforeSleep;
    for (unsigned spins = 1;; ++spins) {
      const uint32_t now = signal_.load(std::memory_order_acquire);
      if (now != seen || stop_.load(std::memory_order_acquire)) return now;
      Pause();
      if ((spins & 255) == 0 && std::chrono::steady_clock::now() > lookUntil) break;
    }
    CheckNoLockHeld("a pool thread waiting for the next loop");
    // Counted as a sleeper before the last look, so that a loop opened after the look wakes this worker.
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    uint32_t now;
    while ((now = signal_.load(std::memory_order_seq_cst)) == seen && !stop_.load(std::memory_order_seq_cst))
      FutexWait(&signal_, seen);
    sleepers_.fetch_sub(1, std::memory_order_relaxed);
    return now;
  }

  LibraryMutex callMutex_{"WorkPool::callMutex"};  // one loop at a time; guards workers_, forks_ and loops_
  std::vector<std::unique_ptr<std::thread>> workers_ KELV_GUARDED_BY(callMutex_);
  // Forks counted when the workers were started: they run here.
  unsigned forks_ KELV_GUARDED_BY(callMutex_) = gForksAsChild.load();
  uint32_t loops_ KELV_GUARDED_BY(callMutex_) = 0;

  // The fields of a loop, in the slot of its number's parity.
  struct LoopFields {
    std::atomic<RunFn> run{nullptr};
    std::atomic<void*> context{nullptr};
    std::atomic<ptrdiff_t> begin{0}, end{0}, grain{1};
    std::atomic<uint32_t> runs{0};
    std::atomic<int> helpers{0};
    std::atomic<const LockSnapshot*> waiterLocks{nullptr};  // the caller's locks (lock check)
  };
  LoopFields slots_[2];
  std::atomic<uint64_t> ticket_{0};  // loop number << 32 | next run to claim
  std::atomic<uint32_t> done_{0};    // runs of the open loop finished

  std::atomic<uint32_t> signal_{0};  // loop number; idle workers sleep on it
  std::atomic<int> sleepers_{0};
  std::atomic<bool> stop_{false};
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

}  // namespace

int LoopThreads() {
  if (omp_get_active_level() >= omp_get_max_active_levels()) return 1;
  return std::max(1, omp_get_max_threads());
}

void RunLoop(int threads, ptrdiff_t begin, ptrdiff_t end, ptrdiff_t grain, RunFn run, void* context) {
  if (end <= begin) return;
  grain = std::max<ptrdiff_t>(grain, 1);
  if (threads <= 1 || end - begin <= grain || tInsideRun || gPoolGone.load(std::memory_order_acquire)) {
    run(context, begin, end);
    return;
  }
  ThePool().Run(threads, begin, end, grain, run, context);
}

}  // namespace detail
}  // namespace Kelvorane
