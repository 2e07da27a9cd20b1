// Interface and device arrival and removal through the public API: the system's and the
// interfaces' event processors deliver each hot-plug of the producer to the application's
// handlers exactly once, with the interface IDs and the serial numbers.
#include <kelvorane/EventHandler.h>
#include <kelvorane/Interface.h>
#include <kelvorane/InterfaceList.h>
#include <kelvorane/System.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TransportTestSupport.h"

using namespace Kelvorane;
using transporttest::Sim;

namespace {

class Journal {
 public:
  void Add(std::string entry) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      entries_.push_back(std::move(entry));
    }
    changed_.notify_all();
  }
  // Waits until `count` entries arrived (the suite's timeout catches a hang).
  std::vector<std::string> WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return entries_.size() >= count; });
    return entries_;
  }
  // Waits, at most 30 s (a watchdog, not a measure), until `entry` is there `count` times.
  bool WaitForCount(const std::string& entry, long count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30),
                             [&] { return std::count(entries_.begin(), entries_.end(), entry) >= count; });
  }
  long Count(const std::string& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::count(entries_.begin(), entries_.end(), entry);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> entries_;
};

struct Interfaces : SystemEventHandler {
  Journal* journal = nullptr;
  void OnInterfaceArrival(std::string id) override { journal->Add("+if " + id); }
  void OnInterfaceRemoval(std::string id) override { journal->Add("-if " + id); }
};

struct Devices : InterfaceEventHandler {
  Journal* journal = nullptr;
  void OnDeviceArrival(uint64_t serial) override { journal->Add("+dev " + std::to_string(serial)); }
  void OnDeviceRemoval(uint64_t serial) override { journal->Add("-dev " + std::to_string(serial)); }
};

TEST(SystemEvents, HotPlugReachesTheApplicationOnce) {
  Sim::Get().NORQSim_Reset();
  SystemPtr system = System::GetInstance();
  Journal interfaces, devices;
  Interfaces interfaceHandler;
  interfaceHandler.journal = &interfaces;
  Devices deviceHandler;
  deviceHandler.journal = &devices;
  system->RegisterEventHandler(interfaceHandler);
  system->RegisterInterfaceEventHandler(deviceHandler);

  ASSERT_EQ(Sim::Get().NORQSim_AddInterface("NORQ-GEV-3", "GEV"), 0);
  EXPECT_EQ(interfaces.WaitFor(1), std::vector<std::string>{"+if NORQ-GEV-3"});
  // The new interface got the application's device handler when it was made.
  ASSERT_EQ(Sim::Get().NORQSim_AddDevice("NORQ-GEV-3", "transport = GEV; model = NORQ-H; serial = 321"), 0);
  EXPECT_EQ(devices.WaitFor(1), std::vector<std::string>{"+dev 321"});
  ASSERT_EQ(Sim::Get().NORQSim_UnplugDevice("NORQ-NORQ-H-321"), 0);
  EXPECT_EQ(devices.WaitFor(2), (std::vector<std::string>{"+dev 321", "-dev 321"}));
  ASSERT_EQ(Sim::Get().NORQSim_RemoveInterface("NORQ-GEV-3"), 0);
  EXPECT_EQ(interfaces.WaitFor(2), (std::vector<std::string>{"+if NORQ-GEV-3", "-if NORQ-GEV-3"}));

  system->UnregisterInterfaceEventHandler(deviceHandler);
  system->UnregisterEventHandler(interfaceHandler);
  system->ReleaseInstance();
  EXPECT_EQ(devices.WaitFor(0).size(), 2u) << "nothing reported twice";
  EXPECT_EQ(interfaces.WaitFor(0).size(), 2u);
}

// An interface that leaves again before its arrival is handled is still reported both ways: a hundred
// back-to-back plug-ins and removals reach the application as a hundred arrivals and a hundred removals.
TEST(SystemEvents, BackToBackHotPlugsAreReportedOneForOne) {
  Sim::Get().NORQSim_Reset();
  SystemPtr system = System::GetInstance();
  Journal journal;
  Interfaces handler;
  handler.journal = &journal;
  system->RegisterEventHandler(handler);
  constexpr long kPairs = 100;
  for (long i = 0; i < kPairs; ++i) {
    ASSERT_EQ(Sim::Get().NORQSim_AddInterface("NORQ-GEV-4", "GEV"), 0);
    ASSERT_EQ(Sim::Get().NORQSim_RemoveInterface("NORQ-GEV-4"), 0);
  }
  const std::vector<std::string> entries = journal.WaitFor(2 * kPairs);
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "+if NORQ-GEV-4"), kPairs);
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "-if NORQ-GEV-4"), kPairs);
  system->UnregisterEventHandler(handler);
  system->ReleaseInstance();
  EXPECT_EQ(journal.WaitFor(0).size(), size_t{2 * kPairs}) << "nothing reported twice";
}

// Every unplug of a camera the application heard of reaches its removal handlers once: whether the
// application listed the cameras since the camera came back or not, and whatever it rescans meanwhile.
// The camera's list entry is a new one after each unplug; an entry listed earlier and already reported
// must not stand in for it.
enum class Rescan { kNever, kAfterEachPlug, kAllTheTime };

class UnplugCycles : public ::testing::TestWithParam<Rescan> {};

