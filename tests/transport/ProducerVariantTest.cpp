// The transport layer's main paths under every answer a producer may give where the GenTL rules
// leave a choice: description URL forms (local: with or without "///", hex case, schema
// version, file: URLs), *piSize after a buffer-too-small answer, a reused interface handle,
// access status and reported version; each with the kill latch on and off.
#include <kelvorane/Camera.h>
#include <kelvorane/CameraList.h>
#include <kelvorane/Interface.h>
#include <kelvorane/InterfaceList.h>
#include <kelvorane/System.h>
#include <kelvorane/KelvGenApi/IInteger.h>
#include <kelvorane/KelvGenApi/IString.h>

#include <filesystem>
#include <set>
#include <tuple>
#include <vector>

#include "TransportTestSupport.h"

using namespace Kelvorane;
using transporttest::ScopedConfig;
using transporttest::ScopedFolder;
using transporttest::Sim;

namespace {

const char* const kGevId = "NORQ-NORQ-L640-500";
const char* const kU3vId = "NORQ-NORQ-L640-501";

struct Variant {
  const char* name;
  std::vector<std::pair<const char*, const char*>> options;
  bool fileUrls = false;  // descriptions are written to a folder and served as file: URLs
};

const Variant kVariants[] = {
    {"OwnAnswers", {}},
    {"LocalWithoutSlashesLowerHex", {{"url_slashes", "0"}, {"url_hex", "lower"}}},
    {"SchemaVersion", {{"url_schema_version", "1.1.0"}}},
    {"SchemaVersionWithoutSlashes", {{"url_schema_version", "1.1.0"}, {"url_slashes", "0"}}},
    {"FileUrls", {}, true},
    {"TooSmallGivenSize", {{"too_small_size", "given"}}},
    {"TooSmallUnchanged", {{"too_small_size", "unchanged"}}},
    {"ReusedInterfaceBusyAccessVersion16",
     {{"reopen_interface", "same"}, {"open_access_status", "4"}, {"gentl_version", "1.6"}}},
};

std::string Text(GenApi::INodeMap& map, const char* name) {
  auto* node = dynamic_cast<GenApi::IString*>(map.GetNode(name));
  return node != nullptr ? std::string(node->GetValue().c_str()) : std::string("<no ") + name + ">";
}

class ProducerVariant : public transporttest::NoClosedHandleCalls,
                        public ::testing::WithParamInterface<std::tuple<Variant, bool>> {
 protected:
  void SetUp() override {
    NoClosedHandleCalls::SetUp();
    Sim::Get().NORQSim_Reset();
    const Variant& variant = std::get<0>(GetParam());
    std::string text = std::string("kill_latch = ") + (std::get<1>(GetParam()) ? "1" : "0") + "\n";
    for (const auto& [key, value] : variant.options) text += std::string(key) + " = " + value + "\n";
    if (variant.fileUrls) text += "url_file_dir = " + folder_.Path() + "\n";
    text +=
        "camera = gev\ntransport = GEV\nmodel = NORQ-L640\nserial = 500\nwidth = 640\nheight = 480\n"
        "camera = u3v\ntransport = U3V\nmodel = NORQ-L640\nserial = 501\nwidth = 640\nheight = 480\n";
    config_ = std::make_unique<ScopedConfig>(text);
    // Camera descriptions are not taken from an earlier run's cache.
    if (const char* home = getenv("HOME")) home_ = home;
    setenv("HOME", folder_.Path().c_str(), 1);
  }
  void TearDown() override {
    setenv("HOME", home_.c_str(), 1);
    config_.reset();
    Sim::Get().NORQSim_Reset();
    NoClosedHandleCalls::TearDown();
  }

  ScopedFolder folder_;
  std::string home_;
  std::unique_ptr<ScopedConfig> config_;
};

TEST_P(ProducerVariant, InstancesEnumerationAndDescriptions) {
  // Instances: two shares of one system; the producer opens again after the last release.
  SystemPtr first = System::GetInstance();
  SystemPtr second = System::GetInstance();
  first->ReleaseInstance();
  EXPECT_EQ(Text(second->GetTLNodeMap(), "TLID"), "NORQ GenTL Producer");
  second->ReleaseInstance();
  SystemPtr system = System::GetInstance();
  EXPECT_EQ(Text(system->GetTLNodeMap(), "TLID"), "NORQ GenTL Producer");
  // The version the system's node map shows is the one the module reports.
  bool reports16 = false;
  for (const auto& [key, value] : std::get<0>(GetParam()).options)
    reports16 = reports16 || (std::string(key) == "gentl_version" && std::string(value) == "1.6");
  auto* minor = dynamic_cast<GenApi::IInteger*>(system->GetTLNodeMap().GetNode("GenTLVersionMinor"));
  ASSERT_NE(minor, nullptr);
  EXPECT_EQ(minor->GetValue(), reports16 ? 6 : 5);

  // Interfaces, each with its own description and its camera.
  InterfaceList interfaces = system->GetInterfaces();
  std::set<std::string> interfaceIds, deviceIds;
  for (unsigned i = 0; i < interfaces.GetSize(); ++i) {
    InterfacePtr itf = interfaces.GetByIndex(i);
    interfaceIds.insert(Text(itf->GetTLNodeMap(), "InterfaceID"));
    CameraList cameras = itf->GetCameras();
    EXPECT_EQ(cameras.GetSize(), 1u) << Text(itf->GetTLNodeMap(), "InterfaceID");
  }
  EXPECT_EQ(interfaceIds, (std::set<std::string>{"NORQ-GEV-0", "NORQ-U3V-0"}));
  interfaces.Clear();

  // Every camera: the device module's description, then the camera's own after Init.
  {
    CameraList cameras = system->GetCameras();
    ASSERT_EQ(cameras.GetSize(), 2u);
    for (unsigned i = 0; i < cameras.GetSize(); ++i) {
      CameraPtr camera = cameras.GetByIndex(i);
      const std::string id = camera->GetUniqueID().c_str();
      deviceIds.insert(id);
      EXPECT_EQ(Text(camera->GetTLDeviceNodeMap(), "DeviceID"), id);
      camera->Init();
      auto* width = dynamic_cast<GenApi::IInteger*>(camera->GetNodeMap().GetNode("Width"));
      ASSERT_NE(width, nullptr) << id;
      EXPECT_EQ(width->GetValue(), 640) << id;
      EXPECT_EQ(Text(camera->GetTLStreamNodeMap(), "StreamID"), "Stream0") << id;
      camera->DeInit();
    }
    cameras.Clear();
  }
  EXPECT_EQ(deviceIds, (std::set<std::string>{kGevId, kU3vId}));

  if (std::get<0>(GetParam()).fileUrls) {  // the descriptions were the producer's files (system to camera)
    size_t written = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) written += entry.is_regular_file();
    EXPECT_GE(written, 4u);
  }
  system->ReleaseInstance();
}

std::string Name(const ::testing::TestParamInfo<std::tuple<Variant, bool>>& info) {
  return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_KillLatchOn" : "_KillLatchOff");
}

INSTANTIATE_TEST_SUITE_P(Producers, ProducerVariant,
                         ::testing::Combine(::testing::ValuesIn(kVariants), ::testing::Bool()), Name);

}  // namespace
