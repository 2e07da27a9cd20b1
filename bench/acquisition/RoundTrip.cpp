// One round of the polling round trip through the public API alone, for `acquisition_bench
// --round-trip`: GetNextImage then Release, the simulated producer delivering at once without
// pixels (no fill, unthrottled), 640 x 480 Mono8, chunks off; once with Release() called on the held
// image and once with the image let go (its last handle releases it). The process is pinned to one
// core, and each figure is the process's CPU time per round trip (the producer's thread included),
// the fastest of five batches. Linked with the shared library only, so that the loader's path picks
// the build it times.
//
//   acquisition_round_trip --ops=M --cpu=C
//        prints "release_us=<x> drop_us=<y> library=<path>"
#include <dlfcn.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include <kelvorane/Kelvorane.h>
#include "support/BuildRounds.h"

namespace {

double ProcessUs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) * 1e-3;
}

}  // namespace

int main(int argc, char** argv) {
  long ops = 100000;
  int cpu = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--ops=", 6) == 0) ops = std::max(1L, std::atol(argv[i] + 6));
    if (std::strncmp(argv[i], "--cpu=", 6) == 0) cpu = std::atoi(argv[i] + 6);
  }
  if (!kvbench::PinToCpu(cpu)) std::fprintf(stderr, "acquisition_round_trip: cannot pin to core %d\n", cpu);
  const std::string config = "/tmp/kelv_round_trip_" + std::to_string(::getpid()) + ".conf";
  {
    std::ofstream out(config);
    out << "no_fill = 1\nunthrottled = 1\ncamera = c0\ntransport = GEV\nmodel = BENCH\nserial = 100\nwidth = 640\n"
           "height = 480\npixel_formats = Mono8\nframe_rate = 30\n";
  }
  setenv("NORQSIM_CONFIG", config.c_str(), 1);
  Dl_info where{};
  dladdr(reinterpret_cast<void*>(&Kelvorane::System::GetInstance), &where);
  using namespace Kelvorane;
  int rc = 1;
  {
    SystemPtr system = System::GetInstance();
    unlink(config.c_str());
    CameraList cameras = system->GetCameras();
    CameraPtr camera = cameras.GetByDeviceID("NORQ-BENCH-100");
    if (!camera) {
      std::fprintf(stderr, "acquisition_round_trip: the bench camera is not listed\n");
    } else {
      camera->Init();
      camera->BeginAcquisition();
      uint64_t sum = 0;
      for (long i = 0; i < ops / 10; ++i) camera->GetNextImage(1000)->Release();  // warm-up
      const double releaseUs = kvbench::FastestPerOp(ops, ProcessUs, [&] {
        ImagePtr image = camera->GetNextImage(1000);
        sum += image->GetFrameID();
        image->Release();
      });
      const double dropUs = kvbench::FastestPerOp(ops, ProcessUs, [&] {
        ImagePtr image = camera->GetNextImage(1000);
        sum += image->GetFrameID();
      });
      camera->EndAcquisition();
      camera->DeInit();
      std::printf("release_us=%.4f drop_us=%.4f library=%s checksum=%llu\n", releaseUs, dropUs,
                  where.dli_fname != nullptr ? where.dli_fname : "?", static_cast<unsigned long long>(sum));
      rc = 0;
    }
    camera = nullptr;
    cameras.Clear();
    system->ReleaseInstance();
  }
  return rc;
}
