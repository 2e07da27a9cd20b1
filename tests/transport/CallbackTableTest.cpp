// Every kind of callback makes every list or update call an application may make from it while the
// topology changes: a camera is unplugged or plugged in again, an interface arrives or leaves (one with
// a camera, or the interface of the camera whose callbacks make the calls), and both together. Each
// call is made at once and a little later, while another thread rescans. Every call returns: it
// completes, or, from a logging handler (which runs under log4cpp's lock), it is refused with -1004.
// None hangs; every wait of the test is bounded, and a hang ends the process with the calls still
// running named.
//
// A row of the table is a callback kind x a call x a timing under one change; each change runs as one
// test in which every callback kind it reaches makes every call, side by side.
#include <kelvorane/Camera.h>
#include <kelvorane/CameraList.h>
#include <kelvorane/EventHandler.h>
#include <kelvorane/Image.h>
#include <kelvorane/Interface.h>
#include <kelvorane/InterfaceList.h>
#include <kelvorane/KelvGenApi/IString.h>
#include <kelvorane/LoggingEvent.h>
#include <kelvorane/System.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TransportTestSupport.h"

using namespace Kelvorane;
using transporttest::ScopedConfig;
using transporttest::Sim;
using transporttest::Watchdog;

namespace {

constexpr auto kBound = std::chrono::seconds(30);
constexpr auto kLater = std::chrono::milliseconds(30);

// C acquires on NORQ-GEV-0 and is unplugged; D acquires on NORQ-U3V-0 throughout; E sits on
// NORQ-GEV-1, which leaves; R, unplugged at the start, is plugged in on NORQ-GEV-0.
const char* const kC = "NORQ-NORQ-TC-101";
const char* const kD = "NORQ-NORQ-TD-102";
const char* const kR = "NORQ-NORQ-TR-104";
const char* const kConfig =
    "interface = NORQ-GEV-1 GEV\n"
    "camera = c\ntransport = GEV\nmodel = NORQ-TC\nserial = 101\nwidth = 320\nheight = 240\nframe_rate = 60\n"
    "camera = d\ntransport = U3V\nmodel = NORQ-TD\nserial = 102\nwidth = 320\nheight = 240\nframe_rate = 60\n"
    "camera = e\ntransport = GEV\ninterface = NORQ-GEV-1\nmodel = NORQ-TE\nserial = 103\nwidth = 320\n"
    "height = 240\n"
    "camera = r\ntransport = GEV\nmodel = NORQ-TR\nserial = 104\nwidth = 320\nheight = 240\nplugged = 0\n";

enum Kind { kImage, kDeviceEvent, kInterfaceArrival, kInterfaceRemoval, kDeviceArrival, kDeviceRemoval, kLogging };
constexpr int kKinds = 7;
const char* const kKindNames[kKinds] = {
    "image", "device event", "interface arrival", "interface removal", "device arrival", "device removal", "logging"};

struct Call {
  const char* name;
  std::function<void(ISystem&, IInterface&)> run;
  bool ofTheInterface = false;  // refused with -1002 once the interface has left
};
const Call kCalls[] = {
    {"GetInterfaces(true)", [](ISystem& s, IInterface&) { s.GetInterfaces(true).Clear(); }},
    {"GetInterfaces(false)", [](ISystem& s, IInterface&) { s.GetInterfaces(false).Clear(); }},
    {"GetCameras(true)", [](ISystem& s, IInterface&) { s.GetCameras(true, true).Clear(); }},
    {"GetCameras(false)", [](ISystem& s, IInterface&) { s.GetCameras(false, false).Clear(); }},
    {"UpdateCameras", [](ISystem& s, IInterface&) { s.UpdateCameras(true); }},
    {"UpdateInterfaceList", [](ISystem& s, IInterface&) { s.UpdateInterfaceList(); }},
    {"Interface::GetCameras(true)", [](ISystem&, IInterface& i) { i.GetCameras(true).Clear(); }, true},
    {"Interface::UpdateCameras", [](ISystem&, IInterface& i) { i.UpdateCameras(); }, true},
};
constexpr int kCalls_ = sizeof kCalls / sizeof kCalls[0];
constexpr int kTimings = 2;  // the call at once, or a little later
const char* const kTimingNames[kTimings] = {"at once", "later"};

// What the calls of one row did.
struct Cell {
  std::atomic<int> running{0};
  std::atomic<int> completed{0};
  std::atomic<int> refused{0};  // -1004
  std::map<int, int> failed;    // any other code: count (under Table::mutex)
};

// The state the callbacks share with the test.
struct Table {
  SystemPtr system;
  InterfacePtr gev0;  // the interface of C (and of R): the interface's own calls go there
  Cell cells[kKinds][kCalls_][kTimings];
  std::mutex mutex;
  std::condition_variable changed;
  bool armed = false;
  bool topologyChanged = false;
  int waitingForChange[kKinds] = {};
  int inFlight = 0;  // callbacks that found the table armed and have not recorded their call yet

