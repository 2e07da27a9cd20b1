// The camera through the public API: found in the system's camera list, initialised, acquiring
// and released; the list's look-ups and removals; the system refusing its last release while a
// camera is held.
#include <kelvorane/Camera.h>
#include <kelvorane/CameraList.h>
#include <kelvorane/EventHandler.h>
#include <kelvorane/Image.h>
#include <kelvorane/ImagePtr.h>
#include <kelvorane/LoggingEvent.h>
#include <kelvorane/System.h>
#include <kelvorane/KelvGenApi/IEnumeration.h>
#include <kelvorane/KelvGenApi/IString.h>
#include <kelvorane/KelvGenApi/INodeMap.h>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/FailLargeAllocations.h"
#include "support/ClosedHandles.h"
#include "support/Raised.h"
#include "support/SimControls.h"

using namespace Kelvorane;

namespace {

const char* const kGev = "NORQ-NORQ-L640-500";
const char* const kU3v = "NORQ-NORQ-L640-501";
constexpr int32_t kProducerError = -1001;  // GC_ERR_ERROR, the answer of an injected fault

using kvsupport::ErrorOf;

// A handler on the test's frame registered with the system until the frame ends (or Undo), also
// when an assertion returns early: no later test's record or removal event reaches a handler that
// is gone, even when the system outlives the test.
class Registration {
 public:
  Registration(SystemPtr& system, LoggingEventHandler& handler)
      : system_(system), undo_([&system, &handler] { system->UnregisterLoggingEventHandler(handler); }) {
    system->RegisterLoggingEventHandler(handler);
  }
  Registration(SystemPtr& system, EventHandler& handler)
      : system_(system), undo_([&system, &handler] { system->UnregisterInterfaceEventHandler(handler); }) {
    system->RegisterInterfaceEventHandler(handler);
  }
  ~Registration() { Undo(); }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  void Undo() noexcept {
    if (!undo_) return;
    try {
      if (system_) undo_();  // a released system has let every handler go
    } catch (...) {
    }
    undo_ = nullptr;
  }

 private:
  SystemPtr& system_;
  std::function<void()> undo_;
};

class CameraApi : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("NORQ_GENTL64_CTI", kvsupport::ProducerPath().c_str(), 1);
    config_ = "/tmp/kelv_camera_api_" + std::to_string(::getpid()) + ".conf";
    std::ofstream(config_)
        << "unthrottled = 1\n"
        << "camera = gev\ntransport = GEV\nmodel = NORQ-L640\nserial = 500\nwidth = 640\nheight = 480\n"
        << "camera = u3v\ntransport = U3V\nmodel = NORQ-L640\nserial = 501\nwidth = 640\nheight = 480\n";
    setenv("NORQSIM_CONFIG", config_.c_str(), 1);
    system_ = System::GetInstance();
    unsetenv("NORQSIM_CONFIG");
    // The producer's hot-plug controls, on the module instance the library loaded.
    kvsupport::SimControls sim;
    if (sim.Resolve()) {
      unplug = sim.NORQSim_UnplugDevice;
      replug = sim.NORQSim_ReplugDevice;
      injectFault = sim.NORQSim_InjectFault;
    }
    closedHandles_.Start();
  }
  void TearDown() override {
    if (system_) system_->ReleaseInstance();
    closedHandles_.ExpectNone();
    std::remove(config_.c_str());
  }
  // After an unplug: a rescan no longer lists the camera, which is invalid and acquires no more, and
  // whose own stop then finds the work done (the library stopped it for the removal).
  void ExpectRescanDropped(const CameraPtr& old) {
    CameraList after = system_->GetCameras(true, true);
    EXPECT_FALSE(after.GetByDeviceID(kGev));
    EXPECT_FALSE(old->IsValid());
    EXPECT_FALSE(old->IsStreaming());
    std::string stopped;
    EXPECT_EQ(ErrorOf([&] { old->EndAcquisition(); }, &stopped), 0) << stopped;
  }
  SystemPtr system_;
  std::string config_;
  kvsupport::ClosedHandleWatch closedHandles_;
  PNORQSim_UnplugDevice unplug = nullptr;
  PNORQSim_ReplugDevice replug = nullptr;
  PNORQSim_InjectFault injectFault = nullptr;
};

