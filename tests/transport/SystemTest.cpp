// The system and its interfaces through the public API, against the simulated producer.
#include <kelvorane/Camera.h>
#include <kelvorane/CameraList.h>
#include <kelvorane/Interface.h>
#include <kelvorane/InterfaceList.h>
#include <kelvorane/System.h>
#include <kelvorane/EventHandler.h>
#include <kelvorane/Image.h>
#include <kelvorane/LoggingEvent.h>
#include <kelvorane/KelvGenApi/IString.h>
#include <kelvorane/KelvGenApi/NodeCallback.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TransportTestSupport.h"
#include "support/FailThreadStarts.h"

using namespace Kelvorane;
using transporttest::Raised;
using transporttest::ScopedConfig;
using transporttest::Sim;

namespace {

std::string InterfaceID(const InterfacePtr& object) {
  auto* node = dynamic_cast<GenApi::IString*>(object->GetTLNodeMap().GetNode("InterfaceID"));
  return node != nullptr ? std::string(node->GetValue().c_str()) : std::string();
}

std::set<std::string> InterfaceIDs(InterfaceList list) {
  std::set<std::string> ids;
  for (unsigned int i = 0; i < list.GetSize(); ++i) ids.insert(InterfaceID(list.GetByIndex(i)));
  return ids;
}

// After `old`'s device (the M1280 camera) was unplugged and plugged back in: a fresh list holds a
// new camera under `id`, `old` is invalid, and the new camera Inits and reads its Width.
void ExpectANewCameraInItsPlace(const SystemPtr& system, const char* id, const CameraPtr& old) {
  CameraPtr back = system->GetCameras(true, true).GetByDeviceID(id);
  ASSERT_TRUE(back.IsValid());
  EXPECT_NE(&*back, &*old);
  EXPECT_FALSE(old->IsValid());
  EXPECT_NO_THROW({
    back->Init();
    EXPECT_EQ(back->Width->GetValue(), 1280);
    back->DeInit();
  });
}

// A camera that comes and goes (fl1) beside one that stays plugged in (steady), both GigE Vision.
constexpr char kFlappingBesideSteady[] =
    "camera = fl1\ntransport = GEV\nmodel = NORQ-FL1\nserial = 701\nwidth = 64\nheight = 48\n"
    "camera = steady\ntransport = GEV\nmodel = NORQ-FL4\nserial = 704\nwidth = 64\nheight = 48\n";
constexpr char kFlappingID[] = "NORQ-NORQ-FL1-701";
constexpr char kSteadyID[] = "NORQ-NORQ-FL4-704";

// Counts the removals reported of the steady camera.
struct SteadyRemovals : InterfaceEventHandler {
  void OnDeviceArrival(uint64_t) override {}
  void OnDeviceRemoval(uint64_t serial) override {
    if (serial == 704) ++steadyRemovals;
  }
  std::atomic<int> steadyRemovals{0};
};

// Unplugs fl1 and plugs it back in every few milliseconds, and with `interfaceToo` adds and removes
// an interface every few cycles, until it goes; it ends with the camera plugged in.
class Flapping {
 public:
  explicit Flapping(bool interfaceToo = false)
      : thread_([this, interfaceToo] {
          for (int i = 0; !done_; ++i, ++cycles_) {
            Sim::Get().NORQSim_UnplugDevice(kFlappingID);
            if (interfaceToo && i % 4 == 0) Sim::Get().NORQSim_AddInterface("NORQ-GEV-9", "GEV");
            std::this_thread::sleep_for(std::chrono::milliseconds(1 + i % 3));
            Sim::Get().NORQSim_ReplugDevice(kFlappingID);
            if (interfaceToo && i % 4 == 2) Sim::Get().NORQSim_RemoveInterface("NORQ-GEV-9");
            std::this_thread::sleep_for(std::chrono::milliseconds(1 + i % 4));
          }
        }) {}
  ~Flapping() { Stop(); }
  Flapping(const Flapping&) = delete;
  Flapping& operator=(const Flapping&) = delete;
  int Cycles() const { return cycles_.load(); }
  void Stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::atomic<int> cycles_{0};
  std::thread thread_;
};

class SystemTest : public transporttest::NoClosedHandleCalls {
 protected:
  void SetUp() override {
    NoClosedHandleCalls::SetUp();
    Sim::Get().NORQSim_Reset();
  }
};

TEST_F(SystemTest, EnumeratesTheConfiguredInterfaces) {
  struct Case {
    const char* config;
    std::set<std::string> ids;
  } cases[] = {
      {"", {"NORQ-GEV-0", "NORQ-U3V-0"}},
      {"interface = NORQ-GEV-1 GEV\n", {"NORQ-GEV-0", "NORQ-U3V-0", "NORQ-GEV-1"}},
  };
  for (const Case& c : cases) {
    ScopedConfig config(c.config);
    SystemPtr system = System::GetInstance();
    // The published list is empty until the first update.
    EXPECT_EQ(system->GetInterfaces(false).GetSize(), 0u);
    EXPECT_EQ(InterfaceIDs(system->GetInterfaces(true)), c.ids);
    EXPECT_EQ(InterfaceIDs(system->GetInterfaces(false)), c.ids);
    system->ReleaseInstance();
  }
}

TEST_F(SystemTest, CountsInstancesAndRefusesTheLastReleaseWhileAnInterfaceIsHeld) {
  SystemPtr first = System::GetInstance();
  SystemPtr second = System::GetInstance();
  first->ReleaseInstance();
  first->ReleaseInstance();  // a second release of one facade does nothing
  EXPECT_EQ(Raised([&] { first->GetInterfaces(); }).GetError(), KELVORANE_ERR_NOT_INITIALIZED);

  InterfacePtr held = second->GetInterfaces().GetByIndex(0);
  EXPECT_TRUE(second->IsInUse());
  const Exception refused = Raised([&] { second->ReleaseInstance(); });
  EXPECT_EQ(refused.GetError(), KELVORANE_ERR_RESOURCE_IN_USE);
  EXPECT_STREQ(refused.GetErrorMessage(),
               "Can't clear a interface because something still holds a reference to the interface");
  EXPECT_TRUE(held->IsValid());  // the refused release changed nothing

  held = nullptr;
  EXPECT_FALSE(second->IsInUse());
  second->ReleaseInstance();
  const Exception released = Raised([&] { second->UpdateInterfaceList(); });
  EXPECT_EQ(released.GetError(), KELVORANE_ERR_NOT_INITIALIZED);
  EXPECT_STREQ(released.GetErrorMessage(), "System instance has not been initialized.");
  // The version needs no instance.
  const LibraryVersion version = second->GetLibraryVersion();
  EXPECT_EQ(version.major, 2);
  EXPECT_EQ(version.minor, 6);
  EXPECT_EQ(version.revision, 0);
  EXPECT_EQ(version.build, 160);
}

TEST_F(SystemTest, HeldCameraBlocksTheLastReleaseAndAHeldInterfaceIsNamedFirst) {
  SystemPtr system = System::GetInstance();
  CameraList cameras = system->GetCameras();
  ASSERT_EQ(cameras.GetSize(), 2u);
  CameraPtr camera = cameras.GetByIndex(0);
  cameras.Clear();
  EXPECT_TRUE(system->IsInUse());
  Exception e = Raised([&] { system->ReleaseInstance(); });
  EXPECT_EQ(e.GetError(), KELVORANE_ERR_RESOURCE_IN_USE);
  EXPECT_STREQ(e.GetErrorMessage(), "Can't clear a camera because something still holds a reference to the camera");

  InterfacePtr held = system->GetInterfaces(false).GetByIndex(0);
  e = Raised([&] { system->ReleaseInstance(); });
  EXPECT_STREQ(e.GetErrorMessage(),
               "Can't clear a interface because something still holds a reference to the interface");
  held = nullptr;
  camera = nullptr;
  EXPECT_FALSE(system->IsInUse());
  system->ReleaseInstance();
}

TEST_F(SystemTest, DeviceThatCannotBeOpenedDoesNotHideItsNeighbours) {
  // Without device arrival events: only the updates below open the new devices.
  ScopedConfig config("refuse_event = EVENT_DEVICE_ARRIVAL_REMOVAL\n");
  SystemPtr system = System::GetInstance();
  EXPECT_EQ(system->GetCameras().GetSize(), 2u);
  ASSERT_EQ(Sim::Get().NORQSim_AddDevice("NORQ-GEV-0", "transport = GEV; model = NORQ-A; serial = 11"), 0);
  ASSERT_EQ(Sim::Get().NORQSim_AddDevice("NORQ-GEV-0", "transport = GEV; model = NORQ-B; serial = 12"), 0);
  // The first three opens are refused. The two new devices open side by side, each with a read-only
  // open and then a no-access fallback, so in whichever order their opens run, one of them has both
  // refused and the other opens on its fallback.
  ASSERT_EQ(Sim::Get().NORQSim_InjectFault("IFOpenDevice", -1005, 0, 3), 0);
  CameraList first = system->GetCameras();
  EXPECT_EQ(first.GetSize(), 3u);
  EXPECT_EQ(system->GetInterfaces(false).GetSize(), 2u);  // the interface stays listed
  first.Clear();
  // The next update opens it.
  CameraList second = system->GetCameras();
  EXPECT_EQ(second.GetSize(), 4u);
  second.Clear();
  system->ReleaseInstance();
}

// A camera unplugged and plugged back in before a rescan saw it gone: the rescan lists a new,
// readable camera for its ID, found by ID and serial number, whatever the order of the rescan and
// the DeInit of the camera the application held (the DeInit that comes first reopens the device
// by its ID while the interface still lists the one that left, and the camera keeps a closed
// handle). Without device events, so that only these calls read the list.
TEST_F(SystemTest, CameraPluggedBackBeforeARescanIsANewReachableEntry) {
  const char* const id = "NORQ-NORQ-M1280-21000001";
  const char* const other = "NORQ-NORQ-C1920-21000002";
  ScopedConfig config("refuse_event = EVENT_DEVICE_ARRIVAL_REMOVAL\n");
  SystemPtr system = System::GetInstance();
  for (const bool deinitFirst : {true, false}) {
    SCOPED_TRACE(deinitFirst ? "DeInit, then the rescan" : "the rescan, then DeInit");
    CameraList held = system->GetCameras(true, true);
    CameraPtr camera = held.GetByDeviceID(id);
    ASSERT_TRUE(camera.IsValid());
    camera->Init();
    ASSERT_EQ(Sim::Get().NORQSim_UnplugDevice(id), 0);
    ASSERT_EQ(Sim::Get().NORQSim_ReplugDevice(id), 0);
    if (deinitFirst) camera->DeInit();
    CameraList listed = system->GetCameras(true, true);
    if (!deinitFirst) camera->DeInit();
    EXPECT_FALSE(camera->IsValid());
    CameraPtr back;
    EXPECT_NO_THROW(back = listed.GetByDeviceID(id));
    ASSERT_TRUE(back.IsValid());
    EXPECT_NE(&*back, &*camera);
    EXPECT_TRUE(back->IsValid());
    EXPECT_EQ(std::string(back->TransportDevice.DeviceID->GetValue().c_str()), id);
    EXPECT_EQ(&*listed.GetBySerial("21000001"), &*back);
    back->Init();
    back->DeInit();
    if (deinitFirst) {
      // The list the application held before keeps the camera whose handle is closed. By device ID
      // it is found as the ID it was made with (nothing is read); by serial number it hides none of
      // the cameras behind it, and a lookup that finds nothing names it.
      EXPECT_EQ(&*held.GetByDeviceID(id), &*camera);
      EXPECT_TRUE(held.GetByDeviceID(other).IsValid());
      EXPECT_FALSE(held.GetByDeviceID("NORQ-NORQ-NONE-1").IsValid());
      EXPECT_TRUE(held.GetBySerial("21000002").IsValid());
      const Exception e = Raised([&] { held.GetBySerial("99"); });
      EXPECT_EQ(e.GetError(), KELVORANE_ERR_INVALID_PARAMETER);
      EXPECT_NE(std::string(e.GetErrorMessage()).find("Error getting camera by serial number"), std::string::npos);
    }
  }
  system->ReleaseInstance();
}

// The camera plugged back in is DeInited by the application's removal callback while another
// thread rescans: the camera the callback holds has left the lists (invalid, not reopened onto the
// device that came back), and the device listed under its ID is a new, readable camera.
TEST_F(SystemTest, RemovalCallbackDeInitsThePluggedBackCameraBesideARescan) {
  const char* const id = "NORQ-NORQ-M1280-21000001";
  struct DeInitOnRemoval : InterfaceEventHandler {
    void OnDeviceArrival(uint64_t) override {}
    void OnDeviceRemoval(uint64_t) override {
      try {
        camera->DeInit();
      } catch (const Exception&) {
      }
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
      changed.notify_all();
    }
    // At most 30 s: a watchdog, not a measure.
    bool WaitDone() {
      std::unique_lock<std::mutex> lock(mutex);
      return changed.wait_for(lock, std::chrono::seconds(30), [&] { return done; });
    }
    CameraPtr camera;
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
  } handler;
  SystemPtr system = System::GetInstance();
  handler.camera = system->GetCameras(true, true).GetByDeviceID(id);
  ASSERT_TRUE(handler.camera.IsValid());
  handler.camera->Init();
  system->RegisterInterfaceEventHandler(handler);
  ASSERT_EQ(Sim::Get().NORQSim_UnplugDevice(id), 0);
  ASSERT_EQ(Sim::Get().NORQSim_ReplugDevice(id), 0);
  std::atomic<bool> stop{false};
  std::thread rescans([&] {
    while (!stop) {
      try {
        system->GetCameras(true, true);
      } catch (const Exception&) {
      }
    }
  });
  EXPECT_TRUE(handler.WaitDone());
  stop = true;
  rescans.join();
  EXPECT_FALSE(handler.camera->IsValid());
  CameraPtr back;
  EXPECT_NO_THROW(back = system->GetCameras(true, true).GetByDeviceID(id));
  ASSERT_TRUE(back.IsValid());
  EXPECT_NE(&*back, &*handler.camera);
  EXPECT_EQ(std::string(back->TransportDevice.DeviceID->GetValue().c_str()), id);
  back = nullptr;
  system->UnregisterInterfaceEventHandler(handler);
  handler.camera = nullptr;
  system->ReleaseInstance();
}

// The same with device events and with the DeInit and the rescan on two threads at once: after
// every cycle the camera is listed again, readable, and in the end its removals and arrivals have
// each been reported once per cycle.
TEST_F(SystemTest, CameraPluggedBackWhileItIsDeInitedAndRescannedStaysReachable) {
  const char* const id = "NORQ-NORQ-M1280-21000001";
  transporttest::DeviceEventCounts counts;
  constexpr int kCycles = 20;
  {
    SystemPtr system = System::GetInstance();
    system->RegisterInterfaceEventHandler(counts);
    for (int cycle = 0; cycle < kCycles; ++cycle) {
      SCOPED_TRACE("cycle " + std::to_string(cycle));
      CameraPtr camera;
      for (int i = 0; i < 3000 && !camera.IsValid(); ++i) {  // the previous cycle's arrival may still open it
        camera = system->GetCameras(true, true).GetByDeviceID(id);
        if (!camera.IsValid()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ASSERT_TRUE(camera.IsValid());
      camera->Init();
      ASSERT_EQ(Sim::Get().NORQSim_UnplugDevice(id), 0);
      ASSERT_EQ(Sim::Get().NORQSim_ReplugDevice(id), 0);
      std::thread deinit([&] {
        try {
          camera->DeInit();
        } catch (const Exception&) {
        }
      });
      CameraList listed;
      EXPECT_NO_THROW(listed = system->GetCameras(true, true));
      deinit.join();
      camera = nullptr;
      CameraPtr back;
      EXPECT_NO_THROW(back = system->GetCameras(true, true).GetByDeviceID(id));
      if (back.IsValid()) {
        EXPECT_TRUE(back->IsValid());
        EXPECT_EQ(std::string(back->TransportDevice.DeviceID->GetValue().c_str()), id);
      }
    }
    EXPECT_TRUE(counts.WaitForBoth(kCycles)) << counts.arrivals << " arrivals, " << counts.removals << " removals";
    system->UnregisterInterfaceEventHandler(counts);
    system->ReleaseInstance();
  }
  EXPECT_EQ(counts.arrivals, kCycles);
  EXPECT_EQ(counts.removals, kCycles);
}

// A camera unplugged and plugged back in before a rescan is found again, a new readable camera,
// whatever the producer answers for the old device's handles: their reads fail at once
// (GC_ERR_IO), or time out after a while, or the handles are refused (GC_ERR_INVALID_HANDLE); and
// whether the application DeInits the old camera before the rescan or after it. Without device
// events, so that only the rescan reads the list.
TEST_F(SystemTest, CameraPluggedBackIsFoundWhateverItsOldHandleAnswers) {
  const char* const id = "NORQ-NORQ-M1280-21000001";
  ScopedConfig config("refuse_event = EVENT_DEVICE_ARRIVAL_REMOVAL\ngone_device_delay_ms = 20\n");
  SystemPtr system = System::GetInstance();
  for (const char* answer : {"io", "timeout", "invalid_handle"}) {
    for (const bool deinitFirst : {false, true}) {
      SCOPED_TRACE(std::string(answer) + (deinitFirst ? ", DeInit before the rescan" : ", DeInit after the rescan"));
      ASSERT_EQ(Sim::Get().NORQSim_SetOption("gone_device_answer", answer), 0);
      CameraPtr old = system->GetCameras(true, true).GetByDeviceID(id);
      ASSERT_TRUE(old.IsValid());
      old->Init();
      ASSERT_EQ(Sim::Get().NORQSim_UnplugDevice(id), 0);
      ASSERT_EQ(Sim::Get().NORQSim_ReplugDevice(id), 0);
      if (deinitFirst) {
        EXPECT_NO_THROW(old->DeInit());
      }
      ASSERT_NO_FATAL_FAILURE(ExpectANewCameraInItsPlace(system, id, old));
      if (!deinitFirst) {
        EXPECT_NO_THROW(old->DeInit());
      }
    }
  }
  system->ReleaseInstance();
}

// A live camera whose register read fails once (as a read lost under load answers, at once or after
// a time-out) is neither dropped by a rescan while it acquires nor left unable to Init by a DeInit:
// a device that went away is told by what means it, not by one read's answer.
TEST_F(SystemTest, ALiveCameraSurvivesAReadThatFailsOnce) {
  const char* const id = "NORQ-NORQ-M1280-21000001";
  const char* const other = "NORQ-NORQ-X-77";
  ScopedConfig config(
      "camera = mono\ntransport = GEV\nmodel = NORQ-M1280\nserial = 21000001\n"
      "camera = other\ntransport = GEV\nmodel = NORQ-X\nserial = 77\n");
  SystemPtr system = System::GetInstance();
  for (const int32_t code : {-1010, -1011}) {
    SCOPED_TRACE(code);
    CameraPtr camera = system->GetCameras(true, true).GetByDeviceID(id);
    ASSERT_TRUE(camera.IsValid());
    camera->Init();
    camera->BeginAcquisition();
    EXPECT_NO_THROW(camera->GetNextImage(5000)->Release());
    ASSERT_EQ(Sim::Get().NORQSim_InjectFault("GCReadPort", code, 0, 1), 0);
    // The other camera leaves: the producer reports a change and the list is read again.
    ASSERT_EQ(Sim::Get().NORQSim_UnplugDevice(other), 0);
    CameraList listed = system->GetCameras(true, true);
    EXPECT_FALSE(listed.GetByDeviceID(other).IsValid());
    EXPECT_EQ(listed.GetByDeviceID(id).get(), camera.get());
    EXPECT_TRUE(camera->IsValid());
    EXPECT_TRUE(camera->IsStreaming());
    Sim::Get().NORQSim_ClearFaults();  // what no read has taken yet
    EXPECT_NO_THROW(camera->GetNextImage(5000)->Release());
    camera->EndAcquisition();
    ASSERT_EQ(Sim::Get().NORQSim_InjectFault("GCReadPort", code, 0, 1), 0);
    EXPECT_NO_THROW(camera->DeInit());
    Sim::Get().NORQSim_ClearFaults();
    EXPECT_NO_THROW({
      camera->Init();
      EXPECT_EQ(camera->Width->GetValue(), 1280);
      camera->DeInit();
    });
    ASSERT_EQ(Sim::Get().NORQSim_ReplugDevice(other), 0);
  }
  system->ReleaseInstance();
}

// A live camera whose Init fails because its device could not be opened for a moment (another
// process holds it, or the open is lost: IFOpenDevice answers GC_ERR_ACCESS_DENIED or GC_ERR_IO)
// keeps its camera object: the rescans of its neighbour's flaps find its handle closed by a reopen
// that opened nothing, which tells nothing of the device, so they keep it and ask again; no removal
// is reported, and the held handle Inits once the device opens (its checks do not read through the
// closed handle's port).
TEST_F(SystemTest, ACameraWhoseDeviceCouldNotBeOpenedForAMomentKeepsItsObject) {
  struct Case {
    int32_t code;
    int flaps;       // neighbour unplugged and plugged back in, a rescan after each
    uint64_t opens;  // how many opens fail (0: every one while the fault is in)
  };
  const Case cases[] = {{-1005, 3, 0}, {-1010, 3, 0}, {-1005, 0, 0}, {-1005, 3, 1}};
  ScopedConfig config(kFlappingBesideSteady);
  SteadyRemovals removals;
  SystemPtr system = System::GetInstance();
  system->RegisterInterfaceEventHandler(removals);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + ", " + std::to_string(c.flaps) + " flaps, " + std::to_string(c.opens) +
                 " failed opens");
    CameraPtr steady = system->GetCameras(true, true).GetByDeviceID(kSteadyID);
    ASSERT_TRUE(steady.IsValid());
    ASSERT_EQ(Sim::Get().NORQSim_InjectFault("IFOpenDevice", c.code, 0, c.opens), 0);
    EXPECT_EQ(Raised([&] { steady->Init(); }).GetError(), KELVORANE_ERR_ACCESS_DENIED);
    Sim::Get().NORQSim_ClearFaults();
    for (int i = 0; i < c.flaps; ++i) {
      ASSERT_EQ(Sim::Get().NORQSim_UnplugDevice(kFlappingID), 0);
      system->UpdateCameras();
      ASSERT_EQ(Sim::Get().NORQSim_ReplugDevice(kFlappingID), 0);
      system->UpdateCameras();
    }
    EXPECT_EQ(system->GetCameras(true, true).GetByDeviceID(kSteadyID).get(), steady.get());
    EXPECT_TRUE(steady->IsValid());
    EXPECT_NO_THROW({
      steady->Init();
      EXPECT_EQ(steady->Width->GetValue(), 64);
      steady->DeInit();
    });
  }
  EXPECT_EQ(removals.steadyRemovals.load(), 0);
  system->UnregisterInterfaceEventHandler(removals);
  system->ReleaseInstance();
}

// A camera whose device could not be opened for a moment, and whose device then does go (unplugged
// and plugged back in), is not kept by the checks that ask again: its removal makes the entry lost
// and is reported once, the device listed under its ID is a new camera, and the held one stays
// invalid, whether the removal's update reads the list before the device is back or after.
TEST_F(SystemTest, ACameraWhoseOpenFailedForAMomentLeavesWithItsRemoval) {
  const char* const id = "NORQ-NORQ-M1280-21000001";
  transporttest::DeviceEventCounts counts;
  SystemPtr system = System::GetInstance();
  system->RegisterInterfaceEventHandler(counts);
  CameraPtr held = system->GetCameras(true, true).GetByDeviceID(id);
  ASSERT_TRUE(held.IsValid());
  ASSERT_EQ(Sim::Get().NORQSim_InjectFault("IFOpenDevice", -1005, 0, 0), 0);
  EXPECT_EQ(Raised([&] { held->Init(); }).GetError(), KELVORANE_ERR_ACCESS_DENIED);
  Sim::Get().NORQSim_ClearFaults();
  ASSERT_EQ(Sim::Get().NORQSim_UnplugDevice(id), 0);
  ASSERT_EQ(Sim::Get().NORQSim_ReplugDevice(id), 0);
  ASSERT_TRUE(counts.WaitForBoth(1)) << counts.arrivals << " arrivals, " << counts.removals << " removals";
  ASSERT_NO_FATAL_FAILURE(ExpectANewCameraInItsPlace(system, id, held));
  held = nullptr;
  system->UnregisterInterfaceEventHandler(counts);
  system->ReleaseInstance();
  EXPECT_EQ(counts.removals, 1);
  EXPECT_EQ(counts.arrivals, 1);
}

// A camera that stays plugged in is never dropped while another camera of its interface is unplugged
// and plugged back in every few milliseconds, rescans run, and two threads Init and DeInit the steady
// camera taken from fresh lists: the library's own close and reopen of its device is no departure.
// Every fresh list holds it, no call answers that it was removed, and it is the same camera,
// unreported as removed, once the flapping stops.
TEST_F(SystemTest, ASteadyCameraBesideAFlappingOneIsNeverDroppedByItsOwnInitAndDeInit) {
  ScopedConfig config(kFlappingBesideSteady);
  SteadyRemovals removals;
  SystemPtr system = System::GetInstance();
  system->RegisterInterfaceEventHandler(removals);
  CameraPtr steady = system->GetCameras(true, true).GetByDeviceID(kSteadyID);
  ASSERT_TRUE(steady.IsValid());
  std::atomic<bool> done{false};
  Flapping flapping;
  std::thread rescanning([&] {
    while (!done) {
      try {
        system->UpdateCameras();
      } catch (const Exception&) {
      }
    }
  });
  constexpr int kCycles = 150;
  struct Outcome {
    int missing = 0;
    std::string failures;
  } outcomes[2];
  const auto initAndDeInit = [&](Outcome& outcome) {
    for (int cycle = 0; cycle < kCycles; ++cycle) {
      try {
        CameraList fresh = system->GetCameras(false, false);
        CameraPtr camera = fresh.GetByDeviceID(kSteadyID);
        if (!camera.IsValid()) {
          ++outcome.missing;
          continue;
        }
        camera->Init();
        camera->DeInit();
      } catch (const Exception& e) {
        outcome.failures += std::to_string(e.GetError()) + " " + e.GetErrorMessage() + "\n";
      }
    }
  };
  std::thread second([&] { initAndDeInit(outcomes[1]); });
  initAndDeInit(outcomes[0]);
  second.join();
  done = true;
  rescanning.join();
  flapping.Stop();  // with the camera plugged in
  for (const Outcome& outcome : outcomes) {
    EXPECT_EQ(outcome.missing, 0);
    EXPECT_EQ(outcome.failures, "");
  }
  CameraList listed = system->GetCameras(true, true);
  EXPECT_EQ(listed.GetByDeviceID(kSteadyID).get(), steady.get());
  EXPECT_TRUE(steady->IsValid());
  EXPECT_NO_THROW({
    steady->Init();
    steady->DeInit();
  });
  EXPECT_EQ(removals.steadyRemovals.load(), 0);
  listed.Clear();
  steady = nullptr;
  system->UnregisterInterfaceEventHandler(removals);
  system->ReleaseInstance();
}

// What the application uses is what it holds: while it holds no camera and no interface, IsInUse
// answers false and the last ReleaseInstance succeeds, whatever the library's own work holds
// meanwhile (an interface and a camera that come and go, the system's and the interfaces' event
// threads updating the lists, the stops of cameras that left them).
TEST_F(SystemTest, NothingIsInUseWhileTheApplicationHoldsNothingBesideTheLibrarysOwnUpdates) {
  ScopedConfig config(kFlappingBesideSteady);
  SystemPtr system = System::GetInstance();
  Flapping flapping(true);
  int inUse = 0;
  for (int i = 0; flapping.Cycles() < 80; ++i) {
    try {
      system->UpdateCameras(i % 2 == 0);  // the lists published, the application keeping none
    } catch (const Exception&) {
    }
    if (system->IsInUse()) ++inUse;
  }
  flapping.Stop();
  EXPECT_EQ(inUse, 0);
  EXPECT_NO_THROW(system->ReleaseInstance());
}

// A rescan that waits for devices (reads of gone devices that time out) holds back no list call and
// no IsInUse of another thread, and waits for the reads of several such devices at once. The
// producer's time-out is an hour here, ended by the test: the reads are asleep in the producer (its
// call log shows both) while the list calls return; the bounds of the waits are watchdogs.
TEST_F(SystemTest, ARescanWaitingForGoneDevicesHoldsNoListCallBack) {
  std::string text =
      "refuse_event = EVENT_DEVICE_ARRIVAL_REMOVAL\ncall_log = 1\ngone_device_answer = timeout\n"
      "gone_device_delay_ms = 3600000\n";
  const auto id = [](int i) { return "NORQ-NORQ-P-" + std::to_string(1001 + i); };
  for (int i = 0; i < 4; ++i) {
    text += "camera = c" + std::to_string(i) +
            "\ntransport = GEV\nmodel = NORQ-P\nserial = " + std::to_string(1001 + i) + "\nwidth = 64\nheight = 64\n";
  }
  ScopedConfig config(text);
  SystemPtr system = System::GetInstance();
  CameraList held = system->GetCameras(true, true);
  ASSERT_EQ(held.GetSize(), 4u);
  for (unsigned int i = 0; i < held.GetSize(); ++i) held.GetByIndex(i)->Init();
  InterfacePtr gev;
  InterfaceList interfaces = system->GetInterfaces();
  for (unsigned int i = 0; i < interfaces.GetSize(); ++i) {
    if (InterfaceID(interfaces.GetByIndex(i)) == "NORQ-GEV-0") gev = interfaces.GetByIndex(i);
  }
  ASSERT_TRUE(gev.IsValid());
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Sim::Get().NORQSim_UnplugDevice(id(i).c_str()), 0);
    ASSERT_EQ(Sim::Get().NORQSim_ReplugDevice(id(i).c_str()), 0);
  }
  const uint64_t asleep = Sim::Get().Calls("Wait GCReadPort");
  CameraList rescanned;
  std::thread rescan([&] { EXPECT_NO_THROW(rescanned = system->GetCameras(true, true)); });
  EXPECT_TRUE(transporttest::Eventually([&] { return Sim::Get().Calls("Wait GCReadPort") >= asleep + 2; }))
      << "the reads of the two gone devices were not asleep at once";
  std::atomic<bool> answered{false};
  unsigned int sizes[2] = {0, 0};
  bool inUse = false;
  std::thread lister([&] {
    sizes[0] = system->GetCameras(false, false).GetSize();
    sizes[1] = gev->GetCameras(false).GetSize();
    inUse = gev->IsInUse();
    answered = true;
  });
  const bool returned = transporttest::Eventually([&] { return answered.load(); });
  EXPECT_TRUE(returned) << "a list call waited for the rescan's reads";
  ASSERT_EQ(Sim::Get().NORQSim_SetOption("gone_device_delay_ms", "0"), 0);  // the reads time out now
  lister.join();
  rescan.join();
  EXPECT_EQ(sizes[0], 4u);
  EXPECT_EQ(sizes[1], 4u);
  EXPECT_TRUE(inUse);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(id(i));
    CameraPtr before = held.GetByDeviceID(id(i));
    CameraPtr after = rescanned.GetByDeviceID(id(i));
    ASSERT_TRUE(after.IsValid());
    EXPECT_EQ(after.get() == before.get(), i >= 2);  // the two that came back are new cameras
    EXPECT_TRUE(after->IsValid());
  }
  for (unsigned int i = 0; i < held.GetSize(); ++i) EXPECT_NO_THROW(held.GetByIndex(i)->DeInit());
  held.Clear();
  rescanned.Clear();
  gev = nullptr;
  interfaces.Clear();
  system->ReleaseInstance();
}

