// Camera paths that depend on what the device module reports: the device checks of Init, the
// description and GUI description read from host files, the image size before Init, packet-size
// discovery, ForceIP, multicast monitor mode and the network-adapter hint of stream failures.
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "CameraFixture.h"
#include <kelvorane/ImagePtr.h>
#include <kelvorane/KelvGenApi/IBoolean.h>
#include <kelvorane/KelvGenApi/IEnumeration.h>
#include <kelvorane/KelvGenApi/IInteger.h>
#include <kelvorane/KelvGenApi/INodeMap.h>
#include <kelvorane/KelvGenApi/IntegerNode.h>
#include <kelvorane/KelvGenApi/NodeCallback.h>
#include <kelvorane/KelvGenApi/IString.h>
#include <kelvorane/KelvGenApi/Pointer.h>
#include "camera/MemoryBudget.h"

using namespace cameratest;
namespace GenApi = Kelvorane::GenApi;
namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
  return names;
}

class DeviceBranches : public ::testing::Test, protected CameraFixture {
 protected:
  void SetUp() override {
    saved_ = Kelvorane::detail::GetMemoryBudgetSources();
    folder_ = ::testing::TempDir() + "kelv_device_branches_" + std::to_string(::getpid());
    fs::create_directories(folder_ + "/home");
    if (const char* home = getenv("HOME")) home_ = home;
    setenv("HOME", (folder_ + "/home").c_str(), 1);  // the description cache goes there
    Open({{"call_log", "1"}});
  }
  void TearDown() override {
    Kelvorane::detail::SetMemoryBudgetSources(saved_);
    Close();
    if (!home_.empty()) setenv("HOME", home_.c_str(), 1);
    std::error_code error;
    fs::remove_all(folder_, error);
  }
  std::string CacheFolder() const { return folder_ + "/home/.config/kelvorane/xml"; }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static void SetTL(GenApi::INodeMap& map, const char* feature, int64_t value) {
    GenApi::CPointer<GenApi::IEnumeration> e(map.GetNode(feature));
    if (e.IsValid()) {
      e->SetIntValue(value);
      return;
    }
    GenApi::CPointer<GenApi::IBoolean> b(map.GetNode(feature));
    if (b.IsValid()) {
      b->SetValue(value != 0);
      return;
    }
    GenApi::CPointer<GenApi::IInteger>(map.GetNode(feature))->SetValue(value);
  }
  // Free memory as the buffer budget reads it.
  void FreeMemory(uint64_t bytes) {
    const std::string path =
        Write("meminfo", "MemTotal: 99999999 kB\nMemAvailable: " + std::to_string(bytes / 1024) + " kB\n");
    auto sources = saved_;
    sources.meminfoPath = path;
    Kelvorane::detail::SetMemoryBudgetSources(sources);
  }

  std::string folder_, home_;
  Kelvorane::detail::MemoryBudgetSources saved_;
};

TEST_F(DeviceBranches, InitRefusesDevicesInTheWrongState) {
  struct Case {
    const char* option;
    const char* value;
    const char* normal;
    const char* device;
    const char* message;
  } cases[] = {
      {"device_wrong_subnet", "1", "0", kGevId, "Camera is on a wrong subnet."},
      {"device_is_updater", "1", "0", kU3vId, "Camera is in updater mode."},
      {"device_is_updater", "1", "0", kGevId, "Camera is in updater mode."},
      {"device_u3v_protocol", "0", "1", kU3vId, "Camera is not communicating in U3V protocol."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.device);
    auto camera = MakeCamera(c.device);
    ASSERT_EQ(sim.SetOption(c.option, c.value), 0);
    std::string message;
    EXPECT_EQ(ErrorOf([&] { camera->Init(); }, &message), Kelvorane::KELVORANE_ERR_INVALID_ADDRESS);
    EXPECT_EQ(message, c.message);
    EXPECT_FALSE(camera->IsInitialized());
    // The state is read afresh: once the device is back to normal, Init goes through.
    ASSERT_EQ(sim.SetOption(c.option, c.normal), 0);
    camera->Init();
    EXPECT_TRUE(camera->IsInitialized());
    camera->DeInit();
  }
}

// A failed register write names the device by its serial number, whichever port it went through:
// the first write of Init is the remote port's on the GigE Vision camera and the stream module's
// buffer-count maximum on the USB3 Vision one, and a producer may answer DevGetInfo for device
// handles only.
TEST_F(DeviceBranches, FailedWritesNameTheDevice) {
  for (const char* portInfo : {"device", "refuse"}) {
    for (const auto& [device, serial] : {std::pair{kGevId, "[SN:500]"}, std::pair{kU3vId, "[SN:501]"}}) {
      SCOPED_TRACE(std::string(portInfo) + " " + device);
      ASSERT_EQ(sim.SetOption("port_device_info", portInfo), 0);
      auto camera = MakeCamera(device);
      ASSERT_EQ(sim.InjectFault("GCWritePort", GC_ERR_IO, 0, 1), 0);
      std::string message;
      EXPECT_EQ(ErrorOf([&] { camera->Init(); }, &message), GC_ERR_IO);
      EXPECT_NE(message.find(serial), std::string::npos) << message;
      ASSERT_EQ(sim.ClearFaults(), 0);
    }
  }
}