TEST_F(CameraApi, FindInitAcquireRelease) {
  CameraList cameras = system_->GetCameras();
  ASSERT_EQ(cameras.GetSize(), 2u);
  CameraPtr camera = cameras.GetByDeviceID(kGev);
  ASSERT_TRUE(camera);
  EXPECT_EQ(std::string(camera->GetUniqueID().c_str()), kGev);
  EXPECT_FALSE(camera->IsInitialized());
  camera->Init();
  // The generated members are bound by Init.
  EXPECT_EQ(camera->Width->GetValue(), 640);
  camera->BeginAcquisition();
  for (int i = 0; i < 5; ++i) {
    ImagePtr image = camera->GetNextImage(5000);
    EXPECT_TRUE(image);
  }
  EXPECT_EQ(camera->GetNumImagesInUse(), 0u);
  camera->EndAcquisition();
  camera->DeInit();

  // The last release refuses while a camera is held, and works once it is dropped.
  std::string message;
  EXPECT_EQ(ErrorOf([&] { system_->ReleaseInstance(); }, &message), KELVORANE_ERR_RESOURCE_IN_USE) << message;
  camera = nullptr;
  cameras.Clear();
  system_->ReleaseInstance();
  system_ = nullptr;
}

// Records at error priority (or more urgent) that reach the application.
class ErrorRecords : public LoggingEventHandler {
 public:
  void OnLogEvent(LoggingEventDataPtr data) override {
    if (data->GetPriority() > LOG_LEVEL_ERROR) return;
    std::lock_guard<std::mutex> lock(mutex);
    texts.emplace_back(data->GetLogMessage());
  }
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> lock(mutex);
    return texts;
  }

 private:
  std::mutex mutex;
  std::vector<std::string> texts;
};

// A session that goes as it should logs no error, up to and including the last release, which
// closes every camera with its streams (one opened, acquired from and stopped; one never opened).
TEST_F(CameraApi, CleanSessionAndLastReleaseLogNoError) {
  ErrorRecords errors;
  Registration errorsRegistered(system_, errors);
  system_->SetLoggingEventPriorityLevel(LOG_LEVEL_DEBUG);
  CameraList cameras = system_->GetCameras();
  for (const char* id : {kGev, kU3v}) {
    CameraPtr camera = cameras.GetByDeviceID(id);
    ASSERT_TRUE(camera);
    camera->Init();
    camera->BeginAcquisition();
    for (int i = 0; i < 3; ++i) camera->GetNextImage(5000)->Release();
    camera->EndAcquisition();
    if (std::string(id) == kU3v) camera->DeInit();  // one camera is left initialised for the release
  }
  cameras.Clear();
  system_->ReleaseInstance();
  system_ = nullptr;
  EXPECT_EQ(errors.Texts(), std::vector<std::string>{});
  // A new instance starts with no logging handler.
  System::GetInstance()->ReleaseInstance();
}

TEST_F(CameraApi, ListLookUpsAndRemovals) {
  CameraList cameras = system_->GetCameras();
  std::string message;
  EXPECT_EQ(ErrorOf([&] { cameras.GetByIndex(2); }, &message), KELVORANE_ERR_INVALID_PARAMETER);
  EXPECT_EQ(message.rfind("Index is out of range, list error = ", 0), 0u) << message;
  EXPECT_EQ(ErrorOf([&] { cameras.RemoveByIndex(2); }, &message), KELVORANE_ERR_INVALID_PARAMETER);
  EXPECT_EQ(message, "Index is out of range");
  EXPECT_FALSE(cameras.GetBySerial("0500"));  // compared exactly
  EXPECT_TRUE(cameras.GetBySerial("500"));
  EXPECT_FALSE(cameras.GetByDeviceID("norq-norq-l640-500"));

  CameraList twice(cameras);
  twice.Append(twice);
  ASSERT_EQ(twice.GetSize(), 4u);
  CameraList copy = twice;
  twice.RemoveByDeviceID(kGev);  // only the first
  EXPECT_EQ(twice.GetSize(), 3u);
  twice.RemoveBySerial("501");  // every entry
  EXPECT_EQ(twice.GetSize(), 1u);
  EXPECT_EQ(copy.GetSize(), 4u);  // other lists keep theirs
  copy = copy;
  EXPECT_EQ(copy.GetSize(), 4u);

  CameraList empty;
  EXPECT_FALSE(empty.GetBySerial("500"));
  EXPECT_EQ(ErrorOf([&] { empty.RemoveBySerial("500"); }, &message), KELVORANE_ERR_NOT_AVAILABLE);
  EXPECT_EQ(message, "Error removing camera by serial, list error = serial number \"500\" not found.");
  EXPECT_EQ(ErrorOf([&] { empty.RemoveByDeviceID(kU3v); }, &message), KELVORANE_ERR_NOT_AVAILABLE);
  EXPECT_EQ(message,
            std::string("Error removing camera by device ID, list error = device ID \"") + kU3v + "\" not found.");
  // Removing from a list leaves the camera object alive for its other holders.
  CameraPtr held = cameras.GetBySerial("501");
  cameras.Clear();
  EXPECT_EQ(std::string(held->GetUniqueID().c_str()), kU3v);
}

