// The camera feature members through the simulated producer, as an application uses them:
// unbound until Init, bound to the camera's node map by Init, rebound by the next Init, and
// unbound when an Init fails.
#include <gtest/gtest.h>

#include <kelvorane/Camera.h>
#include <kelvorane/CameraList.h>
#include <kelvorane/System.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/Raised.h"
#include "transport/TransportTestSupport.h"  // the producer's controls (Sim)

namespace {

using namespace Kelvorane;
using namespace Kelvorane::GenApi;

constexpr const char* kGevCamera = "NORQ-NORQ-M1280-21000001";
constexpr const char* kUsbCamera = "NORQ-NORQ-C1920-21000002";

using kvsupport::ErrorOf;

int64_t RawValue(CameraPtr& camera, const char* feature) {
  return dynamic_cast<IEnumeration&>(*camera->GetNodeMap().GetNode(feature)).GetIntValue();
}

class FeatureCamera : public ::testing::Test {
 protected:
  void SetUp() override {
    transporttest::Sim::Get().NORQSim_Reset();
    system = System::GetInstance();
    cameras = system->GetCameras();
    camera = cameras.GetByDeviceID(kGevCamera);
    ASSERT_TRUE(camera.IsValid());
  }
  void TearDown() override {
    if (camera.IsValid() && camera->IsInitialized()) camera->DeInit();
    camera = CameraPtr();
    cameras.Clear();
    system->ReleaseInstance();
  }

