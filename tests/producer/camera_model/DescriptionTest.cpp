// The camera description served through the remote port: well-formed, self-consistent, in
// agreement with the register map, and carrying what the host binds by name.
#include <zlib.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <pugixml.hpp>

#include "CameraTestUtil.h"

using namespace camtest;
namespace detail = norq::camera::detail;

namespace {

// Base 0 lets stoull take both decimal and 0x-prefixed text. A missing child gives an empty
// string, on which stoull throws, so callers must know that the element is there.
uint64_t Number(const pugi::xml_node& n, const char* child) { return std::stoull(n.child_value(child), nullptr, 0); }

// Reads the whole description the way the host does and checks it against the generated file.
std::string ReadDescription(RegisterSpace& space) {
  const DescriptionWindow window = FindDescription(space);
  EXPECT_EQ(window.fileName.substr(window.fileName.size() - 4), space.Settings().zippedDescription ? ".zip" : ".xml");
  const std::string text = ReadWindow(space, window);
  // Nothing lies past the end of the window.
  char byte;
  size_t one = 1;
  // The first byte after the window must give the code for an unmapped address, which shows that
  // the announced length is exact and not just large enough.
  EXPECT_EQ(space.Read(window.address + window.length, &byte, &one), -1015);
  // Binary mode keeps the bytes unchanged, which the .zip form needs. If the file cannot be
  // opened, the stream stays empty and the comparison below fails.
  std::ifstream file(std::string(NORQ_CAMERA_GENERATED_DIR) + "/" + window.fileName, std::ios::binary);
  std::stringstream onDisk;
  onDisk << file.rdbuf();
  EXPECT_EQ(onDisk.str(), text) << "served description differs from the generated file";
  return text;
}

// The one member of a ZIP file: a local header with raw deflate data and correct sizes.
std::string Unzip(const std::vector<uint8_t>& zip) {
  // ZIP header fields are little-endian whatever the transport, hence the fixed false instead of
  // the camera's byte order.
  auto le = [&](size_t offset, size_t n) {
    return Decode(std::vector<uint8_t>(zip.begin() + offset, zip.begin() + offset + n), false);
  };
  EXPECT_GE(zip.size(), 30u);
  // EXPECT only records a failure and carries on, so this return is what keeps the header reads
  // below inside the buffer.
  if (zip.size() < 30) return {};
  EXPECT_EQ(le(0, 4), 0x04034B50u);
  EXPECT_EQ(le(8, 2), 8u);
  // Both sizes must stand in the local header itself. An archive that puts them in a trailing data
  // descriptor has zeros here and would fail.
  const uint64_t packed = le(18, 4), unpacked = le(22, 4);
  // The fixed header takes 30 bytes, followed by the file name and the extra field, whose lengths
  // are at 26 and 28. A 10-byte name with no extra field puts the data at offset 40.
  const size_t data = 30 + le(26, 2) + le(28, 2);
  EXPECT_LE(data + packed, zip.size());
  if (data + packed > zip.size()) return {};
  std::string out(unpacked, '\0');
  z_stream z{};
  // Negative window bits select raw deflate, as ZIP stores it; a positive value would make zlib
  // look for its own header and fail.
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  z.next_in = const_cast<Bytef*>(zip.data() + data);
  z.avail_in = uInt(packed);
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(unpacked);
  // The output buffer has exactly the declared size, so a stream that is cut short or unpacks to
  // more than declared does not reach Z_STREAM_END.
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

// Serves the description afresh for each test, parses it and indexes the nodes by name, so that
// the tests can follow references without searching the tree.
class DescriptionTest : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override {
    const std::string text = ReadDescription(space);
    // load_buffer parses a private copy, so the document stays valid after text goes out of scope.
    const auto result = doc.load_buffer(text.data(), text.size());
    // A fatal failure in SetUp keeps the test body from running on an empty document.
    ASSERT_TRUE(result) << result.description();
    root = doc.child("RegisterDescription");
    for (pugi::xml_node n : root.children()) {
      const std::string name = n.attribute("Name").value();
      // emplace keeps the first node of a given name and reports the second, so a duplicate fails
      // here instead of silently replacing its namesake.
      EXPECT_TRUE(nodes.emplace(name, n).second) << "duplicate node " << name;
    }
  }

  // An unknown name gives a null node. It tests false and has empty names and values, so a check
  // on it fails with a message and does not crash.
  pugi::xml_node Node(const std::string& name) const {
    auto it = nodes.find(name);
    return it == nodes.end() ? pugi::xml_node() : it->second;
  }

  // Number of elements a pIndex selector register addresses.
  uint64_t IndexCount(const std::string& indexRegister) const {
    for (const auto& [name, n] : nodes) {
      // The selector is found backwards: it is the node whose pValue names the index register.
      if (std::string(n.child_value("pValue")) != indexRegister) continue;
      if (std::string(n.name()) == "Enumeration") {
        const auto entries = n.children("EnumEntry");
        return uint64_t(std::distance(entries.begin(), entries.end()));
      }
      // An integer selector counts from 0, so a Max of 255 means 256 elements.
      return Number(n, "Max") + 1;
    }
    ADD_FAILURE() << "nothing selects through " << indexRegister;
    // With a count of 1 the caller adds no further elements, and the test goes on after the
    // recorded failure.
    return 1;
  }

  RegisterSpace space{Settings(GetParam())};
  bool gev = GetParam() == Transport::GEV;
  // Owns the parsed tree; root and the entries of nodes are mere handles into it.
  pugi::xml_document doc;
  pugi::xml_node root;
  std::map<std::string, pugi::xml_node> nodes;
};

// Tells nodes that carry their own address and length from those such as Integer or Enumeration,
// which reach a register through another node.
bool IsRegisterNode(const pugi::xml_node& n) {
  static const std::set<std::string> kinds = {"IntReg", "MaskedIntReg", "FloatReg", "StringReg", "Register"};
  return kinds.count(n.name()) > 0;
}

}  // namespace

