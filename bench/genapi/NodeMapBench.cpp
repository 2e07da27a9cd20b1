// Loading every description of the corpus (the malformed one aside): the engine's own load
// beside the node map's load, which adds one wrapper per node. Same texts, read once up front in
// the form each side takes them. Each repetition makes and drops the maps, on both sides.
// Then a cached integer read through the public IInteger wrapper beside the same read on the
// engine node (one description, one value, both maps loaded the same way).
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <kelvorane/KelvGenApi/IInteger.h>
#include <kelvorane/KelvGenApi/NodeMap.h>
#include "gcengine/GCEngine.h"
#include "genapi/nodemap/NodeFactory.h"

namespace {

const std::vector<std::string>& Texts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> result;
    if (DIR* dir = opendir(KELV_CORPUS_DIR)) {
      while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0 &&
            name != "ADGenICam__AVT_Mako_G234B.xml") {
          std::ifstream in(std::string(KELV_CORPUS_DIR) + "/" + name, std::ios::binary);
          std::stringstream text;
          text << in.rdbuf();
          result.push_back(text.str());
        }
      }
      closedir(dir);
    }
    return result;
  }();
  return texts;
}

// The texts as the node map takes them.
const std::vector<Kelvorane::GenICam::gcstring>& LibraryTexts() {
  static const std::vector<Kelvorane::GenICam::gcstring> texts = [] {
    std::vector<Kelvorane::GenICam::gcstring> result;
    for (const std::string& text : Texts()) result.emplace_back(text.c_str());
    return result;
  }();
  return texts;
}

void EngineLoad(benchmark::State& state) {
  if (Texts().empty()) state.SkipWithError("corpus not present at " KELV_CORPUS_DIR);
  for (auto _ : state) {
    for (const std::string& text : Texts()) {
      gcengine::CNodeMapFactory factory(gcengine::ContentType_Xml, text.data(), text.size());
      gcengine::INodeMap* map = factory.CreateNodeMap("Device", true);
      benchmark::DoNotOptimize(map);
      map->Destroy();
    }
  }
  state.counters["files"] = static_cast<double>(Texts().size());
}

void NodeMapLoad(benchmark::State& state) {
  if (LibraryTexts().empty()) state.SkipWithError("corpus not present at " KELV_CORPUS_DIR);
  for (auto _ : state) {
    for (const Kelvorane::GenICam::gcstring& text : LibraryTexts()) {
      Kelvorane::GenApi::NodeMap map("Device");
      map.LoadXMLFromString(text);
      benchmark::DoNotOptimize(&map);
    }
  }
  state.counters["files"] = static_cast<double>(LibraryTexts().size());
}

// The wrapping alone: making and dropping the node map's wrappers of maps loaded up front.
void WrapOnly(benchmark::State& state) {
  if (LibraryTexts().empty()) state.SkipWithError("corpus not present at " KELV_CORPUS_DIR);
  std::vector<std::unique_ptr<Kelvorane::GenApi::NodeMap>> owners;
  std::vector<gcengine::NodeList_t> lists;
  for (const auto& text : LibraryTexts()) {
    owners.push_back(std::make_unique<Kelvorane::GenApi::NodeMap>("Device"));
    owners.back()->LoadXMLFromString(text);
    lists.emplace_back();
    static_cast<gcengine::INodeMap*>(owners.back()->GetNodeMapHandle())->GetNodes(lists.back());
  }
  Kelvorane::GenApi::detail::NamedWrappers wrappers;
  for (auto _ : state) {
    for (size_t i = 0; i < lists.size(); ++i) {
      wrappers.Bind(lists[i], owners[i].get(), nullptr);
      wrappers.Clear();
    }
  }
  state.counters["files"] = static_cast<double>(lists.size());
}

const char kReadDescription[] = R"(<RegisterDescription ModelName="B" VendorName="B"
    xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Integer Name="Width"><Value>640</Value><Min>16</Min><Max>4096</Max><Inc>16</Inc></Integer>
</RegisterDescription>)";

void EngineCachedRead(benchmark::State& state) {
  gcengine::CNodeMapFactory factory(gcengine::ContentType_Xml, kReadDescription, sizeof(kReadDescription) - 1);
  std::unique_ptr<gcengine::INodeMap> map(factory.CreateNodeMap("Device"));
  auto* width = dynamic_cast<gcengine::IInteger*>(map->GetNode("Width"));
  width->GetValue();
  for (auto _ : state) benchmark::DoNotOptimize(width->GetValue());
}

void WrapperCachedRead(benchmark::State& state) {
  Kelvorane::GenApi::NodeMap map("Device");
  map.LoadXMLFromString(kReadDescription);
  auto* width = dynamic_cast<Kelvorane::GenApi::IInteger*>(map.GetNode("Width"));
  width->GetValue();
  for (auto _ : state) benchmark::DoNotOptimize(width->GetValue());
}

BENCHMARK(EngineCachedRead)->Name("Read/CachedInteger/Engine");
BENCHMARK(WrapperCachedRead)->Name("Read/CachedInteger/Wrapper");

BENCHMARK(EngineLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(NodeMapLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(WrapOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