TEST_F(DeviceBranches, DescriptionsFromTheDeviceOrFromHostFiles) {
  auto camera = MakeCamera();
  GenApi::INodeMap& tl = camera->GetGenTLNodeMap();
  // From the device: the description through the port, the GUI description through the manifest;
  // both land in the cache.
  camera->Init();
  const std::string gui = ReadFile(std::string(NORQ_CAMERA_GENERATED_DIR) + "/NORQ_Camera_GUI.xml");
  ASSERT_FALSE(gui.empty());
  EXPECT_EQ(camera->GetGuiXml(), gui);
  std::vector<std::string> cached = FilesIn(CacheFolder());
  std::sort(cached.begin(), cached.end());
  ASSERT_EQ(cached.size(), 2u);
  EXPECT_EQ(cached[0].rfind("NORQ-L640_500_GUI.xml", 0), 0u) << cached[0];
  EXPECT_EQ(cached[1].rfind("NORQ-L640_500_GenICam.", 0), 0u) << cached[1];
  camera->DeInit();
  fs::remove_all(CacheFolder());

  // From host files: a description with one feature more than the device's, a GUI text of our own.
  std::string description = ReadFile(std::string(NORQ_CAMERA_GENERATED_DIR) + "/NORQ_Camera_GEV.xml");
  const size_t end = description.rfind("</RegisterDescription>");
  ASSERT_NE(end, std::string::npos);
  description.insert(end, "  <Integer Name=\"HostFileMarker\">\n    <Value>17</Value>\n  </Integer>\n");
  const std::string descriptionPath = Write("host.xml", description);
  const std::string guiText = "<GuiDescription ModelName=\"host\"/>\n";
  const std::string guiPath = Write("host_gui.xml", guiText);
  SetTL(tl, "GenICamXMLLocation", 1);
  SetTL(tl, "GUIXMLLocation", 1);
  GenApi::CPointer<GenApi::IString> xmlPath(tl.GetNode("GenICamXMLPath"));
  GenApi::CPointer<GenApi::IString> guiXmlPath(tl.GetNode("GUIXMLPath"));
  xmlPath->SetValue(descriptionPath.c_str());
  guiXmlPath->SetValue(guiPath.c_str());
  camera->Init();
  GenApi::CPointer<GenApi::IInteger> marker(camera->GetNodeMap().GetNode("HostFileMarker"));
  ASSERT_TRUE(marker.IsValid());
  EXPECT_EQ(marker->GetValue(), 17);
  EXPECT_EQ(camera->GetGuiXml(), guiText);
  // The host's description is not copied; the GUI text is cached whatever its source.
  EXPECT_EQ(FilesIn(CacheFolder()), std::vector<std::string>{"NORQ-L640_500_GUI.xml"});
  EXPECT_EQ(ReadFile(CacheFolder() + "/NORQ-L640_500_GUI.xml"), guiText);
  // The node map still reaches the device's registers.
  camera->BeginAcquisition();
  EXPECT_TRUE(camera->GetNextImage(5000, 0));
  camera->EndAcquisition(false);
  camera->DeInit();

  struct Refusal {
    std::string description, gui;
    int code;
    std::string message;
  } refusals[] = {
      {"", guiPath, Kelvorane::KELVORANE_ERR_INVALID_PARAMETER, "Empty GenICam XML Path."},
      {folder_ + "/missing.xml", guiPath, Kelvorane::KELVORANE_ERR_ERROR,
       "Failed to open file " + folder_ + "/missing.xml."},
      {descriptionPath, "", Kelvorane::KELVORANE_ERR_INVALID_PARAMETER, "Empty GUI XML Path."},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.message);
    xmlPath->SetValue(r.description.c_str());
    guiXmlPath->SetValue(r.gui.c_str());
    std::string message;
    EXPECT_EQ(ErrorOf([&] { camera->Init(); }, &message), r.code);
    EXPECT_EQ(message, r.message);
    EXPECT_FALSE(camera->IsInitialized());
  }
}

