// Calls that wait for the library's callback threads, or tear down what they belong to, are refused
// with -1004 from inside every kind of callback (never deadlocked): acquiring and releasing the system
// and stopping an acquisition. Driven through the public API.
#include <kelvorane/Camera.h>
#include <kelvorane/CameraList.h>
#include <kelvorane/EventHandler.h>
#include <kelvorane/Image.h>
#include <kelvorane/LoggingEvent.h>
#include <kelvorane/System.h>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "support/ClosedHandles.h"
#include "support/Raised.h"
#include "support/SimControls.h"
#include "transport/TransportTestSupport.h"

using namespace Kelvorane;

namespace {

const char* const kGev = "NORQ-NORQ-L640-500";

using kvsupport::ProducerPath;

using kvsupport::ErrorOf;

using Sim = kvsupport::SimControls;

// Run once, from the first callback that reaches it: the three calls, each refused or not.
class Probe {
 public:
  SystemPtr spare;  // a facade of its own: a release wrongly let through only gives its share back
  CameraPtr camera;

  void Run() {
    if (claimed_.exchange(true)) return;
    const int acquire = ErrorOf([] { System::GetInstance(); });
    const int release = ErrorOf([&] { spare->ReleaseInstance(); });
    const int end = ErrorOf([&] { camera->EndAcquisition(); });
    std::lock_guard<std::mutex> lock(mutex_);
    codes_ = {acquire, release, end};
    done_ = true;
    changed_.notify_all();
  }
  // Waits for the probe; a callback that never comes leaves the codes empty.
  std::vector<int> Codes() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(30), [&] { return done_; });
    return codes_;
  }

 private:
  std::atomic<bool> claimed_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::vector<int> codes_;
};

struct Images : ImageEventHandler {
  std::function<void()> probe;
  void OnImageEvent(ImagePtr) override { probe(); }
};
struct DeviceEvents : DeviceEventHandler {
  std::function<void()> probe;
  void OnDeviceEvent(GenICam::gcstring) override { probe(); }
};
struct Devices : InterfaceEventHandler {
  std::function<void()> onArrival = [] {}, onRemoval = [] {};
  void OnDeviceArrival(uint64_t) override { onArrival(); }
  void OnDeviceRemoval(uint64_t) override { onRemoval(); }
};
struct Interfaces : SystemEventHandler {
  std::function<void()> onArrival = [] {}, onRemoval = [] {};
  void OnInterfaceArrival(std::string) override { onArrival(); }
  void OnInterfaceRemoval(std::string) override { onRemoval(); }
};
struct Logs : LoggingEventHandler {
  std::function<void()> probe;
  void OnLogEvent(LoggingEventDataPtr data) override {
    if (std::string(data->GetLogMessage()) == "probe") probe();
  }
};

// One kind of callback: what registers the handler (before the acquisition starts), what makes the
// callback come, and what unregisters it.
struct Kind {
  const char* name;
  std::function<void(Sim&, SystemPtr&, CameraPtr&, Probe&)> registerHandler;
  std::function<void(Sim&)> trigger;
  std::function<void(SystemPtr&, CameraPtr&)> unregisterHandler;
};

Images images;
DeviceEvents deviceEvents;
Devices devices;
Interfaces interfaces;
Logs logs;