// A camera is found and removed by the device ID it was made with, whatever its device answers:
// here every call on the handles of the unplugged camera's device is refused (as producers that
// drop a removed device's handles do), so its transport-layer features cannot be read. By serial
// number a camera that cannot be read hides none behind it, and only when no readable one matches
// is its failure raised.
TEST_F(CameraApi, LookUpsByDeviceIDReadNothingFromTheDevice) {
  kvsupport::SimControls sim;
  ASSERT_TRUE(sim.Resolve());
  ASSERT_EQ(sim.NORQSim_SetOption("gone_device_answer", "invalid_handle"), 0);
  CameraList cameras = system_->GetCameras();
  cameras.Append(cameras);  // gev, u3v, gev, u3v
  ASSERT_EQ(cameras.GetSize(), 4u);
  ASSERT_EQ(unplug(kGev), 0);
  std::string message;
  EXPECT_EQ(ErrorOf([&] { cameras.GetByIndex(0)->TransportDevice.DeviceSerialNumber->GetValue(); }, &message),
            KELVORANE_ERR_INVALID_HANDLE)
      << message;
  CameraPtr gev;
  EXPECT_EQ(ErrorOf([&] { gev = cameras.GetByDeviceID(kGev); }, &message), 0) << message;
  EXPECT_EQ(gev.get(), cameras.GetByIndex(0).get());
  EXPECT_EQ(ErrorOf([&] { cameras.RemoveByDeviceID(kGev); }, &message), 0) << message;
  ASSERT_EQ(cameras.GetSize(), 3u);  // the first entry went: u3v, gev, u3v
  EXPECT_EQ(cameras.GetByIndex(1).get(), gev.get());
  EXPECT_EQ(std::string(cameras.GetByIndex(0)->GetUniqueID().c_str()), kU3v);
  EXPECT_EQ(cameras.GetBySerial("501").get(), cameras.GetByIndex(0).get());
  EXPECT_EQ(ErrorOf([&] { cameras.GetBySerial("500"); }, &message), KELVORANE_ERR_INVALID_PARAMETER);
  EXPECT_EQ(message.rfind("Error getting camera by serial number, error message = ", 0), 0u) << message;
  ASSERT_EQ(sim.NORQSim_SetOption("gone_device_answer", "io"), 0);
  ASSERT_EQ(replug(kGev), 0);
}

