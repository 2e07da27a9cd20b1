// Binding the 674 camera feature members to the simulated camera's node map: the work Camera::Init
// does after the camera is initialised. The description is the producer's generated one.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "CameraMembers.h"
#include "NodeMap.h"
#include "features/FeatureMembers.h"

namespace {

using namespace Kelvorane;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Counts the members bound to a node.
struct CountBound {
  int bound = 0;
  template <typename Member, typename... Entries>
  void operator()(Member* member, const char*, const Entries&...) {
    bound += member->GetAccessMode() != GenApi::NI;
  }
};

void BindCameraMembers(benchmark::State& state, const char* file) {
  GenApi::NodeMap map(GenICam::gcstring("Device"));
  map.LoadXMLFromString(GenICam::gcstring(ReadFile(std::string(NORQ_CAMERA_GENERATED_DIR) + "/" + file).c_str()));
  Camera camera;
  for (auto _ : state) {
    features::BindMembers(camera, &map);
  }
  CountBound count;
  features::VisitMembers(camera, count);
  state.counters["bound_members"] = count.bound;
}
BENCHMARK_CAPTURE(BindCameraMembers, gev, "NORQ_Camera_GEV.xml")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BindCameraMembers, u3v, "NORQ_Camera_U3V.xml")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