const Kind kKinds[] = {
    {"image",
     [](Sim&, SystemPtr&, CameraPtr& camera, Probe& probe) {
       images.probe = [&probe] { probe.Run(); };
       camera->RegisterEventHandler(images);
     },
     [](Sim&) {}, [](SystemPtr&, CameraPtr& camera) { camera->UnregisterEventHandler(images); }},
    {"device event",
     [](Sim&, SystemPtr&, CameraPtr& camera, Probe& probe) {
       deviceEvents.probe = [&probe] { probe.Run(); };
       camera->RegisterEventHandler(deviceEvents);
     },
     [](Sim& sim) { ASSERT_EQ(sim.NORQSim_FireDeviceEvent(kGev, 0x9FFF, nullptr, 0), 0); },
     [](SystemPtr&, CameraPtr& camera) { camera->UnregisterEventHandler(deviceEvents); }},
    {"device arrival",
     [](Sim&, SystemPtr& system, CameraPtr&, Probe& probe) {
       devices.onArrival = [&probe] { probe.Run(); };
       devices.onRemoval = [] {};
       system->RegisterInterfaceEventHandler(devices);
     },
     [](Sim& sim) { ASSERT_EQ(sim.NORQSim_AddDevice("NORQ-GEV-0", "transport = GEV; model = NORQ-P; serial = 7"), 0); },
     [](SystemPtr& system, CameraPtr&) { system->UnregisterInterfaceEventHandler(devices); }},
    {"device removal",
     [](Sim& sim, SystemPtr& system, CameraPtr&, Probe& probe) {
       ASSERT_EQ(sim.NORQSim_AddDevice("NORQ-GEV-0", "transport = GEV; model = NORQ-P; serial = 7"), 0);
       system->UpdateCameras();
       devices.onArrival = [] {};
       devices.onRemoval = [&probe] { probe.Run(); };
       system->RegisterInterfaceEventHandler(devices);
     },
     [](Sim& sim) { ASSERT_EQ(sim.NORQSim_UnplugDevice("NORQ-NORQ-P-7"), 0); },
     [](SystemPtr& system, CameraPtr&) { system->UnregisterInterfaceEventHandler(devices); }},
    {"interface arrival",
     [](Sim&, SystemPtr& system, CameraPtr&, Probe& probe) {
       interfaces.onArrival = [&probe] { probe.Run(); };
       interfaces.onRemoval = [] {};
       system->RegisterEventHandler(interfaces);
     },
     [](Sim& sim) { ASSERT_EQ(sim.NORQSim_AddInterface("NORQ-GEV-5", "GEV"), 0); },
     [](SystemPtr& system, CameraPtr&) { system->UnregisterEventHandler(interfaces); }},
    {"interface removal",
     [](Sim& sim, SystemPtr& system, CameraPtr&, Probe& probe) {
       // The removal is reported whether or not the arrival was handled before it (events_system
       // shows arrivals and removals one for one).
       interfaces.onArrival = [] {};
       interfaces.onRemoval = [&probe] { probe.Run(); };
       system->RegisterEventHandler(interfaces);
       ASSERT_EQ(sim.NORQSim_AddInterface("NORQ-GEV-5", "GEV"), 0);
     },
     [](Sim& sim) { ASSERT_EQ(sim.NORQSim_RemoveInterface("NORQ-GEV-5"), 0); },
     [](SystemPtr& system, CameraPtr&) { system->UnregisterEventHandler(interfaces); }},
    {"logging",
     [](Sim&, SystemPtr& system, CameraPtr&, Probe& probe) {
       logs.probe = [&probe] { probe.Run(); };
       system->RegisterLoggingEventHandler(logs);
     },
     [](Sim& sim) { ASSERT_EQ(sim.NORQSim_EmitLog(300, "GenTL.Test", "probe"), 0); },
     [](SystemPtr& system, CameraPtr&) { system->UnregisterLoggingEventHandler(logs); }},
};

void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