  // A callback that finds the table armed is in flight until its call is recorded.
  bool Enter() {
    std::lock_guard<std::mutex> lock(mutex);
    if (armed) ++inFlight;
    return armed;
  }
  // A callback that came before the change waits for it (bounded), so that it runs while the
  // library handles the change; one that comes after goes on at once.
  void WaitForChange(Kind kind) {
    std::unique_lock<std::mutex> lock(mutex);
    ++waitingForChange[kind];
    changed.notify_all();
    changed.wait_for(lock, kBound, [&] { return topologyChanged; });
  }
  void Make(Kind kind, int call, int timing) {
    if (!Enter()) return;
    if (kind != kLogging) {
      WaitForChange(kind);
      if (timing == 1) std::this_thread::sleep_for(kLater);
    } else if (timing == 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a logging handler holds up the logging thread
    }
    Cell& cell = cells[kind][call][timing];
    ++cell.running;
    const int code = kvsupport::ErrorOf([&] { kCalls[call].run(*system, *gev0); });
    std::lock_guard<std::mutex> lock(mutex);
    --cell.running;
    if (code == 0) {
      ++cell.completed;
    } else if (code == KELVORANE_ERR_RESOURCE_IN_USE) {
      ++cell.refused;
    } else {
      ++cell.failed[code];
    }
    --inFlight;
    changed.notify_all();
  }
  // The rows with a call in progress.
  std::string Running() {
    std::ostringstream running;
    for (int kind = 0; kind < kKinds; ++kind)
      for (int call = 0; call < kCalls_; ++call)
        for (int timing = 0; timing < kTimings; ++timing)
          if (cells[kind][call][timing].running > 0)
            running << " [" << kKindNames[kind] << ", " << kCalls[call].name << ", " << kTimingNames[timing] << "]";
    return running.str();
  }
  int Made(const Cell& cell) {
    int failed = 0;
    for (const auto& entry : cell.failed) failed += entry.second;
    return cell.completed + cell.refused + failed;
  }
  // Waits (bounded) until `done` holds, looked at under the mutex whenever a call ends.
  bool WaitUntil(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, kBound, done);
  }
};
Table* gTable = nullptr;

struct Caller {
  Caller(int c, int t) : call(c), timing(t) {}
  void Make(Kind kind) const {
    if (inside != nullptr) ++*inside;
    gTable->Make(kind, call, timing);
  }
  int call, timing;
  std::atomic<int>* inside = nullptr;  // counts the callbacks of one camera
};

struct Images : ImageEventHandler, Caller {
  using Caller::Caller;
  void OnImageEvent(ImagePtr image) override {
    image = ImagePtr();  // the buffer goes back once every handler has let go of the image
    Make(kImage);
  }
};
struct DeviceEvents : DeviceEventHandler, Caller {
  using Caller::Caller;
  void OnDeviceEvent(GenICam::gcstring) override { Make(kDeviceEvent); }
};
struct Interfaces : SystemEventHandler, Caller {
  using Caller::Caller;
  void OnInterfaceArrival(std::string) override { Make(kInterfaceArrival); }
  void OnInterfaceRemoval(std::string) override { Make(kInterfaceRemoval); }
};
struct Devices : InterfaceEventHandler, Caller {
  using Caller::Caller;
  void OnDeviceArrival(uint64_t) override { Make(kDeviceArrival); }
  void OnDeviceRemoval(uint64_t) override { Make(kDeviceRemoval); }
};
struct Logs : LoggingEventHandler, Caller {
  using Caller::Caller;
  void OnLogEvent(LoggingEventDataPtr) override { Make(kLogging); }
};

// One handler of a kind for every call and timing.
template <typename Handler>
std::vector<std::unique_ptr<Handler>> OnePerRow() {
  std::vector<std::unique_ptr<Handler>> handlers;
  for (int call = 0; call < kCalls_; ++call)
    for (int timing = 0; timing < kTimings; ++timing) handlers.push_back(std::make_unique<Handler>(call, timing));
  return handlers;
}

struct Change {
  const char* name;
  std::function<void(Sim&)> apply;
  std::vector<Kind> reached;  // the kinds of callback the change reaches, besides images, device events, logging
  bool gev0Leaves = false;    // the interface of the calls leaves
};

void Unplug(Sim& sim) { ASSERT_EQ(sim.NORQSim_UnplugDevice(kC), 0); }
void Replug(Sim& sim) { ASSERT_EQ(sim.NORQSim_ReplugDevice(kR), 0); }
void Arrive(Sim& sim) { ASSERT_EQ(sim.NORQSim_AddInterface("NORQ-GEV-9", "GEV"), 0); }
void Leave(Sim& sim) { ASSERT_EQ(sim.NORQSim_RemoveInterface("NORQ-GEV-1"), 0); }

