// Load time of libKelvorane beside two peers that applications load at start-up as well: OpenCV's
// imgproc and Aravis. Each load is a dlopen(RTLD_NOW) in a fresh process (this program run again),
// so that nothing of the library is mapped yet; only the C++ runtime is, as in any application. The
// peers are found by their sonames and skipped when they are not installed.
//
// Two figures per library: the whole load, dependencies included, and the library's own share,
// measured with the libraries it brings in already loaded (RTLD_LOCAL, so that symbol look-ups
// search what they search in the whole load).
//
//   dlopen_bench [--rounds=N] [--also=PATH]
//                                      N alternating rounds (default 9, at least 7) after one warm-up
//                                      round: per library the median of both figures, and ours / peer
//                                      as the median of the per-round ratios with its spread; --also
//                                      adds another build of the library (before / after a change)
//   dlopen_bench --load=PATH [DEP...]  one load of PATH in this process after loading each DEP;
//                                      prints the nanoseconds the load of PATH took
//   dlopen_bench --deps=PATH           prints the libraries that loading PATH brings in, one a line
#include <dlfcn.h>
#include <link.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include "support/BenchReport.h"
#include "support/BuildRounds.h"

namespace {

int64_t NowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::set<std::string> LoadedObjects() {
  std::set<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
          static_cast<std::set<std::string>*>(data)->insert(info->dlpi_name);
        }
        return 0;
      },
      &names);
  return names;
}

void* Open(const char* file) {
  void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) std::fprintf(stderr, "dlopen_bench: %s\n", dlerror());
  return handle;
}

// The library's destructors are not part of any figure: the child ends with _exit.
[[noreturn]] void Finish(int code) {
  std::fflush(stdout);
  _exit(code);
}

[[noreturn]] void LoadHere(const char* file, const std::vector<const char*>& dependencies) {
  for (const char* dependency : dependencies) {
    if (Open(dependency) == nullptr) Finish(1);
  }
  const int64_t start = NowNs();
  void* handle = Open(file);
  const int64_t end = NowNs();
  if (handle == nullptr) Finish(1);
  std::printf("%lld\n", static_cast<long long>(end - start));
  Finish(0);
}

[[noreturn]] void ListDependencies(const char* file) {
  const std::set<std::string> before = LoadedObjects();
  void* handle = Open(file);
  if (handle == nullptr) Finish(1);
  link_map* self = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &self) != 0) Finish(1);
  for (const std::string& name : LoadedObjects()) {
    if (before.count(name) == 0 && name != self->l_name) std::printf("%s\n", name.c_str());
  }
  Finish(0);
}

// Runs this program with the arguments and returns what it printed; false when it failed.
bool RunChild(const std::string& self, const std::vector<std::string>& arguments, std::string& text) {
  bool ok = false;
  text = kvbench::RunProgram(self, arguments, ok);
  return ok;
}

struct Library {
  const char* name;
  std::string file;
  std::vector<std::string> dependencies;
  std::vector<double> whole, own;  // milliseconds, one per round

  // One load in a fresh process; negative when it failed.
  double Load(const std::string& self, bool dependenciesFirst) const {
    std::vector<std::string> arguments{"--load=" + file};
    if (dependenciesFirst) arguments.insert(arguments.end(), dependencies.begin(), dependencies.end());
    std::string text;
    if (!RunChild(self, arguments, text) || text.empty()) return -1;
    return std::strtod(text.c_str(), nullptr) / 1e6;
  }
};

using kvbench::Median;

void PrintRatio(const char* what, const std::vector<double>& ours, const std::vector<double>& peer) {
  std::vector<double> ratios;
  for (size_t round = 0; round < ours.size(); ++round) ratios.push_back(ours[round] / peer[round]);
  std::printf("  %-6s %6.2f x  (spread %.2f - %.2f)", what, Median(ratios),
              *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 9;
  const char* also = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--load=", 7) == 0) LoadHere(argv[i] + 7, {argv + i + 1, argv + argc});
    if (std::strncmp(argv[i], "--deps=", 7) == 0) ListDependencies(argv[i] + 7);
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      rounds = std::max(7, std::atoi(argv[i] + 9));
    } else if (std::strncmp(argv[i], "--also=", 7) == 0) {
      also = argv[i] + 7;
    } else {
      std::fprintf(stderr, "usage: %s [--rounds=N] [--also=PATH] | --load=PATH [DEP...] | --deps=PATH\n", argv[0]);
      return 2;
    }
  }
  std::string self(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (length <= 0) return 1;
  self.resize(static_cast<size_t>(length));

  std::vector<Library> present;
  std::vector<std::pair<const char*, const char*>> candidates = {{"libKelvorane", KELV_LIBRARY_FILE},
                                                                 {"OpenCV imgproc", "libopencv_imgproc.so.406"},
                                                                 {"Aravis", "libaravis-0.8.so.0"}};
  if (also != nullptr) candidates.insert(candidates.begin() + 1, {"other build", also});
  // Finding the dependencies is also the warm-up round.
  for (const auto& [name, file] : candidates) {
    std::string text;
    if (!RunChild(self, {std::string("--deps=") + file}, text)) {
      std::printf("%s (%s): does not load, skipped\n", name, file);
      continue;
    }
    Library library{name, file, {}, {}, {}};
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) library.dependencies.push_back(line);
    present.push_back(library);
  }
  if (present.empty() || present[0].file != KELV_LIBRARY_FILE) {
    std::fprintf(stderr, "dlopen_bench: %s does not load\n", KELV_LIBRARY_FILE);
    return 1;
  }
  for (int round = 0; round < rounds; ++round) {
    // The order turns each round, so that no library always follows the same one.
    for (size_t k = 0; k < present.size(); ++k) {
      Library& library = present[(k + static_cast<size_t>(round)) % present.size()];
      const double whole = library.Load(self, false);
      const double own = library.Load(self, true);
      if (whole < 0 || own < 0) {
        std::fprintf(stderr, "dlopen_bench: %s failed to load in round %d\n", library.name, round);
        return 1;
      }
      library.whole.push_back(whole);
      library.own.push_back(own);
    }
  }
  const kvbench::LoadAverage load = kvbench::ReadLoadAverage();
  std::printf("dlopen(RTLD_NOW) in a fresh process, median of %d alternating rounds (load average %.2f %.2f %.2f)\n",
              rounds, load.one, load.five, load.fifteen);
  std::printf("  %-16s %10s %10s  %s\n", "", "whole ms", "own ms", "dependencies brought in");
  for (const Library& library : present) {
    std::printf("  %-16s %10.2f %10.2f  %zu\n", library.name, Median(library.whole), Median(library.own),
                library.dependencies.size());
  }
  for (size_t k = 1; k < present.size(); ++k) {
    std::printf("  ours / %-14s", present[k].name);
    PrintRatio("whole", present[0].whole, present[k].whole);
    PrintRatio("own", present[0].own, present[k].own);
    std::printf("\n");
  }
  return 0;
}
