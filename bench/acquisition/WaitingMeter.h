// What a thread that waits for each frame pays per frame: its CPU time, its voluntary context
// switches and its minor page faults, from the first frame of a round to its last. Shared by the
// waiting report of acquisition_bench and the waiting rounds of acquisition_round_trip.
#pragma once

#include <sys/resource.h>
#include <time.h>

namespace acqbench {

inline double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Voluntary context switches and minor page faults of the calling thread so far.
struct ThreadCounts {
  double switches = 0, faults = 0;
};
inline ThreadCounts ThreadCountsNow() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return {static_cast<double>(usage.ru_nvcsw), static_cast<double>(usage.ru_minflt)};
}

// What one round cost the waiting thread, per frame.
struct RoundCost {
  double cpuUs = 0;     // CPU time in microseconds (0: the round failed)
  double switches = 0;  // voluntary context switches
  double faults = 0;    // minor page faults
};

// Measures from the first frame of a round to its last (start and stop not counted).
class RoundMeter {
 public:
  void FirstFrame() {
    cpu0_ = ThreadCpuSeconds();
    counts0_ = ThreadCountsNow();
  }
  RoundCost Finish(int frames) const {
    const double cpu = ThreadCpuSeconds() - cpu0_;
    const ThreadCounts counts = ThreadCountsNow();
    const double n = frames - 1;
    return {cpu * 1e6 / n, (counts.switches - counts0_.switches) / n, (counts.faults - counts0_.faults) / n};
  }

 private:
  double cpu0_ = 0;
  ThreadCounts counts0_;
};

}  // namespace acqbench