  SystemPtr system;
  CameraList cameras;
  CameraPtr camera;
};

TEST_F(FeatureCamera, InitBindsEveryKind) {
  // Before Init every member is unbound.
  EXPECT_EQ(camera->Width->GetAccessMode(), NI);
  EXPECT_EQ(ErrorOf([&] { camera->Width->GetValue(); }), KELVORANE_ERR_INVALID_HANDLE);
  EXPECT_EQ(ErrorOf([&] { camera->PixelFormat->GetIntValue(); }), KELVORANE_ERR_INVALID_HANDLE);
  EXPECT_EQ(ErrorOf([&] { camera->PixelFormat->GetValue(); }), GENICAM_ERR_ACCESS);
  camera->Init();

  EXPECT_EQ(camera->Width->GetValue(), 1280);                                          // integer over a register
  EXPECT_EQ(camera->WidthMax->GetValue(), 1280);                                       // integer register
  EXPECT_DOUBLE_EQ(camera->ExposureTime->GetValue(), 10000.0);                         // float
  EXPECT_FALSE(camera->ReverseX->GetValue());                                          // boolean
  EXPECT_EQ(std::string(camera->DeviceSerialNumber->GetValue().c_str()), "21000001");  // string register
  EXPECT_EQ(camera->LUTValueAll->GetLength(), 256 * 4);                                // register
  camera->TimestampLatch->Execute();                                                   // command
  EXPECT_TRUE(camera->TimestampLatch->IsDone());
  // Names of unusual spelling bind as they are written.
  EXPECT_EQ(camera->aPAUSEMACCtrlFramesTransmitted->GetValue(), 0);
  EXPECT_FALSE(camera->V3_3Enable->GetValue());
  EXPECT_EQ(camera->Test0001->GetValue(), 0);
  EXPECT_EQ(std::string(camera->ChunkInferenceFrameId->GetName().c_str()), "ChunkInferenceFrameId");
  // A feature the camera does not describe stays unbound.
  EXPECT_EQ(camera->SequencerMode->GetAccessMode(), NI);
  EXPECT_EQ(ErrorOf([&] { camera->GevSCPD->GetValue(); }), KELVORANE_ERR_INVALID_HANDLE);
  // Every bound member is bound into the camera's node map.
  EXPECT_EQ(camera->Width->GetNodeMap(), &camera->GetNodeMap());
}

// Value i of an enumeration type stands for entry i, whatever integer the description gives it.
TEST_F(FeatureCamera, EnumerationValuesFollowTheEntryNames) {
  camera->Init();
  camera->PixelFormat->SetValue(PixelFormat_Mono16);
  EXPECT_EQ(RawValue(camera, "PixelFormat"), 0x01100007);
  EXPECT_EQ(camera->PixelFormat->GetValue(), PixelFormat_Mono16);
  camera->PixelFormat->SetValue(PixelFormat_Mono8);
  EXPECT_EQ(RawValue(camera, "PixelFormat"), 0x01080001);

  camera->EventSelector->SetValue(EventSelector_ExposureEnd);
  camera->EventNotification->SetValue(EventNotification_On);  // value 0, entry integer 1
  EXPECT_EQ(RawValue(camera, "EventNotification"), 1);
  EXPECT_EQ(camera->EventNotification->GetValue(), EventNotification_On);
  camera->EventNotification->SetValue(EventNotification_Off);

  camera->AutoExposureMeteringMode->SetValue(AutoExposureMeteringMode_HistgramPeak);
  EXPECT_EQ(camera->AutoExposureMeteringMode->GetValue(), AutoExposureMeteringMode_HistgramPeak);
  // The camera lacks "Partial": that value is absent, the ones after it keep their numbers.
  EXPECT_EQ(ErrorOf([&] { camera->AutoExposureMeteringMode->SetValue(AutoExposureMeteringMode_Partial); }),
            GENICAM_ERR_ACCESS);

  // The transport-layer device reports its control channel privilege under prefixed entry names.
  EXPECT_EQ(camera->TransportDevice.GevCCP->GetValue(), GevCCP_EnumEntry_GevCCP_ControlAccess);
  // One resend family: the stream-named one is bound, the other is not.
  EXPECT_NE(camera->TransportStream.StreamPacketResendEnable->GetAccessMode(), NI);
  EXPECT_EQ(camera->TransportStream.GevPacketResendMode->GetAccessMode(), NI);
}

// The GigE Vision camera's network features through the typed members; the USB3 Vision camera has none.
TEST_F(FeatureCamera, GigEVisionNetworkFeatures) {
  camera->Init();
  EXPECT_EQ(camera->GevMACAddress->GetValue(), 0x024E51000000 | (21000001 & 0xFFFFFF));
  EXPECT_EQ(camera->GevCurrentIPAddress->GetValue(), 0xC0A80A03);  // 192.168.10.(2 + serial mod 250)
  EXPECT_EQ(camera->GevCurrentSubnetMask->GetValue(), 0xFFFFFF00);
  EXPECT_EQ(camera->GevCurrentDefaultGateway->GetValue(), 0xC0A80A01);
  EXPECT_TRUE(camera->GevCurrentIPConfigurationLLA->GetValue());
  EXPECT_EQ(camera->GevCurrentIPConfigurationLLA->GetAccessMode(), RO);
  EXPECT_TRUE(camera->GevCurrentIPConfigurationDHCP->GetValue());
  EXPECT_FALSE(camera->GevCurrentIPConfigurationPersistentIP->GetValue());
  EXPECT_EQ(camera->GevPersistentIPAddress->GetValue(), camera->GevCurrentIPAddress->GetValue());
  EXPECT_EQ(camera->GevPersistentSubnetMask->GetValue(), 0xFFFFFF00);
  EXPECT_EQ(camera->GevPersistentDefaultGateway->GetValue(), 0xC0A80A01);
  // The persistent configuration is the camera's to keep.
  camera->GevPersistentIPAddress->SetValue(0x0A000105);
  camera->GevPersistentSubnetMask->SetValue(0xFF000000);
  camera->GevPersistentDefaultGateway->SetValue(0x0A000001);
  camera->GevCurrentIPConfigurationPersistentIP->SetValue(true);
  camera->GevCurrentIPConfigurationDHCP->SetValue(false);
  EXPECT_EQ(camera->GevPersistentIPAddress->GetValue(), 0x0A000105);
  EXPECT_EQ(camera->GevPersistentSubnetMask->GetValue(), 0xFF000000);
  EXPECT_EQ(camera->GevPersistentDefaultGateway->GetValue(), 0x0A000001);
  EXPECT_TRUE(camera->GevCurrentIPConfigurationPersistentIP->GetValue());
  EXPECT_FALSE(camera->GevCurrentIPConfigurationDHCP->GetValue());

  CameraPtr usb = cameras.GetByDeviceID("NORQ-NORQ-C1920-21000002");
  ASSERT_TRUE(usb.IsValid());
  usb->Init();
  EXPECT_EQ(usb->GevMACAddress->GetAccessMode(), NI);
  EXPECT_EQ(usb->GevCurrentSubnetMask->GetAccessMode(), NI);
  usb->DeInit();
}

// The registers the camera computes from other settings answer what the camera computes now, through
// the node map and with its cache: each is read first (so a cache would hold it), then what it depends
// on is changed, then it is read again.
TEST_F(FeatureCamera, DerivedRegistersFollowWhatTheyDependOn) {
  struct Write {
    const char* feature;
    const char* value;  // nullptr: execute the command
  };
  struct Case {
    const char* deviceId;
    std::vector<Write> setup;
    std::vector<Write> change;
    const char* derived;
    const char* expected;  // the entry's name, or the number
  } cases[] = {
      {kGevCamera, {}, {{"PixelFormat", "Mono16"}}, "PixelSize", "Bpp16"},
      {kGevCamera, {}, {{"PixelFormat", "Mono12p"}}, "PixelDynamicRangeMax", "4095"},
      {kUsbCamera, {}, {{"PixelFormat", "RGB8"}}, "PixelColorFilter", "None"},
      {kGevCamera, {}, {{"Width", "640"}}, "PayloadSize", "655360"},
      {kUsbCamera, {}, {{"PixelFormat", "RGB8"}}, "PayloadSize", "6912000"},
      {kGevCamera, {{"ExposureTime", "5000"}}, {{"ExposureTime", "50000"}}, "AcquisitionResultingFrameRate", "20"},
      {kGevCamera, {}, {{"AcquisitionFrameRate", "12.5"}}, "AcquisitionResultingFrameRate", "12.5"},
      // Without rate control the exposure alone limits the rate: 10,000 us.
      {kUsbCamera, {}, {{"AcquisitionFrameRateEnable", "false"}}, "AcquisitionResultingFrameRate", "100"},
      // A user set load restores the exposure and the rate it gives.
      {kGevCamera,
       {{"ExposureTime", "40000"}, {"UserSetSelector", "UserSet1"}, {"UserSetSave", nullptr}, {"ExposureTime", "5000"}},
       {{"UserSetLoad", nullptr}},
       "AcquisitionResultingFrameRate",
       "25"},
  };
  auto apply = [](INodeMap& map, const std::vector<Write>& writes) {
    for (const Write& w : writes) {
      SCOPED_TRACE(w.feature);
      INode* node = map.GetNode(w.feature);
      ASSERT_NE(node, nullptr);
      if (w.value == nullptr)
        dynamic_cast<ICommand&>(*node).Execute();
      else
        dynamic_cast<IValue&>(*node).FromString(w.value);
    }
  };
  auto read = [](INodeMap& map, const char* feature) -> std::string {
    INode* node = map.GetNode(feature);
    if (auto* f = dynamic_cast<IFloat*>(node)) {
      char text[32];
      std::snprintf(text, sizeof text, "%g", f->GetValue());
      return text;
    }
    return dynamic_cast<IValue&>(*node).ToString().c_str();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.deviceId) + " " + c.derived + " after " + c.change.front().feature);
    CameraPtr cam = cameras.GetByDeviceID(c.deviceId);
    ASSERT_TRUE(cam.IsValid());
    cam->Init();
    INodeMap& map = cam->GetNodeMap();
    apply(map, c.setup);
    const std::string before = read(map, c.derived);
    apply(map, c.change);
    EXPECT_NE(before, c.expected) << "the case changes nothing";
    EXPECT_EQ(read(map, c.derived), c.expected);
    apply(map, {{"UserSetSelector", "Default"}, {"UserSetLoad", nullptr}});  // the next case starts from the defaults
    cam->DeInit();
  }
}