// An application may hold a transport-layer device node map's lock (INodeMap::GetLock, to make
// several feature accesses one step) across a rescan on the same thread: the checks of the devices
// that came back take no node-map lock, also those the rescan reads on other threads (two suspects
// of one interface; one on each of two interfaces, re-read beside each other). A hang ends the
// process (the watchdog), which fails the suite.
TEST_F(SystemTest, RescanReturnsWhileTheApplicationHoldsDeviceNodeMapLocks) {
  struct Case {
    const char* name;
    std::vector<const char*> replugged;  // the cameras unplugged and plugged back in before the rescan
    std::vector<const char*> locked;     // whose device node-map locks the application holds
  };
  const Case cases[] = {
      {"two suspects of one interface",
       {"NORQ-NORQ-L-1001", "NORQ-NORQ-L-1002"},
       {"NORQ-NORQ-L-1001", "NORQ-NORQ-L-1002"}},
      {"one suspect on each of two interfaces", {"NORQ-NORQ-L-1001", "NORQ-NORQ-L-2000"}, {"NORQ-NORQ-L-2000"}},
  };
  ScopedConfig config(
      "refuse_event = EVENT_DEVICE_ARRIVAL_REMOVAL\n"
      "camera = g1\ntransport = GEV\nmodel = NORQ-L\nserial = 1001\nwidth = 64\nheight = 64\n"
      "camera = g2\ntransport = GEV\nmodel = NORQ-L\nserial = 1002\nwidth = 64\nheight = 64\n"
      "camera = u0\ntransport = U3V\nmodel = NORQ-L\nserial = 2000\nwidth = 64\nheight = 64\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SystemPtr system = System::GetInstance();
    CameraList before = system->GetCameras();
    ASSERT_EQ(before.GetSize(), 3u);
    std::vector<GenApi::CLock*> locks;
    for (const char* id : c.locked) locks.push_back(&before.GetByDeviceID(id)->GetTLDeviceNodeMap().GetLock());
    for (const char* id : c.replugged) {
      ASSERT_EQ(Sim::Get().NORQSim_UnplugDevice(id), 0);
      ASSERT_EQ(Sim::Get().NORQSim_ReplugDevice(id), 0);
    }
    CameraList after;
    {
      const transporttest::Watchdog watchdog(std::chrono::seconds(30),
                                             [&] { return std::string("the rescan under the locks, ") + c.name; });
      for (GenApi::CLock* lock : locks) lock->Lock();
      after = system->GetCameras();
      for (GenApi::CLock* lock : locks) lock->Unlock();
    }
    ASSERT_EQ(after.GetSize(), 3u);
    for (const char* id : c.replugged) {
      SCOPED_TRACE(id);
      ASSERT_TRUE(after.GetByDeviceID(id).IsValid());
      EXPECT_NE(after.GetByDeviceID(id).get(), before.GetByDeviceID(id).get());  // the device that came back
      EXPECT_FALSE(before.GetByDeviceID(id)->IsValid());
    }
    before.Clear();
    after.Clear();
    system->ReleaseInstance();
  }
}

