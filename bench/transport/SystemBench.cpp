// System::GetInstance + camera listing + ReleaseInstance with 1, 8 and 32 simulated cameras
// (producer configuration file), reported per camera; a rescan's cost with 1, 8 and 32 cameras,
// with and without a change; and the heap that hot-plug keeps.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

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

// A rescan as an application makes it, System::GetCameras(), with 1, 8 and 32 GigE Vision cameras
// listed (each held open read-only, as every listed camera is) on one interface, and one more whose
// device goes away and comes back. change 0: nothing changed since the last rescan (the producer is
// asked whether its list changed, and nothing more). change 1: before each timed rescan, outside
// the timing, that one camera is unplugged and plugged back in, so the rescan reads the list again,
// checks every listed camera's device, finds the one that came back and makes it a new camera.
// Without device events, so that only the timed call reads the list.
void BM_Rescan(benchmark::State& state) {
  const int cameras = static_cast<int>(state.range(0));
  const bool change = state.range(1) != 0;
  char name[] = "/tmp/kelv-transport-bench-XXXXXX";
  close(mkstemp(name));
  {
    std::ofstream out(name);
    out << "refuse_event = EVENT_DEVICE_ARRIVAL_REMOVAL\n";
    for (int i = 0; i <= cameras; ++i) out << "camera = cam" << i << "\ntransport = GEV\nserial = " << 1000 + i << "\n";
  }
  setenv("NORQSIM_CONFIG", name, 1);
  setenv("NORQ_GENTL64_CTI", KELV_BINARY_DIR "/src/NORQ_GenTL.cti", 0);
  {
    Kelvorane::SystemPtr system = Kelvorane::System::GetInstance();
    void* module = dlopen("NORQ_GenTL.cti", RTLD_NOW | RTLD_NOLOAD);
    using Named = int32_t (*)(const char*);
    const auto unplug = reinterpret_cast<Named>(dlsym(module, "NORQSim_UnplugDevice"));
    const auto replug = reinterpret_cast<Named>(dlsym(module, "NORQSim_ReplugDevice"));
    const std::string flip = "NORQ-NORQ-SIM-" + std::to_string(1000 + cameras);
    if (!unplug || !replug) state.SkipWithError("the simulated producer's controls are missing");
    if (system->GetCameras().GetSize() != static_cast<unsigned int>(cameras + 1)) state.SkipWithError("camera missing");
    for (auto _ : state) {
      if (change) {
        state.PauseTiming();
        unplug(flip.c_str());
        replug(flip.c_str());
        state.ResumeTiming();
      }
      Kelvorane::CameraList listed = system->GetCameras();
      benchmark::DoNotOptimize(listed.GetSize());
    }
    system->ReleaseInstance();
    if (module) dlclose(module);
  }
  unsetenv("NORQSIM_CONFIG");
  unlink(name);
}
BENCHMARK(BM_Rescan)
    ->ArgNames({"cameras", "change"})
    ->ArgsProduct({{1, 8, 32}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// Heap in use (every arena), in bytes.
double HeapInUse() { return static_cast<double>(mallinfo2().uordblks); }

// The heap in use once it has not fallen for a second (at most 30 s).
double SettledHeap() {
  double heap = HeapInUse();
  for (int i = 0, still = 0; i < 150 && still < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double now = HeapInUse();
    still = now + 1024 >= heap ? still + 1 : 0;
    if (now < heap) heap = now;
  }
  return heap;
}

// Hot-plug with no handler registered and no camera held: each cycle unplugs the GigE Vision camera,
// updates the camera lists, plugs it back in and updates again. The cycles run while the interfaces'
// event threads cannot take events (their EventGetData fails), so every removal is still to be
// handled when they end: bytes_per_pending_removal is what one holds (with its arrival, and the
// producer's two queued events). Then the events are let through; bytes_kept_per_cycle is what stays
// once the heap has settled. The figures are steadiest without the per-thread malloc caches
// (GLIBC_TUNABLES=glibc.malloc.tcache_count=0).
void BM_HotPlugHeap(benchmark::State& state) {
  const int cycles = static_cast<int>(state.range(0));
  setenv("NORQ_GENTL64_CTI", KELV_BINARY_DIR "/src/NORQ_GenTL.cti", 0);
  const char* const id = "NORQ-NORQ-M1280-21000001";
  double pending = 0, kept = 0;
  for (auto _ : state) {
    Kelvorane::SystemPtr system = Kelvorane::System::GetInstance();
    void* module = dlopen("NORQ_GenTL.cti", RTLD_NOW | RTLD_NOLOAD);
    using Named = int32_t (*)(const char*);
    const auto unplug = reinterpret_cast<Named>(dlsym(module, "NORQSim_UnplugDevice"));
    const auto replug = reinterpret_cast<Named>(dlsym(module, "NORQSim_ReplugDevice"));
    const auto inject =
        reinterpret_cast<int32_t (*)(const char*, int32_t, uint64_t, uint64_t)>(dlsym(module, "NORQSim_InjectFault"));
    const auto clear = reinterpret_cast<int32_t (*)()>(dlsym(module, "NORQSim_ClearFaults"));
    if (!unplug || !replug || !inject || !clear) {
      state.SkipWithError("the simulated producer's controls are missing");
      break;
    }
    const auto cycle = [&] {
      unplug(id);
      system->UpdateCameras();
      replug(id);
      system->UpdateCameras();
    };
    for (int i = 0; i < 100; ++i) cycle();  // warm-up
    const double before = SettledHeap();
    inject("EventGetData", -1010, 0, 0);
    for (int i = 0; i < cycles; ++i) cycle();
    pending = (HeapInUse() - before) / cycles;
    clear();
    kept = (SettledHeap() - before) / cycles;
    if (system->GetCameras().GetSize() != 2) state.SkipWithError("camera missing");
    system->ReleaseInstance();
    if (module) dlclose(module);
  }
  state.counters["bytes_per_pending_removal"] = pending;
  state.counters["bytes_kept_per_cycle"] = kept;
}
BENCHMARK(BM_HotPlugHeap)->Arg(500)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