TEST_P(DescriptionTest, IsWellFormedTidyAndSelfConsistent) {
  EXPECT_STREQ(root.attribute("xmlns").value(), "http://www.genicam.org/GenApi/Version_1_1");
  EXPECT_STREQ(root.attribute("SchemaMajorVersion").value(), "1");
  EXPECT_STREQ(root.attribute("SchemaMinorVersion").value(), "1");
  EXPECT_STREQ(root.attribute("StandardNameSpace").value(), gev ? "GEV" : "USB");

  // Filled completely by the first loop before the second one reads it, because a feature may come
  // before its category in name order.
  std::set<std::string> inCategories;
  for (const auto& [name, n] : nodes) {
    SCOPED_TRACE(name);
    // Every reference names an existing node.
    for (pugi::xml_node c : n.children()) {
      const std::string tag = c.name();
      // A lower-case p followed by a capital marks a reference, as in pValue, pPort or pFeature.
      // The cast is needed because isupper is undefined for negative char values.
      if (tag.size() > 1 && tag[0] == 'p' && std::isupper(static_cast<unsigned char>(tag[1]))) {
        EXPECT_TRUE(Node(c.child_value())) << tag << " -> " << c.child_value();
      }
      if (tag == "pFeature") inCategories.insert(c.child_value());
      if (tag == "Endianess") {
        EXPECT_STREQ(c.child_value(), gev ? "BigEndian" : "LittleEndian");
      }
    }
    // Standard features carry a tool tip and a display name.
    if (std::string(n.attribute("NameSpace").value()) == "Standard" && std::string(n.name()) != "Port") {
      EXPECT_FALSE(std::string(n.child_value("ToolTip")).empty());
      EXPECT_FALSE(std::string(n.child_value("DisplayName")).empty());
    }
  }
  // Every standard feature is reachable from a category.
  for (const auto& [name, n] : nodes)
    if (name != "Root" && std::string(n.attribute("NameSpace").value()) == "Standard" &&
        std::string(n.name()) != "Port") {
      // Root is exempt because it is the top of the category tree.
      EXPECT_TRUE(inCategories.count(name)) << name << " is in no category";
    }
  for (const char* category :
       {"DeviceControl", "ImageFormatControl", "AcquisitionControl", "AnalogControl", "EventControl",
        "ChunkDataControl", "FileAccessControl", "UserSetControl", "TransportLayerControl"})
    EXPECT_STREQ(Node(category).name(), "Category") << category;
}

