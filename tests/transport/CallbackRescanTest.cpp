// An image callback asks the system for its interfaces while the camera that runs it is unplugged and
// an interface arrives (the interface update then stops that camera, whose stop waits for this very
// callback): the callback's call returns, and so does an update on another thread. Driven through the
// public API against the simulated producer; every wait is bounded.
#include <kelvorane/Camera.h>
#include <kelvorane/CameraList.h>
#include <kelvorane/EventHandler.h>
#include <kelvorane/Image.h>
#include <kelvorane/InterfaceList.h>
#include <kelvorane/System.h>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "TransportTestSupport.h"

using namespace Kelvorane;

namespace {

const char* const kCamera = "NORQ-NORQ-M1280-21000001";
constexpr auto kBound = std::chrono::seconds(20);

// Flags that threads wait for, with a bound.
class Flags {
 public:
  void Set(bool& flag) {
    std::lock_guard<std::mutex> lock(mutex_);
    flag = true;
    changed_.notify_all();
  }
  bool Get(const bool& flag) {
    std::lock_guard<std::mutex> lock(mutex_);
    return flag;
  }
  bool WaitFor(const bool& flag) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kBound, [&] { return flag; });
  }
  bool armed = false, inCallback = false, go = false, callbackDone = false, updaterDone = false;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

// The first image after arming waits until the topology has changed, then asks for the interfaces.
class Asker : public ImageEventHandler {
 public:
  Asker(Flags& flags, SystemPtr& system) : flags_(flags), system_(system) {}
  void OnImageEvent(ImagePtr image) override {
    image->Release();
    if (!flags_.Get(flags_.armed) || taken_.exchange(true)) return;
    flags_.Set(flags_.inCallback);
    flags_.WaitFor(flags_.go);
    InterfaceList list = system_->GetInterfaces(false);
    interfaces = list.GetSize();
    list.Clear();
    flags_.Set(flags_.callbackDone);
  }
  std::atomic<unsigned int> interfaces{0};

 private:
  Flags& flags_;
  SystemPtr& system_;
  std::atomic<bool> taken_{false};
};

struct Case {
  const char* name;
  bool interfaceArrives;
};

class CallbackRescan : public transporttest::NoClosedHandleCalls, public ::testing::WithParamInterface<Case> {};

TEST_P(CallbackRescan, ListCallInsideAnImageCallbackOfACameraThatLeavesReturns) {
  const transporttest::Watchdog watchdog(std::chrono::seconds(120),
                                         [] { return std::string("the set-up or the clean-up"); });
  setenv("NORQ_GENTL64_CTI", kvsupport::ProducerPath().c_str(), 1);
  SystemPtr system = System::GetInstance();
  kvsupport::SimControls sim;
  ASSERT_TRUE(sim.Resolve());
  sim.NORQSim_Reset();
  CameraList cameras = system->GetCameras();
  CameraPtr camera = cameras.GetByDeviceID(kCamera);
  ASSERT_TRUE(camera);
  camera->Init();
  Flags flags;
  Asker asker(flags, system);
  camera->RegisterEventHandler(asker);
  camera->BeginAcquisition();

  flags.Set(flags.armed);
  ASSERT_TRUE(flags.WaitFor(flags.inCallback)) << "no image arrived";
  ASSERT_EQ(sim.NORQSim_UnplugDevice(kCamera), 0);
  if (GetParam().interfaceArrives) {
    ASSERT_EQ(sim.NORQSim_AddInterface("NORQ-GEV-9", "GEV"), 0);
  }
  std::atomic<unsigned int> updated{0};
  std::thread updater([&] {
    InterfaceList list = system->GetInterfaces(true);
    updated = list.GetSize();
    list.Clear();
    flags.Set(flags.updaterDone);
  });
  flags.Set(flags.go);
  const bool callbackDone = flags.WaitFor(flags.callbackDone);
  const bool updaterDone = flags.WaitFor(flags.updaterDone);
  if (!callbackDone || !updaterDone) {
    // Nothing can be cleaned up behind a hang: report it and end the process.
    ADD_FAILURE() << "hung: callback " << (callbackDone ? "returned" : "still waits") << ", updater "
                  << (updaterDone ? "returned" : "still waits");
    std::fflush(nullptr);
    std::_Exit(1);
  }
  updater.join();
  EXPECT_GE(asker.interfaces.load(), 2u);
  EXPECT_EQ(updated.load(), GetParam().interfaceArrives ? 3u : 2u);

  // The library ends the acquisition of the camera that left (the removal event does, or the rescan).
  const auto until = std::chrono::steady_clock::now() + kBound;
  while (camera->IsStreaming() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(camera->IsStreaming());
  camera->UnregisterEventHandler(asker);
  camera->DeInit();
  camera = nullptr;
  cameras.Clear();
  system->ReleaseInstance();
}

INSTANTIATE_TEST_SUITE_P(Changes, CallbackRescan,
                         ::testing::Values(Case{"unplug_and_interface_arrival", true}, Case{"unplug_only", false}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