// Waits (bounded) for a flag another callback sets; false when it never came.
bool WaitForFlag(const std::atomic<bool>& flag) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!flag) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The system over the simulated producer with one GigE Vision camera.
class OneCameraSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("NORQ_GENTL64_CTI", ProducerPath().c_str(), 1);
    config_ = "/tmp/kelv_callback_refusal_" + std::to_string(::getpid()) + ".conf";
    std::ofstream(config_) << "camera = gev\ntransport = GEV\nmodel = NORQ-L640\nserial = 500\n"
                              "width = 640\nheight = 480\n";
    setenv("NORQSIM_CONFIG", config_.c_str(), 1);
    system_ = System::GetInstance();
    unsetenv("NORQSIM_CONFIG");
    ASSERT_TRUE(sim_.Resolve());
    closedHandles_.Start();
  }
  void TearDown() override {
    if (system_) system_->ReleaseInstance();
    closedHandles_.ExpectNone();
    std::remove(config_.c_str());
  }
  // Starts the camera with `image` and `device` registered, arms the image callback and, once it is
  // inside, fires a device event; returns when both callbacks have set their done flags. A watchdog
  // reports `what` if they never do.
  void MeetInsideCallbacks(CameraBase& camera, EventHandler& image, EventHandler& device, const char* what,
                           std::atomic<bool>& armed, const std::atomic<bool>& imageEntered,
                           const std::atomic<bool>& imageDone, const std::atomic<bool>& deviceDone) {
    camera.RegisterEventHandler(image);
    camera.RegisterEventHandler(device);
    camera.BeginAcquisition();
    const transporttest::Watchdog watchdog(std::chrono::seconds(60), [what] { return std::string(what); });
    armed = true;
    ASSERT_TRUE(WaitForFlag(imageEntered));
    ASSERT_EQ(sim_.NORQSim_FireDeviceEvent(kGev, 0x9FFF, nullptr, 0), 0);
    EXPECT_TRUE(WaitForFlag(imageDone));
    EXPECT_TRUE(WaitForFlag(deviceDone));
  }
  SystemPtr system_;
  Sim sim_;
  kvsupport::ClosedHandleWatch closedHandles_;
  std::string config_;
};

class CallbackRefusal : public OneCameraSystem, public ::testing::WithParamInterface<Kind> {};

TEST_P(CallbackRefusal, WaitingCallsAreRefusedFromInsideTheCallback) {
  const Kind& kind = GetParam();
  Probe probe;
  probe.spare = System::GetInstance();
  CameraList cameras = system_->GetCameras();
  probe.camera = cameras.GetByDeviceID(kGev);
  ASSERT_TRUE(probe.camera);
  probe.camera->Init();
  kind.registerHandler(sim_, system_, probe.camera, probe);
  probe.camera->BeginAcquisition();
  kind.trigger(sim_);
  EXPECT_EQ(probe.Codes(), (std::vector<int>{KELVORANE_ERR_RESOURCE_IN_USE, KELVORANE_ERR_RESOURCE_IN_USE,
                                             KELVORANE_ERR_RESOURCE_IN_USE}));
  // Outside the callback the same calls work.
  EXPECT_TRUE(probe.camera->IsStreaming());
  probe.camera->EndAcquisition();
  kind.unregisterHandler(system_, probe.camera);
  probe.camera->DeInit();
  probe.spare->ReleaseInstance();
  probe.camera = nullptr;
  cameras.Clear();
}

INSTANTIATE_TEST_SUITE_P(Kinds, CallbackRefusal, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (c == ' ') c = '_';
                           return name;
                         });