// A camera unplugged and plugged in again sits in a list twice: its old entry, whose device is gone,
// and its new one. A removal by serial takes both (the old entry by the device ID it shares with the
// new one), whatever the producer answers for the gone device; with only the old entry left, the
// removal never reports success while the entry stays.
TEST_F(CameraApi, RemoveBySerialTakesTheEntriesOfAGoneDevice) {
  kvsupport::SimControls sim;
  ASSERT_TRUE(sim.Resolve());
  for (const char* answer : {"invalid_handle", "io"}) {
    SCOPED_TRACE(answer);
    ASSERT_EQ(sim.NORQSim_SetOption("gone_device_answer", answer), 0);
    CameraList before = system_->GetCameras(true, true);
    ASSERT_EQ(unplug(kGev), 0);
    ASSERT_EQ(replug(kGev), 0);
    CameraList both = before;
    both.Append(system_->GetCameras(true, true));
    ASSERT_EQ(both.GetSize(), 4u);
    std::string message;
    EXPECT_EQ(ErrorOf([&] { both.RemoveBySerial("500"); }, &message), 0) << message;
    ASSERT_EQ(both.GetSize(), 2u);
    for (unsigned int i = 0; i < both.GetSize(); ++i)
      EXPECT_EQ(std::string(both.GetByIndex(i)->GetUniqueID().c_str()), kU3v);

    CameraList old = before;
    old.RemoveByDeviceID(kU3v);
    ASSERT_EQ(old.GetSize(), 1u);
    const int error = ErrorOf([&] { old.RemoveBySerial("500"); }, &message);
    if (error == 0) {
      EXPECT_EQ(old.GetSize(), 0u);
    } else {
      EXPECT_EQ(error, KELVORANE_ERR_INVALID_PARAMETER);
      EXPECT_EQ(message.rfind("Error removing camera, list error = ", 0), 0u) << message;
      EXPECT_EQ(old.GetSize(), 1u);
    }
  }
  ASSERT_EQ(sim.NORQSim_SetOption("gone_device_answer", "io"), 0);
}

// A camera unplugged and plugged in again: the rescan marks the held camera invalid, its
// acquisition still ends and its held image stays readable, and the device comes back as a new
// camera object that initialises; the old one refuses Init and no longer blocks the release.
TEST_F(CameraApi, UnplugAndReplugThroughTheSystem) {
  ASSERT_NE(unplug, nullptr);

  CameraPtr old = system_->GetCameras().GetByDeviceID(kGev);
  old->Init();
  old->BeginAcquisition();
  ImagePtr held = old->GetNextImage(5000);
  ASSERT_EQ(unplug(kGev), 0);
  ExpectRescanDropped(old);  // the update that dropped the camera from the list ended its acquisition
  held = nullptr;
  old->DeInit();

  ASSERT_EQ(replug(kGev), 0);
  CameraPtr fresh = system_->GetCameras(true, true).GetByDeviceID(kGev);
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh.get(), old.get());
  fresh->Init();
  fresh->BeginAcquisition();
  EXPECT_TRUE(fresh->GetNextImage(5000));
  fresh->EndAcquisition();
  fresh->DeInit();
  std::string message;
  EXPECT_EQ(ErrorOf([&] { old->Init(); }, &message), KELVORANE_ERR_NOT_INITIALIZED);
  EXPECT_EQ(message, "Camera has been removed from the list and is no longer valid.");
  fresh = nullptr;
  system_->ReleaseInstance();  // only the invalid camera is still held
  system_ = nullptr;
}

class Removals : public DeviceRemovalEventHandler {
 public:
  void OnDeviceRemoval(uint64_t serialNumber) override {
    if (serialNumber == 500) ++count;
  }
  std::atomic<int> count{0};
};

// Told the application of the removal once it has been handled.
class RemovalSignal : public DeviceRemovalEventHandler {
 public:
  void OnDeviceRemoval(uint64_t) override {
    std::lock_guard<std::mutex> lock(mutex);
    told = true;
    changed.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::minutes(1), [&] { return told; });
  }
  std::mutex mutex;
  std::condition_variable changed;
  bool told = false;
};

// The removal event drops the unplugged camera from the list but cannot stop its acquisition (the
// stream's event kill fails, twice: its update and its invalidation). The rescan after it finds
// nothing new leaving, and still returns only once that camera no longer acquires.
TEST_F(CameraApi, RescanAfterARemovalThatLeftTheCameraAcquiringStopsIt) {
  ASSERT_NE(injectFault, nullptr);
  RemovalSignal removal;
  Registration removalRegistered(system_, removal);
  CameraPtr old = system_->GetCameras().GetByDeviceID(kGev);
  old->Init();
  old->BeginAcquisition();
  ASSERT_TRUE(old->GetNextImage(5000));
  ASSERT_EQ(injectFault("EventKill", kProducerError, 0, 2), 0);
  ASSERT_EQ(unplug(kGev), 0);
  ASSERT_TRUE(removal.Wait()) << "the removal was never reported";
  EXPECT_TRUE(old->IsStreaming());  // what the removal event could not stop
  ExpectRescanDropped(old);
  removalRegistered.Undo();
  old->DeInit();
  old = nullptr;
}