// Opening a newly arrived interface opens each of its devices, which may take long (a network
// camera that answers slowly): the system's list calls and its in-use check on another thread
// answer meanwhile. The opens sleep in the producer until the test ends them (its call log shows
// the first asleep); the list calls return while it still sleeps. The bounds are watchdogs.
TEST_F(SystemTest, ListCallsAnswerWhileAnArrivedInterfaceOpensItsDevices) {
  ScopedConfig config("refuse_event = EVENT_INTERFACE_ARRIVAL_REMOVAL\ncall_log = 1\n");
  SystemPtr system = System::GetInstance();
  ASSERT_EQ(system->GetCameras().GetSize(), 2u);
  ASSERT_EQ(Sim::Get().NORQSim_AddInterface("NORQ-GEV-8", "GEV"), 0);
  for (int serial : {81, 82}) {
    const std::string settings = "transport = GEV; model = NORQ-S; serial = " + std::to_string(serial);
    ASSERT_EQ(Sim::Get().NORQSim_AddDevice("NORQ-GEV-8", settings.c_str()), 0);
  }
  ASSERT_EQ(Sim::Get().NORQSim_SetOption("dev_open_delay_ms", "3600000"), 0);
  const uint64_t asleep = Sim::Get().Calls("Wait IFOpenDevice");
  std::atomic<bool> updated{false};
  std::thread updater([&] {
    EXPECT_NO_THROW(system->UpdateInterfaceList());
    updated = true;
  });
  const bool opening = transporttest::Eventually([&] { return Sim::Get().Calls("Wait IFOpenDevice") > asleep; });
  EXPECT_TRUE(opening) << "no device open of the new interface was asleep";
  std::atomic<bool> answered{false};
  unsigned int cameras = 0;
  unsigned int interfaces = 0;
  bool inUse = true;
  std::thread lister([&] {
    cameras = system->GetCameras(false, false).GetSize();
    interfaces = system->GetInterfaces(false).GetSize();
    inUse = system->IsInUse();
    answered = true;
  });
  const bool returned = transporttest::Eventually([&] { return answered.load(); });
  EXPECT_TRUE(returned) << "a list call waited for the opening of the new interface's devices";
  EXPECT_FALSE(updated.load()) << "the update ended before the list calls were seen to answer beside it";
  ASSERT_EQ(Sim::Get().NORQSim_SetOption("dev_open_delay_ms", "0"), 0);  // the opens go on now
  lister.join();
  updater.join();
  EXPECT_EQ(cameras, 2u);
  EXPECT_EQ(interfaces, 2u);
  EXPECT_FALSE(inUse);
  EXPECT_EQ(system->GetCameras(false, false).GetSize(), 4u);
  EXPECT_EQ(InterfaceIDs(system->GetInterfaces(false)).count("NORQ-GEV-8"), 1u);
  system->ReleaseInstance();
}