// Checks both directions: each register node on the Device port must fit the map, and the nodes
// together must leave no part of a region undescribed.
TEST_P(DescriptionTest, AgreesWithTheRegisterMap) {
  const uint8_t bit = gev ? detail::kGev : detail::kU3v;
  std::vector<std::pair<uint64_t, uint64_t>> described;  // [begin, end) of every Device register node
  for (const auto& [name, n] : nodes) {
    // Nodes on event and chunk ports are left out, since their addresses are offsets into a
    // message or chunk and not places in the register map.
    if (!IsRegisterNode(n) || std::string(n.child_value("pPort")) != "Device") continue;
    SCOPED_TRACE(name);
    const uint64_t address = Number(n, "Address"), length = Number(n, "Length");
    uint64_t end = address + length;
    // An indexed node spans one element per selector value. With Address 0x100, Length 4, Offset 4
    // and three values, it ends at 0x104 + 4 * 2 = 0x10C.
    if (pugi::xml_node index = n.child("pIndex"))
      end += index.attribute("Offset").as_ullong() * (IndexCount(index.child_value()) - 1);
    described.emplace_back(address, end);
    // The node lies inside one region of the map, with the same element length.
    const detail::RegisterDef* region = nullptr;
    // The whole span, all indexed elements included, must fit in a single region that exists on
    // this transport.
    for (size_t i = 0; i < detail::kRegisterCount; ++i) {
      const auto& d = detail::kRegisters[i];
      if ((d.transports & bit) && address >= d.address && end <= d.address + uint64_t(d.length) * d.count) region = &d;
    }
    // Fatal, because region is dereferenced right below.
    ASSERT_NE(region, nullptr) << "register outside the map";
    // A node may describe one element or the whole array: for a region of 256 elements of 4 bytes,
    // a Length of 4 or 1024 is accepted.
    EXPECT_TRUE(length == region->length || length == uint64_t(region->length) * region->count);
    int rc = 0;
    Peek(space, address, size_t(end - address), &rc);
    EXPECT_EQ(rc, 0);
    const std::string access = n.child_value("AccessMode");
    // Compares read-only status in both directions; other access modes are not told apart.
    EXPECT_EQ(access == "RO", region->access == detail::Access::RO);
  }
  // Guards against an empty pass, in case the filter above skipped nearly everything.
  EXPECT_GT(described.size(), 100u);
  // ... and every region of the map is described.
  for (size_t i = 0; i < detail::kRegisterCount; ++i) {
    const auto& d = detail::kRegisters[i];
    if (!(d.transports & bit)) continue;
    uint64_t covered = d.address;
    const uint64_t end = d.address + uint64_t(d.length) * d.count;
    // The spans are sorted by node name, not by address, so one pass may not be enough. For a
    // region [0, 12) with spans [8, 12), [0, 4), [4, 8) in that order, the first pass reaches 8
    // and the second 12. A pass without progress means a gap and ends the loop.
    for (bool grew = true; grew && covered < end;) {
      grew = false;
      for (const auto& [b, e] : described)
        if (b <= covered && e > covered) covered = e, grew = true;
    }
    EXPECT_GE(covered, end) << d.name << " is not fully described";
  }
}