// The region stays on the sensor, as on real cameras: a size's maximum is the room its offset leaves,
// and the offset's the room the size leaves, so the library's own range check refuses a region past
// the edge, naming the maximum, and nothing is written.
TEST_F(FeatureCamera, RegionRangesLeaveRoomForEachOther) {
  camera->Init();
  struct Axis {
    const char* what;
    IInteger* size;
    IInteger* offset;
    IInteger* sensor;
  } axes[] = {{"x", camera->Width, camera->OffsetX, camera->WidthMax},
              {"y", camera->Height, camera->OffsetY, camera->HeightMax}};
  for (const Axis& a : axes) {
    SCOPED_TRACE(a.what);
    const int64_t full = a.sensor->GetValue();
    const int64_t size = full / 2 - (full / 2) % a.size->GetInc();
    const int64_t offset = 16 * a.offset->GetInc();
    ASSERT_EQ(a.size->GetMax(), full);
    a.size->SetValue(size);
    EXPECT_EQ(a.offset->GetMax(), full - size);
    a.offset->SetValue(offset);
    EXPECT_EQ(a.size->GetMax(), full - offset);
    std::string message;
    EXPECT_EQ(ErrorOf([&] { a.size->SetValue(full); }, &message), GENICAM_ERR_OUT_OF_RANGE);
    EXPECT_NE(message.find("maximum " + std::to_string(full - offset)), std::string::npos) << message;
    EXPECT_EQ(ErrorOf([&] { a.offset->SetValue(full - size + a.offset->GetInc()); }, &message),
              GENICAM_ERR_OUT_OF_RANGE);
    EXPECT_NE(message.find("maximum " + std::to_string(full - size)), std::string::npos) << message;
    EXPECT_EQ(a.size->GetValue(), size);
    EXPECT_EQ(a.offset->GetValue(), offset);
    a.size->SetValue(full - offset);  // up to the edge
    EXPECT_EQ(a.offset->GetMax(), offset);
    a.offset->SetValue(0);
    a.size->SetValue(full);
  }
}