// The devices an update opens, and the reads that settle suspicions of listed ones, run side by side
// on at most eight threads per rescan in all, however many interfaces it updates: the sixteen
// cameras of an arrived interface are opened eight at a time, and the reads of twelve gone devices
// on three interfaces rescanned at once are eight at a time too. The producer keeps each open or
// read asleep until the test ends the sleep, once eight of them are asleep at once; it counts the
// most calls in flight at once. The waits are watchdogs.
TEST_F(SystemTest, DeviceOpensAndReadsRunEightAtOnceInAllPerRescan) {
  struct Case {
    const char* name;
    const char* entryPoint;  // the call that sleeps
    const char* wait;        // its call-log line while asleep
    const char* delay;       // the option that keeps it asleep
  };
  const Case cases[] = {
      {"the opens of an arrived interface's cameras", "IFOpenDevice", "Wait IFOpenDevice", "dev_open_delay_ms"},
      {"the reads of gone devices on three interfaces", "GCReadPort", "Wait GCReadPort", "gone_device_delay_ms"},
  };
  const auto camera = [](int interface, int i) {
    const int serial = 100 * (interface + 1) + i;
    return "camera = c" + std::to_string(serial) +
           "\ntransport = GEV\nmodel = NORQ-B\nserial = " + std::to_string(serial) + "\ninterface = NORQ-GEV-" +
           std::to_string(interface) + "\nwidth = 64\nheight = 64\n";
  };
  const auto deviceID = [](int interface, int i) { return "NORQ-NORQ-B-" + std::to_string(100 * (interface + 1) + i); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sim::Get().NORQSim_Reset();
    const bool opens = std::string(c.entryPoint) == "IFOpenDevice";
    // Only the update the test makes opens or reads: the producer reports no interface arrival (the
    // opens), or no device arrival and removal (the reads).
    std::string text = std::string("refuse_event = ") +
                       (opens ? "EVENT_INTERFACE_ARRIVAL_REMOVAL" : "EVENT_DEVICE_ARRIVAL_REMOVAL") +
                       "\ncall_log = 1\ngone_device_answer = timeout\n";
    if (!opens) {
      text += "interface = NORQ-GEV-1 GEV\ninterface = NORQ-GEV-2 GEV\n";
      for (int interface = 0; interface < 3; ++interface) {
        for (int i = 0; i < 4; ++i) text += camera(interface, i);
      }
    }
    ScopedConfig config(text);
    SystemPtr system = System::GetInstance();
    CameraList held = system->GetCameras();
    std::function<void()> update;
    unsigned int expected = 0;
    if (opens) {
      ASSERT_EQ(Sim::Get().NORQSim_AddInterface("NORQ-GEV-8", "GEV"), 0);
      for (int i = 0; i < 16; ++i) {
        const std::string settings = "transport = GEV; model = NORQ-B; serial = " + std::to_string(800 + i);
        ASSERT_EQ(Sim::Get().NORQSim_AddDevice("NORQ-GEV-8", settings.c_str()), 0);
      }
      update = [&] { system->UpdateInterfaceList(); };
      expected = held.GetSize() + 16;
    } else {
      ASSERT_EQ(held.GetSize(), 12u);
      // Open cameras whose devices were unplugged and plugged back in: each check reads its device.
      for (unsigned int i = 0; i < held.GetSize(); ++i) held.GetByIndex(i)->Init();
      for (int interface = 0; interface < 3; ++interface) {
        for (int i = 0; i < 4; ++i) {
          ASSERT_EQ(Sim::Get().NORQSim_UnplugDevice(deviceID(interface, i).c_str()), 0);
          ASSERT_EQ(Sim::Get().NORQSim_ReplugDevice(deviceID(interface, i).c_str()), 0);
        }
      }
      update = [&] { system->GetCameras(false, true); };
      expected = 12;
    }
    ASSERT_EQ(Sim::Get().NORQSim_SetOption(c.delay, "3600000"), 0);
    ASSERT_EQ(Sim::Get().NORQSim_ClearCallLog(), 0);
    std::thread updater([&] { EXPECT_NO_THROW(update()); });
    EXPECT_TRUE(transporttest::Eventually([&] { return Sim::Get().Calls(c.wait) >= 8; }))
        << "eight were not asleep at once: " << Sim::Get().Calls(c.wait);
    ASSERT_EQ(Sim::Get().NORQSim_SetOption(c.delay, "0"), 0);  // they go on now
    updater.join();
    EXPECT_EQ(Sim::Get().MostCallsAtOnce(c.entryPoint), 8u);
    CameraList after = system->GetCameras(true, true);
    EXPECT_EQ(after.GetSize(), expected);
    for (unsigned int i = 0; i < held.GetSize(); ++i) {
      if (held.GetByIndex(i)->IsInitialized()) {
        EXPECT_NO_THROW(held.GetByIndex(i)->DeInit());
      }
    }
    held.Clear();
    after.Clear();
    system->ReleaseInstance();
  }
}

