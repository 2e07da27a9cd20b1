// Unplug/replug soak of a camera during acquisition (1,000 cycles by default; the first argument
// overrides): a thread waits in GetNextImage without a time limit, the device is unplugged, the
// camera ended as the interface's removal handling does, the device plugged in again and a new
// camera object initialised and acquiring. Prints the time per cycle; exits non-zero on any
// failure or when a cycle leaves a buffer announced.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "BenchCameras.h"
#include <kelvorane/Exception.h>
#include <kelvorane/Image.h>
#include <kelvorane/ImagePtr.h>
#include "camera/Stream.h"

int main(int argc, char** argv) {
  const int cycles = argc > 1 ? std::atoi(argv[1]) : 1000;
  const char* options[] = {"kill_latch = 1\nunthrottled = 1\n", "kill_latch = 0\nunthrottled = 1\n"};
  int failures = 0;
  for (const char* option : options) {
    acqbench::BenchCameras cameras(1, 640, 480, option);
    const auto start = std::chrono::steady_clock::now();
    for (int cycle = 0; cycle < cycles; ++cycle) {
      try {
        auto camera = cameras.Open(0);
        camera->Init();
        camera->BeginAcquisition();
        std::atomic<int> received{0};
        std::thread waiter([&] {
          try {
            for (;;) {
              Kelvorane::ImagePtr image = camera->GetNextImage(GENTL_INFINITE, 0);
              ++received;
            }
          } catch (const Kelvorane::Exception&) {
          }
        });
        while (received == 0) std::this_thread::yield();
        cameras.unplug(cameras.ids[0].c_str());
        camera->SetInvalid();
        try {
          camera->EndAcquisition(true);
        } catch (const Kelvorane::Exception& e) {
          std::fprintf(stderr, "cycle %d: EndAcquisition: %s\n", cycle, e.what());
          ++failures;
        }
        waiter.join();
        if (camera->GetStream(0)->GetAnnouncedCount() != 0) {
          std::fprintf(stderr, "cycle %d: buffers left announced\n", cycle);
          ++failures;
        }
        camera->DeInit();
        cameras.replug(cameras.ids[0].c_str());
      } catch (const Kelvorane::Exception& e) {
        std::fprintf(stderr, "cycle %d: %s\n", cycle, e.what());
        ++failures;
      }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %d cycles, %.3f ms per cycle, %d failures\n",
                option[13] == '1' ? "kill latch on" : "kill latch off", cycles, seconds * 1e3 / cycles, failures);
  }
  return failures == 0 ? 0 : 1;
}
