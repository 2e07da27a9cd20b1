// The rounds of `acquisition_bench --round-trip` and `acquisition_bench --waiting --also=FOLDER`
// through the public API alone, 640 x 480 Mono8, chunks off. Linked with the shared library only,
// so that the loader's path picks the build it times.
//
// The polling round trip: GetNextImage then Release, the simulated producer delivering at once
// without pixels (no fill, unthrottled); once with Release() called on the held image and once with
// the image let go (its last handle releases it). The process is pinned to one core, and each
// figure is the process's CPU time per round trip (the producer's thread included), the fastest of
// five batches.
//
//   acquisition_round_trip --ops=M --cpu=C
//        prints "release_us=<x> drop_us=<y> checksum=<n> library=<path>"
//
// The waiting round: the producer delivers R frames/s with pixels, and the main thread waits for
// each (GetNextImage, then Release) for max(30, R) frames; the figures are that thread's CPU time,
// voluntary context switches and minor page faults per frame, from the first frame to the last
// (not pinned: the producer's thread runs where the system puts it).
//
//   acquisition_round_trip --waiting=R
//        prints "waiting_us=<x> switches=<s> faults=<f> checksum=<n> library=<path>"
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
#include "WaitingMeter.h"
#include "support/BuildRounds.h"

namespace {

double ProcessUs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) * 1e-3;
}

// The figures of one polling round (see above) on a started camera.
void PollingRound(Kelvorane::CameraPtr& camera, long ops) {
  using namespace Kelvorane;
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
  std::printf("release_us=%.4f drop_us=%.4f checksum=%llu", releaseUs, dropUs, static_cast<unsigned long long>(sum));
}

// One waiting round (see above) on a started camera delivering `rate` frames/s.
void WaitingRound(Kelvorane::CameraPtr& camera, double rate) {
  using namespace Kelvorane;
  const int frames = std::max(30, static_cast<int>(rate));
  uint64_t sum = 0;
  acqbench::RoundMeter meter;
  for (int i = 0; i < frames; ++i) {
    ImagePtr image = camera->GetNextImage(5000);
    sum += static_cast<const uint8_t*>(image->GetData())[0];
    image->Release();
    image = ImagePtr();
    if (i == 0) meter.FirstFrame();
  }
  const acqbench::RoundCost cost = meter.Finish(frames);
  std::printf("waiting_us=%.4f switches=%.4f faults=%.4f checksum=%llu", cost.cpuUs, cost.switches, cost.faults,
              static_cast<unsigned long long>(sum));
}

}  // namespace

int main(int argc, char** argv) {
  long ops = 100000;
  int cpu = 0;
  double rate = 0;  // above 0: a waiting round
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--ops=", 6) == 0) ops = std::max(1L, std::atol(argv[i] + 6));
    if (std::strncmp(argv[i], "--cpu=", 6) == 0) cpu = std::atoi(argv[i] + 6);
    if (std::strncmp(argv[i], "--waiting=", 10) == 0) rate = std::atof(argv[i] + 10);
  }
  if (rate <= 0 && !kvbench::PinToCpu(cpu))
    std::fprintf(stderr, "acquisition_round_trip: cannot pin to core %d\n", cpu);
  const std::string config = "/tmp/kelv_round_trip_" + std::to_string(::getpid()) + ".conf";
  {
    std::ofstream out(config);
    if (rate <= 0) out << "no_fill = 1\nunthrottled = 1\n";
    out << "camera = c0\ntransport = GEV\nmodel = BENCH\nserial = 100\nwidth = 640\nheight = 480\n"
           "pixel_formats = Mono8\nframe_rate = "
        << (rate > 0 ? rate : 30.0) << "\n";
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
      if (rate > 0) {
        WaitingRound(camera, rate);
      } else {
        PollingRound(camera, ops);
      }
      std::printf(" library=%s\n", where.dli_fname != nullptr ? where.dli_fname : "?");
      rc = 0;
      camera->EndAcquisition();
      camera->DeInit();
    }
    camera = nullptr;
    cameras.Clear();
    system->ReleaseInstance();
  }
  return rc;
}