// A device pulled while its open is under way is not listed, and its removal reaches the
// application once: the rescan that opens it (the application's own, without device events) does
// not list it, nor does the update its arrival made, after its removal has been reported.
TEST_F(SystemTest, ADevicePulledWhileItOpensIsNotListedAndReportedRemovedOnce) {
  constexpr char kPulled[] = "NORQ-NORQ-O-501";
  constexpr char kStays[] = "NORQ-NORQ-O-502";
  for (const bool events : {false, true}) {
    SCOPED_TRACE(events ? "opened by the arrival's update" : "opened by the application's rescan");
    Sim::Get().NORQSim_Reset();
    ScopedConfig config(events ? "call_log = 1\n" : "refuse_event = EVENT_DEVICE_ARRIVAL_REMOVAL\ncall_log = 1\n");
    SystemPtr system = System::GetInstance();
    InterfacePtr gev;
    InterfaceList interfaces = system->GetInterfaces();
    for (unsigned int i = 0; i < interfaces.GetSize(); ++i) {
      if (InterfaceID(interfaces.GetByIndex(i)) == "NORQ-GEV-0") gev = interfaces.GetByIndex(i);
    }
    ASSERT_TRUE(gev.IsValid());
    const unsigned int before = gev->GetCameras(true).GetSize();
    transporttest::DeviceEventCounts counts;
    if (events) gev->RegisterEventHandler(counts);
    ASSERT_EQ(Sim::Get().NORQSim_SetOption("dev_open_delay_ms", "3600000"), 0);
    const uint64_t asleep = Sim::Get().Calls("Wait IFOpenDevice");
    ASSERT_EQ(Sim::Get().NORQSim_AddDevice("NORQ-GEV-0", "transport = GEV; model = NORQ-O; serial = 501"), 0);
    CameraList listed;
    std::thread rescan;
    if (!events) {
      ASSERT_EQ(Sim::Get().NORQSim_AddDevice("NORQ-GEV-0", "transport = GEV; model = NORQ-O; serial = 502"), 0);
      rescan = std::thread([&] { EXPECT_NO_THROW(listed = gev->GetCameras(true)); });
    }
    // Its open (and, without events, its neighbour's) asleep in the producer: the device is pulled.
    EXPECT_TRUE(
        transporttest::Eventually([&] { return Sim::Get().Calls("Wait IFOpenDevice") >= asleep + (events ? 1 : 2); }));
    ASSERT_EQ(Sim::Get().NORQSim_UnplugDevice(kPulled), 0);
    ASSERT_EQ(Sim::Get().NORQSim_SetOption("dev_open_delay_ms", "0"), 0);
    if (events) {
      // Both run on callback threads nobody waits for.
      EXPECT_TRUE(counts.WaitForBoth(1)) << "its arrival and removal were not reported";
      listed = gev->GetCameras(true);
    } else {
      rescan.join();
      EXPECT_TRUE(listed.GetByDeviceID(kStays).IsValid());
    }
    EXPECT_EQ(listed.GetSize(), before + (events ? 0 : 1));
    EXPECT_FALSE(listed.GetByDeviceID(kPulled).IsValid());
    EXPECT_FALSE(gev->GetCameras(true).GetByDeviceID(kPulled).IsValid());
    if (events) {
      std::lock_guard<std::mutex> lock(counts.mutex);
      EXPECT_EQ(counts.arrivals, 1);
      EXPECT_EQ(counts.removals, 1);
    }
    listed.Clear();
    if (events) gev->UnregisterEventHandler(counts);
    gev = nullptr;
    interfaces.Clear();
    system->ReleaseInstance();
  }
}

// The three ID lists (interfaces of the system, devices of an interface, data streams of a device)
// are read the same way: a refused count or ID fails that read with the producer's code and the
// list's own text, nothing of a half-read list is kept, and the change the producer reported is
// not lost: the next update reads the list again.
TEST_F(SystemTest, RefusedIdListReadFailsWithTheProducersCodeAndTheListsText) {
  struct Case {
    const char* entryPoint;
    uint64_t after;  // successful calls before the refused one
    const char* text;
  };
  const auto expectRefused = [](const Exception& e, const char* text) {
    EXPECT_EQ(e.GetError(), KELVORANE_ERR_ACCESS_DENIED);
    EXPECT_NE(std::string(e.GetErrorMessage()).find(text), std::string::npos) << e.GetErrorMessage();
  };
  {
    // Without interface arrival events: only the updates below read the list.
    ScopedConfig config("refuse_event = EVENT_INTERFACE_ARRIVAL_REMOVAL\n");
    for (const Case& c : {Case{"TLGetNumInterfaces", 0, "Could not update interfaces"},
                          Case{"TLGetInterfaceID", 1, "Could not update interfaces"}}) {
      SCOPED_TRACE(c.entryPoint);
      SystemPtr system = System::GetInstance();
      EXPECT_EQ(system->GetInterfaces(true).GetSize(), 2u);
      ASSERT_EQ(Sim::Get().NORQSim_AddInterface("NORQ-GEV-1", "GEV"), 0);
      Sim::Get().NORQSim_InjectFault(c.entryPoint, -1005, c.after, 1);
      expectRefused(Raised([&] { system->GetInterfaces(true); }), c.text);
      EXPECT_EQ(system->GetInterfaces(false).GetSize(), 2u);  // the list read before stays
      EXPECT_EQ(system->GetInterfaces(true).GetSize(), 3u);
      system->ReleaseInstance();
      Sim::Get().NORQSim_Reset();
    }
  }
  {
    // Without device arrival events: only the updates below read the lists.
    ScopedConfig config("refuse_event = EVENT_DEVICE_ARRIVAL_REMOVAL\n");
    for (const Case& c : {Case{"IFGetNumDevices", 0, "Could not get number of devices"},
                          Case{"IFGetDeviceID", 1, "Could not get device index"}}) {
      SCOPED_TRACE(c.entryPoint);
      SystemPtr system = System::GetInstance();
      InterfacePtr gev;
      InterfaceList interfaces = system->GetInterfaces(true);
      for (unsigned int i = 0; i < interfaces.GetSize(); ++i) {
        if (InterfaceID(interfaces.GetByIndex(i)) == "NORQ-GEV-0") gev = interfaces.GetByIndex(i);
      }
      ASSERT_TRUE(gev);
      EXPECT_EQ(gev->GetCameras(true).GetSize(), 1u);
      ASSERT_EQ(Sim::Get().NORQSim_AddDevice("NORQ-GEV-0", "transport = GEV; model = NORQ-A; serial = 11"), 0);
      Sim::Get().NORQSim_InjectFault(c.entryPoint, -1005, c.after, 1);
      expectRefused(Raised([&] { gev->UpdateCameras(); }), c.text);
      EXPECT_EQ(gev->GetCameras(false).GetSize(), 1u);  // the list read before stays
      EXPECT_EQ(gev->GetCameras(true).GetSize(), 2u);
      gev = nullptr;
      interfaces.Clear();
      system->ReleaseInstance();
      Sim::Get().NORQSim_Reset();
    }

    // A device whose stream list cannot be read is not listed, and the next update opens it.
    SystemPtr system = System::GetInstance();
    EXPECT_EQ(system->GetCameras().GetSize(), 2u);
    ASSERT_EQ(Sim::Get().NORQSim_AddDevice("NORQ-GEV-0", "transport = GEV; model = NORQ-A; serial = 11"), 0);
    Sim::Get().NORQSim_InjectFault("DevGetDataStreamID", -1005, 0, 1);
    CameraList first = system->GetCameras();
    EXPECT_EQ(first.GetSize(), 2u);
    first.Clear();
    CameraList second = system->GetCameras();
    EXPECT_EQ(second.GetSize(), 3u);
    second.Clear();
    system->ReleaseInstance();
  }
}