// The producer reports the unplug: the interface's removal handling ends a GetNextImage that waits
// without a time limit, the application's removal handler runs once, the held image stays
// readable, and the device comes back as a camera that initialises.
TEST_F(CameraApi, RemovalEventEndsAnInfiniteWait) {
  ASSERT_NE(unplug, nullptr);
  Removals removals;
  Registration removalsRegistered(system_, removals);

  CameraPtr camera = system_->GetCameras().GetByDeviceID(kGev);
  camera->Init();
  camera->BeginAcquisition();
  ImagePtr held = camera->GetNextImage(5000);
  std::atomic<int> code{0};
  std::thread waiter([&] {
    code = ErrorOf([&] {
      for (;;) camera->GetNextImage(EVENT_TIMEOUT_INFINITE);
    });
  });
  EXPECT_EQ(unplug(kGev), 0);
  waiter.join();  // ended by the removal handling
  EXPECT_TRUE(code == KELVORANE_ERR_ABORT || code == KELVORANE_ERR_NOT_INITIALIZED || code == KELVORANE_ERR_IO)
      << code.load();
  for (int i = 0; i < 1000 && removals.count == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(removals.count, 1);
  EXPECT_FALSE(camera->IsValid());
  EXPECT_FALSE(camera->IsStreaming());
  EXPECT_EQ(static_cast<const uint8_t*>(held->GetData())[1], static_cast<uint8_t>(1 + held->GetFrameID()));
  held = nullptr;
  camera->DeInit();

  ASSERT_EQ(replug(kGev), 0);
  CameraPtr fresh;
  for (int i = 0; i < 1000 && !fresh; ++i) {
    fresh = system_->GetCameras(true, true).GetByDeviceID(kGev);
    if (!fresh || !fresh->IsValid()) {
      fresh = nullptr;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ASSERT_TRUE(fresh);
  fresh->Init();
  fresh->BeginAcquisition();
  EXPECT_TRUE(fresh->GetNextImage(5000));
  fresh->EndAcquisition();
  fresh->DeInit();
  EXPECT_EQ(removals.count, 1);  // once
  removalsRegistered.Undo();
  camera = nullptr;
  fresh = nullptr;
}

// The usual clean-up after an unplug, "if (IsStreaming()) EndAcquisition();", never throws: the
// application's stop finds done what the library's stop of the removed camera did, also when the
// camera answered IsStreaming just before that stop, and also when it runs right after the unplug
// ended a GetNextImage, while the library's stop may still be in progress.
TEST_F(CameraApi, CleanUpAfterAnUnplugNeverThrows) {
  ASSERT_NE(unplug, nullptr);
  for (const bool streamingSeenBefore : {true, false}) {
    SCOPED_TRACE(streamingSeenBefore ? "IsStreaming before the unplug" : "right after the ended wait");
    RemovalSignal removal;
    Registration removalRegistered(system_, removal);
    CameraPtr camera = system_->GetCameras(true, true).GetByDeviceID(kGev);
    ASSERT_TRUE(camera);
    camera->Init();
    camera->BeginAcquisition();
    ASSERT_TRUE(camera->GetNextImage(5000));
    std::string message;
    if (streamingSeenBefore) {
      ASSERT_TRUE(camera->IsStreaming());
      ASSERT_EQ(unplug(kGev), 0);
      ASSERT_TRUE(removal.Wait()) << "the removal was never reported";  // the library has stopped it
      EXPECT_EQ(ErrorOf([&] { camera->EndAcquisition(); }, &message), 0) << message;
    } else {
      ASSERT_EQ(unplug(kGev), 0);
      EXPECT_NE(ErrorOf([&] {
                  for (;;) camera->GetNextImage(5000);
                }),
                0);
      EXPECT_EQ(ErrorOf(
                    [&] {
                      if (camera->IsStreaming()) camera->EndAcquisition();
                    },
                    &message),
                0)
          << message;
      ASSERT_TRUE(removal.Wait()) << "the removal was never reported";
    }
    EXPECT_FALSE(camera->IsStreaming());
    EXPECT_EQ(ErrorOf([&] { camera->EndAcquisition(); }, &message), 0) << message;
    camera->DeInit();
    removalRegistered.Undo();
    camera = nullptr;
    ASSERT_EQ(replug(kGev), 0);
  }
}

// A stop after an unplug answers as the acquisition was when the device left, whichever stop comes
// first. Every stop of an acquisition that the removal ended returns without error: the library's
// stop came first; the application's came first and ended before the removal was handled (the
// interface's event thread held meanwhile in an update that opens an arrived device); or the
// application's stop was under way, held in its AcquisitionStop by a device that no longer answers,
// while the removal was handled on the event thread. A camera that was not acquiring when its device
// left refuses a stop as it did before ("Camera is not started.").
TEST_F(CameraApi, StopsAfterAnUnplugAnswerAsTheAcquisitionWasWhenTheDeviceLeft) {
  kvsupport::SimControls sim;
  ASSERT_TRUE(sim.Resolve());
  enum class Order { kLibraryFirst, kOverlapping, kNeverStarted, kApplicationFirst };
  struct Row {
    const char* name;
    Order order;
    int laterStops;  // the answer of each stop once the removal was reported
  };
  const Row rows[] = {
      {"library's stop first", Order::kLibraryFirst, 0},
      {"overlapping on two threads", Order::kOverlapping, 0},
      {"never started", Order::kNeverStarted, KELVORANE_ERR_NOT_INITIALIZED},
      {"application's stop first", Order::kApplicationFirst, 0},
  };
  const auto logShows = [&](std::initializer_list<const char*> calls) {
    for (int i = 0; i < 60000; ++i) {
      const std::string log = sim.CallLog();
      bool all = true;
      for (const char* call : calls) all = all && log.find(call) != std::string::npos;
      if (all) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  };
  // The producer's options back to their defaults however the test ends.
  struct Defaults {
    kvsupport::SimControls& sim;
    ~Defaults() {
      sim.NORQSim_SetOption("gone_device_answer", "io");
      sim.NORQSim_SetOption("gone_device_delay_ms", "200");
      sim.NORQSim_SetOption("dev_open_delay_ms", "0");
      sim.NORQSim_SetOption("call_log", "0");
    }
  } defaults{sim};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RemovalSignal removal;
    Registration removalRegistered(system_, removal);
    CameraPtr camera = system_->GetCameras(true, true).GetByDeviceID(kGev);
    ASSERT_TRUE(camera);
    ASSERT_TRUE(camera->IsValid());
    camera->Init();
    if (row.order != Order::kNeverStarted) {
      camera->BeginAcquisition();
      ASSERT_TRUE(camera->GetNextImage(5000));
    }
    std::string message;
    const auto stop = [&] { return ErrorOf([&] { camera->EndAcquisition(); }, &message); };
    ASSERT_EQ(sim.NORQSim_SetOption("call_log", "1"), 0);
    ASSERT_EQ(sim.NORQSim_ClearCallLog(), 0);
    switch (row.order) {
      case Order::kLibraryFirst:
      case Order::kNeverStarted:
        ASSERT_EQ(unplug(kGev), 0);
        break;
      case Order::kOverlapping: {
        ASSERT_EQ(sim.NORQSim_SetOption("gone_device_answer", "timeout"), 0);
        ASSERT_EQ(sim.NORQSim_SetOption("gone_device_delay_ms", "3600000"), 0);
        ASSERT_EQ(unplug(kGev), 0);
        int first = -1;
        std::thread application([&] { first = stop(); });
        // The application's AcquisitionStop waits for the gone device while the event thread's
        // update drops the camera and its stop of the removed camera comes.
        const bool overlapping = logShows({"Wait GCWritePort", "IFUpdateDeviceList"});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(sim.NORQSim_SetOption("gone_device_delay_ms", "0"), 0);  // the gone device answers at once now
        application.join();
        ASSERT_TRUE(overlapping) << sim.CallLog();
        EXPECT_EQ(first, 0) << message;
        break;
      }
      case Order::kApplicationFirst: {
        ASSERT_EQ(sim.NORQSim_SetOption("dev_open_delay_ms", "3600000"), 0);
        ASSERT_EQ(sim.NORQSim_AddDevice("NORQ-GEV-0", "transport = GEV; model = NORQ-L640; serial = 502"), 0);
        ASSERT_TRUE(logShows({"Wait IFOpenDevice"})) << sim.CallLog();
        ASSERT_EQ(unplug(kGev), 0);
        EXPECT_EQ(stop(), 0) << message;  // before the event thread handles the removal
        {
          std::lock_guard<std::mutex> lock(removal.mutex);
          EXPECT_FALSE(removal.told);
        }
        EXPECT_EQ(sim.NORQSim_SetOption("dev_open_delay_ms", "0"), 0);
        break;
      }
    }
    ASSERT_TRUE(removal.Wait()) << "the removal was never reported";
    EXPECT_FALSE(camera->IsValid());
    EXPECT_FALSE(camera->IsStreaming());
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(stop(), row.laterStops) << message;
      if (row.laterStops != 0) {
        EXPECT_EQ(message, "Camera is not started.");
      }
    }
    EXPECT_EQ(ErrorOf([&] { camera->DeInit(); }, &message), 0) << message;
    removalRegistered.Undo();
    camera = nullptr;
    ASSERT_EQ(sim.NORQSim_SetOption("gone_device_answer", "io"), 0);
    ASSERT_EQ(replug(kGev), 0);
  }
  ASSERT_EQ(unplug("NORQ-NORQ-L640-502"), 0);
}

// A planned unplug of a streaming or an initialised camera, and the application's usual clean-up:
// the library's own stop and release of the camera it knows was removed log no error record; an
// application's call that fails on the removed camera still logs its own.
TEST_F(CameraApi, UnplugLogsNoErrorRecordForTheLibrarysOwnWork) {
  ASSERT_NE(unplug, nullptr);
  for (const bool streaming : {true, false}) {
    SCOPED_TRACE(streaming ? "streaming" : "initialised");
    ErrorRecords errors;
    Registration errorsRegistered(system_, errors);
    system_->SetLoggingEventPriorityLevel(LOG_LEVEL_DEBUG);
    RemovalSignal removal;
    Registration removalRegistered(system_, removal);
    CameraPtr camera = system_->GetCameras(true, true).GetByDeviceID(kGev);
    ASSERT_TRUE(camera);
    camera->Init();
    if (streaming) {
      camera->BeginAcquisition();
      ASSERT_TRUE(camera->GetNextImage(5000));
    }
    ASSERT_EQ(unplug(kGev), 0);
    ASSERT_TRUE(removal.Wait()) << "the removal was never reported";
    if (camera->IsStreaming()) camera->EndAcquisition();
    camera->DeInit();
    EXPECT_EQ(errors.Texts(), std::vector<std::string>{});
    std::string message;
    EXPECT_EQ(ErrorOf([&] { camera->BeginAcquisition(); }, &message), KELVORANE_ERR_NOT_INITIALIZED);
    const std::vector<std::string> own = errors.Texts();
    ASSERT_EQ(own.size(), 1u);
    EXPECT_NE(own[0].find(message), std::string::npos) << own[0];
    camera = nullptr;
    system_->GetCameras(true, true);  // lets the removed camera go
    EXPECT_EQ(errors.Texts(), own);
    removalRegistered.Undo();
    errorsRegistered.Undo();
    ASSERT_EQ(replug(kGev), 0);
  }
}

class Keeping : public ImageEventHandler {
 public:
  void OnImageEvent(ImagePtr image) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (!kept) kept = image;
    ++count;
  }
  std::mutex mutex;
  ImagePtr kept;
  std::atomic<int> count{0};
};

// The same during event-driven delivery: the removal handling stops the delivery thread; the
// image a handler kept stays readable.
TEST_F(CameraApi, RemovalEventDuringEventDrivenDelivery) {
  ASSERT_NE(unplug, nullptr);
  Removals removals;
  Registration removalsRegistered(system_, removals);
  CameraPtr camera = system_->GetCameras().GetByDeviceID(kGev);
  camera->Init();
  Keeping handler;
  camera->RegisterEventHandler(handler);
  camera->BeginAcquisition();
  for (int i = 0; i < 1000 && handler.count < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(unplug(kGev), 0);
  for (int i = 0; i < 1000 && (removals.count == 0 || camera->IsStreaming()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(removals.count, 1);
  EXPECT_FALSE(camera->IsValid());
  EXPECT_FALSE(camera->IsStreaming());
  {
    std::lock_guard<std::mutex> lock(handler.mutex);
    ASSERT_TRUE(handler.kept);
    EXPECT_EQ(static_cast<const uint8_t*>(handler.kept->GetData())[1],
              static_cast<uint8_t>(1 + handler.kept->GetFrameID()));
    handler.kept = nullptr;
  }
  camera->UnregisterEventHandler(handler);
  camera->DeInit();
  removalsRegistered.Undo();
  camera = nullptr;
}

// An engine error inside a camera operation reaches the caller as its GenICam code and text: here
// a description (read from a host file) whose AcquisitionStart cannot be written.
TEST_F(CameraApi, GenICamErrorReachesTheCallerTranslated) {
  std::ifstream in(std::string(NORQ_CAMERA_GENERATED_DIR) + "/NORQ_Camera_GEV.xml", std::ios::binary);
  std::string description((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t reg = description.find("Name=\"AcquisitionStartReg\"");
  ASSERT_NE(reg, std::string::npos);
  const std::string rw = "<AccessMode>RW</AccessMode>";
  const size_t access = description.find(rw, reg);
  ASSERT_NE(access, std::string::npos);
  description.replace(access, rw.size(), "<AccessMode>RO</AccessMode>");
  const std::string path = config_ + ".xml";
  std::ofstream(path, std::ios::binary) << description;

  CameraPtr camera = system_->GetCameras().GetByDeviceID(kGev);
  ASSERT_TRUE(camera);
  GenApi::INodeMap& tl = camera->GetTLDeviceNodeMap();
  dynamic_cast<GenApi::IEnumeration*>(tl.GetNode("GenICamXMLLocation"))->SetIntValue(1);
  dynamic_cast<GenApi::IString*>(tl.GetNode("GenICamXMLPath"))->SetValue(path.c_str());
  camera->Init();
  std::string message;
  EXPECT_EQ(ErrorOf([&] { camera->BeginAcquisition(); }, &message), GENICAM_ERR_ACCESS);
  EXPECT_EQ(message.rfind("GenICam::AccessException= ", 0), 0u) << message;
  EXPECT_FALSE(camera->IsStreaming());
  camera->DeInit();
  dynamic_cast<GenApi::IEnumeration*>(tl.GetNode("GenICamXMLLocation"))->SetIntValue(0);
  camera = nullptr;
  std::remove(path.c_str());
}

// Memory that runs out inside a camera call reaches the caller as the library's own error (-1021),
// never as a standard exception, and the call undoes itself: here the stream buffers of a start
// cannot be allocated. The same camera starts once memory is there again.
TEST_F(CameraApi, OutOfMemoryIsTheLibrarysError) {
#ifdef KELV_NO_ALLOCATOR_REPLACEMENT
  GTEST_SKIP() << "the allocator is the sanitizer's";
#else
  CameraPtr camera = system_->GetCameras().GetByDeviceID(kGev);
  ASSERT_TRUE(camera);
  camera->Init();
  const size_t bufferSize = 640 * 480;
  int code = 0;
  std::string message, escaped;
  {
    const kvsupport::FailLargeAllocations failing(bufferSize);
    try {
      camera->BeginAcquisition();
    } catch (const Exception& e) {
      code = e.GetError();
      message = e.GetErrorMessage();
    } catch (const std::exception& e) {
      escaped = e.what();
    }
  }
  EXPECT_EQ(escaped, "");
  EXPECT_EQ(code, KELVORANE_ERR_OUT_OF_MEMORY);
  EXPECT_EQ(message, "Not enough memory to complete the call.");
  EXPECT_FALSE(camera->IsStreaming());
  camera->BeginAcquisition();
  EXPECT_TRUE(camera->GetNextImage(5000));
  camera->EndAcquisition();
  camera->DeInit();
  camera = nullptr;
#endif
}

}  // namespace