TEST_P(DescriptionTest, HoldsTheFeaturesTheHostBindsByName) {
  // Several kinds are listed where the host accepts more than one form of the node, as for
  // PayloadSize.
  struct Case {
    const char* name;
    std::set<std::string> kinds;
  } cases[] = {
      {"TLParamsLocked", {"Integer"}},
      {"AcquisitionStart", {"Command"}},
      {"AcquisitionStop", {"Command"}},
      {"TriggerSoftware", {"Command"}},
      {"UserSetLoad", {"Command"}},
      {"PayloadSize", {"IntReg", "Integer"}},
      {"WidthMax", {"IntReg"}},
      {"HeightMax", {"IntReg"}},
      {"Width", {"Integer"}},
      {"OffsetX", {"Integer"}},
      {"SensorWidth", {"IntReg"}},
      {"GuiXmlManifestAddress", {"IntReg"}},
      {"AcquisitionFrameRate", {"Float"}},
      {"ExposureTime", {"Float"}},
      {"Gain", {"Float"}},
      {"ChunkInferenceConfidence", {"Converter"}},
      {"DeviceVendorName", {"StringReg"}},
      {"DeviceUserID", {"StringReg"}},
      {"DeviceSerialNumber", {"StringReg"}},
      {"DeviceID", {"StringReg"}},
      {"LUTEnable", {"Boolean"}},
      {"ReverseX", {"Boolean"}},
      {"ChunkModeActive", {"Boolean"}},
      {"ChunkEnable", {"Boolean"}},
      {"LUTValueAll", {"Register"}},
      {"FileAccessBuffer", {"Register"}},
      {"ChunkInferenceBoundingBoxResult", {"Register"}},
      {"ChunkCRC", {"IntReg"}},
      {"FileOperationExecute", {"Command"}},
      {"FileAccessOffset", {"Integer"}},
      {"FileAccessLength", {"Integer"}},
      {"FileOperationResult", {"IntReg"}},
      {"FileSize", {"IntReg"}},
      {"Test0001", {"Integer"}},
      {"V3_3Enable", {"Boolean"}},
      {"ChunkInferenceFrameId", {"IntReg"}},
      {"EventExposureEnd", {"IntReg"}},
  };
  // A missing node has an empty kind, which is in no set, so absence fails just like a wrong kind.
  for (const Case& c : cases) EXPECT_TRUE(c.kinds.count(Node(c.name).name())) << c.name;
  for (const char* e : {"PixelFormat", "PixelSize", "PixelColorFilter", "AcquisitionMode", "TriggerSelector",
                        "TriggerMode", "TriggerSource", "ExposureAuto", "LUTSelector", "ChunkSelector", "EventSelector",
                        "EventNotification", "DeviceType", "FileSelector", "FileOperationSelector", "FileOpenMode",
                        "FileOperationStatus", "UserSetSelector", "UserSetDefault"})
    EXPECT_STREQ(Node(e).name(), "Enumeration") << e;

  // Lists the entries in document order, so the comparisons below check order as well as names and
  // values.
  auto entries = [&](const char* enumeration) {
    std::vector<std::pair<std::string, int64_t>> out;
    for (pugi::xml_node e : Node(enumeration).children("EnumEntry"))
      out.emplace_back(e.attribute("Name").value(), std::stoll(e.child_value("Value"), nullptr, 0));
    return out;
  };
  const auto pixelSize = entries("PixelSize");
  const char* bpp[] = {"Bpp1",  "Bpp2",  "Bpp4",  "Bpp8",  "Bpp10", "Bpp12", "Bpp14", "Bpp16",
                       "Bpp20", "Bpp24", "Bpp30", "Bpp32", "Bpp36", "Bpp48", "Bpp64", "Bpp96"};
  // Fatal, because the loop below indexes 16 entries.
  ASSERT_EQ(pixelSize.size(), 16u);
  // The entry value is the position in the list and not the number of bits: Bpp10 has value 4.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(pixelSize[i], std::make_pair(std::string(bpp[i]), int64_t(i)));
  const std::vector<std::pair<std::string, int64_t>> deviceType = {
      {"Transmitter", 0}, {"Receiver", 1}, {"Transceiver", 2}, {"Peripheral", 3}};
  EXPECT_EQ(entries("DeviceType"), deviceType);
  // PFNC codes carry layout and pixel size in their upper 16 bits, as in 0x01100005 for Mono12, so
  // a value up to 0xFFFF cannot be one.
  for (const auto& [name, value] : entries("PixelFormat")) EXPECT_GT(value, 0xFFFF) << name << " is no PFNC code";
  const auto metering = entries("AutoExposureMeteringMode");
  // The entry name is matched letter for letter, in exactly this spelling.
  EXPECT_TRUE(std::count_if(metering.begin(), metering.end(), [](auto& e) { return e.first == "HistgramPeak"; }));

  // Transport extras.
  for (const char* gevOnly :
       {"GevSCPSPacketSize", "GevGVCPPendingAck", "GevCurrentIPAddress", "aPAUSEMACCtrlFramesTransmitted"})
    EXPECT_EQ(bool(Node(gevOnly)), gev) << gevOnly;
}