// Every Init reads the camera's description and loads a new engine map from it into the camera's
// one node map, also from the same bytes as before: nothing of an earlier Init's engine map stays (a
// value written on the host goes). A wrapper of the application's own bound to the map's wrapper
// reads what that wrapper reads, the node of its name in the map of the last Init; an Init that
// cannot read the description fails and leaves the map as DeInit did. The description read from the
// device is cached by every Init.
TEST_F(DeviceBranches, EachInitLoadsANewNodeMap) {
  auto camera = MakeCamera();
  const auto cachedDescriptions = [&] {
    const std::vector<std::string> files = FilesIn(CacheFolder());
    return std::count_if(files.begin(), files.end(),
                         [](const std::string& f) { return f.rfind("NORQ-L640_500_GenICam.", 0) == 0; });
  };
  camera->Init();
  camera->DeInit();
  fs::remove_all(CacheFolder());
  camera->Init();
  EXPECT_EQ(cachedDescriptions(), 1);
  camera->DeInit();

  const std::string device = ReadFile(std::string(NORQ_CAMERA_GENERATED_DIR) + "/NORQ_Camera_GEV.xml");
  ASSERT_NE(device.rfind("</RegisterDescription>"), std::string::npos);
  const auto withMarker = [&](int value) {
    std::string description = device;
    description.insert(description.rfind("</RegisterDescription>"),
                       "<Integer Name=\"HostFileMarker\"><Value>" + std::to_string(value) + "</Value></Integer>\n");
    return description;
  };
  GenApi::INodeMap& tl = camera->GetGenTLNodeMap();
  SetTL(tl, "GenICamXMLLocation", 1);
  GenApi::CPointer<GenApi::IString>(tl.GetNode("GenICamXMLPath"))->SetValue((folder_ + "/host.xml").c_str());
  GenApi::IntegerNode firstMarker;
  bool taken = false;
  for (const int marker : {17, 18, 18, 17}) {
    SCOPED_TRACE(marker);
    Write("host.xml", withMarker(marker));
    camera->Init();
    GenApi::CPointer<GenApi::IInteger> current(camera->GetNodeMap().GetNode("HostFileMarker"));
    ASSERT_TRUE(current.IsValid());
    EXPECT_EQ(current->GetValue(), marker);
    if (marker == 18) current->SetValue(99);  // a value on the host, which the next map does not keep
    if (marker == 17 && !taken) firstMarker.SetReference(camera->GetNodeMap().GetNode("HostFileMarker"));
    taken = true;
    EXPECT_EQ(firstMarker.GetValue(), current->GetValue());
    camera->DeInit();
  }
  EXPECT_EQ(firstMarker.GetValue(), 17);
  GenApi::INodeMap* map = &camera->GetNodeMap();
  fs::remove(folder_ + "/host.xml");
  EXPECT_EQ(ErrorOf([&] { camera->Init(); }), Kelvorane::KELVORANE_ERR_ERROR);
  EXPECT_EQ(&camera->GetNodeMap(), map);
  EXPECT_EQ(firstMarker.GetValue(), 17);
  Write("host.xml", withMarker(18));
  camera->Init();
  EXPECT_EQ(GenApi::CPointer<GenApi::IInteger>(camera->GetNodeMap().GetNode("HostFileMarker"))->GetValue(), 18);
}

// A node callback registered after each Init belongs to that Init's map: one write of Width fires
// the callback of the current Init only, and the callback objects of earlier Inits go with their maps.
TEST_F(DeviceBranches, NodeCallbacksGoWithTheNodeMapOfTheirInit) {
  static std::atomic<int> alive{0}, fired{0};
  struct OnWidth : GenApi::CNodeCallback {
    explicit OnWidth(GenApi::INode* node) : CNodeCallback(node, GenApi::cbPostOutsideLock) { ++alive; }
    ~OnWidth() override { --alive; }
    void operator()(GenApi::ECallbackType) const override { ++fired; }
    void Destroy() override { delete this; }
  };
  auto camera = MakeCamera();
  for (int cycle = 1; cycle <= 4; ++cycle) {
    SCOPED_TRACE(cycle);
    camera->Init();
    GenApi::INode* node = camera->GetNodeMap().GetNode("Width");
    node->RegisterCallback(new OnWidth(node));
    EXPECT_EQ(alive, 1);
    fired = 0;
    GenApi::CPointer<GenApi::IInteger>(node)->SetValue(cycle % 2 != 0 ? 320 : 640);
    EXPECT_EQ(fired, 1);
    camera->DeInit();
  }
  camera->Init();
  EXPECT_EQ(alive, 0);
}

