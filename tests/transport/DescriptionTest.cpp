// Ports and description files against the simulated producer's modules (white-box).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <kelvorane/Exception.h>
#include <kelvorane/KelvGenApi/NodeMap.h>
#include "TransportTestSupport.h"
#include "transport/GenTLProducer.h"
#include "transport/GenTLText.h"
#include "transport/Port.h"
#include "transport/XmlFileUtils.h"
// Under ThreadSanitizer this suite keeps the standard allocator. The replacement pairs operator new
// with free, which the compiler cannot see through once it inlines them into the test factories.
#define KELV_NO_ALLOCATOR_REPLACEMENT_UNDER_TSAN 1
#include "support/FailLargeAllocations.h"

using namespace Kelvorane;
using transporttest::Raised;
using transporttest::ScopedFolder;
using transporttest::Sim;

namespace {

// The producer's system, one interface and one opened device, closed again at the end.
struct OpenedDevice {
  GenTLProducerPtr producer;
  // Handles start null, so one whose open call fails stays null unless the producer writes to it.
  TL_HANDLE system = nullptr;
  IF_HANDLE iface = nullptr;
  DEV_HANDLE device = nullptr;
  // The port of the camera itself, reached through the device; it has no close call of its own and
  // ends with DevClose.
  PORT_HANDLE remote = nullptr;

