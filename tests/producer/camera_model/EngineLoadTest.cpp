// The camera description loaded by our own node-map engine over the camera's register space:
// every feature reads, and writes made through the node map reach the camera.
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "CameraTestUtil.h"
#include "gcengine/GCEngine.h"
#include "gcengine/ReadAll.h"

using namespace camtest;

namespace {

// The remote device port: node-map register access goes straight to the register space.
class SpacePort : public gcengine::IPort {
 public:
  // Keeps only a reference, so the register space must outlive the port.
  explicit SpacePort(RegisterSpace& s) : space_(s) {}
  // The port itself is open both ways; refusals come from the register space, address by address.
  gcengine::EAccessMode GetAccessMode() const override { return gcengine::RW; }
  // The interface returns nothing, so a nonzero code from the camera has to become an exception or
  // the node map would take the buffer as read.
  void Read(void* buffer, int64_t address, int64_t length) override {
    size_t size = size_t(length);
    const int rc = space_.Read(uint64_t(address), buffer, &size);
    if (rc != 0)
      GCE_THROW(Access, "read of %lld bytes at 0x%llx failed: %d", (long long)length, (long long)address, rc);
  }
  void Write(const void* buffer, int64_t address, int64_t length) override {
    size_t size = size_t(length);
    const int rc = space_.Write(uint64_t(address), buffer, &size);
    if (rc != 0)
      GCE_THROW(Access, "write of %lld bytes at 0x%llx failed: %d", (long long)length, (long long)address, rc);
  }

 private:
  RegisterSpace& space_;
};

// Reads the description window named by the camera's URL and builds a node map from it.
std::unique_ptr<gcengine::INodeMap> LoadDescription(RegisterSpace& space) {
  const DescriptionWindow window = FindDescription(space);
  const std::string data = ReadWindow(space, window);
  // The length test comes first because substr would throw if the subtraction wrapped around on a
  // shorter name.
  const bool zipped = window.fileName.size() > 4 && window.fileName.substr(window.fileName.size() - 4) == ".zip";
  gcengine::CNodeMapFactory factory(zipped ? gcengine::ContentType_ZippedXml : gcengine::ContentType_Xml, data.data(),
                                    data.size());
  // The caller owns the node map from here on.
  return std::unique_ptr<gcengine::INodeMap>(factory.CreateNodeMap("Device"));
}

class EngineLoadTest : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override {
    map = LoadDescription(space);
    // The port name must be the one that the description's register nodes refer to, otherwise
    // their accesses have no port.
    ASSERT_TRUE(map->Connect(&port, "Device"));
  }

  template <class T>
  T* Get(const char* name) {
    // The cast gives null both for a null node and for a node that lacks interface T, so one check
    // covers a missing feature and one of the wrong type.
    auto* node = dynamic_cast<T*>(map->GetNode(name));
    EXPECT_NE(node, nullptr) << name;
    return node;
  }

  RegisterSpace space{Settings(GetParam())};
  SpacePort port{space};
  // Declared last and so destroyed first, while the port it is connected to and the space behind
  // that still exist.
  std::unique_ptr<gcengine::INodeMap> map;
};

}  // namespace

TEST_P(EngineLoadTest, EveryFeatureOnTheDevicePortReads) {
  const gcengine::ReadAllResult r = gcengine::ReadEveryValue(*map);
  // The message is evaluated only when the check fails, so begin() is not dereferenced on an empty
  // list.
  EXPECT_TRUE(r.failures.empty()) << *r.failures.begin();
  // Guards against a pass in which hardly anything was read.
  EXPECT_GT(r.read, 150u);
}

TEST_P(EngineLoadTest, NodeMapWritesReachTheCamera) {
  Get<gcengine::IInteger>("Width")->SetValue(320);
  EXPECT_EQ(space.GetInteger("Width"), 320);
  // The sensor is 640 wide, so a Width of 320 leaves offsets up to 320. The node map must pick up
  // this new limit after the write.
  EXPECT_EQ(Get<gcengine::IInteger>("OffsetX")->GetMax(), 640 - 320);
  // One byte per pixel at this point: 320 * 480 = 153600.
  EXPECT_EQ(Get<gcengine::IInteger>("PayloadSize")->GetValue(), 320 * 480);

  Get<gcengine::IEnumeration>("PixelFormat")->FromString("Mono16");
  EXPECT_EQ(uint64_t(space.GetInteger("PixelFormat")), kMono16);
  EXPECT_EQ(Get<gcengine::IEnumeration>("PixelSize")->ToString(), "Bpp16");
  // Formats the settings do not offer are not implemented.
  EXPECT_EQ(Get<gcengine::IEnumeration>("PixelFormat")->GetEntryByName("Mono12")->GetAccessMode(), gcengine::NI);

  Get<gcengine::IFloat>("ExposureTime")->SetValue(2500.0);
  EXPECT_DOUBLE_EQ(space.GetFloat("ExposureTime"), 2500.0);
  EXPECT_DOUBLE_EQ(Get<gcengine::IFloat>("AcquisitionFrameRate")->GetMax(), 1000.0);
  Get<gcengine::IString>("DeviceUserID")->SetValue("bench");
  EXPECT_EQ(space.GetString("DeviceUserID"), "bench");

  // The node map reaches the element through the selector, so this must come before ChunkEnable.
  // The check below names the element itself and does not depend on the selector.
  Get<gcengine::IEnumeration>("ChunkSelector")->FromString("CRC");
  Get<gcengine::IBoolean>("ChunkEnable")->SetValue(true);
  EXPECT_EQ(space.GetInteger("ChunkEnable[ChunkCRC]"), 1);

  std::string executed;
  // The hook's return value becomes the result of the command write; anything but 0 would make
  // SpacePort throw.
  space.SetCommandHook([&](std::string_view c) {
    executed = c;
    return 0;
  });
  Get<gcengine::ICommand>("AcquisitionStart")->Execute();
  EXPECT_EQ(executed, "AcquisitionStart");
  // Holds at once because the command register clears itself.
  EXPECT_TRUE(Get<gcengine::ICommand>("AcquisitionStart")->IsDone());

  // While TLParamsLocked is set the node map and the camera both refuse geometry changes.
  Get<gcengine::IInteger>("TLParamsLocked")->SetValue(1);
  // The lock is itself set through the node map, and the refusal arrives as an engine exception,
  // not as a return code.
  EXPECT_THROW(Get<gcengine::IInteger>("Width")->SetValue(64), gcengine::GenericException);
  EXPECT_EQ(space.GetInteger("Width"), 320);
}

TEST_P(EngineLoadTest, ZippedDescriptionLoadsToTheSameNodes) {
  auto settings = Settings(GetParam());
  settings.zippedDescription = true;
  RegisterSpace zipped(settings);
  auto zippedMap = LoadDescription(zipped);
  // The fixture's map comes from the plain XML, so equal counts show that unpacking lost no nodes.
  EXPECT_EQ(zippedMap->GetNumNodes(), map->GetNumNodes());
  EXPECT_NE(zippedMap->GetNode("PixelFormat"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Transports, EngineLoadTest, ::testing::Values(Transport::GEV, Transport::U3V),
                         [](const auto& info) { return info.param == Transport::GEV ? "GEV" : "U3V"; });