const Change kChanges[] = {
    {"unplug", Unplug, {kDeviceRemoval}},
    {"replug", Replug, {kDeviceArrival}},
    {"interface_arrives", Arrive, {kInterfaceArrival}},
    {"interface_with_a_camera_leaves", Leave, {kInterfaceRemoval, kDeviceRemoval}},
    {"own_interface_leaves",
     [](Sim& sim) { ASSERT_EQ(sim.NORQSim_RemoveInterface("NORQ-GEV-0"), 0); },
     {kInterfaceRemoval, kDeviceRemoval},
     true},
    {"unplug_and_interface_arrives",
     [](Sim& sim) {
       Unplug(sim);
       Arrive(sim);
     },
     {kDeviceRemoval, kInterfaceArrival}},
    {"unplug_and_interface_leaves",
     [](Sim& sim) {
       Unplug(sim);
       Leave(sim);
     },
     {kDeviceRemoval, kInterfaceRemoval}},
    {"replug_and_interface_arrives",
     [](Sim& sim) {
       Replug(sim);
       Arrive(sim);
     },
     {kDeviceArrival, kInterfaceArrival}},
    {"replug_and_interface_leaves",
     [](Sim& sim) {
       Replug(sim);
       Leave(sim);
     },
     {kDeviceArrival, kInterfaceRemoval, kDeviceRemoval}},
};

void PrintTo(const Change& change, std::ostream* out) { *out << change.name; }

std::string InterfaceID(const InterfacePtr& object) {
  auto* node = dynamic_cast<GenApi::IString*>(object->GetTLNodeMap().GetNode("InterfaceID"));
  return node != nullptr ? std::string(node->GetValue().c_str()) : std::string();
}

// A camera that acquires with one image handler and one device-event handler per row.
struct Acquiring {
  CameraPtr camera;
  std::vector<std::unique_ptr<Images>> images = OnePerRow<Images>();
  std::vector<std::unique_ptr<DeviceEvents>> events = OnePerRow<DeviceEvents>();
  std::atomic<int> imageCallbacks{0}, eventCallbacks{0};

  void Start() {
    for (auto& handler : images) handler->inside = &imageCallbacks;
    for (auto& handler : events) handler->inside = &eventCallbacks;
    camera->Init();
    for (auto& handler : images) camera->RegisterEventHandler(*handler);
    for (auto& handler : events) camera->RegisterEventHandler(*handler);
    camera->BeginAcquisition();
  }
  // A camera that left may refuse some of it; what it refuses is already undone.
  void Stop() {
    auto quietly = [](const std::function<void()>& step) { kvsupport::ErrorOf(step); };
    quietly([&] { camera->EndAcquisition(); });
    for (auto& handler : images) quietly([&] { camera->UnregisterEventHandler(*handler); });
    for (auto& handler : events) quietly([&] { camera->UnregisterEventHandler(*handler); });
    quietly([&] { camera->DeInit(); });
    camera = nullptr;
  }
};