  // Opens from the top down, since each handle comes from the one before it. A constructor cannot
  // use ASSERT macros, so a failed step is recorded and the rest still runs.
  explicit OpenedDevice(const char* interfaceID, const char* deviceID) {
    producer = std::make_shared<GenTLProducer>(transporttest::ProducerPath(), "NORQ_GENTL64_CTI");
    EXPECT_EQ(producer->GCInitLib(), 0);
    EXPECT_EQ(producer->TLOpen(&system), 0);
    bool8_t changed = 0;
    // GenTL wants the list updated before an interface is opened by its ID; the same holds for the
    // devices below.
    producer->TLUpdateInterfaceList(system, &changed, 0);
    EXPECT_EQ(producer->TLOpenInterface(system, interfaceID, &iface), 0);
    producer->IFUpdateDeviceList(iface, &changed, 0);
    EXPECT_EQ(producer->IFOpenDevice(iface, deviceID, DEVICE_ACCESS_READONLY, &device), 0);
    EXPECT_EQ(producer->DevGetPort(device, &remote), 0);
  }
  // Closes in reverse order, children before parents, and the library last.
  ~OpenedDevice() {
    producer->DevClose(device);
    producer->IFClose(iface);
    producer->TLClose(system);
    producer->GCCloseLib();
  }
};

TEST(DescriptionUrl, ParsesEveryFormProducersUse) {
  struct Case {
    const char* url;
    // Read as hexadecimal with or without a 0x prefix: both "10000" and "0x10000" give 65536.
    uint64_t address;
    // Hexadecimal as well: "1A2B" is 6699 and "4d2" is 1234. A query such as
    // "?SchemaVersion=1.1.0" is not part of the number.
    uint64_t length;
    // Lower case and without the dot, so "Device.ZIP" gives "zip"; empty when the name has no dot.
    const char* extension;
    // Percent codes are decoded, a host name and the query are dropped, and the case of the path
    // is kept. Null marks a local URL.
    const char* path;  // for file URLs
  } cases[] = {
      {"local:///Device.zip;10000;1A2B", 0x10000, 0x1A2B, "zip", nullptr},
      {"LOCAL:Device.ZIP;0x10000;1A2B", 65536, 6699, "zip", nullptr},
      {"local:Device.xml;f0000000;4d2?SchemaVersion=1.1.0", 0xF0000000, 1234, "xml", nullptr},
      {"Local:NoExtension;100;200", 0x100, 0x200, "", nullptr},
      {"local:big.xml;10000000000;10", 0x10000000000, 0x10, "xml", nullptr},
      {"file:///opt/cam/Desc%20A.xml?SchemaVersion=1.0.0", 0, 0, "xml", "/opt/cam/Desc A.xml"},
      {"FILE://host/opt/cam/desc.ZIP", 0, 0, "zip", "/opt/cam/desc.ZIP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const XmlFileUtils::UrlInfo info = XmlFileUtils::GetXMLInfoFromUrl(c.url);
    EXPECT_EQ(info.isFile, c.path != nullptr);
    // Address and length mean something only for local URLs, the path only for file URLs.
    if (c.path != nullptr) {
      EXPECT_EQ(info.path, c.path);
    } else {
      EXPECT_EQ(info.address, c.address);
      EXPECT_EQ(info.length, c.length);
    }
    EXPECT_EQ(info.extension, c.extension);
  }
  // In order: zero address, zero length, empty name, missing length, foreign scheme, file URL
  // without a path, and no scheme at all.
  for (const char* bad : {"local:Device.xml;0;100", "local:Device.xml;100;0", "local:;100;200", "local:Device.xml;100",
                          "http://host/Device.xml", "file:", "Device.xml"}) {
    SCOPED_TRACE(bad);
    const Exception e = Raised([&] { XmlFileUtils::GetXMLInfoFromUrl(bad); });
    EXPECT_EQ(e.GetError(), KELVORANE_ERR_ERROR);
    // The text is the same for each refused form, even for those that are not local URLs.
    EXPECT_STREQ(e.GetErrorMessage(), "Unable to parse first URL for \"local:\" format");
  }
}

// A text that grows between the size query and the read: whatever the producer leaves in the
// size after -1016 (the required size, the given size, or 0), the text is asked for again.
TEST(GenTLTexts, SizeIsAskedAgainAfterBufferTooSmall) {
  // What the fake producer writes to the size along with the "too small" status.
  enum Behaviour { kRequired, kGiven, kZero };
  for (Behaviour behaviour : {kRequired, kGiven, kZero}) {
    SCOPED_TRACE(behaviour);
    // The first size query reports 6 bytes, "short" and its terminator. The text then grows to 16
    // characters, which need 17 bytes, so a buffer of 6 fails.
    std::string current = "short";
    int reads = 0;
    auto call = [&](void* buffer, size_t* size) -> GC_ERROR {
      const size_t needed = current.size() + 1;
      // A null buffer asks only for the size, the usual GenTL two-call pattern.
      if (buffer == nullptr) {
        *size = needed;
        return GC_ERR_SUCCESS;
      }
      // Only calls with a buffer are counted, so the text grows once and a repeated size query
      // sees the final length.
      if (++reads == 1) current = "much longer text";  // grows after the first size query
      if (*size < current.size() + 1) {
        *size = behaviour == kRequired ? current.size() + 1 : behaviour == kGiven ? *size : 0;
        return GC_ERR_BUFFER_TOO_SMALL;
      }
      std::memcpy(buffer, current.c_str(), current.size() + 1);
      *size = current.size() + 1;
      return GC_ERR_SUCCESS;
    };
    std::string text;
    EXPECT_EQ(transport::QueryText(call, text), GC_ERR_SUCCESS);
    // The terminator counted in the reported size must not end up in the string.
    EXPECT_EQ(text, "much longer text");
  }
  // A producer that never has room gives up with its status instead of looping.
  std::string text;
  // The size query promises 4 bytes, yet each read fails however large the buffer is. Following
  // the reported sizes would never end, so QueryText needs its own bound on retries.
  auto never = [](void* buffer, size_t* size) -> GC_ERROR {
    if (buffer == nullptr) {
      *size = 4;
      return GC_ERR_SUCCESS;
    }
    *size = 1000;
    return GC_ERR_BUFFER_TOO_SMALL;
  };
  EXPECT_EQ(transport::QueryText(never, text), GC_ERR_BUFFER_TOO_SMALL);
}

TEST(DescriptionCache, FileNamesStayInsideTheFolder) {
  struct Case {
    std::string model;
    std::string serial;
    // Model, underscore, serial, then the suffix. Spaces and slashes become underscores while dots
    // stay, so "../../x" turns into ".._.._x", a plain file name that cannot climb out of the
    // folder. An empty model is accepted; a 300-character one is refused, not shortened.
    std::string name;  // "" = refused
  } cases[] = {
      {"NORQ-C1920", "21000002", "NORQ-C1920_21000002_GenICam.xml"},
      {"", "5", "_5_GenICam.xml"},
      {"NORQ X/1", "7", "NORQ_X_1_7_GenICam.xml"},
      {"../../x", "1", ".._.._x_1_GenICam.xml"},
      {std::string(300, 'a'), "1", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XmlFileUtils::GetCacheFileName(c.model, c.serial, "_GenICam.xml"), c.name) << c.model;
  }
}

TEST(DescriptionFiles, CameraDescriptionIsReadThroughItsPortAndCached) {
  // The simulator is shared by the tests, so each starts from its reset state.
  Sim::Get().NORQSim_Reset();
  ScopedFolder home;
  // Copied into a string, because the pointer from getenv may no longer be valid after setenv.
  const std::string oldHome = getenv("HOME") != nullptr ? getenv("HOME") : "";
  // The cache lies below HOME, so a scratch folder keeps the test away from the user's own files
  // and starts with no cached copy.
  setenv("HOME", home.Path().c_str(), 1);
  {
    OpenedDevice opened("NORQ-U3V-0", "NORQ-NORQ-C1920-21000002");
    std::shared_ptr<GenApi::NodeMap> nodeMap;
    std::shared_ptr<Port> port;
    // The final argument asks for a cached copy. The second load below passes false, which is why
    // one file is expected at the end although two descriptions are read.
    XmlFileUtils::ConnectXmlToNodemap(opened.producer, opened.remote, nodeMap, port, "", true);
    ASSERT_TRUE(nodeMap);
    ASSERT_TRUE(port);
    EXPECT_NE(nodeMap->GetNode("Width"), nullptr);
    EXPECT_EQ(port->GetAccessMode(), GenApi::RO);  // the device is open read-only
    // The module's own description comes in one read.
    std::shared_ptr<GenApi::NodeMap> deviceMap;
    std::shared_ptr<Port> devicePort;
    XmlFileUtils::ConnectXmlToNodemap(opened.producer, opened.device, deviceMap, devicePort, "", false);
    EXPECT_NE(deviceMap->GetNode("DeviceID"), nullptr);
  }
  setenv("HOME", oldHome.c_str(), 1);
  std::vector<std::string> cached;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.Path())) {
    if (entry.is_regular_file()) cached.push_back(entry.path().string());
  }
  // Stops here on a wrong count, since cached[0] is used next.
  ASSERT_EQ(cached.size(), 1u);
  const std::string folder = home.Path() + "/.config/kelvorane/xml/";
  // rfind with position 0 tests whether the path begins with the folder.
  EXPECT_EQ(cached[0].rfind(folder, 0), 0u) << cached[0];
  // The extension is left open, so the copy may be a packed or a plain description.
  EXPECT_NE(cached[0].find("_21000002_GenICam."), std::string::npos) << cached[0];
}

