// Logging handlers under load: two handlers that register device-event handlers from inside
// OnLogEvent, while three image handlers take 200 frames/s (one of them throwing, so that image
// workers log), device events arrive, device-event handlers are unregistered from another thread,
// application threads log failing calls and the producer emits records from two threads. Every
// thread ends (a watchdog ends a hang), every producer record reaches each handler once, and the
// camera still streams afterwards. The run length is KELV_LOGGING_STRESS_SECONDS (1.5 s by default).
#include <kelvorane/Camera.h>
#include <kelvorane/CameraList.h>
#include <kelvorane/Exception.h>
#include <kelvorane/Image.h>
#include <kelvorane/LoggingEvent.h>
#include <kelvorane/System.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OneFastCamera.h"

using namespace Kelvorane;

namespace {

constexpr const char* kCamera = "NORQ-NORQ-L640-500";

struct Images : ImageEventHandler {
  explicit Images(bool throws) : throws(throws) {}
  void OnImageEvent(ImagePtr) override {
    ++count;
    if (throws && count % 8 == 0) throw 7;  // logged by the image worker
  }
  const bool throws;
  std::atomic<long> count{0};
};

struct DeviceEvents : DeviceEventHandler {
  void OnDeviceEvent(GenICam::gcstring) override { ++count; }
  std::atomic<long> count{0};
};

// Registers the next device-event handler of the pool on every record; counts the producer's probes.
struct Registering : LoggingEventHandler {
  void OnLogEvent(LoggingEventDataPtr data) override {
    const char* text = data->GetLogMessage();
    const std::string message = text != nullptr ? text : "";
    if (message.rfind("probe-", 0) == 0) {
      std::lock_guard<std::mutex> lock(mutex);
      ++probes[message];
    }
    CameraPtr target = camera;  // a handle of its own: the test drops its member at the end
    // Each registration has a callback thread of its own: at most a dozen at a time.
    if (!target || *balance >= 12) return;
    DeviceEvents& next = (*pool)[static_cast<size_t>(turn++) % pool->size()];
    try {
      target->RegisterEventHandler(next);
      ++registered;
      ++*balance;
    } catch (const Exception&) {
    }
  }
  CameraPtr camera;
  std::array<DeviceEvents, 6>* pool = nullptr;
  std::atomic<int>* balance = nullptr;  // registrations less unregistrations
  std::atomic<unsigned> turn{0};
  std::atomic<long> registered{0};
  std::mutex mutex;
  std::map<std::string, int> probes;
};

class LoggingHandlerStress : public kvtest::OneFastCamera {
 protected:
  LoggingHandlerStress() : OneFastCamera("logging_handler_stress") {}
};

TEST_F(LoggingHandlerStress, HandlersRegisteringDeviceHandlersBesideImageHandlersAt200FramesPerSecond) {
  const auto length = kvtest::RunLength("KELV_LOGGING_STRESS_SECONDS");
  std::atomic<bool> finished{false};
  std::thread watchdog([&] {
    const auto until = std::chrono::steady_clock::now() + length + std::chrono::seconds(60);
    while (!finished && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (finished) return;
    std::fprintf(stderr, "hung: logging handlers under load\n");
    std::fflush(nullptr);
    std::_Exit(1);
  });

  camera_->Init();
  Images first(false), second(false), throwing(true);
  camera_->RegisterEventHandler(first);
  camera_->RegisterEventHandler(second);
  camera_->RegisterEventHandler(throwing);
  std::array<DeviceEvents, 6> pool;
  std::atomic<int> balance{0};
  Registering one, two;
  for (Registering* handler : {&one, &two}) {
    handler->camera = camera_;
    handler->pool = &pool;
    handler->balance = &balance;
    system_->RegisterLoggingEventHandler(*handler);
  }
  camera_->BeginAcquisition();

  const auto until = std::chrono::steady_clock::now() + length;
  const auto running = [&] { return std::chrono::steady_clock::now() < until; };
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {  // library records on application threads
      CameraList cameras = system_->GetCameras(false, false);
      while (running()) {
        try {
          cameras.RemoveBySerial("999");
        } catch (const Exception&) {
        }
      }
    });
  }
  std::array<int, 2> emitted{};
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {  // producer records
      while (running()) {
        char message[48];
        std::snprintf(message, sizeof message, "probe-%d-%06d", t, emitted[t]++);
        sim_.NORQSim_EmitLog(300, "GenTL.Test", message);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  threads.emplace_back([&] {  // device events
    while (running()) {
      sim_.NORQSim_FireDeviceEvent(kCamera, 0x9FFF, nullptr, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  threads.emplace_back([&] {  // takes the device-event handlers away again, outside any handler
    for (size_t i = 0; running(); ++i) {
      try {
        camera_->UnregisterEventHandler(pool[i % pool.size()]);
        --balance;
      } catch (const Exception&) {
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  for (std::thread& thread : threads) thread.join();

  // A fence: every probe emitted before it has been delivered once it arrives.
  struct Fence : LoggingEventHandler {
    void OnLogEvent(LoggingEventDataPtr data) override {
      if (std::string(data->GetLogMessage()) != "fence") return;
      std::lock_guard<std::mutex> lock(mutex);
      seen = true;
      changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool seen = false;
  } fence;
  system_->RegisterLoggingEventHandler(fence);
  sim_.NORQSim_EmitLog(300, "GenTL.Test", "fence");
  {
    std::unique_lock<std::mutex> lock(fence.mutex);
    ASSERT_TRUE(fence.changed.wait_for(lock, std::chrono::seconds(30), [&] { return fence.seen; }));
  }
  system_->UnregisterAllLoggingEventHandlers();
  one.camera = nullptr;
  two.camera = nullptr;

  const long imagesBefore = first.count;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_GT(first.count, imagesBefore);  // still streaming
  EXPECT_GT(throwing.count, 0);
  EXPECT_GT(one.registered + two.registered, 0);
  for (Registering* handler : {&one, &two}) {
    std::lock_guard<std::mutex> lock(handler->mutex);
    long once = 0;
    for (const auto& probe : handler->probes) once += probe.second == 1 ? 1 : 0;
    EXPECT_EQ(once, static_cast<long>(emitted[0] + emitted[1]));
    EXPECT_EQ(handler->probes.size(), static_cast<size_t>(emitted[0] + emitted[1]));
  }
  camera_->EndAcquisition();
  for (DeviceEvents& events : pool) {
    try {
      for (int i = 0; i < 100; ++i) camera_->UnregisterEventHandler(events);  // until it is not registered
    } catch (const Exception&) {
    }
  }
  camera_->UnregisterEventHandler(first);
  camera_->UnregisterEventHandler(second);
  camera_->UnregisterEventHandler(throwing);
  finished = true;
  watchdog.join();
}

}  // namespace
