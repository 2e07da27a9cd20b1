// Binding the 674 camera feature members to the simulated camera's node map: the work Camera::Init
// does after the camera is initialised. The description is the producer's generated one. Beside
// it, Camera::Init on an initialised camera against CameraBase::Init alone, through the simulated
// producer: the difference is the binding inside Init.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include <kelvorane/CameraList.h>
#include "CameraMembers.h"
#include <kelvorane/System.h>
#include <kelvorane/KelvGenApi/NodeMap.h>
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

// Init on an initialised camera: the camera part returns at once, so Camera::Init is the binding.
void InitialisedCamera(benchmark::State& state, bool bind) {
  SystemPtr system = System::GetInstance();
  CameraList cameras = system->GetCameras();
  CameraPtr camera = cameras.GetByDeviceID("NORQ-NORQ-M1280-21000001");
  camera->Init();
  for (auto _ : state) {
    if (bind) {
      camera->Init();
    } else {
      camera->CameraBase::Init();
    }
  }
  camera->DeInit();
  camera = CameraPtr();
  cameras.Clear();
  system->ReleaseInstance();
}
BENCHMARK_CAPTURE(InitialisedCamera, camera_init, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(InitialisedCamera, camera_base_init, false)->Unit(benchmark::kMicrosecond);

// A first Init after DeInit: the camera reads its description and builds a node map, then binds.
void FirstInit(benchmark::State& state, bool bind) {
  SystemPtr system = System::GetInstance();
  CameraList cameras = system->GetCameras();
  CameraPtr camera = cameras.GetByDeviceID("NORQ-NORQ-M1280-21000001");
  for (auto _ : state) {
    if (bind) {
      camera->Init();
    } else {
      camera->CameraBase::Init();
    }
    state.PauseTiming();
    camera->DeInit();
    state.ResumeTiming();
  }
  camera = CameraPtr();
  cameras.Clear();
  system->ReleaseInstance();
}
BENCHMARK_CAPTURE(FirstInit, camera_init, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FirstInit, camera_base_init, false)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