// The network settings show as addresses, the writable persistent ones as their current siblings.
TEST_P(DescriptionTest, NetworkAddressesCarryTheirRepresentation) {
  if (!gev) GTEST_SKIP() << "GigE Vision features";
  // Representation only tells a client how to display the integer; without it an address would
  // appear as a plain number.
  const std::pair<const char*, const char*> cases[] = {
      {"GevCurrentIPAddress", "IPV4Address"},
      {"GevCurrentSubnetMask", "IPV4Address"},
      {"GevCurrentDefaultGateway", "IPV4Address"},
      {"GevPersistentIPAddress", "IPV4Address"},
      {"GevPersistentSubnetMask", "IPV4Address"},
      {"GevPersistentDefaultGateway", "IPV4Address"},
      {"GevMACAddress", "MACAddress"},
  };
  for (const auto& [name, representation] : cases)
    EXPECT_STREQ(Node(name).child_value("Representation"), representation) << name;
}

TEST_P(DescriptionTest, PixelFormatsOfferedFollowTheSettings) {
  // An entry is implemented exactly when the camera's settings offer its code.
  const auto& offered = space.Settings().pixelFormats;
  for (pugi::xml_node e : Node("PixelFormat").children("EnumEntry")) {
    const uint64_t code = std::stoull(e.child_value("Value"), nullptr, 0);
    const pugi::xml_node flag = Node(e.child_value("pIsImplemented"));
    // Fatal, because Number throws on a null node. The flag must also be a register with its own
    // Address and Length.
    ASSERT_TRUE(flag) << e.attribute("Name").value();
    int rc = 0;
    const auto byte = Peek(space, Number(flag, "Address"), size_t(Number(flag, "Length")), &rc);
    EXPECT_EQ(rc, 0);
    // Fails both ways: for a flag set on a format that is not offered, and for an offered format
    // whose flag is clear.
    EXPECT_EQ(byte[0] != 0, std::count(offered.begin(), offered.end(), code) > 0) << e.attribute("Name").value();
  }
}

TEST_P(DescriptionTest, EventAndChunkPortsMatchTheLayoutFacts) {
  const auto header = norq::camera::EventHeader(GetParam());
  EXPECT_EQ(header.size, gev ? 16u : 12u);
  std::set<std::string> selectorEntries;
  for (pugi::xml_node e : Node("EventSelector").children("EnumEntry"))
    selectorEntries.insert(e.attribute("Name").value());
  std::set<std::string> eventNames;
  for (const auto& ev : norq::camera::Events()) {
    const std::string name(ev.name);
    SCOPED_TRACE(name);
    eventNames.insert(name);
    const pugi::xml_node port = Node("Event" + name + "Port");
    ASSERT_STREQ(port.name(), "Port");
    // The ID is written in hexadecimal without needing a prefix, hence the explicit base 16; base
    // 0 would read such text as decimal.
    EXPECT_EQ(std::stoull(port.child_value("EventID"), nullptr, 16), ev.eventId);
    // Event data addresses count from the message start, header included.
    EXPECT_EQ(Number(Node("Event" + name), "Address"), header.eventIdOffset);
    EXPECT_EQ(Number(Node("Event" + name + "Timestamp"), "Address"), header.timestampOffset);
    for (const auto& [nodeName, n] : nodes)
      if (std::string(n.child_value("pPort")) == port.attribute("Name").value()) {
        // A node must end inside the message. On GEV, Inference allows 16 + 16 = 32 bytes;
        // payloads under 8 bytes are counted as 8.
        EXPECT_LE(Number(n, "Address") + Number(n, "Length"), header.size + std::max(ev.payloadSize, 8u)) << nodeName;
      }
  }
  EXPECT_TRUE(eventNames.count("Test"));
  // Test has a port and data nodes but no EventSelector entry, so it is taken out before the two
  // sets are compared.
  eventNames.erase("Test");
  EXPECT_EQ(selectorEntries, eventNames);
  const auto& events = norq::camera::Events();
  auto payload = [&](const char* n) {
    for (const auto& e : events)
      if (e.name == n) return e.payloadSize;
    // An unknown event gives 0, which matches neither expected size.
    return 0u;
  };
  EXPECT_EQ(payload("ExposureEnd"), 8u);
  EXPECT_EQ(payload("Inference"), 16u);

  std::set<std::string> chunkEntries;
  for (pugi::xml_node e : Node("ChunkSelector").children("EnumEntry")) chunkEntries.insert(e.attribute("Name").value());
  EXPECT_TRUE(chunkEntries.count("Image"));
  bool crc = false;
  for (const auto& ch : norq::camera::Chunks()) {
    const std::string name(ch.name);
    SCOPED_TRACE(name);
    crc |= name == "ChunkCRC";
    // The image has a selector entry but must not share its ID with a listed chunk.
    EXPECT_NE(ch.chunkId, norq::camera::ImageChunkId());
    // Selector entries drop the leading "Chunk", so ChunkCRC is looked up as CRC.
    EXPECT_TRUE(chunkEntries.count(name.substr(5)));
    const pugi::xml_node port = Node(name + "Port");
    ASSERT_STREQ(port.name(), "Port");
    EXPECT_EQ(std::stoull(port.child_value("ChunkID"), nullptr, 16), ch.chunkId);
    for (const auto& [nodeName, n] : nodes)
      if (std::string(n.child_value("pPort")) == port.attribute("Name").value()) {
        // Chunk addresses count from the start of the chunk's own data, so unlike for events no
        // header size is added.
        EXPECT_LE(Number(n, "Address") + Number(n, "Length"), ch.length) << nodeName;
      }
  }
  EXPECT_TRUE(crc);
  EXPECT_EQ(Number(Node("ChunkCRC"), "Length"), 4u);
}