TEST_P(UnplugCycles, EveryRemovalIsReportedOnce) {
  Sim::Get().NORQSim_Reset();
  const Rescan rescan = GetParam();
  const long cycles = rescan == Rescan::kNever ? 5 : 200;
  const char* const id = "NORQ-NORQ-M1280-21000001";
  const std::string arrival = "+dev 21000001", removal = "-dev 21000001";
  SystemPtr system = System::GetInstance();
  Journal journal;
  Devices handler;
  handler.journal = &journal;
  system->RegisterInterfaceEventHandler(handler);
  auto list = [&system] {
    CameraList cameras = system->GetCameras();
    cameras.Clear();
  };
  std::atomic<bool> stop{false};
  std::thread rescanner;
  if (rescan == Rescan::kAllTheTime) {
    rescanner = std::thread([&] {
      while (!stop) list();
    });
  }
  for (long c = 0; c < cycles; ++c) {
    SCOPED_TRACE(c);
    ASSERT_EQ(Sim::Get().NORQSim_UnplugDevice(id), 0);
    if (rescan == Rescan::kAfterEachPlug) list();
    ASSERT_TRUE(journal.WaitForCount(removal, c + 1)) << journal.Count(removal) << " removals";
    ASSERT_EQ(Sim::Get().NORQSim_ReplugDevice(id), 0);
    if (rescan == Rescan::kAfterEachPlug) list();
    ASSERT_TRUE(journal.WaitForCount(arrival, c + 1)) << journal.Count(arrival) << " arrivals";
  }
  stop = true;
  if (rescanner.joinable()) rescanner.join();
  system->UnregisterInterfaceEventHandler(handler);
  system->ReleaseInstance();
  EXPECT_EQ(journal.Count(removal), cycles) << "nothing reported twice";
  EXPECT_EQ(journal.Count(arrival), cycles);
}

INSTANTIATE_TEST_SUITE_P(Rescans, UnplugCycles,
                         ::testing::Values(Rescan::kNever, Rescan::kAfterEachPlug, Rescan::kAllTheTime),
                         [](const ::testing::TestParamInfo<Rescan>& info) {
                           switch (info.param) {
                             case Rescan::kNever:
                               return "Quiet";
                             case Rescan::kAfterEachPlug:
                               return "RescanAfterEachPlug";
                             case Rescan::kAllTheTime:
                               return "RescanOnAnotherThread";
                           }
                           return "";
                         });

// A camera that arrived after the application's last list and leaves with its interface is reported
// removed once, before the interface's removal, whether the interface's event thread handles the
// device's removal or the interface's departure reports it.
TEST(SystemEvents, AnUnlistedCameraLeavingWithItsInterfaceIsReportedOnce) {
  Sim::Get().NORQSim_Reset();
  SystemPtr system = System::GetInstance();
  Journal journal;
  Interfaces interfaceHandler;
  interfaceHandler.journal = &journal;
  Devices deviceHandler;
  deviceHandler.journal = &journal;
  system->RegisterEventHandler(interfaceHandler);
  system->RegisterInterfaceEventHandler(deviceHandler);
  constexpr long kRounds = 20;
  for (long i = 0; i < kRounds; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(Sim::Get().NORQSim_AddInterface("NORQ-GEV-3", "GEV"), 0);
    ASSERT_TRUE(journal.WaitForCount("+if NORQ-GEV-3", i + 1));
    ASSERT_EQ(Sim::Get().NORQSim_AddDevice("NORQ-GEV-3", "transport = GEV; model = NORQ-H; serial = 321"), 0);
    ASSERT_TRUE(journal.WaitForCount("+dev 321", i + 1));
    ASSERT_EQ(Sim::Get().NORQSim_RemoveInterface("NORQ-GEV-3"), 0);
    ASSERT_TRUE(journal.WaitForCount("-if NORQ-GEV-3", i + 1));
    EXPECT_EQ(journal.Count("-dev 321"), i + 1) << "reported before the interface's removal";
  }
  system->UnregisterInterfaceEventHandler(deviceHandler);
  system->UnregisterEventHandler(interfaceHandler);
  system->ReleaseInstance();
  EXPECT_EQ(journal.Count("-dev 321"), kRounds) << "nothing reported twice";
  EXPECT_EQ(journal.Count("+dev 321"), kRounds);
}

TEST(SystemEvents, AProducerWithoutInterfaceEventsIsToleratedBySystem) {
  Sim::Get().NORQSim_Reset();
  ASSERT_EQ(Sim::Get().NORQSim_SetOption("refuse_event", "EVENT_INTERFACE_ARRIVAL_REMOVAL"), 0);
  ASSERT_EQ(Sim::Get().NORQSim_SetOption("call_log", "1"), 0);
  SystemPtr system = System::GetInstance();  // the internal handler is refused: no system event thread
  Interfaces handler;
  // The producer answers -1003 again; the system skips such producers.
  EXPECT_NO_THROW(system->RegisterEventHandler(handler));
  std::string log(1 << 20, '\0');
  size_t size = log.size();
  ASSERT_EQ(Sim::Get().NORQSim_GetCallLog(log.data(), &size), 0);
  size_t attempts = 0;
  for (size_t at = log.find("GCRegisterEvent 1003"); at != std::string::npos;
       at = log.find("GCRegisterEvent 1003", at + 1))
    ++attempts;
  EXPECT_EQ(attempts, 2u) << "the internal handler's and the application's";
  EXPECT_GT(system->GetInterfaces(true).GetSize(), 0u) << "the system works without the events";
  system->ReleaseInstance();
  Sim::Get().NORQSim_Reset();
}

}  // namespace