// Init again, DeInit + Init, and an Init that fails.
TEST_F(FeatureCamera, RebindingAcrossInit) {
  camera->Init();
  camera->Width->SetValue(640);
  camera->Init();  // already initialised: the same bindings
  EXPECT_EQ(camera->Width->GetValue(), 640);

  GenApi::INodeMap* map = &camera->GetNodeMap();
  camera->DeInit();
  camera->Init();  // a new engine map in the camera's one node map
  EXPECT_EQ(&camera->GetNodeMap(), map);
  EXPECT_EQ(camera->Width->GetNodeMap(), map);
  EXPECT_EQ(camera->PixelFormat->GetNodeMap(), map);
  EXPECT_EQ(camera->Width->GetValue(), 640);

  camera->DeInit();
  transporttest::Sim::Get().NORQSim_SetOption("fail_port_read", "-1010");
  EXPECT_NE(ErrorOf([&] { camera->Init(); }), 0);
  transporttest::Sim::Get().NORQSim_SetOption("fail_port_read", "0");
  // The failed Init left the node map as DeInit did: the members reach its nodes, without the device.
  EXPECT_EQ(&camera->GetNodeMap(), map);
  EXPECT_EQ(ErrorOf([&] { camera->Width->GetValue(); }), KELVORANE_ERR_INVALID_HANDLE);
  EXPECT_EQ(ErrorOf([&] { camera->PixelFormat->GetValue(); }), KELVORANE_ERR_INVALID_HANDLE);

  camera->Init();
  EXPECT_EQ(camera->Width->GetNodeMap(), &camera->GetNodeMap());
  EXPECT_EQ(camera->Width->GetValue(), 640);
}

}  // namespace