TEST_P(DescriptionTest, GuiManifestPointsAtAZippedGuiDescription) {
  // Reads the address once as register bytes through the port and once as a decoded value; both
  // must agree.
  const uint64_t manifestAddress = PeekInt(space, "GuiXmlManifestAddress");
  EXPECT_EQ(int64_t(manifestAddress), space.GetInteger("GuiXmlManifestAddress"));
  int rc = 0;
  const auto m = Peek(space, manifestAddress, 52, &rc);
  ASSERT_EQ(rc, 0);
  // Manifest fields follow the transport's byte order, unlike those of the ZIP file they lead to.
  auto field = [&](size_t offset, size_t length) {
    return Decode(std::vector<uint8_t>(m.begin() + offset, m.begin() + offset + length), gev);
  };
  EXPECT_EQ(field(0, 8), 1u);                  // one entry
  // The file type sits in the six bits from bit 10 up, so 0x400 decodes to 1.
  EXPECT_EQ((field(12, 4) >> 10) & 0x3F, 1u);  // zipped
  if (gev) {
    EXPECT_EQ(field(16, 4), 0u);  // 64-bit values: high word first
  }
  const uint64_t address = field(16, 8), length = field(24, 8);
  const auto zip = Peek(space, address, size_t(length), &rc);
  ASSERT_EQ(rc, 0);

  // Unzip returns an empty string for a malformed header, and parsing that fails the assertion
  // below.
  const std::string xml = Unzip(zip);
  pugi::xml_document gui;
  ASSERT_TRUE(gui.load_string(xml.c_str()));
  size_t features = 0;
  for (pugi::xpath_node f : gui.select_nodes("//Feature")) {
    // Counted so that a document without any Feature element cannot pass unnoticed.
    ++features;
    EXPECT_TRUE(Node(f.node().attribute("Name").value())) << f.node().attribute("Name").value();
  }
  EXPECT_GT(features, 10u);
}

TEST_P(DescriptionTest, ZippedDescriptionHoldsTheSameXml) {
  auto settings = Settings(GetParam());
  settings.zippedDescription = true;
  RegisterSpace zipped(settings);
  const std::string served = ReadDescription(zipped);
  // The plain side comes from the fixture's camera, which differs from the zipped one in this one
  // setting. ReadDescription also compares each with its own generated file.
  EXPECT_EQ(Unzip(std::vector<uint8_t>(served.begin(), served.end())), ReadDescription(space));
}

// Runs each test once per transport and names the runs GEV and U3V.
INSTANTIATE_TEST_SUITE_P(Transports, DescriptionTest, ::testing::Values(Transport::GEV, Transport::U3V),
                         [](const auto& info) { return info.param == Transport::GEV ? "GEV" : "U3V"; });