TEST(DescriptionFiles, ModuleWithoutUrlLeavesNodeMapAndPortUntouched) {
  Sim::Get().NORQSim_Reset();
  OpenedDevice opened("NORQ-U3V-0", "NORQ-NORQ-C1920-21000002");
  // Starts with a real map, so that a replaced or cleared pointer would show in the comparison
  // with "before".
  auto nodeMap = std::make_shared<GenApi::NodeMap>("Device");
  const auto before = nodeMap;
  std::shared_ptr<Port> port;
  // Set after the device is opened, so only the load below meets the failing call.
  Sim::Get().NORQSim_InjectFault("GCGetPortURL", GC_ERR_NOT_IMPLEMENTED, 0, 1);
  const Exception e =
      Raised([&] { XmlFileUtils::ConnectXmlToNodemap(opened.producer, opened.device, nodeMap, port, "", false); });
  // The producer's status is passed on as the error code, under the library's own text.
  EXPECT_EQ(e.GetError(), GC_ERR_NOT_IMPLEMENTED);
  EXPECT_STREQ(e.GetErrorMessage(), "Could not read the XML URL");
  EXPECT_EQ(nodeMap, before);
  EXPECT_FALSE(port);
}

TEST(DescriptionFiles, RemoteDeviceDescriptionIsReadInPiecesOf512Bytes) {
  Sim::Get().NORQSim_Reset();
  OpenedDevice opened("NORQ-U3V-0", "NORQ-NORQ-C1920-21000002");
  char url[512] = {};
  size_t size = sizeof url;
  ASSERT_EQ(opened.producer->GCGetPortURL(opened.remote, url, &size), 0);
  const XmlFileUtils::UrlInfo info = XmlFileUtils::GetXMLInfoFromUrl(url);
  // The device must hold more than the 1300 bytes asked for below, or the read would pass the end
  // of its description.
  ASSERT_GT(info.length, 1300u);
  Sim::Get().NORQSim_SetOption("call_log", "1");
  // Cleared right before the read, so the log holds no port reads from opening the device or
  // fetching the URL.
  Sim::Get().NORQSim_ClearCallLog();
  std::string text;
  // 1300 is no multiple of 512, which forces a short last piece: 512 + 512 + 276.
  XmlFileUtils::ReadXml(*opened.producer, opened.remote, info.address, 1300, text);
  EXPECT_EQ(text.size(), 1300u);
  size_t logSize = 0;
  // The first call has no buffer and only yields the log's size; the second fills the string.
  Sim::Get().NORQSim_GetCallLog(nullptr, &logSize);
  std::string log(logSize, '\0');
  Sim::Get().NORQSim_GetCallLog(log.data(), &logSize);
  std::istringstream lines(log);
  std::vector<std::string> sizes;
  for (std::string line; std::getline(lines, line);) {
    // The last word of a log line is taken as the read size. The blank after the name keeps out
    // calls whose names merely begin the same way.
    if (line.rfind("GCReadPort ", 0) == 0) sizes.push_back(line.substr(line.find_last_of(' ') + 1));
  }
  EXPECT_EQ(sizes, (std::vector<std::string>{"512", "512", "276"}));
}

