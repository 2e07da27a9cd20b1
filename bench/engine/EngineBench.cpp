// Engine figures, side by side in one run:
//   Load/Engine vs Load/Aravis   total load time over the corpus (files both can load), from memory;
//                                the maps are freed outside the timed part
//   Read/CachedInteger           a cached integer read through IInteger::GetValue
//   Read/UncachedRegister        an IgnoreCache read of a 4-byte IntReg, vs Read/PortCallOnly (the port alone)
#include <benchmark/benchmark.h>

#include <dirent.h>

#include <algorithm>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gcengine/GCEngine.h"

#ifdef KELV_HAVE_ARAVIS
#include <arv.h>
#endif

namespace {

using namespace gcengine;

// Reads the .xml files of the directory and keeps the texts that load, so the timed loops never
// touch the disk. The static lambda runs once; later calls copy its result. KELV_CORPUS_DIR in the
// environment overrides the compiled-in path, and a directory that cannot be opened gives an empty
// list.
std::vector<std::string> LoadableCorpus() {
  static std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    const char* env = std::getenv("KELV_CORPUS_DIR");
    std::string dir = env ? env : KELV_CORPUS_DIR;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      // The length test comes first because n.size() - 4 would wrap around for a shorter name.
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".xml") == 0) names.push_back(n);
    }
    closedir(d);
    for (const std::string& n : names) {
      std::ifstream in(dir + "/" + n, std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      std::string text = s.str();
      bool ok = true;
      try {
        // A trial load: the temporary unique_ptr frees the map at the end of this statement, and
        // only a GenericException matters here.
        std::unique_ptr<INodeMap>(CNodeMapFactory(ContentType_Xml, text.data(), text.size()).CreateNodeMap());
      } catch (const GenericException&) {
        ok = false;  // the corpus's deliberately malformed file
      }
#ifdef KELV_HAVE_ARAVIS
      // A text Aravis rejects is dropped for the engine too, so both totals cover the same files.
      if (ok) {
        ArvGc* gc = arv_gc_new(nullptr, text.data(), text.size());
        ok = gc != nullptr;
        if (gc) g_object_unref(gc);
      }
#endif
      if (ok) out.push_back(std::move(text));
    }
    return out;
  }();
  return texts;
}

void LoadEngine(benchmark::State& state) {
  auto corpus = LoadableCorpus();
  if (corpus.empty()) state.SkipWithError("corpus not found");
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& text : corpus) {
      std::unique_ptr<INodeMap> map(CNodeMapFactory(ContentType_Xml, text.data(), text.size()).CreateNodeMap());
      bytes += text.size();
      // Loading is timed, freeing is not (for either engine).
      state.PauseTiming();
      // Without this explicit reset the map would be freed at the end of the loop body, after the
      // timer has resumed.
      map.reset();
      state.ResumeTiming();
    }
  }
  // The bytes add up over all iterations, whereas the files counter is the size of one pass.
  state.SetBytesProcessed(int64_t(bytes));
  state.counters["files"] = double(corpus.size());
}
// The machine is shared: compare the minimum over repetitions, which load spikes do not inflate.
double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
// Each of the 7 repetitions gives its own time; only the aggregates are printed, Min among them.
BENCHMARK(LoadEngine)
    ->Name("Load/Engine")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ComputeStatistics("min", Min)
    ->ReportAggregatesOnly(true);

#ifdef KELV_HAVE_ARAVIS
void LoadAravis(benchmark::State& state) {
  auto corpus = LoadableCorpus();
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& text : corpus) {
      // Needs no null check, since LoadableCorpus kept only texts for which this call returned an
      // object.
      ArvGc* gc = arv_gc_new(nullptr, text.data(), text.size());
      bytes += text.size();
      state.PauseTiming();
      g_object_unref(gc);
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(int64_t(bytes));
  state.counters["files"] = double(corpus.size());
}
BENCHMARK(LoadAravis)
    ->Name("Load/Aravis")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ComputeStatistics("min", Min)
    ->ReportAggregatesOnly(true);
#endif

// A device made of plain memory, so a register access costs little more than the virtual call and
// a memcpy. The mask keeps the start within 0 to 255, and the 512 bytes leave room for a transfer
// of up to 257 bytes from the highest start.
class MemoryPort : public IPort {
 public:
  EAccessMode GetAccessMode() const override { return RW; }
  void Read(void* buffer, int64_t address, int64_t length) override {
    std::memcpy(buffer, m + (address & 0xFF), size_t(length));
  }
  void Write(const void* buffer, int64_t address, int64_t length) override {
    std::memcpy(m + (address & 0xFF), buffer, size_t(length));
  }
  uint8_t m[512] = {};
};

// Width has no storage of its own: pValue sends it to WidthReg, four little-endian bytes at 0x10.
const char* const kDescription = R"(<RegisterDescription ModelName="B" VendorName="B"
    xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Port Name="Device"/>
  <Integer Name="Width"><pValue>WidthReg</pValue><Min>16</Min><Max>4096</Max><Inc>16</Inc></Integer>
  <IntReg Name="WidthReg"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Endianess>LittleEndian</Endianess></IntReg>
</RegisterDescription>)";

// The port is declared before the map, so it is destroyed after the map that is connected to it.
// The node pointers belong to the map and must not outlive it.
struct ReadFixture {
  ReadFixture() {
    map.reset(CNodeMapFactory(ContentType_Xml, kDescription, std::strlen(kDescription)).CreateNodeMap());
    map->Connect(&port, "Device");
    width = dynamic_cast<IInteger*>(map->GetNode("Width"));
    reg = dynamic_cast<IInteger*>(map->GetNode("WidthReg"));
    // The value has to fit Width's limits: 640 is 16 + 39 * 16, below 4096.
    width->SetValue(640);
  }
  MemoryPort port;
  std::unique_ptr<INodeMap> map;
  IInteger* width;
  IInteger* reg;
};

void CachedInteger(benchmark::State& state) {
  ReadFixture f;
  for (auto _ : state) benchmark::DoNotOptimize(f.width->GetValue());
}
BENCHMARK(CachedInteger)->Name("Read/CachedInteger");

void UncachedRegister(benchmark::State& state) {
  ReadFixture f;
  // The second argument is IgnoreCache, which makes each iteration go to the port.
  for (auto _ : state) benchmark::DoNotOptimize(f.reg->GetValue(false, true));
}
BENCHMARK(UncachedRegister)->Name("Read/UncachedRegister");

void PortCallOnly(benchmark::State& state) {
  ReadFixture f;
  IPort* port = &f.port;
  // Hides the pointer's origin from the optimiser, so that Read stays a virtual call.
  benchmark::DoNotOptimize(port);
  uint8_t buffer[4];
  for (auto _ : state) {
    // Same address and length as WidthReg, so the gap to Read/UncachedRegister is the engine's own
    // work.
    port->Read(buffer, 0x10, 4);
    benchmark::DoNotOptimize(buffer);
  }
}
BENCHMARK(PortCallOnly)->Name("Read/PortCallOnly");

}  // namespace

BENCHMARK_MAIN();