// Two callbacks that wait for each other through the library: an image callback unregisters a
// device-event handler (which waits for that handler's running callback), and that callback
// registers an image handler on the same camera meanwhile. Both calls complete (the registration
// waits for no image callback), and when the unregistration returns, the device-event callback has
// ended. It used to hang for good: the image handlers' lock was held until the image callback
// returned. The other image handler then receives images.
TEST_F(OneCameraSystem, ImageCallbackUnregistersADeviceHandlerThatRegistersAnImageHandler) {
  CameraList cameras = system_->GetCameras();
  CameraPtr camera = cameras.GetByDeviceID(kGev);
  ASSERT_TRUE(camera);
  camera->Init();
  std::atomic<bool> imageEntered{false}, deviceEntered{false}, deviceDone{false}, imageDone{false};
  std::atomic<bool> armed{false}, deviceDoneAtUnregister{false};
  std::atomic<int> registerCode{1}, unregisterCode{1};
  std::atomic<int> otherImages{0};
  struct Other : ImageEventHandler {
    std::atomic<int>* count;
    void OnImageEvent(ImagePtr) override { ++*count; }
  } other;
  other.count = &otherImages;
  DeviceEvents device;
  device.probe = [&] {
    if (deviceEntered || !WaitForFlag(imageEntered)) return;
    deviceEntered = true;
    registerCode = ErrorOf([&] { camera->RegisterEventHandler(other); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the unregistration waits for this
    deviceDone = true;
  };
  Images image;
  image.probe = [&] {
    if (!armed.exchange(false)) return;
    imageEntered = true;
    if (!WaitForFlag(deviceEntered)) return;
    unregisterCode = ErrorOf([&] { camera->UnregisterEventHandler(device); });
    deviceDoneAtUnregister = deviceDone.load();
    imageDone = true;
  };
  MeetInsideCallbacks(*camera, image, device, "an image callback and a device-event callback wait for each other",
                      armed, imageEntered, imageDone, deviceDone);
  if (HasFatalFailure()) return;
  EXPECT_EQ(registerCode, 0);
  EXPECT_EQ(unregisterCode, 0);
  EXPECT_TRUE(deviceDoneAtUnregister) << "the unregistration returned while the handler's callback ran";
  const int before = otherImages;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (otherImages < before + 3 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_GE(otherImages, before + 3);
  camera->EndAcquisition();
  camera->UnregisterEventHandler(image);
  camera->UnregisterEventHandler(other);
  camera->DeInit();
  camera = nullptr;
  cameras.Clear();
}

// An image callback unregisters a device-event handler while that handler's callback, inside at the
// same time, unregisters the image handler: each call waits for the other's callback to end. The
// call that would close the cycle is refused with -1004 and leaves its handler registered; the other
// completes once the refused callback has returned. Both used to wait for good.
TEST_F(OneCameraSystem, ImageAndDeviceCallbacksUnregisterEachOther) {
  CameraList cameras = system_->GetCameras();
  CameraPtr camera = cameras.GetByDeviceID(kGev);
  ASSERT_TRUE(camera);
  camera->Init();
  std::atomic<bool> armed{false}, imageEntered{false}, deviceEntered{false};
  std::atomic<bool> imageDone{false}, deviceDone{false}, imageDoneSeen{false}, deviceDoneSeen{false};
  std::atomic<int> imageCode{1}, deviceCode{1};
  Images image;
  DeviceEvents device;
  device.probe = [&] {
    if (deviceEntered || !WaitForFlag(imageEntered)) return;
    deviceEntered = true;  // both are inside their callbacks from here
    deviceCode = ErrorOf([&] { camera->UnregisterEventHandler(image); });
    imageDoneSeen = imageDone.load();
    deviceDone = true;
  };
  image.probe = [&] {
    if (!armed.exchange(false)) return;
    imageEntered = true;
    if (!WaitForFlag(deviceEntered)) return;
    imageCode = ErrorOf([&] { camera->UnregisterEventHandler(device); });
    deviceDoneSeen = deviceDone.load();
    imageDone = true;
  };
  MeetInsideCallbacks(*camera, image, device,
                      "an image callback and a device-event callback unregister each other's handler", armed,
                      imageEntered, imageDone, deviceDone);
  if (HasFatalFailure()) return;
  const bool imageRefused = imageCode == KELVORANE_ERR_RESOURCE_IN_USE;
  const bool deviceRefused = deviceCode == KELVORANE_ERR_RESOURCE_IN_USE;
  EXPECT_NE(imageRefused, deviceRefused) << "image call " << imageCode << ", device call " << deviceCode;
  EXPECT_EQ(imageRefused ? deviceCode : imageCode, 0);
  // The completed call returned after the refused callback had ended.
  if (imageRefused) {
    EXPECT_TRUE(imageDoneSeen);
  } else if (deviceRefused) {
    EXPECT_TRUE(deviceDoneSeen);
  }
  camera->EndAcquisition();
  // The refused call's handler is still registered; the other one is not.
  const int deviceLeft = ErrorOf([&] { camera->UnregisterEventHandler(device); });
  const int imageLeft = ErrorOf([&] { camera->UnregisterEventHandler(image); });
  EXPECT_EQ(deviceLeft == 0, imageRefused) << deviceLeft;
  EXPECT_EQ(imageLeft == 0, deviceRefused) << imageLeft;
  camera->DeInit();
  camera = nullptr;
  cameras.Clear();
}

}  // namespace