// Interfaces whose device lists changed are re-read on threads of their own; a thread that cannot be
// started fails the call with -1021 once the re-reads already started have ended, and the next call
// re-reads what was left.
TEST_F(SystemTest, RescanThreadThatCannotStartFailsTheCallAndNothingIsLost) {
  // Without device arrival events: only the rescans below open the new devices.
  ScopedConfig config(
      "refuse_event = EVENT_DEVICE_ARRIVAL_REMOVAL\ninterface = NORQ-GEV-1 GEV\ninterface = NORQ-GEV-2 GEV\n");
  const char* const interfaces[] = {"NORQ-GEV-0", "NORQ-U3V-0", "NORQ-GEV-1", "NORQ-GEV-2"};
  for (const int allowed : {0, 1, 2}) {  // the first, second or third rescan thread fails to start
    SCOPED_TRACE(allowed);
    Sim::Get().NORQSim_Reset();
    SystemPtr system = System::GetInstance();
    EXPECT_EQ(system->GetCameras().GetSize(), 2u);
    int serial = 20;
    for (const char* id : interfaces) {
      const std::string transport = std::string(id).find("U3V") != std::string::npos ? "U3V" : "GEV";
      const std::string settings =
          "transport = " + transport + "; model = NORQ-R; serial = " + std::to_string(++serial);
      ASSERT_EQ(Sim::Get().NORQSim_AddDevice(id, settings.c_str()), 0);
    }
    {
      kvsupport::FailThreadStarts failing(allowed);
      EXPECT_EQ(Raised([&] { system->GetCameras(); }).GetError(), KELVORANE_ERR_OUT_OF_MEMORY);
    }
    EXPECT_EQ(system->GetCameras().GetSize(), 6u);
    system->ReleaseInstance();
  }
}

// An interface that arrives with a camera and cannot start its event thread is not listed, and
// nothing of it stays open: its camera closes before it (GenTL closes an interface's devices with
// it). The producer reports no interface arrival here, so that the update the test makes is the one
// that opens the interface (the system's event thread would open it whenever the arrival reached it,
// with its thread starts allowed or not).
TEST_F(SystemTest, InterfaceThatFailsToOpenClosesItsCamerasFirst) {
  ScopedConfig config("refuse_event = EVENT_INTERFACE_ARRIVAL_REMOVAL\n");
  SystemPtr system = System::GetInstance();
  ASSERT_EQ(Sim::Get().NORQSim_AddInterface("NORQ-GEV-5", "GEV"), 0);
  ASSERT_EQ(Sim::Get().NORQSim_AddDevice("NORQ-GEV-5", "transport = GEV; model = NORQ-F; serial = 51"), 0);
  {
    kvsupport::FailThreadStarts failing(0);
    kvsupport::ErrorOf([&] { system->UpdateInterfaceList(); });
    EXPECT_GT(failing.Refused(), 0);
  }
  EXPECT_EQ(InterfaceIDs(system->GetInterfaces(false)).count("NORQ-GEV-5"), 0u);
  EXPECT_EQ(closedHandles.Count(), 0u);
  system->ReleaseInstance();
}

// A camera the application holds outlives the close of its interface (the interface left, or the
// system was released): GenTL closes an interface's devices and streams with it, so the interface
// closes the camera's streams and device first, and neither the camera's later calls, nor its held
// image, nor its release reach a handle the producer has closed. In either order of the releases,
// also with the application holding the departed interface past the system's release.
TEST_F(SystemTest, CameraHeldPastItsInterfaceMakesNoCallOnAClosedHandle) {
  const char* const id = "NORQ-NORQ-TE-103";
  enum Gone { kInterfaceLeaves, kInterfaceLeavesAndReturns, kSystemReleased, kUnpluggedThenSystemReleased };
  struct Case {
    const char* name;
    Gone gone;
    bool acquiring;        // initialised, a device-event handler registered, acquiring, one image held
    bool holdsInterface;   // the application holds the interface too
    bool cameraGoesFirst;  // the camera is let go before the interface
  } cases[] = {
      {"interface leaves, camera listed", kInterfaceLeaves, false, false, false},
      {"interface leaves, camera acquiring", kInterfaceLeaves, true, false, false},
      {"interface leaves and comes back, camera acquiring", kInterfaceLeavesAndReturns, true, false, false},
      {"held interface leaves, then goes before the camera", kInterfaceLeaves, true, true, false},
      {"held interface leaves, and goes after the camera", kInterfaceLeaves, true, true, true},
      {"interface leaves, the system is released", kSystemReleased, true, false, false},
      {"held interface leaves, the system is released", kSystemReleased, true, true, false},
      {"camera unplugged, the system is released", kUnpluggedThenSystemReleased, true, false, false},
  };
  struct : DeviceEventHandler {
    void OnDeviceEvent(GenICam::gcstring) override {}
  } deviceEvents;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t before = closedHandles.Count();
    SystemPtr system;
    {
      ScopedConfig config(
          "call_log = 1\ninterface = NORQ-GEV-1 GEV\n"
          "camera = e\ntransport = GEV\ninterface = NORQ-GEV-1\nmodel = NORQ-TE\nserial = 103\nwidth = 64\n"
          "height = 48\n");
      system = System::GetInstance();
    }
    CameraPtr camera = system->GetCameras().GetByDeviceID(id);
    ASSERT_TRUE(camera.IsValid());
    InterfacePtr held;
    if (c.holdsInterface) {
      InterfaceList interfaces = system->GetInterfaces(false);
      for (unsigned int i = 0; i < interfaces.GetSize(); ++i) {
        if (InterfaceID(interfaces[i]) == "NORQ-GEV-1") held = interfaces[i];
      }
      ASSERT_TRUE(held.IsValid());
    }
    ImagePtr image;
    if (c.acquiring) {
      camera->Init();
      camera->RegisterEventHandler(deviceEvents);
      camera->BeginAcquisition();
      image = camera->GetNextImage(5000);
    }

    if (c.gone == kUnpluggedThenSystemReleased) {
      ASSERT_EQ(Sim::Get().NORQSim_UnplugDevice(id), 0);
      system->UpdateCameras(false);
    } else {
      ASSERT_EQ(Sim::Get().NORQSim_RemoveInterface("NORQ-GEV-1"), 0);
      system->UpdateInterfaceList();
      system->GetCameras(false, true).Clear();
    }
    EXPECT_FALSE(camera->IsValid());
    if (c.gone == kInterfaceLeavesAndReturns) {
      // The interface comes back while its old camera is held: it is opened anew and listed.
      ASSERT_EQ(Sim::Get().NORQSim_AddInterface("NORQ-GEV-1", "GEV"), 0);
      EXPECT_EQ(InterfaceIDs(system->GetInterfaces(true)).count("NORQ-GEV-1"), 1u);
    }
    if (c.gone == kSystemReleased || c.gone == kUnpluggedThenSystemReleased) system->ReleaseInstance();

    // What the application does with the camera (and the interface) afterwards fails or finds
    // nothing to do, without reaching the producer.
    kvsupport::ErrorOf([&] { camera->TransportDevice.DeviceID->GetValue(); });
    if (held.IsValid()) kvsupport::ErrorOf([&] { held->UpdateCameras(); });
    if (c.acquiring) {
      kvsupport::ErrorOf([&] { camera->EndAcquisition(); });
      kvsupport::ErrorOf([&] { camera->UnregisterEventHandler(deviceEvents); });
      kvsupport::ErrorOf([&] { camera->DeInit(); });
    }
    image = nullptr;
    if (c.cameraGoesFirst) camera = nullptr;
    held = nullptr;
    camera = nullptr;
    system->ReleaseInstance();  // nothing to do once released
    EXPECT_EQ(closedHandles.Count() - before, 0u);
    // Nor does anything reach the module once it was closed.
    const std::string log = Sim::Get().CallLog();
    const size_t closed = log.rfind("GCCloseLib");
    ASSERT_NE(closed, std::string::npos);
    EXPECT_EQ(log.substr(closed), "GCCloseLib\n");
  }
}

