// System::GetInstance + camera listing + ReleaseInstance with 1, 8 and 32 simulated cameras
// (producer configuration file), reported per camera.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <kelvorane/CameraList.h>
#include <kelvorane/System.h>

namespace {

std::string WriteConfig(int cameras) {
  char name[] = "/tmp/kelv-transport-bench-XXXXXX";
  const int fd = mkstemp(name);
  close(fd);
  std::ofstream out(name);
  for (int i = 0; i < cameras; ++i) {
    out << "camera = cam" << i << "\ntransport = " << (i % 2 ? "U3V" : "GEV") << "\nserial = " << 1000 + i << "\n";
  }
  return name;
}

void BM_SystemWithCameras(benchmark::State& state) {
  const int cameras = static_cast<int>(state.range(0));
  const std::string config = WriteConfig(cameras);
  setenv("NORQSIM_CONFIG", config.c_str(), 1);
  setenv("NORQ_GENTL64_CTI", KELV_BINARY_DIR "/src/NORQ_GenTL.cti", 0);
  for (auto _ : state) {
    Kelvorane::SystemPtr system = Kelvorane::System::GetInstance();
    Kelvorane::CameraList cameraList = system->GetCameras();
    if (cameraList.GetSize() != static_cast<unsigned int>(cameras)) state.SkipWithError("camera missing");
    cameraList.Clear();
    system->ReleaseInstance();
  }
  state.counters["s_per_camera"] = benchmark::Counter(
      static_cast<double>(cameras), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  unsetenv("NORQSIM_CONFIG");
  unlink(config.c_str());
}
BENCHMARK(BM_SystemWithCameras)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
