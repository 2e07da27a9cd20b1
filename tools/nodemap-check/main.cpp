// nodemap-check: loads GenICam description files (plain or zipped XML) with our engine.
//   nodemap-check [--read-all] [--bench N] FILE...
// Prints "OK <file> nodes=<n> features=<f>" or "FAIL <file> <reason>" per file; with --read-all it
// connects a zero-filled memory port and reads every readable value as text; with --bench N it loads
// each file N times and prints the best time. Exits non-zero when a file fails to load.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gcengine/GCEngine.h"
#include "gcengine/ReadAll.h"

namespace {

using namespace gcengine;

bool IsZip(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  in.read(magic, 4);
  return in && std::memcmp(magic, "PK\x03\x04", 4) == 0;
}

std::unique_ptr<INodeMap> Load(const std::string& path) {
  CNodeMapFactory factory(IsZip(path) ? ContentType_ZippedXml : ContentType_Xml, path);
  return std::unique_ptr<INodeMap>(factory.CreateNodeMap("Device"));
}

void ReadAll(INodeMap& map, const std::string& path) {
  ZeroPort port;
  ConnectEveryPort(map, port);
  const ReadAllResult r = ReadEveryValue(map);
  std::printf("READ %s values=%zu unreadable=%zu errors=%zu\n", path.c_str(), r.read, r.unreadable, r.failures.size());
}

}  // namespace

int main(int argc, char** argv) {
  bool readAll = false;
  long benchRuns = 0;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--read-all") {
      readAll = true;
    } else if (arg == "--bench" && i + 1 < argc) {
      char* end = nullptr;
      benchRuns = std::strtol(argv[++i], &end, 10);
      if (!end || *end || benchRuns < 1) {
        std::fprintf(stderr, "nodemap-check: --bench needs a positive count\n");
        return 2;
      }
    } else if (arg == "--help" || arg == "-h" || (!arg.empty() && arg[0] == '-' && arg != "-")) {
      std::fprintf(stderr, "usage: nodemap-check [--read-all] [--bench N] FILE...\n");
      return 2;
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: nodemap-check [--read-all] [--bench N] FILE...\n");
    return 2;
  }
  int failures = 0;
  for (const std::string& path : files) {
    try {
      std::unique_ptr<INodeMap> map = Load(path);
      NodeList_t nodes;
      map->GetNodes(nodes);
      size_t features = size_t(std::count_if(nodes.begin(), nodes.end(), [](INode* n) { return n->IsFeature(); }));
      std::printf("OK %s nodes=%zu features=%zu\n", path.c_str(), map->GetNumNodes(), features);
      if (readAll) ReadAll(*map, path);
      if (benchRuns > 0) {
        double best = 1e300;
        for (long r = 0; r < benchRuns; ++r) {
          auto start = std::chrono::steady_clock::now();
          std::unique_ptr<INodeMap> again = Load(path);
          std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
          best = std::min(best, took.count());
        }
        std::printf("BENCH %s runs=%ld best=%.3f ms\n", path.c_str(), benchRuns, best);
      }
    } catch (const GenericException& e) {
      std::printf("FAIL %s %s: %s\n", path.c_str(), e.GetExceptionType(), e.GetDescription());
      ++failures;
    } catch (const std::exception& e) {
      std::printf("FAIL %s %s\n", path.c_str(), e.what());
      ++failures;
    }
    std::fflush(stdout);
  }
  return failures ? 1 : 0;
}