// The interface closes while the release of a camera it made is still under way on another thread
// (the camera left the lists when it was unplugged; its release waits for a device-event callback
// of the application): the close waits until the release has closed the camera's streams and
// device, and only then closes the interface. The producer reports no device arrival or removal, so
// that only the application's rescan sees the unplug and the application's release is the last
// reference: a removal event handled beside it would hold the camera for a moment, and its thread
// would then make the release (and the interface's close, which joins that thread, would wait for
// the callback before the list changed).
TEST_F(SystemTest, InterfaceClosingBesideTheReleaseOfItsCameraWaitsForIt) {
  const char* const id = "NORQ-NORQ-R-70";
  ScopedConfig config("call_log = 1\nrefuse_event = EVENT_DEVICE_ARRIVAL_REMOVAL\n");
  SystemPtr system = System::GetInstance();
  ASSERT_EQ(Sim::Get().NORQSim_AddInterface("NORQ-GEV-7", "GEV"), 0);
  ASSERT_EQ(Sim::Get().NORQSim_AddDevice("NORQ-GEV-7", "transport = GEV; model = NORQ-R; serial = 70"), 0);
  CameraPtr camera = system->GetCameras(true, true).GetByDeviceID(id);
  ASSERT_TRUE(camera.IsValid());
  camera->Init();
  struct Blocking : DeviceEventHandler {
    void OnDeviceEvent(GenICam::gcstring) override {
      std::unique_lock<std::mutex> lock(mutex);
      entered = true;
      changed.notify_all();
      changed.wait_for(lock, std::chrono::seconds(30), [&] { return released; });  // a watchdog
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, released = false;
  } blocking;
  camera->RegisterEventHandler(blocking);
  ASSERT_EQ(Sim::Get().NORQSim_FireDeviceEvent(id, 0x9FFF, nullptr, 0), 0);
  {
    std::unique_lock<std::mutex> lock(blocking.mutex);
    ASSERT_TRUE(blocking.changed.wait_for(lock, std::chrono::seconds(30), [&] { return blocking.entered; }));
  }
  ASSERT_EQ(Sim::Get().NORQSim_UnplugDevice(id), 0);
  system->GetCameras(true, true).Clear();  // the interface lets the camera go: the application holds it alone
  // The release has closed the camera's stream and now waits for the callback.
  const uint64_t streamsClosed = Sim::Get().Calls("DSClose");
  std::thread releasing([&] { camera = nullptr; });
  EXPECT_TRUE(transporttest::Eventually([&] { return Sim::Get().Calls("DSClose") > streamsClosed; }));
  // The interface leaves the published list, and the update that took it out lets it go: it closes
  // and then waits for the release. The lists the application takes meanwhile hold the interface
  // too, and the last of them may be the one that closes it: they are let go once the callback has
  // returned, beside the release.
  ASSERT_EQ(Sim::Get().NORQSim_RemoveInterface("NORQ-GEV-7"), 0);
  std::thread updating([&] { system->UpdateInterfaceList(); });
  std::vector<InterfaceList> taken;
  EXPECT_TRUE(transporttest::Eventually([&] {
    taken.push_back(system->GetInterfaces(false));
    return InterfaceIDs(taken.back()).count("NORQ-GEV-7") == 0;
  }));
  {
    std::lock_guard<std::mutex> lock(blocking.mutex);
    blocking.released = true;
  }
  blocking.changed.notify_all();
  taken.clear();
  releasing.join();
  updating.join();
  EXPECT_EQ(closedHandles.Count(), 0u);
  system->ReleaseInstance();
}

TEST_F(SystemTest, DroppingTheLastHandleReleasesTheInstance) {
  ScopedConfig config("call_log = 1\n");
  { SystemPtr system = System::GetInstance(); }
  EXPECT_EQ(Sim::Get().Calls("TLClose"), 1u);
  EXPECT_EQ(Sim::Get().Calls("GCCloseLib"), 1u);
}

TEST_F(SystemTest, RefusedProducersFailTheInstanceAndUnwindWhatWasOpened) {
  struct Case {
    const char* config;
    const char* fault;  // entry point failing once, or null
    int32_t code;
    uint64_t closeLib;  // GCCloseLib calls expected
    uint64_t tlClose;
  } cases[] = {
      {"tl_id = norq genTL producer\n", nullptr, 0, 1, 0},
      {"tl_id = Some Other Producer\n", nullptr, 0, 1, 0},
      {"", "GCInitLib", -1001, 0, 0},  // nothing to close
      {"", "TLOpen", -1005, 1, 0},
      // A failure after the system was opened closes the system and the library again.
      {"", "TLGetNumInterfaces", -1010, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.config) + (c.fault ? c.fault : ""));
    ScopedConfig config(std::string("call_log = 1\n") + c.config);
    Sim::Get().NORQSim_SetOption("call_log", "1");
    Sim::Get().NORQSim_ClearCallLog();
    if (c.fault != nullptr) Sim::Get().NORQSim_InjectFault(c.fault, c.code, 0, 1);
    const Exception e = Raised([] { System::GetInstance(); });
    EXPECT_EQ(e.GetError(), KELVORANE_ERR_ABORT);
    const std::string message = e.GetErrorMessage();
    EXPECT_EQ(message.rfind("System instance cannot be acquired. Could not load producer.", 0), 0u) << message;
    EXPECT_EQ(Sim::Get().Calls("GCCloseLib"), c.closeLib);
    EXPECT_EQ(Sim::Get().Calls("TLClose"), c.tlClose);
    Sim::Get().NORQSim_Reset();
  }
  // The next attempt starts from scratch.
  SystemPtr system = System::GetInstance();
  EXPECT_EQ(system->GetInterfaces().GetSize(), 2u);
}

TEST_F(SystemTest, AcceptsTheSecondKnownTransportLayerID) {
  ScopedConfig config("tl_id = EuresysCoaxlink\n");
  SystemPtr system = System::GetInstance();
  EXPECT_EQ(system->GetInterfaces().GetSize(), 2u);
}

