// Rounds of a child program timed against this build and another one: the child runs with the other
// build's folder (its libKelvorane.so and NORQ_GenTL.cti) first on the loader's path, pinned to one
// core, and the rounds alternate which build runs first.
#pragma once

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace kvbench {

// The last core of the process's affinity set.
inline int LastAllowedCpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  int last = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) last = cpu;
  }
  return last;
}

// Pins the calling process to one core; false when it cannot.
inline bool PinToCpu(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

// Runs `program` with `args` in a child process, `inChild` first (its environment), and answers its
// standard output; false in `ok` when it did not exit with 0.
inline std::string RunProgram(const std::string& program, const std::vector<std::string>& args, bool& ok,
                              const std::function<void()>& inChild = {}) {
  ok = false;
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    return {};
  }
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    if (inChild) inChild();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return text;
}

// Runs `program` with `args`, the library of `folder` first on the loader's path (empty: this
// build's), and answers its standard output; false in `ok` when it did not exit with 0, or when
// `folder` holds no libKelvorane.so and NORQ_GenTL.cti (the loader would quietly take this build's).
inline std::string RunWithBuild(const std::string& program, const std::string& folder,
                                const std::vector<std::string>& args, bool& ok) {
  ok = false;
  for (const char* file : {"libKelvorane.so", "NORQ_GenTL.cti"}) {
    if (!folder.empty() && access((folder + "/" + file).c_str(), R_OK) != 0) {
      std::fprintf(stderr, "%s: no %s in %s\n", program.c_str(), file, folder.c_str());
      return {};
    }
  }
  return RunProgram(program, args, ok, [&folder] {
    if (folder.empty()) {
      unsetenv("LD_LIBRARY_PATH");
    } else {
      setenv("LD_LIBRARY_PATH", folder.c_str(), 1);
    }
    unsetenv("NORQ_GENTL64_CTI");
  });
}

// A warm-up round and then `rounds` rounds of every build, the rounds alternating which build runs
// first; `round(build, warmUp)` runs one and answers false when it failed (which ends them).
inline bool AlternatingRounds(size_t builds, int rounds, const std::function<bool(size_t, bool)>& round) {
  for (int r = -1; r < rounds; ++r) {
    for (size_t k = 0; k < builds; ++k) {
      const size_t b = (r % 2 == 0 || builds == 1) ? k : builds - 1 - k;
      if (!round(b, r < 0)) return false;
    }
  }
  return true;
}

// The time per run of `op` by `clock` (any unit): the fastest of five batches of `ops / 5` runs.
template <typename Clock, typename Op>
double FastestPerOp(long ops, Clock&& clock, Op&& op) {
  constexpr int kBatches = 5;
  const long batch = std::max(1L, ops / kBatches);
  double best = 0;
  for (int b = 0; b < kBatches; ++b) {
    const double start = clock();
    for (long i = 0; i < batch; ++i) op();
    const double per = (clock() - start) / static_cast<double>(batch);
    if (b == 0 || per < best) best = per;
  }
  return best;
}

}  // namespace kvbench
