// What the camera hands out of its modules: the transport-layer device features and the ports of the
// device module, the camera and the streams, each in the state it needs; the stream wrapper's
// forwarders on a real stream handle; and the removal report a listed camera answers for.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "CameraFixture.h"
#include <kelvorane/KelvGenApi/INodeMap.h>
#include <kelvorane/KelvGenApi/IRegister.h>
#include <kelvorane/KelvGenApi/IString.h>
#include <kelvorane/KelvGenApi/Pointer.h>
#include <kelvorane/KelvGenApi/Port.h>
#include <kelvorane/TransportLayerDevice.h>
#include "camera/CameraBaseImpl.h"
#include "camera/TLStream.h"
#include "transport/InterfaceInternal.h"
#include "transport/ProducerImpl.h"

using namespace cameratest;
namespace GenApi = Kelvorane::GenApi;

namespace {

class Wrappers : public ::testing::Test, protected CameraFixture {
 protected:
  void SetUp() override { Open({{"call_log", "1"}}); }
  void TearDown() override { Close(); }
};

// The text of a string register read through the given port: the bytes at the register's address.
std::string ReadThrough(GenApi::IPort& port, GenApi::INodeMap& map, const char* feature) {
  GenApi::CPointer<GenApi::IRegister> reg(map.GetNode(feature));
  std::string bytes(static_cast<size_t>(reg->GetLength()), '\0');
  port.Read(bytes.data(), reg->GetAddress(), reg->GetLength());
  return bytes.c_str();
}

std::string ValueOf(GenApi::INodeMap& map, const char* feature) {
  return GenApi::CPointer<GenApi::IString>(map.GetNode(feature))->GetValue().c_str();
}

TEST_F(Wrappers, DeviceFeaturesAndPortsByState) {
  auto camera = MakeCamera(kU3vId);
  // From construction on: the device module's features and port, and each stream's port.
  Kelvorane::TransportLayerDevice& device = camera->TransportLayerDeviceInfo();
  EXPECT_EQ(&device, &camera->TransportLayerDeviceInfo());
  EXPECT_EQ(std::string(device.DeviceID->GetValue().c_str()), kU3vId);
  EXPECT_EQ(ReadThrough(camera->GetGenTLPort(), camera->GetGenTLNodeMap(), "DeviceID"), kU3vId);
  EXPECT_EQ(&camera->GetStreamPort(0), static_cast<GenApi::IPort*>(camera->GetStream(0)->GetPort()));
  const std::string streamID = ValueOf(camera->GetTLStreamNodeMap(0), "StreamID");
  EXPECT_FALSE(streamID.empty());
  EXPECT_EQ(ReadThrough(camera->GetStreamPort(0), camera->GetTLStreamNodeMap(0), "StreamID"), streamID);
  std::string message;
  EXPECT_EQ(ErrorOf([&] { camera->GetStreamPort(1); }, &message), Kelvorane::KELVORANE_ERR_NOT_AVAILABLE);
  EXPECT_EQ(message, "No stream available with the specified stream ID = 1");

  // The camera's own port only between Init and DeInit.
  EXPECT_EQ(ErrorOf([&] { camera->GetPort(); }, &message), Kelvorane::KELVORANE_ERR_NOT_INITIALIZED);
  EXPECT_EQ(message, "Parameter is not initialized. Port is NULL.");
  camera->Init();
  EXPECT_EQ(ReadThrough(camera->GetPort(), camera->GetNodeMap(), "DeviceSerialNumber"), "501");
  camera->DeInit();
  EXPECT_EQ(ErrorOf([&] { camera->GetPort(); }), Kelvorane::KELVORANE_ERR_NOT_INITIALIZED);
  // The device module's port follows the reopened device.
  EXPECT_EQ(ReadThrough(camera->GetGenTLPort(), camera->GetGenTLNodeMap(), "DeviceID"), kU3vId);
}

// Each forwarder calls the entry point of its name once, with the stream's handle or its new-buffer
// event, and returns the producer's status unchanged. An unregistered new-buffer event and a closed
// wrapper are refused with -1006 without calling the producer.
TEST_F(Wrappers, StreamForwarders) {
  DEV_HANDLE device = nullptr;
  ASSERT_EQ(InterfaceOf(kU3vId)->OpenDevice(kU3vId, DEVICE_ACCESS_CONTROL, &device), GC_ERR_SUCCESS);
  char id[16] = {};
  size_t idSize = sizeof id;
  ASSERT_EQ(producer->DevGetDataStreamID(device, 0, id, &idSize), GC_ERR_SUCCESS);
  DS_HANDLE handle = nullptr;
  ASSERT_EQ(producer->DevOpenDataStream(device, id, &handle), GC_ERR_SUCCESS);
  Kelvorane::TLStream stream(producer, handle);
  ASSERT_EQ(stream.GCRegisterEvent(EVENT_NEW_BUFFER), GC_ERR_SUCCESS);

  int userData = 0;
  BUFFER_HANDLE allocated = nullptr, listed = nullptr;
  size_t sizeMax = 0, size = 0;
  void* value = nullptr;
  INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
  EVENT_NEW_BUFFER_DATA record{};
  const struct {
    const char* entryPoint;
    std::function<GC_ERROR()> call;
    std::function<void()> check;
  } rows[] = {
      {"DSAllocAndAnnounceBuffer", [&] { return stream.DSAllocAndAnnounceBuffer(4096, &userData, &allocated); },
       [&] { EXPECT_NE(allocated, nullptr); }},
      {"DSGetBufferID", [&] { return stream.DSGetBufferID(0, &listed); }, [&] { EXPECT_EQ(listed, allocated); }},
      {"EventGetInfo",
       [&] {
         size = sizeof sizeMax;
         return stream.EventGetInfo(EVENT_SIZE_MAX, &type, &sizeMax, &size);
       },
       [&] {
         EXPECT_EQ(sizeMax, sizeof(EVENT_NEW_BUFFER_DATA));
         EXPECT_EQ(type, INFO_DATATYPE_SIZET);
       }},
      {"EventGetDataInfo",
       [&] {
         record = {allocated, &userData};
         size = sizeof value;
         return stream.EventGetDataInfo(&record, sizeof record, EVENT_DATA_VALUE, &type, &value, &size);
       },
       [&] { EXPECT_EQ(value, &userData); }},
      {"GCUnregisterEvent", [&] { return stream.GCUnregisterEvent(EVENT_NEW_BUFFER); }, [] {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.entryPoint);
    const uint64_t before = sim.all.CallCount(row.entryPoint);
    ASSERT_EQ(sim.InjectFault(row.entryPoint, GC_ERR_IO, 0, 1), GC_ERR_SUCCESS);
    EXPECT_EQ(row.call(), GC_ERR_IO);
    sim.ClearFaults();
    EXPECT_EQ(row.call(), GC_ERR_SUCCESS);
    row.check();
    EXPECT_EQ(sim.all.CallCount(row.entryPoint), before + 2);
  }
  // The new-buffer event is gone: its calls no longer reach the producer.
  const uint64_t infoCalls = sim.all.CallCount("EventGetInfo");
  size = sizeof sizeMax;
  EXPECT_EQ(stream.EventGetInfo(EVENT_SIZE_MAX, &type, &sizeMax, &size), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(stream.EventGetDataInfo(&record, sizeof record, EVENT_DATA_VALUE, &type, &value, &size),
            GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(sim.all.CallCount("EventGetInfo"), infoCalls);
  EXPECT_EQ(stream.DSRevokeBuffer(allocated, nullptr, nullptr), GC_ERR_SUCCESS);

  stream.Close();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.entryPoint);
    const uint64_t before = sim.all.CallCount(row.entryPoint);
    EXPECT_EQ(row.call(), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(sim.all.CallCount(row.entryPoint), before);
  }
  EXPECT_EQ(producer->DevClose(device), GC_ERR_SUCCESS);
}

// A listed camera answers for its list entry's removal report, the flag the interface tests and sets
// when it reports the device's removal; a camera made outside a list has none.
TEST(RemovalReport, ListedCamerasAnswerForTheirEntrysFlag) {
  setenv("NORQ_GENTL64_CTI", ModulePath().c_str(), 1);
  auto producer = std::make_unique<Kelvorane::ProducerImpl>("NORQ_GenTL.cti", "NORQ_GENTL64_CTI");
  std::vector<Kelvorane::InterfaceDevicePtr> entries;
  for (const Kelvorane::InterfaceObject& object : producer->GetInternalInterfaces(false)) {
    object->GetImpl().UpdateCameras();
    for (const Kelvorane::InterfaceDevicePtr& entry : object->GetImpl().GetDevices(true)) entries.push_back(entry);
  }
  // The producer's two default cameras, one on each interface.
  ASSERT_EQ(entries.size(), 2u);
  if (entries[0]->deviceID != "NORQ-NORQ-M1280-21000001") std::swap(entries[0], entries[1]);
  ASSERT_EQ(entries[0]->deviceID, "NORQ-NORQ-M1280-21000001");
  Kelvorane::CameraBaseImpl* reported = Kelvorane::CameraBaseImpl::Of(*entries[0]->camera);
  Kelvorane::CameraBaseImpl* marked = Kelvorane::CameraBaseImpl::Of(*entries[1]->camera);
  ASSERT_NE(reported, nullptr);
  ASSERT_NE(marked, nullptr);
  EXPECT_FALSE(reported->IsRemovalEventFired());
  EXPECT_FALSE(marked->IsRemovalEventFired());

  // The interface reports a removal: the camera sees the flag the interface set.
  for (const Kelvorane::InterfaceObject& object : producer->GetInternalInterfaces(false)) {
    if (object->GetImpl().GetInterfaceID() == "NORQ-GEV-0")
      object->GetImpl().SetCameraValidity(entries[0]->deviceID, 21000001, false, true, true);
  }
  EXPECT_TRUE(entries[0]->removalEventFired);
  EXPECT_TRUE(reported->IsRemovalEventFired());
  EXPECT_FALSE(reported->IsValid());

  // The camera marks its report: the interface's entry holds it.
  marked->SetRemovalEventFired();
  EXPECT_TRUE(entries[1]->removalEventFired);
  EXPECT_TRUE(marked->IsRemovalEventFired());
  entries.clear();
  producer.reset();
}

// The closing and opening calls of the call log since it was cleared, in order: the event calls
// with their event type (1: new buffer, 4: remote device), the others by name.
std::string ClosesAndOpens(SimControls& sim) {
  std::string text = sim.CallLog(), shown;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    const std::string name = line.substr(0, line.find(' '));
    for (const char* kept :
         {"GCRegisterEvent", "GCUnregisterEvent", "DSClose", "DevClose", "IFOpenDevice", "DevOpenDataStream"}) {
      if (name != kept) continue;
      shown += (shown.empty() ? "" : ", ") + (name.find("Event") != std::string::npos ? line : name);
    }
    at = end + 1;
  }
  sim.ClearCallLog();
  return shown;
}

// Every reopen (Init, DeInit, the fall-back of a refused Init and its roll-back) unregisters each
// stream's new-buffer event and closes the stream before its device, then opens the streams on the
// new device; a camera whose reopen found its device gone keeps closed handles that reach the
// producer no more, through its wrappers or its ports, up to its destruction.
TEST_F(Wrappers, ReopensCloseTheStreamsBeforeTheirDevice) {
  const std::string reopen =
      "GCUnregisterEvent 1, DSClose, DevClose, IFOpenDevice, DevOpenDataStream, GCRegisterEvent 1";
  auto camera = MakeCamera(kGevId);
  sim.ClearCallLog();
  camera->Init();
  EXPECT_EQ(ClosesAndOpens(sim), reopen + ", GCRegisterEvent 4");
  camera->DeInit();
  EXPECT_EQ(ClosesAndOpens(sim), "GCUnregisterEvent 4, " + reopen);
  // Control refused: the reopen falls back to read-only access, and the roll-back reopens once more.
  sim.SetOption("refuse_control", "1");
  EXPECT_EQ(ErrorOf([&] { camera->Init(); }), Kelvorane::KELVORANE_ERR_ACCESS_DENIED);
  sim.SetOption("refuse_control", "0");
  EXPECT_EQ(
      ClosesAndOpens(sim),
      "GCUnregisterEvent 1, DSClose, DevClose, IFOpenDevice, IFOpenDevice, DevOpenDataStream, GCRegisterEvent 1, " +
          reopen);
  EXPECT_EQ(closedHandles.Count(), 0u);

  // Gone: the reopen closes the stream and the device, and nothing opens again.
  ASSERT_EQ(sim.UnplugDevice(kGevId), GC_ERR_SUCCESS);
  EXPECT_NE(ErrorOf([&] { camera->Init(); }), 0);
  const std::string closes = ClosesAndOpens(sim);
  EXPECT_EQ(closes.rfind("GCUnregisterEvent 1, DSClose, DevClose", 0), 0u) << closes;
  EXPECT_EQ(closes.find("DevOpenDataStream"), std::string::npos) << closes;
  std::string message;
  for (GenApi::IPort* port : {&camera->GetGenTLPort(), &camera->GetStreamPort(0)}) {
    uint32_t word = 0;
    EXPECT_EQ(ErrorOf([&] { port->Read(&word, 0, sizeof word); }, &message), Kelvorane::KELVORANE_ERR_INVALID_HANDLE);
    EXPECT_NE(message.find("Error reading from device"), std::string::npos) << message;
  }
  uint32_t word = 0;
  EXPECT_EQ(ErrorOf([&] { camera->ReadPort(0, &word, sizeof word); }), Kelvorane::KELVORANE_ERR_INVALID_HANDLE);
  camera.reset();
  EXPECT_EQ(ClosesAndOpens(sim), "");
  EXPECT_EQ(closedHandles.Count(), 0u);
}

TEST_F(Wrappers, UnlistedCameraHasNoRemovalReport) {
  auto camera = MakeCamera(kGevId);
  camera->SetRemovalEventFired();
  EXPECT_FALSE(camera->IsRemovalEventFired());
}

}  // namespace
