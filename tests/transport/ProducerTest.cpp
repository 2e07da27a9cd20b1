// The producer object's lists and rescans against the simulated producer (white-box).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "TransportTestSupport.h"
#include "events/EventProcessor.h"
#include "transport/GenTLProducer.h"
#include "transport/InterfaceInternal.h"
#include <kelvorane/CameraBase.h>
#include <kelvorane/System.h>
#include "transport/ProducerImpl.h"
#include "transport/TLHandles.h"
#include <kelvorane/TransportLayerSystem.h>

using namespace Kelvorane;
using transporttest::Raised;
using transporttest::Sim;

namespace {

class ProducerTest : public transporttest::NoClosedHandleCalls {
 protected:
  void SetUp() override {
    NoClosedHandleCalls::SetUp();
    Sim::Get().NORQSim_Reset();
    producer = std::make_unique<ProducerImpl>("NORQ_GenTL.cti", "NORQ_GENTL64_CTI");
  }
  void TearDown() override {
    producer.reset();
    NoClosedHandleCalls::TearDown();
  }

  InterfaceObject Find(const std::string& id) {
    for (const InterfaceObject& object : producer->GetInternalInterfaces(false)) {
      if (object->GetImpl().GetInterfaceID() == id) return object;
    }
    return nullptr;
  }

  // The producer object made anew, the producer reading `config` as its configuration file; its
  // GigE Vision interface (null when it is not listed).
  InterfaceImpl* MadeAnewWith(const std::string& config) {
    producer.reset();
    transporttest::ScopedConfig scoped(config);
    producer = std::make_unique<ProducerImpl>("NORQ_GenTL.cti", "NORQ_GENTL64_CTI");
    InterfaceObject gev = Find("NORQ-GEV-0");
    return gev ? &gev->GetImpl() : nullptr;
  }

  static std::vector<std::string> DeviceIDs(InterfaceImpl& impl, bool published) {
    std::vector<std::string> ids;
    for (const InterfaceDevicePtr& device : impl.GetDevices(published)) ids.push_back(device->deviceID);
    return ids;
  }