// With the TL ID "EuresysCoaxlink", interfaces report devices through CoaXPress interface events:
// each ID range is an arrival or a removal, and IDs outside them are refused without stopping
// the events that follow.
TEST_F(SystemTest, CoaXPressInterfaceEventsAreDecodedByRange) {
  ScopedConfig config("tl_id = EuresysCoaxlink\n");
  SystemPtr system = System::GetInstance();
  struct Counter : InterfaceEventHandler {
    void OnDeviceArrival(uint64_t serial) override { Count(arrivals, serial); }
    void OnDeviceRemoval(uint64_t serial) override { Count(removals, serial); }
    void Count(int& slot, uint64_t serial) {
      std::lock_guard<std::mutex> lock(mutex);
      ++slot;
      serials.insert(serial);
      changed.notify_all();
    }
    bool WaitFor(int a, int r) {
      std::unique_lock<std::mutex> lock(mutex);
      return changed.wait_for(lock, std::chrono::seconds(20), [&] { return arrivals == a && removals == r; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    int arrivals = 0, removals = 0;
    std::set<uint64_t> serials;
  } counter;
  struct Log : LoggingEventHandler {
    void OnLogEvent(LoggingEventDataPtr data) override {
      std::lock_guard<std::mutex> lock(mutex);
      text += data->GetLogMessage();
      text += "\n";
    }
    std::mutex mutex;
    std::string text;
  } log;
  system->RegisterLoggingEventHandler(log);
  InterfaceList list = system->GetInterfaces();
  InterfacePtr gev;
  for (unsigned int i = 0; i < list.GetSize(); ++i) {
    if (InterfaceID(list[i]) == "NORQ-GEV-0") gev = list[i];
  }
  ASSERT_TRUE(gev);
  gev->RegisterEventHandler(counter);

  struct Case {
    int32_t id;
    int arrival, removal;  // callbacks it gives
  } cases[] = {
      {0xC000, 1, 0}, {0xC007, 1, 0}, {0xC008, 0, 0}, {0xC00F, 0, 0}, {0xC010, 0, 1}, {0xC017, 0, 1}, {0xC018, 0, 0},
      {0xC020, 1, 0}, {0xC027, 1, 0}, {0xC028, 0, 0}, {0xC030, 0, 1}, {0xC037, 0, 1}, {0xC038, 0, 0}, {0xBFFF, 0, 0},
  };
  int arrivals = 0, removals = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_EQ(Sim::Get().NORQSim_FireInterfaceEvent("NORQ-GEV-0", c.id), 0);
    arrivals += c.arrival;
    removals += c.removal;
    ASSERT_TRUE(counter.WaitFor(arrivals, removals));
  }
  // A device plugged in is announced as an arrival (the event carries no serial number).
  ASSERT_EQ(Sim::Get().NORQSim_AddDevice("NORQ-GEV-0", "transport = GEV; model = NORQ-X; serial = 44"), 0);
  EXPECT_TRUE(counter.WaitFor(arrivals + 1, removals));
  EXPECT_EQ(counter.serials, std::set<uint64_t>{0});
  {
    std::lock_guard<std::mutex> lock(log.mutex);
    for (const Case& c : cases) {
      if (c.arrival + c.removal != 0) continue;
      EXPECT_NE(log.text.find("Invalid enum EVENT_CXP_INTERFACE_DATA = " + std::to_string(c.id) +
                              " Expected range from 49152 to 49207."),
                std::string::npos)
          << c.id;
    }
  }
  gev->UnregisterEventHandler(counter);
  gev = nullptr;
  list.Clear();
  system->UnregisterAllLoggingEventHandlers();
  system->ReleaseInstance();
}

TEST_F(SystemTest, InterfaceKeepsItsIdentityWhileItLeavesAndReturns) {
  SystemPtr system = System::GetInstance();
  // A device handler for every interface, also those that arrive later.
  struct : InterfaceEventHandler {
    void OnDeviceArrival(uint64_t) override {}
    void OnDeviceRemoval(uint64_t) override {}
  } deviceHandler;
  system->RegisterInterfaceEventHandler(deviceHandler);
  ASSERT_EQ(Sim::Get().NORQSim_AddInterface("NORQ-GEV-7", "GEV"), 0);
  InterfaceList list = system->GetInterfaces(true);
  ASSERT_EQ(InterfaceIDs(list).count("NORQ-GEV-7"), 1u);
  InterfacePtr extra;
  for (unsigned int i = 0; i < list.GetSize(); ++i) {
    if (InterfaceID(list[i]) == "NORQ-GEV-7") extra = list[i];
  }
  list.Clear();

  ASSERT_EQ(Sim::Get().NORQSim_RemoveInterface("NORQ-GEV-7"), 0);
  system->UpdateInterfaceList();
  EXPECT_FALSE(extra->IsValid());
  EXPECT_EQ(system->GetInterfaces(false).GetSize(), 2u);
  const Exception gone = Raised([&] { extra->UpdateCameras(); });
  EXPECT_EQ(gone.GetError(), KELVORANE_ERR_NOT_INITIALIZED);
  EXPECT_STREQ(gone.GetErrorMessage(), "Interface has been removed from the list and is no longer valid.");

  ASSERT_EQ(Sim::Get().NORQSim_AddInterface("NORQ-GEV-7", "GEV"), 0);
  InterfaceList again = system->GetInterfaces(true);
  bool same = false;
  for (unsigned int i = 0; i < again.GetSize(); ++i) same = same || again[i].get() == extra.get();
  EXPECT_TRUE(same);
  EXPECT_TRUE(extra->IsValid());
  again.Clear();
  extra = nullptr;
  system->UnregisterInterfaceEventHandler(deviceHandler);
  system->ReleaseInstance();
}

// An interface that leaves the producer's list is recorded once as marked invalid, whether the
// application's update found it gone or the producer's removal event made the update.
TEST_F(SystemTest, AnInterfaceThatLeavesIsRecordedOnceAsMarkedInvalid) {
  static constexpr char kRecord[] = "System interface removal set interface validity to false";
  struct Log : LoggingEventHandler {
    void OnLogEvent(LoggingEventDataPtr data) override {
      if (std::string(data->GetLogMessage()).find(kRecord) != std::string::npos) ++records;
    }
    std::atomic<int> records{0};
  };
  for (const bool events : {false, true}) {
    SCOPED_TRACE(events ? "the removal event's update" : "the application's update");
    Sim::Get().NORQSim_Reset();
    ScopedConfig config(events ? "" : "refuse_event = EVENT_INTERFACE_ARRIVAL_REMOVAL\n");
    SystemPtr system = System::GetInstance();
    Log log;
    system->SetLoggingEventPriorityLevel(LOG_LEVEL_DEBUG);
    system->RegisterLoggingEventHandler(log);
    ASSERT_EQ(Sim::Get().NORQSim_AddInterface("NORQ-GEV-7", "GEV"), 0);
    InterfacePtr extra;
    ASSERT_TRUE(transporttest::Eventually([&] {
      InterfaceList list = system->GetInterfaces(true);
      for (unsigned int i = 0; i < list.GetSize(); ++i) {
        if (InterfaceID(list[i]) == "NORQ-GEV-7") extra = list[i];
      }
      return extra.IsValid();
    }));
    ASSERT_EQ(Sim::Get().NORQSim_RemoveInterface("NORQ-GEV-7"), 0);
    if (events) {
      EXPECT_TRUE(transporttest::Eventually([&] { return log.records.load() >= 1; })) << "no record was made";
    }
    system->UpdateInterfaceList();
    EXPECT_FALSE(extra->IsValid());
    system->UpdateInterfaceList();
    EXPECT_EQ(log.records.load(), 1);
    extra = nullptr;
    system->UnregisterLoggingEventHandler(log);
    system->ReleaseInstance();
  }
}

TEST_F(SystemTest, RefusedInterfaceHandlerLeavesLaterInterfacesListed) {
  SystemPtr system = System::GetInstance();
  EXPECT_EQ(system->GetInterfaces(true).GetSize(), 2u);
  // Interfaces deliver device arrivals: a handler of interface arrivals is refused by each of them.
  struct : SystemEventHandler {
    void OnInterfaceArrival(std::string) override {}
    void OnInterfaceRemoval(std::string) override {}
  } wrongKind;
  EXPECT_EQ(Raised([&] { system->RegisterInterfaceEventHandler(wrongKind); }).GetError(),
            KELVORANE_ERR_RESOURCE_IN_USE);
  struct : InterfaceEventHandler {
    void OnDeviceArrival(uint64_t) override {}
    void OnDeviceRemoval(uint64_t) override {}
  } deviceHandler;
  system->RegisterInterfaceEventHandler(deviceHandler);

  ASSERT_EQ(Sim::Get().NORQSim_AddInterface("NORQ-GEV-8", "GEV"), 0);
  EXPECT_EQ(InterfaceIDs(system->GetInterfaces(true)),
            (std::set<std::string>{"NORQ-GEV-0", "NORQ-U3V-0", "NORQ-GEV-8"}));
  system->UnregisterInterfaceEventHandler(deviceHandler);
  ASSERT_EQ(Sim::Get().NORQSim_AddInterface("NORQ-GEV-9", "GEV"), 0);
  EXPECT_EQ(system->GetInterfaces(true).GetSize(), 4u);
  system->ReleaseInstance();
}

TEST_F(SystemTest, InterfaceReportsDeviceListChanges) {
  SystemPtr system = System::GetInstance();
  InterfaceList list = system->GetInterfaces();
  InterfacePtr gev;
  for (unsigned int i = 0; i < list.GetSize(); ++i) {
    if (InterfaceID(list[i]) == "NORQ-GEV-0") gev = list[i];
  }
  ASSERT_TRUE(gev);
  EXPECT_FALSE(gev->UpdateCameras());  // published by the producer's update already
  ASSERT_EQ(Sim::Get().NORQSim_AddDevice("NORQ-GEV-0", "transport = GEV; model = NORQ-X; serial = 77"), 0);
  EXPECT_TRUE(gev->UpdateCameras());
  EXPECT_FALSE(gev->UpdateCameras());
  ASSERT_EQ(Sim::Get().NORQSim_UnplugDevice("NORQ-NORQ-X-77"), 0);
  EXPECT_TRUE(gev->UpdateCameras());
  gev = nullptr;
  list.Clear();
}

// An interface-list update invalidates the interfaces' node maps, which runs the application's node
// callbacks; one that asks for the lists itself gets them.
TEST_F(SystemTest, NodeCallbackOfAnInterfaceMayAskForTheListsDuringAnUpdate) {
  const transporttest::Watchdog watchdog(std::chrono::seconds(60),
                                         [] { return std::string("a list call inside a node callback"); });
  SystemPtr system = System::GetInstance();
  InterfaceList list = system->GetInterfaces();
  ASSERT_GT(list.GetSize(), 0u);
  GenApi::INode* node = list[0]->GetTLNodeMap().GetNode("InterfaceID");
  ASSERT_NE(node, nullptr);
  struct AsksForTheLists : GenApi::CNodeCallback {
    AsksForTheLists(GenApi::INode* watched, SystemPtr* owner, int* calls)
        : CNodeCallback(watched, GenApi::cbPostOutsideLock), system(owner), listed(calls) {}
    void operator()(GenApi::ECallbackType) const override {
      (*system)->GetInterfaces(false).Clear();
      (*system)->GetCameras(false).Clear();
      ++*listed;
    }
    void Destroy() override { delete this; }
    SystemPtr* system;
    int* listed;
  };
  int listed = 0;
  const GenApi::CallbackHandleType handle = node->RegisterCallback(new AsksForTheLists(node, &system, &listed));
  system->UpdateInterfaceList();
  EXPECT_GT(listed, 0);
  GenApi::Deregister(handle);
  list.Clear();
}

// The node callbacks of an update run on the updating thread, before the update returns, and may
// ask whether the system is in use (on the producer's worker that call used to spin for ever); a
// GetInstance from there while another thread makes the last release is refused instead of waiting
// for a release that waits for this thread's call.
struct OnInterfaceID : GenApi::CNodeCallback {
  OnInterfaceID(GenApi::INode* watched, std::function<void()> body)
      : CNodeCallback(watched, GenApi::cbPostOutsideLock), run(std::move(body)) {}
  void operator()(GenApi::ECallbackType) const override {
    if (!armed.exchange(false)) return;
    thread = std::this_thread::get_id();
    run();
    done = true;
  }
  void Destroy() override { delete this; }
  std::function<void()> run;
  mutable std::atomic<bool> armed{true};
  mutable std::atomic<bool> done{false};
  mutable std::thread::id thread;
};

TEST_F(SystemTest, NodeCallbackOfAnUpdateRunsOnTheUpdatingThreadAndMayAskWhetherTheSystemIsInUse) {
  const transporttest::Watchdog watchdog(std::chrono::seconds(60),
                                         [] { return std::string("IsInUse inside a node callback of an update"); });
  SystemPtr system = System::GetInstance();
  InterfaceList list = system->GetInterfaces();
  ASSERT_GT(list.GetSize(), 0u);
  GenApi::INode* node = list[0]->GetTLNodeMap().GetNode("InterfaceID");
  ASSERT_NE(node, nullptr);
  int inUse = -1;
  auto* callback = new OnInterfaceID(node, [&] { inUse = system->IsInUse() ? 1 : 0; });
  const GenApi::CallbackHandleType handle = node->RegisterCallback(callback);
  std::thread::id updater;
  bool doneWhenReturned = false;
  std::thread([&] {
    updater = std::this_thread::get_id();
    system->UpdateInterfaceList();
    doneWhenReturned = callback->done;
  }).join();
  EXPECT_TRUE(doneWhenReturned);
  EXPECT_EQ(callback->thread, updater);
  EXPECT_EQ(inUse, 1) << "the list is held";
  GenApi::Deregister(handle);
  list.Clear();
  EXPECT_FALSE(system->IsInUse());
  system->ReleaseInstance();
}

TEST_F(SystemTest, GetInstanceFromANodeCallbackWhileTheLastReleaseRunsEnds) {
  const transporttest::Watchdog watchdog(std::chrono::seconds(60), [] {
    return std::string("GetInstance inside a node callback of an update while the last release runs");
  });
  SystemPtr system = System::GetInstance();
  GenApi::INode* node = system->GetInterfaces().GetByIndex(0)->GetTLNodeMap().GetNode("InterfaceID");
  ASSERT_NE(node, nullptr);
  std::atomic<bool> inCallback{false}, releasing{false}, finished{false};
  int acquired = 1;  // 0: a facade came back; otherwise the code of the refusal
  node->RegisterCallback(new OnInterfaceID(node, [&] {
    inCallback = true;
    while (!releasing) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the release waits for this call now
    acquired = kvsupport::ErrorOf([] { System::GetInstance(); });
    finished = true;
  }));
  std::thread updater([&] { system->UpdateInterfaceList(); });
  while (!inCallback) std::this_thread::yield();
  std::thread releaser([&] {
    releasing = true;
    system->ReleaseInstance();
  });
  updater.join();
  releaser.join();
  EXPECT_TRUE(finished);  // the callback object went with the interface's node map
  EXPECT_TRUE(acquired == 0 || acquired == KELVORANE_ERR_RESOURCE_IN_USE) << acquired;
  // The instance is gone and is built again by the next GetInstance.
  SystemPtr again = System::GetInstance();
  EXPECT_GT(again->GetInterfaces().GetSize(), 0u);
  again->ReleaseInstance();
}

TEST_F(SystemTest, ListsAreValues) {
  SystemPtr system = System::GetInstance();
  InterfaceList list = system->GetInterfaces();
  const unsigned int size = list.GetSize();
  InterfaceList copy(list);
  copy.Append(&copy);
  EXPECT_EQ(copy.GetSize(), 2 * size);
  EXPECT_EQ(list.GetSize(), size);
  copy = copy;
  EXPECT_EQ(copy.GetSize(), 2 * size);
  const Exception e = Raised([&] { list.GetByIndex(size); });
  EXPECT_EQ(e.GetError(), KELVORANE_ERR_INVALID_PARAMETER);
  EXPECT_EQ(std::string(e.GetErrorMessage()).rfind("Index is out of range, list error = ", 0), 0u);
  copy.Clear();
  list.Clear();
}

TEST_F(SystemTest, ActionCommandWithoutResultArrayIsRefusedWhenResultsAreAsked) {
  SystemPtr system = System::GetInstance();
  InterfacePtr first = system->GetInterfaces().GetByIndex(0);
  unsigned int asked = 3;
  EXPECT_EQ(Raised([&] { first->SendActionCommand(1, 1, 1, 0, &asked, nullptr); }).GetError(),
            KELVORANE_ERR_INVALID_PARAMETER);
  unsigned int none = 0;
  first->SendActionCommand(1, 1, 1, 0, &none, nullptr);  // no capacity: nothing asked
  first = nullptr;
}

}  // namespace