TEST(DescriptionFiles, GuiDescriptionIsFoundThroughTheManifestOnBothByteOrders) {
  struct Case {
    const char* interfaceID;
    const char* deviceID;
    const char* serial;
  } cases[] = {
      {"NORQ-GEV-0", "NORQ-NORQ-M1280-21000001", "21000001"},  // big-endian registers
      {"NORQ-U3V-0", "NORQ-NORQ-C1920-21000002", "21000002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deviceID);
    Sim::Get().NORQSim_Reset();
    ScopedFolder home;
    const std::string oldHome = getenv("HOME") != nullptr ? getenv("HOME") : "";
    setenv("HOME", home.Path().c_str(), 1);
    {
      OpenedDevice opened(c.interfaceID, c.deviceID);
      std::shared_ptr<GenApi::NodeMap> nodeMap;
      std::shared_ptr<Port> port;
      // ReadGuiXml needs the camera's node map, so the main description is connected first, here
      // without caching it.
      XmlFileUtils::ConnectXmlToNodemap(opened.producer, opened.remote, nodeMap, port, "", false);
      std::string gui;
      XmlFileUtils::ReadGuiXml(opened.producer, opened.remote, *nodeMap, gui, "");
      // A description still packed as ZIP would begin with "PK" instead.
      EXPECT_EQ(gui.rfind("<?xml", 0), 0u) << gui.substr(0, 200);  // unpacked text
    }
    setenv("HOME", oldHome.c_str(), 1);
    bool cached = false;
    // Throws when the folder does not exist, which also fails the test.
    for (const auto& entry : std::filesystem::directory_iterator(home.Path() + "/.config/kelvorane/xml")) {
      cached = cached ||
               entry.path().filename().string().find(std::string("_") + c.serial + "_GUI.xml") != std::string::npos;
    }
    EXPECT_TRUE(cached);
  }
}

TEST(DescriptionFiles, UnusableCacheFolderOnlyTurnsCachingOff) {
  Sim::Get().NORQSim_Reset();
  ScopedFolder home;
  const std::string blocker = home.Path() + "/.config";
  // A plain file named .config makes it impossible to create the folders below it, whatever rights
  // the user running the test has.
  std::ofstream(blocker) << "a file where the folder should be";
  const std::string oldHome = getenv("HOME") != nullptr ? getenv("HOME") : "";
  setenv("HOME", home.Path().c_str(), 1);
  // An empty string means that there is no cache folder.
  EXPECT_EQ(XmlFileUtils::GetXmlCacheFolder(), "");
  {
    OpenedDevice opened("NORQ-U3V-0", "NORQ-NORQ-C1920-21000002");
    std::shared_ptr<GenApi::NodeMap> nodeMap;
    std::shared_ptr<Port> port;
    // Caching is requested here, yet its absence must not stop the description from loading.
    XmlFileUtils::ConnectXmlToNodemap(opened.producer, opened.remote, nodeMap, port, "", true);
    EXPECT_TRUE(nodeMap && port);
  }
  setenv("HOME", oldHome.c_str(), 1);
}

// A file of the given size whose bytes are never written (a sparse file).
void MakeSparseFile(const std::string& path, uint64_t size) {
  // Creates an empty file, which resize_file then extends; the size is real but no content is
  // written.
  std::ofstream(path).close();
  std::filesystem::resize_file(path, size);
}

TEST(DescriptionFiles, OnlyRegularFilesWithinTheSizeLimitAreRead) {
  Sim::Get().NORQSim_Reset();
  ScopedFolder folder;
  const std::string fifo = folder.Path() + "/pipe";
  // Opening a pipe for reading normally blocks until a writer appears, so a careless open would
  // hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string large = folder.Path() + "/large.xml";
  // One byte above 64 MiB, the smallest size that must be refused.
  MakeSparseFile(large, (uint64_t{64} << 20) + 1);
  OpenedDevice opened("NORQ-U3V-0", "NORQ-NORQ-C1920-21000002");

  // The device's own description, kept in a file, loads from that file.
  char url[512] = {};
  size_t size = sizeof url;
  ASSERT_EQ(opened.producer->GCGetPortURL(opened.remote, url, &size), 0);
  const XmlFileUtils::UrlInfo info = XmlFileUtils::GetXMLInfoFromUrl(url);
  std::string description;
  XmlFileUtils::ReadXml(*opened.producer, opened.remote, info.address, info.length, description);
  // Unpacks in place, so the file written below holds plain XML.
  if (info.extension == "zip") XmlFileUtils::UncompressGenICamXML(description);
  const std::string good = folder.Path() + "/camera.xml";
  std::ofstream(good, std::ios::binary) << description;
  std::shared_ptr<GenApi::NodeMap> nodeMap;
  std::shared_ptr<Port> port;
  // A path in the fifth argument replaces the URL of the port; the other tests pass an empty
  // string there.
  XmlFileUtils::ConnectXmlToNodemap(opened.producer, opened.remote, nodeMap, port, good, false);
  ASSERT_TRUE(nodeMap);
  EXPECT_NE(nodeMap->GetNode("Width"), nullptr);
  std::string gui;
  // A given file is returned as it is, so the camera description can serve as the GUI text here.
  XmlFileUtils::ReadGuiXml(opened.producer, opened.remote, *nodeMap, gui, good);
  EXPECT_EQ(gui, description);

  // A device that never ends, a pipe without a writer, a folder and a file above the limit are
  // refused before a byte is read: no endless read, no wait, no huge allocation.
  for (const std::string& path : {std::string("/dev/zero"), fifo, folder.Path(), large}) {
    SCOPED_TRACE(path);
    // Fresh pointers for each path, so that anything left behind by a refused load would show.
    std::shared_ptr<GenApi::NodeMap> refusedMap;
    std::shared_ptr<Port> refusedPort;
    const Exception e = Raised([&] {
      XmlFileUtils::ConnectXmlToNodemap(opened.producer, opened.remote, refusedMap, refusedPort, path, false);
    });
    EXPECT_EQ(e.GetError(), KELVORANE_ERR_INVALID_PARAMETER) << e.GetErrorMessage();
    EXPECT_FALSE(refusedMap);
    EXPECT_FALSE(refusedPort);
    // The GUI description is optional: refused, it is only left out.
    gui = "stale";
    XmlFileUtils::ReadGuiXml(opened.producer, opened.remote, *nodeMap, gui, path);
    EXPECT_EQ(gui, "");
  }
}

TEST(DescriptionFiles, RunningOutOfMemoryIsTheLibrarysError) {
#ifdef KELV_NO_ALLOCATOR_REPLACEMENT
  // Without the replaced allocator no allocation can be made to fail; the skip also leaves the
  // test at once.
  GTEST_SKIP() << "the sanitizer owns the allocator";
#endif
  Sim::Get().NORQSim_Reset();
  ScopedFolder folder;
  const std::string file = folder.Path() + "/camera.xml";
  // 8 MiB passes the 64 MiB file limit but exceeds the 4 MiB allocation limit set below, so the
  // failure comes from memory and not from the size check.
  MakeSparseFile(file, uint64_t{8} << 20);
  OpenedDevice opened("NORQ-U3V-0", "NORQ-NORQ-C1920-21000002");
  std::shared_ptr<GenApi::NodeMap> nodeMap;
  std::shared_ptr<Port> port;
  // Armed only after the device is open. Being declared last, it is also destroyed first, before
  // the device is closed.
  kvsupport::FailLargeAllocations armed(uint64_t{4} << 20);
  const Exception e =
      Raised([&] { XmlFileUtils::ConnectXmlToNodemap(opened.producer, opened.remote, nodeMap, port, file, false); });
  EXPECT_EQ(e.GetError(), KELVORANE_ERR_OUT_OF_MEMORY);
  EXPECT_FALSE(nodeMap);
}

TEST(DescriptionCache, WithoutAUsableHomeCachingIsOff) {
  ScopedFolder work;
  const std::filesystem::path before = std::filesystem::current_path();
  // A relative HOME would resolve against the working folder, so an empty one is used where a
  // created folder would be noticed.
  std::filesystem::current_path(work.Path());
  const char* home = getenv("HOME");
  const std::string oldHome = home != nullptr ? home : "";
  for (const char* value : {static_cast<const char*>(nullptr), "", "relative/home"}) {
    SCOPED_TRACE(value != nullptr ? value : "(unset)");
    if (value == nullptr) {
      unsetenv("HOME");
    } else {
      setenv("HOME", value, 1);
    }
    EXPECT_EQ(XmlFileUtils::GetXmlCacheFolder(), "");
    // Nothing is made in the working folder.
    EXPECT_TRUE(std::filesystem::is_empty(work.Path()));
  }
  setenv("HOME", oldHome.c_str(), 1);
  // Leaves the scratch folder before its owner goes out of scope.
  std::filesystem::current_path(before);
}

TEST(ModulePort, FailureTextsNameTheDeviceAndTheRegister) {
  Sim::Get().NORQSim_Reset();
  OpenedDevice opened("NORQ-U3V-0", "NORQ-NORQ-C1920-21000002");
  Port device(opened.producer, opened.device);
  Sim::Get().NORQSim_InjectFault("GCReadPort", -1010, 0, 2);
  char buffer[4];
  Exception e = Raised([&] { device.Read(buffer, 0x12, 4); });
  EXPECT_EQ(e.GetError(), -1010);
  // The address is printed as eight hexadecimal digits with leading zeros, so 0x12 becomes
  // 00000012.
  EXPECT_STREQ(e.GetErrorMessage(),
               "Error reading from device [SN:21000002], at register address: 00000012. "
               "Please try reconnecting the device.");
  e = Raised([&] { device.Read(buffer, 0x51234ABCDll, 4); });
  // Only the lower 32 bits are shown: the leading 5 of 0x51234ABCD is missing from the text.
  EXPECT_NE(std::string(e.GetErrorMessage()).find("address: 1234ABCD."), std::string::npos);
  Sim::Get().NORQSim_ClearFaults();

  // The device's remote port: the producer answers the device's information for its handle, so
  // the text names the serial number; a producer that refuses leaves none to show.
  Port remote(opened.producer, opened.remote);
  Sim::Get().NORQSim_SetOption("fail_port_read", "-1010");
  e = Raised([&] { remote.Read(buffer, 0x10, 4); });
  EXPECT_EQ(e.GetError(), -1010);
  EXPECT_STREQ(e.GetErrorMessage(),
               "Error reading from device [SN:21000002], at register address: 00000010. "
               "Please try reconnecting the device.");
  Sim::Get().NORQSim_SetOption("port_device_info", "refuse");
  // The same Port gave the serial number a moment ago, so it is looked up at each failure and not
  // remembered.
  e = Raised([&] { remote.Read(buffer, 0x10, 4); });
  EXPECT_NE(std::string(e.GetErrorMessage()).find("[SN:Unknown]"), std::string::npos) << e.GetErrorMessage();
  Sim::Get().NORQSim_Reset();

  // A null handle is refused by the constructor, before any read.
  EXPECT_EQ(Raised([&] { Port(opened.producer, nullptr); }).GetError(), KELVORANE_ERR_INVALID_PARAMETER);
}

TEST(ZippedDescriptions, MalformedArchivesAreRefused) {
  // A ZIP local header whose sizes point past the data, and one announcing a huge entry.
  std::string truncated("PK\x03\x04", 4);
  // 30 bytes is the fixed part of a ZIP local header, so no entry data follows it.
  truncated.resize(30, '\0');
  // The compressed size is a little-endian field at offset 18; it claims 100 bytes where none are
  // left.
  truncated[18] = 100;  // compressed size beyond the text
  std::string huge = truncated;
  huge[18] = 0;
  // Offset 25 is the top byte of the uncompressed size at 22 to 25, giving 0x7F000000. It must be
  // refused without trusting that number for an allocation.
  huge[25] = 0x7F;  // uncompressed size ~2 GiB
  // The third text is the bare signature, too short for a header. Each is a copy, since unpacking
  // works in place.
  for (std::string text : {truncated, huge, std::string("PK\x03\x04", 4)}) {
    const Exception e = Raised([&] { XmlFileUtils::UncompressGenICamXML(text); });
    EXPECT_STREQ(e.GetErrorMessage(), "Unable to uncompress ZIP file");
  }
  // Without the ZIP signature the text is treated as zlib data, which fails with a message of its
  // own.
  std::string notZlib = "plain text";
  EXPECT_STREQ(Raised([&] { XmlFileUtils::UncompressGenICamXML(notZlib); }).GetErrorMessage(),
               "Unable to uncompress XML data");
}

}  // namespace