TEST_F(DeviceBranches, InitBudgetsWithTheLargestImageTheCameraCanSend) {
  auto camera = MakeCamera();
  EXPECT_EQ(camera->GetImageSize(), 0u);  // no node map yet
  // Before Init completes the size comes from WidthMax x HeightMax and the largest PixelSize
  // entry (96 bits); acquisition then uses the real payload (Mono8).
  constexpr uint64_t kLargest = 640 * 480 * 12, kMono8 = 640 * 480;
  constexpr uint64_t kFree = 30 * kLargest + 3072;  // whole kB; a third of it: 10 of the largest
  FreeMemory(kFree);
  camera->Init();
  GenApi::CPointer<GenApi::IInteger> max(camera->GetTLStreamNodeMap(0).GetNode("StreamBufferCountMax"));
  EXPECT_EQ(max->GetValue(), 10);
  EXPECT_EQ(camera->GetImageSize(), kMono8);
  camera->BeginAcquisition();
  EXPECT_EQ(static_cast<uint64_t>(max->GetValue()), kFree / 3 / kMono8);
  camera->EndAcquisition(false);
}

TEST_F(DeviceBranches, PacketSizeDiscoveryAndForceIP) {
  struct Case {
    const char* device;
    int64_t packetSize;
    int forceIP;  // error of ForceIP
  } cases[] = {
      {kGevId, 9000, 0},
      {kU3vId, 576, Kelvorane::KELVORANE_ERR_NOT_INITIALIZED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    auto camera = MakeCamera(c.device);
    EXPECT_EQ(ErrorOf([&] { camera->DiscoverMaxPacketSize(); }), Kelvorane::KELVORANE_ERR_NOT_INITIALIZED);
    EXPECT_EQ(ErrorOf([&] { camera->ForceIP(); }), Kelvorane::KELVORANE_ERR_NOT_INITIALIZED);
    camera->Init();
    sim.ClearCallLog();
    EXPECT_EQ(camera->DiscoverMaxPacketSize(), c.packetSize);
    const uint64_t discoverWrites = [&] {
      uint64_t n = 0;
      sim.GetCallCount("GCWritePort", &n);
      return n;
    }();
    EXPECT_EQ(discoverWrites, c.forceIP == 0 ? 1u : 0u);  // the discovery command is executed
    sim.ClearCallLog();
    std::string message;
    EXPECT_EQ(ErrorOf([&] { camera->ForceIP(); }, &message), c.forceIP);
    uint64_t forceWrites = 0;
    sim.GetCallCount("GCWritePort", &forceWrites);
    if (c.forceIP == 0) {
      EXPECT_EQ(forceWrites, 1u);
    } else {
      EXPECT_EQ(message, "Error retreiving GevDeviceAutoForceIP");
      EXPECT_EQ(forceWrites, 0u);
    }
    camera->DeInit();
  }
}

// Monitoring a multicast stream: frames arrive, and the camera's acquisition controls are left
// to the application that controls the device.
TEST_F(DeviceBranches, MulticastMonitorLeavesTheAcquisitionControlsAlone) {
  auto camera = MakeCamera();
  camera->Init();
  for (const bool monitor : {false, true}) {
    SCOPED_TRACE(monitor);
    SetTL(camera->GetGenTLNodeMap(), "DeviceMulticastMonitorMode", monitor ? 1 : 0);
    sim.ClearCallLog();
    camera->BeginAcquisition();
    EXPECT_TRUE(camera->GetNextImage(5000, 0));
    camera->EndAcquisition(false);
    const std::string log = sim.CallLog();
    for (const char* control :
         {"Camera TLParamsLocked=1", "Camera AcquisitionStart", "Camera AcquisitionStop", "Camera TLParamsLocked=0"}) {
      EXPECT_EQ(log.find(control) != std::string::npos, !monitor) << control;
    }
  }
  SetTL(camera->GetGenTLNodeMap(), "DeviceMulticastMonitorMode", 0);
  camera->DeInit();
}

// A wait that fails on a GigE Vision device points at the network adapter; on USB3 Vision not.
TEST_F(DeviceBranches, NetworkAdapterHintOnGigEVisionFailures) {
  const std::string wait = "Failed waiting for EventData on NEW_BUFFER_DATA event.";
  const std::string hint = "Please ensure your network adapter is configured properly.";
  struct Case {
    const char* device;
    std::string message;
  } cases[] = {{kGevId, wait + hint}, {kU3vId, wait}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    auto camera = MakeCamera(c.device);
    camera->Init();
    // Triggered and never triggered: no frame comes.
    GenApi::INodeMap& map = camera->GetNodeMap();
    GenApi::CPointer<GenApi::IEnumeration>(map.GetNode("TriggerSelector"))->FromString("FrameStart");
    GenApi::CPointer<GenApi::IEnumeration>(map.GetNode("TriggerMode"))->FromString("On");
    camera->BeginAcquisition();
    std::string message;
    EXPECT_EQ(ErrorOf([&] { camera->GetNextImage(20, 0); }, &message), Kelvorane::KELVORANE_ERR_TIMEOUT);
    EXPECT_EQ(message, c.message);
    camera->EndAcquisition(false);
    GenApi::CPointer<GenApi::IEnumeration>(map.GetNode("TriggerMode"))->FromString("Off");
    camera->DeInit();
  }
}

}  // namespace
