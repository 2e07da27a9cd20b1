// What the public API pays for a node map's lock: a lock and unlock of a camera's node map through
// INodeMap::GetLock, a cached feature read (Width through IInteger::GetValue, which takes the
// node map's lock inside the library), and the same cached read through the camera's feature
// member (camera->Width->GetValue(), a wrapper that each Init binds again), on the simulated
// producer's GigE Vision camera. All three are timed in the thread's CPU time (the fastest of five batches) in a child
// process pinned to one core, this program run again, so that a second build of the library (--also, a folder with its
// libKelvorane.so and NORQ_GenTL.cti) is timed by the same program through the same public API: the child finds that
// build's library and producer first on LD_LIBRARY_PATH. The rounds alternate which build runs first.
//
//   genapi_lock_bench [--rounds=N] [--also=FOLDER] [--cpu=C] [--ops=M]
//                         N rounds (default 7) after a warm-up round; per build the median over the
//                         rounds of the nanoseconds per operation, and this build / the other as the
//                         ratio of the medians; C the core (default: the last one this process may
//                         use); M operations per figure in each round (default 2,000,000)
//   genapi_lock_bench --child --ops=M --cpu=C
//                         one round in this process: prints
//                         "lock_ns=<x> read_ns=<y> member_ns=<z> library=<path>"
#include <dlfcn.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <kelvorane/Kelvorane.h>
#include "support/BenchReport.h"
#include "support/BuildRounds.h"

namespace {

// The calling thread's CPU time: a busy machine's other work on the core is not counted.
double ThreadNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// The nanoseconds per run of `op`: the fastest of five batches of `ops / 5` runs.
template <typename Op>
double NsPerOp(long ops, Op&& op) {
  return kvbench::FastestPerOp(ops, ThreadNs, op);
}

int RunChild(long ops, int cpu) {
  if (!kvbench::PinToCpu(cpu)) std::fprintf(stderr, "genapi_lock_bench: cannot pin to core %d\n", cpu);
  Dl_info where{};
  dladdr(reinterpret_cast<void*>(&Kelvorane::System::GetInstance), &where);
  using namespace Kelvorane;
  SystemPtr system = System::GetInstance();
  CameraList cameras = system->GetCameras();
  CameraPtr camera = cameras.GetByDeviceID("NORQ-NORQ-M1280-21000001");
  if (!camera) {
    std::fprintf(stderr, "genapi_lock_bench: the simulated GigE Vision camera is not listed\n");
    return 1;
  }
  camera->Init();
  GenApi::INodeMap& map = camera->GetNodeMap();
  GenApi::CLock& lock = map.GetLock();
  GenApi::IInteger& width = dynamic_cast<GenApi::IInteger&>(*map.GetNode("Width"));
  GenApi::IInteger& member = *camera->Width;
  int64_t sum = width.GetValue() + member.GetValue();  // cached from here on
  for (long i = 0; i < ops / 10; ++i) {
    lock.Lock();
    lock.Unlock();
    sum += width.GetValue() + member.GetValue();
  }
  const double lockNs = NsPerOp(ops, [&] {
    lock.Lock();
    lock.Unlock();
  });
  const double readNs = NsPerOp(ops, [&] { sum += width.GetValue(); });
  const double memberNs = NsPerOp(ops, [&] { sum += member.GetValue(); });
  std::printf("lock_ns=%.3f read_ns=%.3f member_ns=%.3f library=%s checksum=%lld\n", lockNs, readNs, memberNs,
              where.dli_fname != nullptr ? where.dli_fname : "?", static_cast<long long>(sum));
  camera->DeInit();
  camera = nullptr;
  cameras.Clear();
  system->ReleaseInstance();
  return 0;
}

struct Figures {
  double lockNs = 0, readNs = 0, memberNs = 0;
  std::string library;
  bool ok = false;
};

// One child round with the library of `folder` first on the loader's path (empty: this build's).
Figures RunRound(const char* self, const std::string& folder, long ops, int cpu) {
  Figures figures;
  bool ok = false;
  const std::string text = kvbench::RunWithBuild(
      self, folder, {"--child", "--ops=" + std::to_string(ops), "--cpu=" + std::to_string(cpu)}, ok);
  char library[400] = {};
  figures.ok = ok && std::sscanf(text.c_str(), "lock_ns=%lf read_ns=%lf member_ns=%lf library=%399s", &figures.lockNs,
                                 &figures.readNs, &figures.memberNs, library) == 4;
  figures.library = library;
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 7;
  long ops = 2000000;
  int cpu = -1;
  bool child = false;
  std::string also;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--child") {
      child = true;
    } else if (arg.rfind("--rounds=", 0) == 0) {
      rounds = std::max(1, std::atoi(arg.c_str() + 9));
    } else if (arg.rfind("--ops=", 0) == 0) {
      ops = std::max(1L, std::atol(arg.c_str() + 6));
    } else if (arg.rfind("--cpu=", 0) == 0) {
      cpu = std::atoi(arg.c_str() + 6);
    } else if (arg.rfind("--also=", 0) == 0) {
      also = arg.substr(7);
    } else {
      std::fprintf(stderr, "usage: genapi_lock_bench [--rounds=N] [--also=FOLDER] [--cpu=C] [--ops=M]\n");
      return 2;
    }
  }
  if (cpu < 0) cpu = kvbench::LastAllowedCpu();
  if (child) return RunChild(ops, cpu);

  const char* self = "/proc/self/exe";
  char path[4096] = {};
  const ssize_t n = readlink(self, path, sizeof path - 1);
  if (n > 0) self = path;
  std::vector<std::string> builds{""};
  if (!also.empty()) builds.push_back(also);
  std::vector<std::vector<double>> locks(builds.size()), reads(builds.size()), members(builds.size());
  std::vector<std::string> libraries(builds.size());
  const bool done = kvbench::AlternatingRounds(builds.size(), rounds, [&](size_t b, bool warmUp) {
    const Figures f = RunRound(self, builds[b], ops, cpu);
    if (!f.ok) {
      std::fprintf(stderr, "genapi_lock_bench: the round of %s failed\n", b == 0 ? "this build" : builds[b].c_str());
      return false;
    }
    libraries[b] = f.library;
    if (!warmUp) {
      locks[b].push_back(f.lockNs);
      reads[b].push_back(f.readNs);
      members[b].push_back(f.memberNs);
    }
    return true;
  });
  if (!done) return 1;
  const kvbench::LoadAverage load = kvbench::ReadLoadAverage();
  std::printf(
      "node-map lock pair, cached Width read and camera->Width read through the public API, core %d, %d rounds of "
      "%ld, load %.2f\n",
      cpu, rounds, ops, load.one);
  std::printf("%-12s %14s %14s %14s  %s\n", "build", "lock pair ns", "Width read ns", "member read ns", "library");
  for (size_t b = 0; b < builds.size(); ++b) {
    std::printf("%-12s %14.2f %14.2f %14.2f  %s\n", b == 0 ? "this" : "also", kvbench::Median(locks[b]),
                kvbench::Median(reads[b]), kvbench::Median(members[b]), libraries[b].c_str());
  }
  if (builds.size() > 1) {
    std::printf("this / also: lock pair %.3f, Width read %.3f, member read %.3f\n",
                kvbench::Median(locks[0]) / kvbench::Median(locks[1]),
                kvbench::Median(reads[0]) / kvbench::Median(reads[1]),
                kvbench::Median(members[0]) / kvbench::Median(members[1]));
  }
  return 0;
}