  std::unique_ptr<ProducerImpl> producer;
};

TEST_F(ProducerTest, InternalListFollowsTheProducerAndThePublishedOneWaitsForAnUpdate) {
  InterfaceObject gev = Find("NORQ-GEV-0");
  ASSERT_TRUE(gev);
  InterfaceImpl& impl = gev->GetImpl();
  const std::vector<std::string> initial = DeviceIDs(impl, true);
  ASSERT_EQ(initial, std::vector<std::string>{"NORQ-NORQ-M1280-21000001"});

  ASSERT_EQ(Sim::Get().NORQSim_AddDevice("NORQ-GEV-0", "transport = GEV; model = NORQ-X; serial = 5"), 0);
  impl.UpdateInternalCameraList(false);
  EXPECT_EQ(DeviceIDs(impl, false).size(), 2u);
  EXPECT_EQ(DeviceIDs(impl, true), initial);
  EXPECT_TRUE(impl.UpdateCameras());
  EXPECT_EQ(DeviceIDs(impl, true).size(), 2u);

  // A device that leaves is marked invalid and leaves the internal list at once.
  const InterfaceDevicePtr old = impl.GetDevices(true).back();
  const std::shared_ptr<CameraBase> oldCamera = old->camera;
  ASSERT_EQ(Sim::Get().NORQSim_UnplugDevice("NORQ-NORQ-X-5"), 0);
  impl.UpdateInternalCameraList(false);
  EXPECT_FALSE(oldCamera->IsValid());
  EXPECT_EQ(DeviceIDs(impl, false), initial);
  // Back again: a new entry; the old one stays invalid.
  ASSERT_EQ(Sim::Get().NORQSim_ReplugDevice("NORQ-NORQ-X-5"), 0);
  impl.UpdateCameras();
  EXPECT_NE(impl.GetDevices(true).back(), old);
  EXPECT_TRUE(impl.GetDevices(true).back()->camera->IsValid());
  EXPECT_FALSE(oldCamera->IsValid());
}

// A camera reported removed because its interface left, and listed again when the interface comes
// back with it, is the same entry, valid again: its next removal is reported too.
TEST_F(ProducerTest, ACameraBackWithItsInterfaceIsReportedRemovedAgain) {
  struct Removals : InterfaceEventHandler {
    void OnDeviceArrival(uint64_t) override {}
    void OnDeviceRemoval(uint64_t) override {
      std::lock_guard<std::mutex> lock(mutex);
      ++count;
      changed.notify_all();
    }
    // At most 30 s: a watchdog, not a measure.
    bool WaitFor(int expected) {
      std::unique_lock<std::mutex> lock(mutex);
      return changed.wait_for(lock, std::chrono::seconds(30), [&] { return count >= expected; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
  } removals;
  InterfaceObject gev = Find("NORQ-GEV-0");
  ASSERT_TRUE(gev);
  InterfaceImpl& impl = gev->GetImpl();
  const InterfaceDevicePtr camera = impl.GetDevices(true).front();
  impl.RegisterEventHandler(removals, false, POLLING_AUTOMATIC);
  CallbackThreads threads = impl.SetInvalid(true, true);
  JoinCallbackThreads(threads);
  EXPECT_EQ(removals.count, 1);
  EXPECT_FALSE(camera->camera->IsValid());

  impl.SetValid();
  impl.RegisterEventHandler(removals, false, POLLING_AUTOMATIC);
  EXPECT_EQ(impl.GetDevices(false).front(), camera);
  EXPECT_TRUE(camera->camera->IsValid());
  ASSERT_EQ(Sim::Get().NORQSim_UnplugDevice("NORQ-NORQ-M1280-21000001"), 0);
  EXPECT_TRUE(removals.WaitFor(2)) << removals.count << " removals";
  impl.UnregisterEventHandler(removals, false);
  producer.reset();
  EXPECT_EQ(removals.count, 2) << "nothing reported twice";
}

// A device that left both camera lists while its removal event is still to be handled: the entry
// kept for the event no longer holds the camera (its node maps, streams and handles are gone with
// it), and the event still reports the removal once.
TEST_F(ProducerTest, RemovalStillToBeHandledHoldsNoCamera) {
  transporttest::DeviceEventCounts counts;
  // The event threads start with the producer object: made again with the call log on, their waits
  // are seen there ("Wait EventGetData"), so the fault below meets only the calls after the one that
  // takes the arrival, however late a loaded machine runs the threads.
  producer.reset();
  ASSERT_EQ(Sim::Get().NORQSim_SetOption("call_log", "1"), 0);
  Sim::Get().NORQSim_ClearCallLog();
  producer = std::make_unique<ProducerImpl>("NORQ_GenTL.cti", "NORQ_GENTL64_CTI");
  InterfaceObject gev = Find("NORQ-GEV-0");
  ASSERT_TRUE(gev);
  InterfaceImpl& impl = gev->GetImpl();
  impl.RegisterEventHandler(counts, false, POLLING_AUTOMATIC);
  std::weak_ptr<CameraBase> camera = impl.GetDevices(true).front()->camera;
  ASSERT_FALSE(camera.expired());
  // The system's event thread (interface list) and one per interface (device list).
  const uint64_t threads = 1 + producer->GetInternalInterfaces(false).size();
  for (int i = 0; i < 30000 && Sim::Get().Calls("Wait EventGetData") < threads; ++i)  // a watchdog of 30 s
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(Sim::Get().Calls("Wait EventGetData"), threads);
  // From here the event thread takes no event: the one it waits for (an arrival) is the last.
  Sim::Get().NORQSim_InjectFault("EventGetData", GC_ERR_IO, 0, 0);
  ASSERT_EQ(Sim::Get().NORQSim_AddDevice("NORQ-GEV-0", "transport = GEV; model = NORQ-X; serial = 5"), 0);
  ASSERT_TRUE(counts.WaitFor(counts.arrivals, 1));
  ASSERT_EQ(Sim::Get().NORQSim_UnplugDevice("NORQ-NORQ-M1280-21000001"), 0);
  impl.UpdateCameras();
  EXPECT_EQ(DeviceIDs(impl, true), std::vector<std::string>{"NORQ-NORQ-X-5"});
  EXPECT_TRUE(camera.expired());
  Sim::Get().NORQSim_ClearFaults();
  EXPECT_TRUE(counts.WaitFor(counts.removals, 1));
  impl.UnregisterEventHandler(counts, false);
  producer.reset();
  EXPECT_EQ(counts.removals, 1);
}

// A camera whose device was unplugged and plugged back in, and which the producer lists again under
// its ID before the library reads the list again (a DeInit beside a rescan that has just asked the
// producer): the DeInit does not open the device that came back, so the re-read makes that device
// a new camera, readable, and the one the application held stays closed.
TEST_F(ProducerTest, DeInitDoesNotReopenTheDevicePluggedBackInItsPlace) {
  // Without device events: only the calls below read the list or mark the camera removed.
  InterfaceImpl* const gev = MadeAnewWith("refuse_event = EVENT_DEVICE_ARRIVAL_REMOVAL\n");
  ASSERT_TRUE(gev);
  InterfaceImpl& impl = *gev;
  const std::shared_ptr<CameraBase> held = impl.GetDevices(true).front()->camera;
  ASSERT_TRUE(held);
  held->Init();
  ASSERT_EQ(Sim::Get().NORQSim_UnplugDevice("NORQ-NORQ-M1280-21000001"), 0);
  ASSERT_EQ(Sim::Get().NORQSim_ReplugDevice("NORQ-NORQ-M1280-21000001"), 0);
  bool8_t changed = 0;
  ASSERT_EQ(impl.GetTLInterface()->UpdateDeviceList(&changed, 0), GC_ERR_SUCCESS);
  held->DeInit();
  // The rescan that asked the producer goes on to read the list (another device's arrival makes
  // the producer report a change to this update).
  ASSERT_EQ(Sim::Get().NORQSim_AddDevice("NORQ-GEV-0", "transport = GEV; model = NORQ-X; serial = 5"), 0);
  impl.UpdateCameras();
  std::shared_ptr<CameraBase> back;
  for (const InterfaceDevicePtr& device : impl.GetDevices(true)) {
    if (device->deviceID == "NORQ-NORQ-M1280-21000001") back = device->camera;
  }
  ASSERT_TRUE(back);
  EXPECT_NE(back, held);
  EXPECT_FALSE(held->IsValid());
  EXPECT_EQ(std::string(back->TransportDevice.DeviceID->GetValue().c_str()), "NORQ-NORQ-M1280-21000001");
  back->Init();
  back->DeInit();
}

// A removal event of a listed camera's ID for which no departed entry is left (a device that came and
// went between two reads of the list, never listed itself) makes the listed entry suspected: one
// read of its device settles it, and a device that answers keeps its camera.
TEST_F(ProducerTest, RemovalEventOfALiveListedCameraKeepsItOnceItsDeviceAnswers) {
  const char* const id = "NORQ-NORQ-M1280-21000001";
  InterfaceImpl* const gev = MadeAnewWith("refuse_event = EVENT_DEVICE_ARRIVAL_REMOVAL\ncall_log = 1\n");
  ASSERT_TRUE(gev);
  InterfaceImpl& impl = *gev;
  const InterfaceDevicePtr entry = impl.GetDevices(false).front();
  ASSERT_EQ(entry->deviceID, id);
  const std::shared_ptr<CameraBase> camera = entry->camera;
  const uint64_t reads = Sim::Get().Calls("GCReadPort");
  impl.OnInternalDeviceRemoval(id, 21000001);
  EXPECT_EQ(Sim::Get().Calls("GCReadPort"), reads + 1);
  ASSERT_EQ(impl.GetDevices(false).size(), 1u);
  EXPECT_EQ(impl.GetDevices(false).front(), entry);
  EXPECT_EQ(entry->camera, camera);
  EXPECT_FALSE(entry->removalEventWhileListed);
  EXPECT_TRUE(camera->IsValid());
}

// The references to a camera that the library holds while an update checks its device with no lock
// (here the read that settles a suspicion, waiting for a gone device's time-out) are not the
// application's: the in-use check of the last ReleaseInstance passes them by.
TEST_F(ProducerTest, CameraHeldByAnUpdateIsNotInUse) {
  const char* const id = "NORQ-NORQ-M1280-21000001";
  InterfaceImpl* const gev = MadeAnewWith(
      "refuse_event = EVENT_DEVICE_ARRIVAL_REMOVAL\ncall_log = 1\ngone_device_answer = timeout\n"
      "gone_device_delay_ms = 300\n");
  ASSERT_TRUE(gev);
  ASSERT_EQ(Sim::Get().NORQSim_UnplugDevice(id), 0);
  ASSERT_EQ(Sim::Get().NORQSim_ReplugDevice(id), 0);
  const uint64_t waits = Sim::Get().Calls("Wait GCReadPort");
  // The removal event of a listed ID marks its entry suspected; the update reads the old device.
  std::thread removal([&] { gev->OnInternalDeviceRemoval(id, 21000001); });
  EXPECT_TRUE(transporttest::Eventually([&] { return Sim::Get().Calls("Wait GCReadPort") > waits; }));
  EXPECT_FALSE(producer->IsCameraInUse());
  removal.join();
}

TEST_F(ProducerTest, SystemInfoReadsTheSystemModule) {
  TransportLayerSystem& info = producer->TransportLayerSystemInfo();
  EXPECT_EQ(std::string(info.TLID->GetValue().c_str()), "NORQ GenTL Producer");
  EXPECT_EQ(std::string(info.TLVendorName->GetValue().c_str()), "NORQ");
  EXPECT_EQ(&info, &producer->TransportLayerSystemInfo());
}

TEST_F(ProducerTest, CameraRescansAskEveryInterfaceAndThrowOneFailureAfterAll) {
  producer->UpdateInterfaceList();
  Sim::Get().NORQSim_SetOption("call_log", "1");
  Sim::Get().NORQSim_InjectFault("IFUpdateDeviceList", GC_ERR_IO, 0, 2);
  const Exception e = Raised([&] { producer->GetCameras(false, true); });
  EXPECT_EQ(e.GetError(), GC_ERR_IO);
  EXPECT_STREQ(e.GetErrorMessage(), "Could not update device");
  EXPECT_EQ(Sim::Get().Calls("IFUpdateDeviceList"), 2u);  // both interfaces were asked
  Sim::Get().NORQSim_ClearFaults();
  EXPECT_NO_THROW(producer->GetCameras(false, true));

  // Both interfaces changed: both are re-read (one of them on a thread of its own).
  ASSERT_EQ(Sim::Get().NORQSim_AddDevice("NORQ-GEV-0", "transport = GEV; model = NORQ-G; serial = 31"), 0);
  ASSERT_EQ(Sim::Get().NORQSim_AddDevice("NORQ-U3V-0", "transport = U3V; model = NORQ-U; serial = 32"), 0);
  EXPECT_EQ(producer->GetCameras(false, true).size(), 4u);
  EXPECT_EQ(producer->GetCameras(false, false).size(), 4u);
}

TEST_F(ProducerTest, InterfaceWhoseIDCannotBeReadOnceStaysTheSameValidObject) {
  const InterfaceObject before = Find("NORQ-GEV-0");
  Sim::Get().NORQSim_InjectFault("GCReadPort", GC_ERR_IO, 0, 1);
  producer->UpdateInternalInterfaceList(true);
  EXPECT_EQ(Find("NORQ-GEV-0"), before);
  EXPECT_TRUE(before->GetImpl().IsValid());
}

TEST_F(ProducerTest, FailedInterfaceIsSkippedAndTheOthersStay) {
  // The fault is in place before the interface arrives: the arrival event's own update may open it
  // before the explicit one below, and whichever update comes first must meet the fault.
  Sim::Get().NORQSim_InjectFault("TLOpenInterface", GC_ERR_ACCESS_DENIED, 0, 1);
  Sim::Get().NORQSim_AddInterface("NORQ-U3V-9", "U3V");
  producer->UpdateInternalInterfaceList(false);
  EXPECT_FALSE(Find("NORQ-U3V-9"));
  EXPECT_TRUE(Find("NORQ-GEV-0"));
  // The next changed update tries it again.
  Sim::Get().NORQSim_RemoveInterface("NORQ-U3V-9");
  Sim::Get().NORQSim_AddInterface("NORQ-U3V-9", "U3V");
  producer->UpdateInternalInterfaceList(false);
  EXPECT_TRUE(Find("NORQ-U3V-9"));
}

TEST_F(ProducerTest, ActionCommandsGoThroughEveryPublishedInterface) {
  producer->UpdateInterfaceList();
  Sim::Get().NORQSim_SetOption("call_log", "1");
  Kelvorane::ActionCommandResult results[2] = {{0xFFFFFFFF, 77}, {0xFFFFFFFF, 77}};
  uint32_t count = 2;
  producer->SendActionCommand(1, 1, 1, 0, &count, results);
  EXPECT_EQ(Sim::Get().Calls("IFSendActionCommand"), 2u);
  EXPECT_EQ(count, 0u);  // the virtual cameras do not answer action commands
  EXPECT_EQ(results[0].Status, 77);
  producer->SendActionCommand(1, 1, 1, 0, nullptr, nullptr);
  Sim::Get().NORQSim_InjectFault("IFSendActionCommand", GC_ERR_IO, 0, 1);
  const Exception e = Raised([&] { producer->SendActionCommand(1, 1, 1, 0, nullptr, nullptr); });
  EXPECT_EQ(e.GetError(), GC_ERR_IO);
  EXPECT_STREQ(e.GetErrorMessage(), "Could not send Action Command");
}

// The logging-callback forwarders reach the producer's entry points of the same meaning and pass its
// status on unchanged: a callback withdrawn with every other one is no longer registered.
TEST_F(ProducerTest, LoggingCallbacksWithdrawnAllAtOnce) {
  const ProducerLogCallbackFn callback = [](const void*) {};
  Sim::Get().NORQSim_SetOption("call_log", "1");
  ASSERT_EQ(producer->RegisterLoggingCallback(callback), GC_ERR_SUCCESS);
  EXPECT_EQ(producer->UnregisterAllLoggingCallbacks(), GC_ERR_SUCCESS);
  EXPECT_EQ(Sim::Get().Calls("GCUnregisterAllLoggingCallback"), 1u);
  EXPECT_EQ(producer->UnregisterLoggingCallback(callback), GC_ERR_INVALID_PARAMETER);
  Sim::Get().NORQSim_InjectFault("GCUnregisterAllLoggingCallback", GC_ERR_IO, 0, 1);
  EXPECT_EQ(producer->UnregisterAllLoggingCallbacks(), GC_ERR_IO);
  Sim::Get().NORQSim_ClearFaults();
}

// Each information forwarder of the system and interface wrappers calls its entry point once with
// the wrapper's handle and returns the producer's status unchanged; a closed wrapper answers -1006
// without calling the producer.
TEST(HandleWrappers, InformationForwarders) {
  Sim::Get().NORQSim_Reset();
  auto module = std::make_shared<GenTLProducer>("NORQ_GenTL.cti", "NORQ_GENTL64_CTI");
  ASSERT_EQ(module->GCInitLib(), GC_ERR_SUCCESS);
  auto system = std::make_shared<TLSystem>("NORQ GenTL Producer", module);
  ASSERT_EQ(system->Open(), GC_ERR_SUCCESS);
  ASSERT_EQ(system->UpdateInterfaceList(nullptr, 0), GC_ERR_SUCCESS);
  std::shared_ptr<TLInterface> itf;
  ASSERT_EQ(system->OpenInterface("NORQ-U3V-0", itf), GC_ERR_SUCCESS);
  Sim::Get().NORQSim_SetOption("call_log", "1");

  char text[64] = {};
  size_t size = 0;
  INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
  const struct {
    const char* entryPoint;
    std::function<GC_ERROR()> call;
    const char* answer;
  } rows[] = {
      {"TLGetInfo", [&] { return system->GetInfo(TL_INFO_ID, &type, text, &size); }, "NORQ GenTL Producer"},
      {"TLGetInterfaceInfo",
       [&] { return system->GetInterfaceInfo("NORQ-GEV-0", INTERFACE_INFO_ID, &type, text, &size); }, "NORQ-GEV-0"},
      {"IFGetInfo", [&] { return itf->GetInfo(INTERFACE_INFO_TLTYPE, &type, text, &size); }, "U3V"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.entryPoint);
    const uint64_t before = Sim::Get().Calls(row.entryPoint);
    size = sizeof text;
    type = INFO_DATATYPE_UNKNOWN;
    EXPECT_EQ(row.call(), GC_ERR_SUCCESS);
    EXPECT_STREQ(text, row.answer);
    EXPECT_EQ(type, INFO_DATATYPE_STRING);
    EXPECT_EQ(Sim::Get().Calls(row.entryPoint), before + 1);
    Sim::Get().NORQSim_InjectFault(row.entryPoint, GC_ERR_IO, 0, 1);
    size = sizeof text;
    EXPECT_EQ(row.call(), GC_ERR_IO);
    Sim::Get().NORQSim_ClearFaults();
  }
  EXPECT_EQ(itf->Close(), GC_ERR_SUCCESS);
  EXPECT_EQ(system->Close(), GC_ERR_SUCCESS);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.entryPoint);
    const uint64_t before = Sim::Get().Calls(row.entryPoint);
    size = sizeof text;
    EXPECT_EQ(row.call(), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(Sim::Get().Calls(row.entryPoint), before);
  }
  EXPECT_EQ(module->GCCloseLib(), GC_ERR_SUCCESS);
  Sim::Get().NORQSim_Reset();
}

TEST(SystemInstances, AcquiredAndReleasedFromManyThreads) {
  Sim::Get().NORQSim_Reset();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 10; ++i) {
        SystemPtr system = System::GetInstance();
        InterfaceList list = system->GetInterfaces(i % 2 == 0);
        system->UpdateCameras(i % 3 == 0);
        list.Clear();
        system->ReleaseInstance();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  SystemPtr system = System::GetInstance();
  EXPECT_EQ(system->GetInterfaces().GetSize(), 2u);
}

}  // namespace