// A thread that repeats `body` until stopped.
class Repeating {
 public:
  explicit Repeating(std::function<void()> body)
      : thread_([this, body] {
          while (!stop_) body();
        }) {}
  ~Repeating() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class CallbackTable : public transporttest::NoClosedHandleCalls, public ::testing::WithParamInterface<Change> {};

TEST_P(CallbackTable, EveryCallFromEveryCallbackReturns) {
  const Change& change = GetParam();
  Sim& sim = Sim::Get();
  sim.NORQSim_Reset();
  Table table;
  gTable = &table;
  // Bounds whatever the waits below do not: the library's own calls of the set-up, the clean-up and
  // the rescanning thread.
  const Watchdog watchdog(std::chrono::seconds(150),
                          [&] { return change.name + std::string(", calls running:") + table.Running(); });
  {
    ScopedConfig config(kConfig);
    table.system = System::GetInstance();
  }
  SystemPtr& system = table.system;
  CameraList cameras = system->GetCameras();
  InterfaceList interfaces = system->GetInterfaces();
  for (unsigned int i = 0; i < interfaces.GetSize(); ++i) {
    if (InterfaceID(interfaces.GetByIndex(i)) == "NORQ-GEV-0") table.gev0 = interfaces.GetByIndex(i);
  }
  interfaces.Clear();
  ASSERT_TRUE(table.gev0);
  Acquiring c, d;
  c.camera = cameras.GetByDeviceID(kC);
  d.camera = cameras.GetByDeviceID(kD);
  cameras.Clear();
  ASSERT_TRUE(c.camera && d.camera);
  c.Start();
  d.Start();
  auto systemHandlers = OnePerRow<Interfaces>();
  auto deviceHandlers = OnePerRow<Devices>();
  auto logHandlers = OnePerRow<Logs>();
  for (auto& handler : systemHandlers) system->RegisterEventHandler(*handler);
  for (auto& handler : deviceHandlers) system->RegisterInterfaceEventHandler(*handler);
  for (auto& handler : logHandlers) system->RegisterLoggingEventHandler(*handler);

  {
    // Device events keep coming, another thread rescans, and the callbacks make their calls.
    Repeating events([&] {
      sim.NORQSim_FireDeviceEvent(kC, 0x9FFF, nullptr, 0);  // refused once C is gone
      sim.NORQSim_FireDeviceEvent(kD, 0x9FFF, nullptr, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    Repeating rescans([&] {
      kvsupport::ErrorOf([&] { system->GetCameras(true, true).Clear(); });
      kvsupport::ErrorOf([&] { system->GetInterfaces(true).Clear(); });
    });
    {
      std::lock_guard<std::mutex> lock(table.mutex);
      table.armed = true;
    }
    // Image and device-event callbacks of both cameras are running when the topology changes (C's
    // among them: the library's stop of C waits for its image callbacks).
    const auto inside = [&] {
      return table.waitingForChange[kImage] > 0 && table.waitingForChange[kDeviceEvent] > 0 && c.imageCallbacks > 0 &&
             d.imageCallbacks > 0 && c.eventCallbacks > 0 && d.eventCallbacks > 0;
    };
    ASSERT_TRUE(table.WaitUntil(inside)) << "the callbacks did not come";
    change.apply(sim);
    {
      std::lock_guard<std::mutex> lock(table.mutex);
      table.topologyChanged = true;
    }
    table.changed.notify_all();

    std::vector<Kind> reached = {kImage, kDeviceEvent, kLogging};
    reached.insert(reached.end(), change.reached.begin(), change.reached.end());
    const bool allMade = table.WaitUntil([&] {
      for (Kind kind : reached)
        for (int call = 0; call < kCalls_; ++call)
          for (int timing = 0; timing < kTimings; ++timing)
            if (table.Made(table.cells[kind][call][timing]) == 0) return false;
      return true;
    });
    std::ostringstream missing;
    {
      std::lock_guard<std::mutex> lock(table.mutex);
      table.armed = false;
      for (Kind kind : reached)
        for (int call = 0; call < kCalls_; ++call)
          for (int timing = 0; timing < kTimings; ++timing)
            if (table.Made(table.cells[kind][call][timing]) == 0)
              missing << " [" << kKindNames[kind] << ", " << kCalls[call].name << ", " << kTimingNames[timing] << "]";
    }
    EXPECT_TRUE(allMade) << "rows without a call:" << missing.str();
  }
  // No call may still be running once the callbacks have stopped making new ones; the results are
  // read once every callback that found the table armed has recorded its call.
  if (!table.WaitUntil([&] { return table.inFlight == 0; })) {
    ADD_FAILURE() << "hung:" << table.Running();
    std::fflush(nullptr);
    std::_Exit(1);  // nothing can be cleaned up behind a hang
  }

  for (int kind = 0; kind < kKinds; ++kind) {
    for (int call = 0; call < kCalls_; ++call) {
      for (int timing = 0; timing < kTimings; ++timing) {
        Cell& cell = table.cells[kind][call][timing];
        SCOPED_TRACE(std::string(kKindNames[kind]) + ", " + kCalls[call].name + ", " + kTimingNames[timing]);
        if (kCalls[call].ofTheInterface && change.gev0Leaves) cell.failed.erase(KELVORANE_ERR_NOT_INITIALIZED);
        std::string failures;
        for (const auto& entry : cell.failed)
          failures += " " + std::to_string(entry.first) + " x" + std::to_string(entry.second);
        EXPECT_TRUE(cell.failed.empty()) << "failed with:" << failures;
        if (kind == kLogging) {
          EXPECT_EQ(cell.completed, 0) << "a logging handler's call must be refused";
        } else {
          EXPECT_EQ(cell.refused, 0) << "a call from this callback completes";
        }
      }
    }
  }

  for (auto& handler : logHandlers) system->UnregisterLoggingEventHandler(*handler);
  for (auto& handler : deviceHandlers) system->UnregisterInterfaceEventHandler(*handler);
  for (auto& handler : systemHandlers) system->UnregisterEventHandler(*handler);
  c.Stop();
  d.Stop();
  table.gev0 = nullptr;
  EXPECT_NO_THROW(system->ReleaseInstance());
  gTable = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Changes, CallbackTable, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

}  // namespace
