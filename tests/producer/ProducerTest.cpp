// Walks the GenTL contract of the simulated producer module without the library: loading,
// enumeration, description files through ports, acquisition with predictable patterns, buffer
// information and chunk data, handle checking, close cascades and event aborts.
#include "ProducerFixture.h"
#include "support/Fifo.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <dlfcn.h>
#include <elf.h>
#include <stdlib.h>

#include <array>
#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <thread>
#include <vector>

using namespace norqtest;

namespace {

// ---------------------------------------------------------------------------------------------

// Names of the functions and objects a shared object defines and exports (its .dynsym).
std::vector<std::string> DefinedExports(const std::string& path) {
  // The whole file is read into memory and parsed from there, so nothing is loaded or run to list
  // its symbols. A path that cannot be opened gives an empty string and so an empty result, which
  // the caller catches by asking for a minimum number of names.
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as the declaration
  // of a function named elf.
  const std::string elf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> names;
  if (elf.size() < sizeof(Elf64_Ehdr)) return names;
  Elf64_Ehdr header;
  // Headers and symbols are copied out rather than read through a cast pointer, because their
  // place in the string gives no promise of alignment.
  std::memcpy(&header, elf.data(), sizeof header);
  // The section table must lie inside the file before it is copied. Widening e_shnum first makes
  // the product a 64-bit one.
  if (header.e_shoff + uint64_t{header.e_shnum} * sizeof(Elf64_Shdr) > elf.size()) return names;
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  std::memcpy(sections.data(), elf.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
  for (const Elf64_Shdr& sec : sections) {
    // For a dynamic symbol table, sh_link is the index of the section that holds its names, so it
    // has to be a valid index before it is used as one.
    if (sec.sh_type != SHT_DYNSYM || sec.sh_link >= sections.size()) continue;
    const Elf64_Shdr& strings = sections[sec.sh_link];
    // The loop asks for room for a whole entry, so a partial entry at the end of the section is
    // not read.
    for (uint64_t off = sec.sh_offset; off + sizeof(Elf64_Sym) <= sec.sh_offset + sec.sh_size;
         off += sizeof(Elf64_Sym)) {
      Elf64_Sym sym;
      std::memcpy(&sym, elf.data() + off, sizeof sym);
      const int type = ELF64_ST_TYPE(sym.st_info);
      // An undefined symbol is an import from another library and not an export. Of the defined
      // ones, just functions and data objects are of interest; section, file and untyped symbols
      // are dropped.
      if (sym.st_shndx == SHN_UNDEF || (type != STT_FUNC && type != STT_OBJECT)) continue;
      // The name has to start inside the file. It ends at its NUL or, at the latest, at the
      // terminator that c_str() puts behind the contents.
      if (strings.sh_offset + sym.st_name < elf.size())
        names.emplace_back(elf.c_str() + strings.sh_offset + sym.st_name);
    }
  }
  return names;
}

// A plain TEST without the fixture: the first calls need a library that is not initialised yet,
// and the test makes its own GCInitLib and GCCloseLib calls. It checks the exports in both
// directions, that each expected name is there and that no other name is.
TEST(ProducerModule, ExportsEveryEntryPointAndIdentifiesItself) {
  GenTLModule& m = GenTLModule::Get();
  // The entry point list is expanded into strings, so a function added to it is covered here
  // without a change to the test.
  const char* names[] = {
#define NORQTEST_NAME(name, params) #name,
      KELV_GENTL_ENTRY_POINTS(NORQTEST_NAME)
#undef NORQTEST_NAME
  };
  // Ties the list to the constant that states its length; if the two drift apart, the checks below
  // would rest on a wrong number.
  ASSERT_EQ(sizeof names / sizeof names[0], size_t{KELV_GENTL_NUM_ENTRY_POINTS});
  for (const char* name : names) EXPECT_NE(dlsym(m.handle, name), nullptr) << name;
#define NORQTEST_CONTROL(name, type) EXPECT_NE(dlsym(m.handle, #name), nullptr) << #name;
  NORQ_SIM_CONTROLS(NORQTEST_CONTROL)
#undef NORQTEST_CONTROL
  // Nothing else is exported but the NORQSim_ controls.
  const std::vector<std::string> exported = DefinedExports(GenTLModule::DefaultPath());
  // Without a minimum, an empty list from a file that could not be read or parsed would let the
  // loop below pass without checking anything.
  EXPECT_GE(exported.size(), size_t{KELV_GENTL_NUM_ENTRY_POINTS});
  for (const std::string& name : exported) {
    const bool entryPoint = std::find(std::begin(names), std::end(names), name) != std::end(names);
    // With a start position of 0, rfind can match at index 0 and nowhere else, so this is a prefix
    // test.
    EXPECT_TRUE(entryPoint || name.rfind("NORQSim_", 0) == 0) << "unexpected export " << name;
  }

  // The incomplete build lacks exactly one entry point.
  const std::string incomplete = std::string(KELV_BINARY_DIR) + "/producer/incomplete/NORQ_GenTL.cti";
  // RTLD_LOCAL keeps the second module's symbols out of the global lookup, since both modules
  // define functions of the same names. They are told apart by looking names up through the
  // handle.
  void* other = dlopen(incomplete.c_str(), RTLD_LAZY | RTLD_LOCAL);
  ASSERT_NE(other, nullptr) << dlerror();
  // Equal handles would mean that the loader gave back the module already loaded, and the count
  // below would then say nothing about the incomplete build.
  EXPECT_NE(other, m.handle);
  int missing = 0;
  for (const char* name : names) missing += dlsym(other, name) == nullptr ? 1 : 0;
  EXPECT_EQ(missing, 1);
  // The count proves that one name is missing, and this line says which.
  EXPECT_EQ(dlsym(other, "DSGetBufferPartInfo"), nullptr);
  dlclose(other);

  // Every call before GCInitLib is refused; the ID reads after it, size query first.
  size_t size = 0;
  EXPECT_EQ(m.GCGetInfo(TL_INFO_ID, nullptr, nullptr, &size), GC_ERR_NOT_INITIALIZED);
  ASSERT_EQ(m.GCInitLib(), GC_ERR_SUCCESS);
  // Initialisation is not counted: a second call is refused, and a single GCCloseLib at the end is
  // enough to leave the library uninitialised again.
  EXPECT_EQ(m.GCInitLib(), GC_ERR_RESOURCE_IN_USE);
  INFO_DATATYPE type = INFO_DATATYPE_STRING;
  ASSERT_EQ(m.GCGetInfo(TL_INFO_ID, &type, nullptr, &size), GC_ERR_SUCCESS);
  // The reported size includes the terminating NUL.
  EXPECT_EQ(size, std::strlen(NORQ_TL_ID) + 1);
  std::vector<char> id(size);
  // One byte short is the tightest failing case. It has a variable of its own because sizes are
  // passed by pointer, and size must still hold the full length for the next call.
  size_t small = size - 1;
  EXPECT_EQ(m.GCGetInfo(TL_INFO_ID, &type, id.data(), &small), GC_ERR_BUFFER_TOO_SMALL);
  ASSERT_EQ(m.GCGetInfo(TL_INFO_ID, &type, id.data(), &size), GC_ERR_SUCCESS);
  // Compared with a literal and not with NORQ_TL_ID, so a change to the constant shows up here.
  EXPECT_STREQ(id.data(), "NORQ GenTL Producer");
  EXPECT_EQ(type, INFO_DATATYPE_STRING);
  EXPECT_EQ(m.GCCloseLib(), GC_ERR_SUCCESS);
  EXPECT_EQ(m.GCCloseLib(), GC_ERR_NOT_INITIALIZED);
}

// Walks the tree from the system through each interface to its devices and collects the device IDs
// by interface. The comparison is left to the end, when both lists are known.
TEST_F(ProducerTest, EnumeratesTwoInterfacesAndTheDefaultCameras) {
  uint32_t count = 0;
  ASSERT_EQ(m.TLGetNumInterfaces(tl, &count), GC_ERR_SUCCESS);
  ASSERT_EQ(count, 2u);
  std::map<std::string, std::vector<std::string>> found;
  for (uint32_t i = 0; i < count; ++i) {
    char id[250];
    // Sizes go in as the room available and may come back as the length used, so each call in
    // these loops gets a freshly set one.
    size_t size = sizeof id;
    ASSERT_EQ(m.TLGetInterfaceID(tl, i, id, &size), GC_ERR_SUCCESS);
    IF_HANDLE itf = nullptr;
    ASSERT_EQ(m.TLOpenInterface(tl, id, &itf), GC_ERR_SUCCESS);
    IF_HANDLE again = nullptr;
    // An interface can be open once at a time; the second request is refused and does not share
    // the first handle.
    EXPECT_EQ(m.TLOpenInterface(tl, id, &again), GC_ERR_RESOURCE_IN_USE);
    // The odd start value shows that the call wrote the 0 and did not leave the variable alone.
    uint32_t devices = 99;
    ASSERT_EQ(m.IFGetNumDevices(itf, &devices), GC_ERR_SUCCESS);
    EXPECT_EQ(devices, 0u) << "the list is empty until the first update";
    // The first update finds the cameras and reports a change. The second finds the same ones and
    // must report none, so the flag means a change since the previous update and not that devices
    // exist.
    bool8_t changed = 0;
    ASSERT_EQ(m.IFUpdateDeviceList(itf, &changed, 0), GC_ERR_SUCCESS);
    EXPECT_EQ(changed, 1);
    ASSERT_EQ(m.IFUpdateDeviceList(itf, &changed, 0), GC_ERR_SUCCESS);
    EXPECT_EQ(changed, 0);
    ASSERT_EQ(m.IFGetNumDevices(itf, &devices), GC_ERR_SUCCESS);
    for (uint32_t d = 0; d < devices; ++d) {
      char dev[100];
      size_t devSize = sizeof dev;
      ASSERT_EQ(m.IFGetDeviceID(itf, d, dev, &devSize), GC_ERR_SUCCESS);
      found[id].push_back(dev);
      char serial[64];
      size_t serialSize = sizeof serial;
      ASSERT_EQ(m.IFGetDeviceInfo(itf, dev, DEVICE_INFO_SERIAL_NUMBER, nullptr, serial, &serialSize), GC_ERR_SUCCESS);
      // The serial number is part of the device ID, so a test that knows the ID can recognise the
      // camera by either.
      EXPECT_NE(std::string(dev).find(serial), std::string::npos);
    }
    char name[8];
    size_t tiny = sizeof name;
    // Valid indices run from 0 to devices - 1, which makes devices the first one to be refused.
    EXPECT_EQ(m.IFGetDeviceID(itf, devices, name, &tiny), GC_ERR_INVALID_INDEX);
    TL_HANDLE parent = nullptr;
    EXPECT_EQ(m.IFGetParentTL(itf, &parent), GC_ERR_SUCCESS);
    EXPECT_EQ(parent, tl);
  }
  // Indexing the map makes an empty list for an interface that was not found, so its absence shows
  // as a failed comparison and not as an exception.
  EXPECT_EQ(found["NORQ-GEV-0"], std::vector<std::string>{kMonoId});
  EXPECT_EQ(found["NORQ-U3V-0"], std::vector<std::string>{kColourId});
  IF_HANDLE none = nullptr;
  EXPECT_EQ(m.TLOpenInterface(tl, "NORQ-CXP-9", &none), GC_ERR_INVALID_ID);
}

// Features each transport-layer description must carry, by port module.
const std::map<std::string, std::vector<std::string>> kRequiredFeatures = {
    {"TLSystem", {"TLID", "InterfaceUpdateList", "InterfaceSelector", "InterfaceID"}},
    {"TLInterface", {"InterfaceID", "DeviceUpdateList", "DeviceSelector", "DeviceID", "DeviceSerialNumber"}},
    {"TLDevice",
     {"DeviceID", "DeviceSerialNumber", "DeviceType", "DeviceAccessStatus", "DeviceMulticastMonitorMode",
      "GenICamXMLLocation"}},
    {"TLDataStream",
     {"StreamID", "StreamType", "StreamBufferCountMax", "StreamBufferCountMode", "StreamBufferCountManual",
      "StreamBufferCountAuto", "StreamBufferCountResult", "StreamBufferHandlingMode"}},
    {"Device",
     {"TLParamsLocked", "AcquisitionStart", "AcquisitionStop", "PayloadSize", "WidthMax", "HeightMax", "PixelSize",
      "PixelFormat"}},
};

// Each port is asked for its module name, and that name selects both the slot for the parsed
// description and the list of features to look for. The parsed documents are kept, because the
// second half uses them to find register addresses and compares the register contents with what
// the information functions answer.
TEST_F(ProducerTest, EveryModuleServesAWellFormedDescriptionThroughItsPort) {
  // The two cameras differ in transport and in the byte order of their remote port, so the pair
  // covers both variants.
  for (const char* id : {kMonoId, kColourId}) {
    Camera cam;
    Open(cam, id);
    std::map<std::string, pugi::xml_document> docs;
    for (void* port : {tl, cam.itf, cam.dev, cam.ds, cam.remote}) {
      const std::string module = PortInfoString(m, port, PORT_INFO_MODULE);
      const Description d = ReadDescription(m, port, module == "Device" ? 512 : 0);
      // The document is built in place in the map and filled through the reference, so it does not
      // need to be copied.
      pugi::xml_document& doc = docs[module];
      ASSERT_TRUE(doc.load_string(d.xml.c_str())) << module;
      const pugi::xml_node root = doc.child("RegisterDescription");
      ASSERT_TRUE(root) << module;
      const std::string portName = PortInfoString(m, port, PORT_INFO_PORTNAME);
      // A consumer connects a port to a description by this name, so the name the port reports has
      // to appear as a Port node in its XML.
      EXPECT_TRUE(root.find_child_by_attribute("Port", "Name", portName.c_str())) << module << " " << portName;
      // at() throws for a module name the table does not know, so a new or misspelt name fails the
      // test where operator[] would have no features to check.
      for (const std::string& feature : kRequiredFeatures.at(module))
        EXPECT_TRUE(root.find_child_by_attribute("Name", feature.c_str())) << module << " lacks " << feature;
      EXPECT_TRUE(PortInfoBool(m, port, PORT_INFO_ACCESS_READ));
      // In this test the byte order stands for the transport, as the big-endian camera is the GEV
      // one. The system module serves interfaces of both kinds and so reports Mixed.
      EXPECT_EQ(PortInfoString(m, port, PORT_INFO_TLTYPE), port == tl ? "Mixed" : (cam.bigEndian ? "GEV" : "U3V"));
      // Reads outside the file window or of nothing are refused; never more is reported.
      char byte = 0;
      size_t zero = 0;
      EXPECT_NE(m.GCReadPort(port, 0x100000, &byte, &zero), GC_ERR_SUCCESS);
    }
    EXPECT_TRUE(ReadDescription(m, cam.dev).fileName.find(".zip") != std::string::npos) << "TL device is zipped";
    EXPECT_EQ(PortInfoBool(m, cam.remote, PORT_INFO_BIG_ENDIAN), std::string(id) == kMonoId);

    // Register values agree with the GenTL answers.
    auto readText = [&](void* port, const std::string& module, const std::string& feature) {
      uint64_t address = 0;
      uint32_t length = 0;
      EXPECT_TRUE(FindRegister(docs[module], feature, &address, &length)) << feature;
      std::string text(length, '\0');
      size_t size = length;
      EXPECT_EQ(m.GCReadPort(port, address, text.data(), &size), GC_ERR_SUCCESS);
      EXPECT_EQ(size, length);
      return std::string(text.c_str());
    };
    // Reads a register into a zeroed 64-bit value, so one shorter than eight bytes leaves the
    // upper part at 0 on a little-endian host. Nothing is swapped: it is used on the device and
    // stream modules, not on the remote port, whose byte order depends on the camera.
    auto readInt = [&](void* port, const std::string& module, const std::string& feature) {
      uint64_t address = 0;
      uint32_t length = 0;
      EXPECT_TRUE(FindRegister(docs[module], feature, &address, &length)) << feature;
      uint64_t value = 0;
      size_t size = length;
      EXPECT_EQ(m.GCReadPort(port, address, &value, &size), GC_ERR_SUCCESS);
      return value;
    };
    char serial[64];
    size_t serialSize = sizeof serial;
    ASSERT_EQ(m.DevGetInfo(cam.dev, DEVICE_INFO_SERIAL_NUMBER, nullptr, serial, &serialSize), GC_ERR_SUCCESS);
    EXPECT_EQ(readText(cam.dev, "TLDevice", "DeviceSerialNumber"), serial);
    EXPECT_EQ(readText(cam.dev, "TLDevice", "DeviceID"), id);
    EXPECT_EQ(readText(cam.itf, "TLInterface", "InterfaceID"), InterfaceOf(id));
    EXPECT_EQ(readText(tl, "TLSystem", "TLID"), NORQ_TL_ID);
    const uint64_t type = cam.bigEndian ? 0 : 4;  // GigEVision / USB3Vision
    EXPECT_EQ(readInt(cam.dev, "TLDevice", "DeviceType"), type);
    EXPECT_EQ(readInt(cam.ds, "TLDataStream", "StreamType"), type);
    EXPECT_EQ(readInt(cam.dev, "TLDevice", "DeviceAccessStatus"), uint64_t{DEVICE_ACCESS_STATUS_OPEN_READWRITE});
    EXPECT_EQ(readInt(cam.ds, "TLDataStream", "StreamBufferCountResult"), 10u);
    ASSERT_EQ(m.DevClose(cam.dev), GC_ERR_SUCCESS);
    ASSERT_EQ(m.IFClose(cam.itf), GC_ERR_SUCCESS);
  }
}

// ---------------------------------------------------------------------------------------------
// Patterns: sample (x, y, c) of frame n is (x + 2y + 3c + n) masked to the sample's bits.

enum class Order { Mono, RGB, BGR, UYVY, YUYV, CbYCr };
// One pixel format with what the test needs to work out the expected memory by itself: how wide a
// sample is, how samples are stored and which component comes when.
struct PatternCase {
  const char* camera;
  uint64_t pfnc;
  uint32_t bits;  // per sample
  // Packed samples follow one another without gaps, lowest bit first. Otherwise a sample takes one
  // byte, or two bytes in little-endian order when it has more than 8 bits.
  bool packed;
  Order order;
};

// Components of pixel x in memory order: (sample x, component).
std::vector<std::pair<uint32_t, uint32_t>> MemoryOrder(Order order, uint32_t x) {
  // In the 4:2:2 layouts two neighbouring pixels share their chroma, taken at the even column. For
  // UYVY, x = 2 gives (2, 1), (2, 0) and x = 3 gives (2, 2), (3, 0): the even pixel carries the
  // first chroma component, the odd one the second, and each keeps its own luma.
  const uint32_t even = x & ~1u;
  switch (order) {
    case Order::Mono:
      return {{x, 0}};
    case Order::RGB:
      return {{x, 0}, {x, 1}, {x, 2}};
    case Order::BGR:
      return {{x, 2}, {x, 1}, {x, 0}};
    case Order::UYVY:
      return (x & 1u) ? std::vector<std::pair<uint32_t, uint32_t>>{{even, 2}, {x, 0}}
                      : std::vector<std::pair<uint32_t, uint32_t>>{{even, 1}, {x, 0}};
    case Order::YUYV:
      return (x & 1u) ? std::vector<std::pair<uint32_t, uint32_t>>{{x, 0}, {even, 2}}
                      : std::vector<std::pair<uint32_t, uint32_t>>{{x, 0}, {even, 1}};
    case Order::CbYCr:
      return {{x, 1}, {x, 0}, {x, 2}};
  }
  // The switch handles each enumerator; this return covers a value outside them.
  return {};
}

// Reads sample k, counted from the start of the image and across row ends. Packed example with 10
// bits and k = 1: bits 10 to 19 are wanted, so the lower six come from bits 2 to 7 of data[1] and
// the upper four from bits 0 to 3 of data[2].
uint32_t ReadSample(const uint8_t* data, uint64_t k, uint32_t bits, bool packed) {
  if (!packed) return bits == 8 ? data[k] : uint32_t(data[2 * k]) | uint32_t(data[2 * k + 1]) << 8;
  uint32_t v = 0;
  for (uint32_t b = 0; b < bits; ++b) {
    const uint64_t bit = k * bits + b;
    v |= uint32_t((data[bit / 8] >> (bit % 8)) & 1u) << b;
  }
  return v;
}

// For each format the camera is opened afresh, set to a small region with offsets and run for
// three frames. The callback first checks what the buffer information says and then recomputes
// each sample from the pattern's formula and compares it with memory.
TEST_F(ProducerTest, DeliversPredictablePatternsInEveryFormat) {
  const PatternCase cases[] = {
      {kMonoId, 0x01080001, 8, false, Order::Mono},     // Mono8
      {kMonoId, 0x010A0046, 10, true, Order::Mono},     // Mono10p
      {kMonoId, 0x010C0047, 12, true, Order::Mono},     // Mono12p
      {kMonoId, 0x01100007, 16, false, Order::Mono},    // Mono16
      {kColourId, 0x01080009, 8, false, Order::Mono},   // BayerRG8
      {kColourId, 0x010A0058, 10, true, Order::Mono},   // BayerRG10p
      {kColourId, 0x010C0059, 12, true, Order::Mono},   // BayerRG12p
      {kColourId, 0x0110002F, 16, false, Order::Mono},  // BayerRG16
      {kColourId, 0x02180014, 8, false, Order::RGB},    // RGB8
      {kColourId, 0x02180015, 8, false, Order::BGR},    // BGR8
      {kColourId, 0x0210001F, 8, false, Order::UYVY},   // YUV422 (UYVY)
      {kColourId, 0x0210003B, 8, false, Order::YUYV},   // YCbCr422_8
      {kColourId, 0x02100032, 8, false, Order::YUYV},   // YUV422_8
      {kColourId, 0x0218003A, 8, false, Order::CbYCr},  // YCbCr8_CbYCr
      {kColourId, 0x01080008, 8, false, Order::Mono},   // BayerGR8
      {kColourId, 0x010A0054, 10, true, Order::Mono},   // BayerGB10p
      {kColourId, 0x010C0053, 12, true, Order::Mono},   // BayerBG12p
      {kColourId, 0x0110002E, 16, false, Order::Mono},  // BayerGR16
  };
  // A row of 24 pixels fills whole bytes in each format, 30 at 10 bits and 36 at 12, so the sample
  // counter can run on over row ends. Both offsets are even, which keeps the chroma pairs and the
  // Bayer phase where they are, and not zero, so that a pattern that ignored them would be
  // noticed.
  const uint32_t width = 24, height = 6, offsetX = 8, offsetY = 2;
  for (const PatternCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.camera << " 0x" << std::hex << c.pfnc);
    Camera cam;
    Open(cam, c.camera);
    SetCamera(cam, "PixelFormat", static_cast<int64_t>(c.pfnc));
    SetCamera(cam, "Width", width);
    SetCamera(cam, "Height", height);
    SetCamera(cam, "OffsetX", offsetX);
    SetCamera(cam, "OffsetY", offsetY);
    // Starts again for each case because the camera is closed and reopened in between; timestamps
    // are compared within one acquisition.
    uint64_t lastTimestamp = 0;
    Acquire(cam, 3, [&](BUFFER_HANDLE b, uint64_t n) {
      EXPECT_EQ(BufferInfo<uint64_t>(m, cam.ds, b, BUFFER_INFO_FRAMEID), n);
      EXPECT_EQ(BufferInfo<size_t>(m, cam.ds, b, BUFFER_INFO_WIDTH), width);
      EXPECT_EQ(BufferInfo<size_t>(m, cam.ds, b, BUFFER_INFO_HEIGHT), height);
      EXPECT_EQ(BufferInfo<size_t>(m, cam.ds, b, BUFFER_INFO_XOFFSET), offsetX);
      EXPECT_EQ(BufferInfo<uint64_t>(m, cam.ds, b, BUFFER_INFO_PIXELFORMAT), c.pfnc);
      EXPECT_EQ(BufferInfo<uint64_t>(m, cam.ds, b, BUFFER_INFO_PIXELFORMAT_NAMESPACE),
                uint64_t{PIXELFORMAT_NAMESPACE_PFNC_32BIT});
      EXPECT_EQ(BufferInfo<bool8_t>(m, cam.ds, b, BUFFER_INFO_IS_INCOMPLETE), 0);
      EXPECT_EQ(BufferInfo<bool8_t>(m, cam.ds, b, BUFFER_INFO_CONTAINS_CHUNKDATA), 0);
      const uint64_t ts = BufferInfo<uint64_t>(m, cam.ds, b, BUFFER_INFO_TIMESTAMP_NS);
      EXPECT_GT(ts, lastTimestamp);
      lastTimestamp = ts;
      // The number of entries for one pixel is its number of samples. Over 24 x 6 = 144 pixels,
      // Mono10p gives 1440 bits or 180 bytes, the 4:2:2 formats 288 bytes and RGB8 432 bytes.
      // Adding 7 rounds a part byte up.
      const uint64_t bitsPerPixel = uint64_t{c.bits} * MemoryOrder(c.order, 0).size();
      EXPECT_EQ(BufferInfo<size_t>(m, cam.ds, b, BUFFER_INFO_SIZE_FILLED), (width * height * bitsPerPixel + 7) / 8);
      // Steps through the custom commands by number, so the range between the two constants has to
      // stay free of gaps. The status is checked too, since a refused query could also leave a 0.
      for (BUFFER_INFO_CMD custom = NORQ_BUFFER_INFO_MORE_DATA_THAN_IMAGE; custom <= NORQ_BUFFER_INFO_LACK_OF_RESOURCES;
           ++custom) {
        GC_ERROR rc = 0;
        EXPECT_EQ(BufferInfo<bool8_t>(m, cam.ds, b, custom, &rc), 0);
        EXPECT_EQ(rc, GC_ERR_SUCCESS);
      }
      EXPECT_EQ(BufferInfo<size_t>(m, cam.ds, b, NORQ_BUFFER_INFO_PAYLOAD_TYPE), size_t{PAYLOAD_TYPE_IMAGE});
      const uint8_t* data = Base(cam, b);
      const uint32_t mask = (1u << c.bits) - 1;
      // Mismatches are added up and checked once, so a wrong pattern gives one failure and not one
      // for each of its samples. k moves on with each sample in memory order.
      uint64_t k = 0, wrong = 0;
      for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
          for (const auto& [sx, comp] : MemoryOrder(c.order, x)) {
            // Image coordinates are turned into sensor coordinates before the formula is applied.
            // The first Mono8 sample of frame 1 is 0 + 8 + 2 * (0 + 2) + 0 + 1 = 13; component 1
            // at the same place would be 16.
            const uint32_t expected = (sx + offsetX + 2 * (y + offsetY) + 3 * comp + n) & mask;
            wrong += ReadSample(data, k++, c.bits, c.packed) != expected ? 1 : 0;
          }
        }
      }
      EXPECT_EQ(wrong, 0u);
    });
    // Many cases use the same camera, and an interface or device still open would be refused to
    // the next one as in use.
    ASSERT_EQ(m.DevClose(cam.dev), GC_ERR_SUCCESS);
    ASSERT_EQ(m.IFClose(cam.itf), GC_ERR_SUCCESS);
  }
}

// The colour scene on request: every pixel of the colour bars carries its bar's colour as the
// format delivers it (RGB, BGR, or the component of the pixel's Bayer filter), so channels differ
// and a swapped channel shows; the grey ramp below stays grey. Reset brings the test pattern back.
TEST_F(ProducerTest, DrawsTheColourSceneOnRequest) {
  // The bars from left to right, each as red, green and blue. No two are equal, and several have
  // unequal channels, so an exchange of red and blue changes the result.
  static constexpr uint8_t kBars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                          {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
  const struct {
    uint64_t pfnc;
    const char* layout;  // components of a pixel in memory ("RGB", "BGR"), or the Bayer filter rows
  } cases[] = {
      {0x02180014, "RGB"},   // RGB8
      {0x02180015, "BGR"},   // BGR8
      {0x01080009, "RGGB"},  // BayerRG8
      {0x0108000A, "GBRG"},  // BayerGB8
  };
  const uint32_t width = 64, height = 12;  // bars over rows 0-7, hues over 8-9, grey over 10-11
  // Turns a layout letter into a column of kBars. What is neither R nor G counts as blue, which is
  // enough for the layouts listed above.
  auto component = [](char c) { return c == 'R' ? 0 : c == 'G' ? 1 : 2; };
  ASSERT_EQ(m.SetOption("scene", "colour_bars"), GC_ERR_SUCCESS);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    const std::string layout = c.layout;
    // Four letters are a 2 x 2 Bayer tile with one byte per pixel; three letters are the
    // components of a three-byte pixel.
    const bool bayer = layout.size() == 4;
    Camera cam;
    Open(cam, kColourId);
    SetCamera(cam, "PixelFormat", static_cast<int64_t>(c.pfnc));
    SetCamera(cam, "Width", width);
    SetCamera(cam, "Height", height);
    Acquire(cam, 2, [&](BUFFER_HANDLE b, uint64_t n) {
      const uint8_t* data = Base(cam, b);
      uint64_t wrong = 0, notGrey = 0;
      for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
          // Each bar is 64 / 8 = 8 columns wide. In frame 1, column 7 gives 8 * 8 / 64 = 1, the
          // second bar, while column 63 wraps to 0 and shows the first bar again.
          const uint8_t* bar = kBars[(x + n) % width * 8 / width];  // the scene moves left by a column per frame
          if (bayer) {
            // The tile is stored row by row, so the index is twice the row's parity plus the
            // column's. In GBRG, row 1 and column 0 give index 2, which is R. Single Bayer samples
            // have no channels to compare with each other, so the grey rows are skipped for them.
            if (y < 8) wrong += data[y * width + x] != bar[component(layout[(y % 2) * 2 + x % 2])];
            continue;
          }
          const uint8_t* p = data + 3 * (y * width + x);
          for (int k = 0; k < 3; ++k) {
            if (y < 8) wrong += p[k] != bar[component(layout[k])];
          }
          // Adds at most one per pixel, however many of its channels differ.
          if (y >= 10) notGrey += p[0] != p[1] || p[1] != p[2];
        }
      }
      EXPECT_EQ(wrong, 0u);
      EXPECT_EQ(notGrey, 0u);
    });
    ASSERT_EQ(m.DevClose(cam.dev), GC_ERR_SUCCESS);
    ASSERT_EQ(m.IFClose(cam.itf), GC_ERR_SUCCESS);
  }
  // An unknown scene name is refused, so a misspelt option does not pass without notice.
  EXPECT_EQ(m.SetOption("scene", "colour"), GC_ERR_INVALID_PARAMETER);
}

// Runs the same small image on both cameras, whose trailers differ in byte order, and finds the
// chunks in two ways: from the list the module gives and by walking the trailers in memory. Both
// must lead to the same chunks.
TEST_F(ProducerTest, AppendsChunkTrailersInTheTransportsByteOrder) {
  for (const char* id : {kMonoId, kColourId}) {
    SCOPED_TRACE(id);
    Camera cam;
    Open(cam, id);
    // Mono8 on both cameras, so the image takes one byte per pixel: 32 * 4 = 128 bytes.
    SetCamera(cam, "PixelFormat", 0x01080001);
    SetCamera(cam, "Width", 32);
    SetCamera(cam, "Height", 4);
    SetCamera(cam, "ChunkModeActive", 1);
    SetCamera(cam, "ChunkEnable[ChunkCRC]", 1);
    SetCamera(cam, "ChunkEnable[ChunkFrameID]", 1);
    const size_t image = 32 * 4;
    // Puts together an integer of up to eight bytes in the camera's byte order. The bytes 00 00 00
    // 80 read as 128 on the big-endian camera, since the last byte gets shift 0; on the other one
    // the first byte does.
    auto value = [&](const uint8_t* p, uint32_t length) {
      uint64_t v = 0;
      for (uint32_t i = 0; i < length; ++i) v |= uint64_t(p[i]) << (8 * (cam.bigEndian ? length - 1 - i : i));
      return v;
    };
    Acquire(cam, 2, [&](BUFFER_HANDLE b, uint64_t n) {
      ASSERT_EQ(BufferInfo<bool8_t>(m, cam.ds, b, BUFFER_INFO_CONTAINS_CHUNKDATA), 1);
      size_t count = 0;
      // Without an array the call answers with the number of chunks. Three are expected: the image
      // and the two enabled above.
      ASSERT_EQ(m.DSGetBufferChunkData(cam.ds, b, nullptr, &count), GC_ERR_SUCCESS);
      ASSERT_EQ(count, 3u);
      std::vector<SINGLE_CHUNK_DATA> chunks(count);
      // Room for one of three chunks must be refused. A separate variable is used so that count
      // still holds 3 for the real call.
      size_t one = 1;
      EXPECT_EQ(m.DSGetBufferChunkData(cam.ds, b, chunks.data(), &one), GC_ERR_BUFFER_TOO_SMALL);
      ASSERT_EQ(m.DSGetBufferChunkData(cam.ds, b, chunks.data(), &count), GC_ERR_SUCCESS);
      const uint8_t* data = Base(cam, b);
      // The image chunk comes last and spans the image.
      EXPECT_EQ(chunks.back().ChunkOffset, 0);
      EXPECT_EQ(chunks.back().ChunkLength, image);
      std::map<uint64_t, uint64_t> values;
      // Stops before the last entry, which is the image chunk: its data is 128 bytes long and does
      // not fit the integer reader.
      for (size_t i = 0; i + 1 < count; ++i)
        values[chunks[i].ChunkID] = value(data + chunks[i].ChunkOffset, static_cast<uint32_t>(chunks[i].ChunkLength));
      // The checksum covers the image bytes alone, without the trailers that follow.
      EXPECT_EQ(values[2], crc32(0, data, image));  // ChunkCRC
      EXPECT_EQ(values[3], n);                      // ChunkFrameID
      // Walking the trailer tags back from the end finds the same chunks.
      size_t end = BufferInfo<size_t>(m, cam.ds, b, BUFFER_INFO_SIZE_FILLED);
      // Each chunk ends in an 8-byte tag. That makes 128 + 8 for the image, 4 + 8 for the checksum
      // and 8 + 8 for the frame ID, 164 bytes in all.
      EXPECT_EQ(end, image + 8 + (4 + 8) + (8 + 8));
      std::vector<uint64_t> ids;
      // A tag holds the ID and then the length, four bytes each, and stands behind its data, so
      // the buffer can be read only from the end. Each step goes back over one tag and its data;
      // the last one, over the image, takes 136 bytes and lands on 0.
      while (end >= 8) {
        const uint64_t chunkId = value(data + end - 8, 4);
        const uint64_t length = value(data + end - 4, 4);
        ids.push_back(chunkId);
        // A length larger than what is left would wrap the unsigned subtraction below and send the
        // next read outside the buffer.
        ASSERT_LE(length + 8, end);
        end -= length + 8;
      }
      EXPECT_EQ(end, 0u);
      // The image lies first in memory, so the backward walk meets it last.
      EXPECT_EQ(ids.back(), chunks.back().ChunkID);
      EXPECT_EQ(ids.size(), count);
    });
    ASSERT_EQ(m.DevClose(cam.dev), GC_ERR_SUCCESS);
    ASSERT_EQ(m.IFClose(cam.itf), GC_ERR_SUCCESS);
  }
}

TEST_F(ProducerTest, IncompleteAndUnfilledBuffersOnRequest) {
  Camera cam;
  Open(cam, kMonoId);
  SetCamera(cam, "PixelFormat", 0x01080001);
  SetCamera(cam, "Width", 16);
  SetCamera(cam, "Height", 4);
  ASSERT_EQ(m.SetOption("incomplete_every", "2"), GC_ERR_SUCCESS);
  Acquire(cam, 4, [&](BUFFER_HANDLE b, uint64_t n) {
    // With a setting of 2, frames 2 and 4 are cut short. Their buffers report 32 of the 64 image
    // bytes and missing packets, but are still delivered, so the consumer has to look at the
    // flags.
    const bool incomplete = n % 2 == 0;
    EXPECT_EQ(BufferInfo<bool8_t>(m, cam.ds, b, BUFFER_INFO_IS_INCOMPLETE), incomplete ? 1 : 0);
    EXPECT_EQ(BufferInfo<bool8_t>(m, cam.ds, b, NORQ_BUFFER_INFO_MISSING_PACKETS), incomplete ? 1 : 0);
    EXPECT_EQ(BufferInfo<size_t>(m, cam.ds, b, BUFFER_INFO_SIZE_FILLED), incomplete ? 32u : 64u);
  });
  // Switched off again so that the second half sees the effect of no_fill alone.
  ASSERT_EQ(m.SetOption("incomplete_every", "0"), GC_ERR_SUCCESS);

  ASSERT_EQ(m.SetOption("no_fill", "1"), GC_ERR_SUCCESS);
  // The test supplies the memory itself and fills it with a known byte. If that byte is still
  // everywhere afterwards, the module delivered the frames without writing to their buffers.
  std::vector<std::vector<uint8_t>> memory(2, std::vector<uint8_t>(PayloadSize(cam), 0xAB));
  Acquire(
      cam, 2,
      [&](BUFFER_HANDLE b, uint64_t n) { EXPECT_EQ(BufferInfo<uint64_t>(m, cam.ds, b, BUFFER_INFO_FRAMEID), n); },
      &memory);
  for (const auto& block : memory)
    EXPECT_EQ(std::count(block.begin(), block.end(), 0xAB), static_cast<long>(block.size()));
  // A bad value for a known option and an unknown option name are both refused with the same
  // status.
  EXPECT_EQ(m.SetOption("no_fill", "maybe"), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(m.SetOption("colour", "1"), GC_ERR_INVALID_PARAMETER);
}

// At a fixed frame rate, frames that find no queued buffer are lost, or take the place of
// undelivered ones, as the stream's buffer handling mode says.
TEST_F(ProducerTest, FrameRateAndBufferHandlingModes) {
  // The frame rate has to be in force here: the modes differ in what happens to frames that arrive
  // while nobody takes buffers.
  ASSERT_EQ(m.SetOption("unthrottled", "0"), GC_ERR_SUCCESS);
  struct Case {
    int64_t mode;
    const char* name;
  };
  for (const Case& c :
       {Case{0, "OldestFirst"}, Case{1, "OldestFirstOverwrite"}, Case{2, "NewestOnly"}, Case{3, "NewestFirst"}}) {
    SCOPED_TRACE(c.name);
    Camera cam;
    Open(cam, kColourId);
    SetCamera(cam, "PixelFormat", 0x01080009);
    SetCamera(cam, "Width", 16);
    SetCamera(cam, "Height", 4);
    uint64_t address = 0;
    uint32_t length = 0;
    // The frame rate is a floating-point feature, so its 8-byte register is found in the
    // description and written as a raw double.
    ASSERT_TRUE(FindRegister(cam.xml, "AcquisitionFrameRate", &address, &length));
    ASSERT_EQ(length, 8u);
    const double rate = 1000.0;
    size_t size = 8;
    ASSERT_EQ(m.GCWritePort(cam.remote, address, &rate, &size), GC_ERR_SUCCESS);  // little-endian camera
    // The handling mode belongs to the stream module and not to the camera, and is set before
    // buffers are queued and the acquisition starts.
    ASSERT_EQ(WriteModule(cam.ds, "StreamBufferHandlingMode", static_cast<uint64_t>(c.mode)), GC_ERR_SUCCESS);
    // The expected results below rest on there being three buffers.
    std::vector<BUFFER_HANDLE> buffers(3);
    for (auto& b : buffers) {
      ASSERT_EQ(m.DSAllocAndAnnounceBuffer(cam.ds, PayloadSize(cam), nullptr, &b), GC_ERR_SUCCESS);
      ASSERT_EQ(m.DSQueueBuffer(cam.ds, b), GC_ERR_SUCCESS);
    }
    EVENT_HANDLE ev = nullptr;
    ASSERT_EQ(m.GCRegisterEvent(cam.ds, EVENT_NEW_BUFFER, &ev), GC_ERR_SUCCESS);
    // The stream starts before the camera, so frame 1 already finds it running. Stopping goes the
    // other way round.
    ASSERT_EQ(m.DSStartAcquisition(cam.ds, 0, GENTL_INFINITE), GC_ERR_SUCCESS);
    ASSERT_EQ(WriteCamera(cam, "AcquisitionStart", 1), GC_ERR_SUCCESS);
    // Let at least a dozen frames go by without taking any buffer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Lost and delivered frames are added because the modes count differently: OldestFirst
    // delivers three and loses the rest, while OldestFirstOverwrite loses none and counts its
    // overwriting frames as delivered. The deadline keeps a stalled generator from hanging the
    // test.
    while (StreamInfo(cam, STREAM_INFO_NUM_UNDERRUN) + StreamInfo(cam, STREAM_INFO_NUM_DELIVERED) < 12 &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(WriteCamera(cam, "AcquisitionStop", 1), GC_ERR_SUCCESS);
    ASSERT_EQ(m.DSStopAcquisition(cam.ds, 0), GC_ERR_SUCCESS);
    std::vector<uint64_t> ids;
    EVENT_NEW_BUFFER_DATA data{};
    // A time-out of 0 empties the output queue without waiting, in the order in which the stream
    // hands buffers out. The size is set again each round because the call may change it. Frames
    // delivered before the stop can still be fetched.
    for (size = sizeof data; m.EventGetData(ev, &data, &size, 0) == GC_ERR_SUCCESS; size = sizeof data)
      ids.push_back(BufferInfo<uint64_t>(m, cam.ds, data.BufferHandle, BUFFER_INFO_FRAMEID));
    switch (c.mode) {
      case 0:  // the first three frames, then losses
        EXPECT_EQ(ids, (std::vector<uint64_t>{1, 2, 3}));
        EXPECT_GT(StreamInfo(cam, STREAM_INFO_NUM_UNDERRUN), 0u);
        break;
      case 1:  // the three latest frames, oldest first
        ASSERT_EQ(ids.size(), 3u);
        // At least a dozen frames went by, so the three kept ones cannot be the first three. That
        // they are consecutive shows that the oldest waiting frame was the one replaced each time.
        EXPECT_GT(ids[0], 3u);
        EXPECT_EQ(ids[1], ids[0] + 1);
        EXPECT_EQ(ids[2], ids[1] + 1);
        // Replacing an undelivered frame is not counted as an underrun.
        EXPECT_EQ(StreamInfo(cam, STREAM_INFO_NUM_UNDERRUN), 0u);
        break;
      case 2:  // only the latest frame waits; the other buffers went back to the input pool
        ASSERT_EQ(ids.size(), 1u);
        EXPECT_GT(ids[0], 3u);
        // One of the three buffers holds the waiting frame, which leaves two queued for filling.
        EXPECT_EQ(StreamInfo(cam, STREAM_INFO_NUM_QUEUED), 2u);
        break;
      case 3:  // newest first
        // This mode changes the order but does not overwrite: the first three frames use up the
        // buffers, later ones are lost, and the three come out in reverse.
        EXPECT_EQ(ids, (std::vector<uint64_t>{3, 2, 1}));
        break;
    }
    ASSERT_EQ(m.DevClose(cam.dev), GC_ERR_SUCCESS);
    ASSERT_EQ(m.IFClose(cam.itf), GC_ERR_SUCCESS);
  }
}

// Follows one buffer through its states: announced, queued, moved to the output queue, delivered,
// queued again, discarded and revoked. At each stage the calls that do not fit the state must be
// refused. No frame is acquired.
TEST_F(ProducerTest, BufferQueueRules) {
  Camera cam;
  Open(cam, kColourId);
  std::vector<uint8_t> memory(1024);
  BUFFER_HANDLE b = nullptr, dup = nullptr;
  ASSERT_EQ(m.DSAnnounceBuffer(cam.ds, memory.data(), memory.size(), nullptr, &b), GC_ERR_SUCCESS);
  // The same memory cannot be announced twice while the first announcement stands.
  EXPECT_EQ(m.DSAnnounceBuffer(cam.ds, memory.data(), memory.size(), nullptr, &dup), GC_ERR_RESOURCE_IN_USE);
  EXPECT_EQ(m.DSAnnounceBuffer(cam.ds, nullptr, 16, nullptr, &dup), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(m.DSAllocAndAnnounceBuffer(cam.ds, 0, nullptr, &dup), GC_ERR_INVALID_PARAMETER);
  BUFFER_HANDLE first = nullptr;
  ASSERT_EQ(m.DSGetBufferID(cam.ds, 0, &first), GC_ERR_SUCCESS);
  EXPECT_EQ(first, b);
  EXPECT_EQ(m.DSGetBufferID(cam.ds, 1, &first), GC_ERR_INVALID_INDEX);
  ASSERT_EQ(m.DSQueueBuffer(cam.ds, b), GC_ERR_SUCCESS);
  // A buffer can be in the input queue once, and while it is there it can be neither queued again
  // nor revoked.
  EXPECT_EQ(m.DSQueueBuffer(cam.ds, b), GC_ERR_RESOURCE_IN_USE);
  EXPECT_EQ(m.DSRevokeBuffer(cam.ds, b, nullptr, nullptr), GC_ERR_RESOURCE_IN_USE);
  size_t queued = 0, size = sizeof queued;
  ASSERT_EQ(m.DSGetInfo(cam.ds, STREAM_INFO_NUM_QUEUED, nullptr, &queued, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(queued, 1u);
  EXPECT_EQ(m.DSFlushQueue(cam.ds, 77), GC_ERR_INVALID_PARAMETER);
  // Done before any event is registered, so the next steps also show that a buffer already waiting
  // in the output queue reaches an event registered later.
  ASSERT_EQ(m.DSFlushQueue(cam.ds, ACQ_QUEUE_INPUT_TO_OUTPUT), GC_ERR_SUCCESS);
  EVENT_HANDLE ev = nullptr;
  ASSERT_EQ(m.GCRegisterEvent(cam.ds, EVENT_NEW_BUFFER, &ev), GC_ERR_SUCCESS);
  EVENT_HANDLE twice = nullptr;
  EXPECT_EQ(m.GCRegisterEvent(cam.ds, EVENT_NEW_BUFFER, &twice), GC_ERR_RESOURCE_IN_USE);
  EVENT_NEW_BUFFER_DATA data{};
  size = sizeof data;
  ASSERT_EQ(m.EventGetData(ev, &data, &size, 0), GC_ERR_SUCCESS);  // moved to the output queue, no new data
  EXPECT_EQ(data.BufferHandle, b);
  // The buffer was never filled, and this flag is how a consumer tells it from a real frame.
  EXPECT_EQ(BufferInfo<bool8_t>(m, cam.ds, b, BUFFER_INFO_NEW_DATA), 0);
  size = sizeof data;
  // The one entry has been taken, so this wait runs into its 10 ms time-out.
  EXPECT_EQ(m.EventGetData(ev, &data, &size, 10), GC_ERR_TIMEOUT);
  // Delivery took the buffer out of both queues, so it may be queued again. Discarding everything
  // then frees it from the queue, without which the revoke below would be refused as it was above.
  ASSERT_EQ(m.DSQueueBuffer(cam.ds, b), GC_ERR_SUCCESS);
  ASSERT_EQ(m.DSFlushQueue(cam.ds, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
  void* base = nullptr;
  EXPECT_EQ(BufferInfo<size_t>(m, cam.ds, b, BUFFER_INFO_SIZE), memory.size());
  ASSERT_EQ(m.DSRevokeBuffer(cam.ds, b, &base, nullptr), GC_ERR_SUCCESS);
  // Revoking hands back the address that was announced; the memory stays with the test.
  EXPECT_EQ(base, memory.data());
  // The buffer asked about last is as stale as any other once revoked.
  GC_ERROR rc = GC_ERR_SUCCESS;
  BufferInfo<size_t>(m, cam.ds, b, BUFFER_INFO_SIZE, &rc);
  EXPECT_EQ(rc, GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(m.DSQueueBuffer(cam.ds, b), GC_ERR_INVALID_HANDLE);
  // A request for zero frames is refused, although the flags are good.
  EXPECT_EQ(m.DSStartAcquisition(cam.ds, ACQ_START_FLAGS_DEFAULT, 0), GC_ERR_INVALID_PARAMETER);
  // Starting needs no announced buffer; the only one has just been revoked.
  ASSERT_EQ(m.DSStartAcquisition(cam.ds, 1, GENTL_INFINITE), GC_ERR_SUCCESS);  // any flag value
  EXPECT_EQ(m.DSStartAcquisition(cam.ds, 0, GENTL_INFINITE), GC_ERR_RESOURCE_IN_USE);
  EXPECT_EQ(m.DSStopAcquisition(cam.ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

// Works from single bad handles to whole cascades. Two cameras are open at once, so that a handle
// can be valid in itself and still wrong for the object it is used with.
TEST_F(ProducerTest, StaleForeignAndGarbageHandlesAreRefused) {
  Camera mono, colour;
  Open(mono, kMonoId);
  Open(colour, kColourId);
  BUFFER_HANDLE monoBuffer = nullptr;
  ASSERT_EQ(m.DSAllocAndAnnounceBuffer(mono.ds, 64, nullptr, &monoBuffer), GC_ERR_SUCCESS);
  EVENT_HANDLE ev = nullptr;
  ASSERT_EQ(m.GCRegisterEvent(mono.ds, EVENT_NEW_BUFFER, &ev), GC_ERR_SUCCESS);
  uint32_t n = 0;
  char text[64];
  size_t size = sizeof text;
  // An address that no module handed out. It has to be recognised by looking it up, since
  // following it would crash the test.
  void* garbage = reinterpret_cast<void*>(uintptr_t{0xDEADBEEF});
  // A buffer of one stream given to another (also right after its own stream answered for it),
  // handles of the wrong kind, garbage and null.
  EXPECT_EQ(BufferInfo<size_t>(m, mono.ds, monoBuffer, BUFFER_INFO_SIZE), 64u);
  GC_ERROR rc = GC_ERR_SUCCESS;
  BufferInfo<size_t>(m, colour.ds, monoBuffer, BUFFER_INFO_SIZE, &rc);
  EXPECT_EQ(rc, GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(m.DSQueueBuffer(colour.ds, monoBuffer), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(m.DSQueueBuffer(mono.ds, garbage), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(m.DevGetNumDataStreams(mono.itf, &n), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(m.DevGetNumDataStreams(ev, &n), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(m.IFGetNumDevices(nullptr, &n), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(m.EventKill(mono.ds), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(m.GCReadPort(garbage, 0, text, &size), GC_ERR_INVALID_HANDLE);
  // The handles in this line and the next are good. It is the event that is not available, so the
  // answer is a different one from that for a bad handle.
  EXPECT_EQ(m.GCRegisterEvent(mono.dev, 1002, &ev), GC_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(m.GCUnregisterEvent(colour.ds, EVENT_NEW_BUFFER), GC_ERR_NOT_IMPLEMENTED);
  // The serial number asked of non-device handles (a device's remote port answers as the device,
  // see VariantTest).
  for (void* h : {tl, mono.itf, mono.ds, garbage}) {
    size = sizeof text;
    EXPECT_EQ(m.DevGetInfo(h, DEVICE_INFO_SERIAL_NUMBER, nullptr, text, &size), GC_ERR_INVALID_HANDLE);
  }
  // Closing the device makes its streams, buffers, events and remote port stale.
  ASSERT_EQ(m.DevClose(mono.dev), GC_ERR_SUCCESS);
  // Closing twice is refused like any other use of a stale handle, and does no harm.
  EXPECT_EQ(m.DevClose(mono.dev), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(m.DSClose(mono.ds), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(m.DSQueueBuffer(mono.ds, monoBuffer), GC_ERR_INVALID_HANDLE);
  BufferInfo<size_t>(m, mono.ds, monoBuffer, BUFFER_INFO_SIZE, &rc);
  EXPECT_EQ(rc, GC_ERR_INVALID_HANDLE);
  size = sizeof text;
  EXPECT_EQ(m.EventGetData(ev, text, &size, 0), GC_ERR_INVALID_HANDLE);
  size = 4;
  EXPECT_EQ(m.GCReadPort(mono.remote, 0, text, &size), GC_ERR_INVALID_HANDLE);
  size = sizeof text;
  EXPECT_EQ(m.DevGetInfo(mono.remote, DEVICE_INFO_SERIAL_NUMBER, nullptr, text, &size), GC_ERR_INVALID_HANDLE);
  // The device can be opened again, and its old handles stay stale.
  DEV_HANDLE again = nullptr;
  // The interface stayed open, so the device can be reopened through it. The new handle must
  // differ from the old one; if the value were used again, stale copies would quietly refer to the
  // new device.
  ASSERT_EQ(m.IFOpenDevice(mono.itf, kMonoId, DEVICE_ACCESS_CONTROL, &again), GC_ERR_SUCCESS);
  EXPECT_NE(again, mono.dev);
  EXPECT_EQ(m.DevGetNumDataStreams(mono.dev, &n), GC_ERR_INVALID_HANDLE);
  DS_HANDLE ds = nullptr;
  EXPECT_EQ(m.DevOpenDataStream(again, "Stream0", &ds), GC_ERR_SUCCESS);
  // Closing the interface closes what was opened through it.
  ASSERT_EQ(m.IFClose(mono.itf), GC_ERR_SUCCESS);
  EXPECT_EQ(m.DevGetNumDataStreams(again, &n), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(m.DSGetBufferID(ds, 0, &monoBuffer), GC_ERR_INVALID_HANDLE);
}

// Every call on a handle the module has closed is counted once, whoever closed it (the consumer, or
// the module with its parent) and whatever its kind; garbage, foreign and open handles are refused
// without being counted.
TEST_F(ProducerTest, CallsOnClosedHandlesAreCounted) {
  // Reads the running total. The checks compare two readings and not absolute values, so earlier
  // refused calls do not matter.
  const auto closedCalls = [&] {
    uint64_t count = 0;
    EXPECT_EQ(m.ClosedCallCount(&count), GC_ERR_SUCCESS);
    return count;
  };
  // The call is stored and run later, so that the counter can be read immediately before and after
  // it.
  struct Call {
    const char* what;
    std::function<GC_ERROR()> run;
  };
  // Each call must fail with the same status whatever is wrong with the handle; the counter alone
  // tells a closed handle from one that was never valid. Counted is the step expected for each
  // single call, not for the whole list.
  const auto expectRefused = [&](const std::vector<Call>& calls, uint64_t counted) {
    for (const Call& call : calls) {
      const uint64_t before = closedCalls();
      EXPECT_EQ(call.run(), GC_ERR_INVALID_HANDLE) << call.what;
      EXPECT_EQ(closedCalls() - before, counted) << call.what;
    }
  };
  Camera mono, colour;
  Open(mono, kMonoId);
  Open(colour, kColourId);
  // One buffer is revoked by the test, one is left for the device's closing to take away, and one
  // belongs to the other stream and stays valid there.
  BUFFER_HANDLE revoked = nullptr, kept = nullptr, other = nullptr;
  ASSERT_EQ(m.DSAllocAndAnnounceBuffer(mono.ds, 64, nullptr, &revoked), GC_ERR_SUCCESS);
  ASSERT_EQ(m.DSAllocAndAnnounceBuffer(mono.ds, 64, nullptr, &kept), GC_ERR_SUCCESS);
  ASSERT_EQ(m.DSAllocAndAnnounceBuffer(colour.ds, 64, nullptr, &other), GC_ERR_SUCCESS);
  ASSERT_EQ(m.DSRevokeBuffer(mono.ds, revoked, nullptr, nullptr), GC_ERR_SUCCESS);
  EVENT_HANDLE unregistered = nullptr, deviceEvent = nullptr, streamEvent = nullptr;
  ASSERT_EQ(m.GCRegisterEvent(colour.ds, EVENT_NEW_BUFFER, &unregistered), GC_ERR_SUCCESS);
  ASSERT_EQ(m.GCUnregisterEvent(colour.ds, EVENT_NEW_BUFFER), GC_ERR_SUCCESS);
  ASSERT_EQ(m.GCRegisterEvent(mono.dev, EVENT_REMOTE_DEVICE, &deviceEvent), GC_ERR_SUCCESS);
  ASSERT_EQ(m.GCRegisterEvent(mono.ds, EVENT_NEW_BUFFER, &streamEvent), GC_ERR_SUCCESS);
  void* garbage = reinterpret_cast<void*>(uintptr_t{0xDEADBEEF});
  uint32_t n = 0;
  uint32_t word = 0;
  size_t size = sizeof word;
  // At this point both streams are open, so none of these handles was closed: they are unknown,
  // null, or used in the wrong place.
  expectRefused({{"garbage", [&] { return m.DSQueueBuffer(mono.ds, garbage); }},
                 {"another stream's buffer", [&] { return m.DSQueueBuffer(mono.ds, other); }},
                 {"a handle of another kind", [&] { return m.DevGetNumDataStreams(mono.itf, &n); }},
                 {"null", [&] { return m.IFGetNumDevices(nullptr, &n); }}},
                0);
  // Closes just the stream, so the next group holds handles that the test itself has given up one
  // by one. The colour device stays open for the last group.
  ASSERT_EQ(m.DSClose(colour.ds), GC_ERR_SUCCESS);
  expectRefused({{"a buffer revoked", [&] { return m.DSQueueBuffer(mono.ds, revoked); }},
                 {"an event unregistered", [&] { return m.EventKill(unregistered); }},
                 {"a stream closed", [&] { return m.DSGetInfo(colour.ds, STREAM_INFO_ID, nullptr, nullptr, &size); }}},
                1);
  // The device is closed here, while its stream, buffer, events and remote port go with it without
  // a call of their own.
  ASSERT_EQ(m.DevClose(mono.dev), GC_ERR_SUCCESS);
  PORT_HANDLE port = nullptr;
  expectRefused({{"a device closed", [&] { return m.DevGetNumDataStreams(mono.dev, &n); }},
                 {"a device closed twice", [&] { return m.DevClose(mono.dev); }},
                 {"its stream", [&] { return m.DSClose(mono.ds); }},
                 {"its stream's buffer", [&] { return m.DSRevokeBuffer(mono.ds, kept, nullptr, nullptr); }},
                 {"its stream's event", [&] { return m.EventFlush(streamEvent); }},
                 {"its event", [&] { return m.EventKill(deviceEvent); }},
                 {"its remote port", [&] { return m.GCReadPort(mono.remote, 0, &word, &size); }}},
                1);
  ASSERT_EQ(m.IFClose(colour.itf), GC_ERR_SUCCESS);
  // The mono interface was left open on purpose of this step: closing the system takes it along,
  // while the colour interface was closed on its own just before.
  ASSERT_EQ(m.TLClose(tl), GC_ERR_SUCCESS);
  expectRefused({{"an interface closed, as a port", [&] { return m.GCReadPort(colour.itf, 0, &word, &size); }},
                 {"its device", [&] { return m.DevGetPort(colour.dev, &port); }},
                 {"the system closed", [&] { return m.TLGetNumInterfaces(tl, &n); }},
                 {"its interface", [&] { return m.IFGetNumDevices(mono.itf, &n); }}},
                1);
}

// Opens the same device in each access mode and checks that the remote port reports matching
// rights. The port can be had in each mode, even without any access, and still answers questions
// about itself.
TEST_F(ProducerTest, DeviceAccessFollowsTheOpenMode) {
  struct Case {
    DEVICE_ACCESS_FLAGS flags;
    bool read, write, na;
  };
  for (const Case& c :
       {Case{DEVICE_ACCESS_CONTROL, true, true, false}, Case{DEVICE_ACCESS_READONLY, true, false, false},
        Case{DEVICE_ACCESS_NONE, false, false, true}}) {
    SCOPED_TRACE(c.flags);
    IF_HANDLE itf = nullptr;
    ASSERT_EQ(m.TLOpenInterface(tl, "NORQ-U3V-0", &itf), GC_ERR_SUCCESS);
    ASSERT_EQ(m.IFUpdateDeviceList(itf, nullptr, 0), GC_ERR_SUCCESS);
    DEV_HANDLE dev = nullptr, second = nullptr;
    ASSERT_EQ(m.IFOpenDevice(itf, kColourId, c.flags, &dev), GC_ERR_SUCCESS);
    // A device that is open in any of these modes is not opened a second time, not even for
    // reading.
    EXPECT_EQ(m.IFOpenDevice(itf, kColourId, DEVICE_ACCESS_READONLY, &second), GC_ERR_RESOURCE_IN_USE);
    PORT_HANDLE remote = nullptr;
    ASSERT_EQ(m.DevGetPort(dev, &remote), GC_ERR_SUCCESS);
    EXPECT_EQ(PortInfoBool(m, remote, PORT_INFO_ACCESS_READ), c.read);
    EXPECT_EQ(PortInfoBool(m, remote, PORT_INFO_ACCESS_WRITE), c.write);
    EXPECT_EQ(PortInfoBool(m, remote, PORT_INFO_ACCESS_NA), c.na);
    EXPECT_EQ(PortInfoString(m, remote, PORT_INFO_MODULE), "Device");
    EXPECT_EQ(PortInfoString(m, remote, PORT_INFO_PORTNAME), "Device");
    uint32_t value = 0;
    size_t size = 4;
    const GC_ERROR write = m.GCWritePort(remote, 0x2008, &value, &size);
    // The result matters here only for the modes without write access, which must refuse the write
    // and leave the register alone.
    if (!c.write) {
      EXPECT_EQ(write, GC_ERR_ACCESS_DENIED);
    }
    char url[512];
    size = sizeof url;
    EXPECT_EQ(m.GCGetPortURL(remote, url, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(m.IFOpenDevice(itf, "NORQ-none", DEVICE_ACCESS_READONLY, &second), GC_ERR_INVALID_ID);
    // The device is already open at this point, yet the answer is about the parameter: the flags
    // are judged before the question of whether the device is in use.
    EXPECT_EQ(m.IFOpenDevice(itf, kColourId, 0, &second), GC_ERR_INVALID_PARAMETER);
    // Closing the interface also closes the device, which frees both for the next mode.
    ASSERT_EQ(m.IFClose(itf), GC_ERR_SUCCESS);
  }
}

// Separates the two things a kill can do: wake a thread that is waiting, or be remembered for the
// next wait. The call log shows when a thread has really gone to sleep in the module, which the
// test needs to know before it sends the kill.
TEST_F(ProducerTest, EventKillAbortsAWaitAndLatchesOnRequest) {
  Camera cam;
  Open(cam, kColourId);
  EVENT_HANDLE ev = nullptr;
  ASSERT_EQ(m.GCRegisterEvent(cam.ds, EVENT_NEW_BUFFER, &ev), GC_ERR_SUCCESS);
  EVENT_NEW_BUFFER_DATA data{};
  size_t size = sizeof data;
  // A kill with a waiter ends that wait: one kill, sent once the waiter sleeps in the module.
  ASSERT_EQ(m.SetOption("call_log", "1"), GC_ERR_SUCCESS);
  // The start value 1 is none of the expected statuses, so a thread that never stored its result
  // cannot look like a success.
  std::atomic<GC_ERROR> result{1};
  std::thread waiter([&] {
    EVENT_NEW_BUFFER_DATA d{};
    size_t s = sizeof d;
    result = m.EventGetData(ev, &d, &s, GENTL_INFINITE);
  });
  // A kill sent too early would be latched and would also end the wait with an abort, so the test
  // could not tell waking from latching.
  EXPECT_TRUE(Eventually([&] { return CallCount("Wait EventGetData") == 1; }));
  EXPECT_EQ(m.EventKill(ev), GC_ERR_SUCCESS);
  waiter.join();
  EXPECT_EQ(result, GC_ERR_ABORT);
  // Without a waiter: latched once when latching is on, dropped when off.
  ASSERT_EQ(m.EventKill(ev), GC_ERR_SUCCESS);
  // The latched kill is used up by the first wait, so the second one times out.
  EXPECT_EQ(m.EventGetData(ev, &data, &size, 10), GC_ERR_ABORT);
  EXPECT_EQ(m.EventGetData(ev, &data, &size, 10), GC_ERR_TIMEOUT);
  ASSERT_EQ(m.SetOption("kill_latch", "0"), GC_ERR_SUCCESS);
  ASSERT_EQ(m.EventKill(ev), GC_ERR_SUCCESS);
  EXPECT_EQ(m.EventGetData(ev, &data, &size, 10), GC_ERR_TIMEOUT);
  size_t max = 0, maxSize = sizeof max;
  // The largest event size is what a consumer has to provide as buffer space for this event.
  ASSERT_EQ(m.EventGetInfo(ev, EVENT_SIZE_MAX, nullptr, &max, &maxSize), GC_ERR_SUCCESS);
  EXPECT_EQ(max, sizeof(EVENT_NEW_BUFFER_DATA));
  // Closing the device aborts a waiter that sleeps in the module, and makes the event handle stale.
  const uint64_t waits = CallCount("Wait EventGetData");
  result = 1;
  std::thread waiter2([&] {
    EVENT_NEW_BUFFER_DATA d{};
    size_t s = sizeof d;
    result = m.EventGetData(ev, &d, &s, GENTL_INFINITE);
  });
  EXPECT_TRUE(Eventually([&] { return CallCount("Wait EventGetData") > waits; }));
  ASSERT_EQ(m.DevClose(cam.dev), GC_ERR_SUCCESS);
  waiter2.join();
  EXPECT_EQ(result, GC_ERR_ABORT);
  EXPECT_EQ(m.EventKill(ev), GC_ERR_INVALID_HANDLE);
  // A wait that starts after the close meets the stale handle.
  EVENT_NEW_BUFFER_DATA late{};
  size_t lateSize = sizeof late;
  // The infinite time-out is harmless because the handle is refused before any waiting; if it were
  // accepted, the test would hang here.
  EXPECT_EQ(m.EventGetData(ev, &late, &lateSize, GENTL_INFINITE), GC_ERR_INVALID_HANDLE);
}

TEST_F(ProducerTest, BuffersDeliveredTogetherWakeOneWaiterEachAndAKillEndsATimedWait) {
  Camera cam;
  Open(cam, kMonoId);
  // As many buffers as waiters, and none is queued again, so each thread can get exactly one and
  // nothing is left for the third wait below.
  std::vector<BUFFER_HANDLE> buffers(2);
  for (auto& b : buffers) {
    ASSERT_EQ(m.DSAllocAndAnnounceBuffer(cam.ds, PayloadSize(cam), nullptr, &b), GC_ERR_SUCCESS);
    ASSERT_EQ(m.DSQueueBuffer(cam.ds, b), GC_ERR_SUCCESS);
  }
  EVENT_HANDLE ev = nullptr;
  ASSERT_EQ(m.GCRegisterEvent(cam.ds, EVENT_NEW_BUFFER, &ev), GC_ERR_SUCCESS);
  ASSERT_EQ(m.SetOption("call_log", "1"), GC_ERR_SUCCESS);
  // Two waiters (without and with a time-out) are in their wait before the acquisition starts; the
  // generator then fills both queued buffers in one go, and each waiter must wake with one of them.
  std::array<std::atomic<GC_ERROR>, 2> results{};
  std::array<BUFFER_HANDLE, 2> got{};
  std::vector<std::thread> waiters;
  for (size_t i = 0; i < 2; ++i) {
    results[i] = 1;
    // The index is captured by value, because the loop changes it while the threads run.
    waiters.emplace_back([&, i] {
      EVENT_NEW_BUFFER_DATA d{};
      size_t s = sizeof d;
      // The time-out is ten minutes, far longer than the test should take, so a thread that
      // returns early was woken and did not just run out of time.
      results[i] = m.EventGetData(ev, &d, &s, i == 0 ? GENTL_INFINITE : 600000);
      got[i] = d.BufferHandle;
    });
  }
  // Both threads have to be asleep before frames arrive. A wait that starts later would find its
  // buffer waiting and would not show a lost wake-up.
  EXPECT_TRUE(Eventually([&] { return CallCount("Wait EventGetData") == 2; }));
  ASSERT_EQ(m.DSStartAcquisition(cam.ds, 0, GENTL_INFINITE), GC_ERR_SUCCESS);
  ASSERT_EQ(m.ExecuteCommand(kMonoId, "AcquisitionStart"), GC_ERR_SUCCESS);
  for (auto& w : waiters) w.join();
  EXPECT_EQ(results[0], GC_ERR_SUCCESS);
  EXPECT_EQ(results[1], GC_ERR_SUCCESS);
  // The buffers are read after the join, so the threads have finished writing them. Two different
  // ones show that no delivery was handed out twice.
  EXPECT_NE(got[0], got[1]);
  // With no buffer left to fill, a kill ends a wait that has a time-out at once, as one without.
  std::atomic<GC_ERROR> result{1};
  std::thread waiter([&] {
    EVENT_NEW_BUFFER_DATA d{};
    size_t s = sizeof d;
    result = m.EventGetData(ev, &d, &s, 600000);
  });
  // The log already holds the first two waits, so the third entry belongs to this thread.
  EXPECT_TRUE(Eventually([&] { return CallCount("Wait EventGetData") == 3; }));
  EXPECT_EQ(m.EventKill(ev), GC_ERR_SUCCESS);
  waiter.join();
  EXPECT_EQ(result, GC_ERR_ABORT);
  ASSERT_EQ(m.ExecuteCommand(kMonoId, "AcquisitionStop"), GC_ERR_SUCCESS);
  ASSERT_EQ(m.DSStopAcquisition(cam.ds, 0), GC_ERR_SUCCESS);
}

TEST_F(ProducerTest, CloseLibStopsEverythingAndRefusesLaterCalls) {
  Camera cam;
  Open(cam, kMonoId);
  ASSERT_EQ(m.SetOption("unthrottled", "0"), GC_ERR_SUCCESS);
  BUFFER_HANDLE b = nullptr;
  ASSERT_EQ(m.DSAllocAndAnnounceBuffer(cam.ds, PayloadSize(cam), nullptr, &b), GC_ERR_SUCCESS);
  ASSERT_EQ(m.DSQueueBuffer(cam.ds, b), GC_ERR_SUCCESS);
  EVENT_HANDLE ev = nullptr;
  ASSERT_EQ(m.GCRegisterEvent(cam.ds, EVENT_NEW_BUFFER, &ev), GC_ERR_SUCCESS);
  ASSERT_EQ(m.DSStartAcquisition(cam.ds, 0, GENTL_INFINITE), GC_ERR_SUCCESS);
  ASSERT_EQ(m.ExecuteCommand(kMonoId, "AcquisitionStart"), GC_ERR_SUCCESS);
  ASSERT_EQ(m.SetOption("call_log", "1"), GC_ERR_SUCCESS);
  std::atomic<GC_ERROR> result{1};
  std::atomic<int> received{0};
  std::atomic<uint64_t> waitsBefore{0};
  std::thread waiter([&] {
    // Sixteen bytes hold the event data, two pointers on a 64-bit platform; its contents are not
    // looked at.
    char d[16];
    size_t s = sizeof d;
    for (;;) {  // keeps waiting until the module refuses
      const GC_ERROR rc = m.EventGetData(ev, d, &s, GENTL_INFINITE);
      if (rc != GC_ERR_SUCCESS) {
        result = rc;
        return;
      }
      // Stored before received is raised. The main thread reads received first, so once it sees a
      // value above 0, waitsBefore already holds the count taken after that buffer, and a higher
      // count means that the following wait has begun.
      waitsBefore = CallCount("Wait EventGetData");
      ++received;
      s = sizeof d;
    }
  });
  // Close while the stream runs: the waiter has taken the one buffer and sleeps in its next wait.
  EXPECT_TRUE(Eventually([&] { return received > 0 && CallCount("Wait EventGetData") > waitsBefore; }));
  ASSERT_EQ(m.GCCloseLib(), GC_ERR_SUCCESS);
  waiter.join();
  EXPECT_EQ(result, GC_ERR_ABORT);
  // The buffer is not queued again, so one delivery is all there can be, although the camera keeps
  // running.
  EXPECT_EQ(received, 1);
  // A wait that starts after the close is refused.
  char late[16];
  size_t lateSize = sizeof late;
  EXPECT_EQ(m.EventGetData(ev, late, &lateSize, GENTL_INFINITE), GC_ERR_NOT_INITIALIZED);
  uint32_t n = 0;
  size_t size = 8;
  char text[8];
  // Each call is refused because the library is closed, before its handle is considered. After the
  // next GCInitLib the same handle gives GC_ERR_INVALID_HANDLE instead.
  EXPECT_EQ(m.TLGetNumInterfaces(tl, &n), GC_ERR_NOT_INITIALIZED);
  EXPECT_EQ(m.DSQueueBuffer(cam.ds, b), GC_ERR_NOT_INITIALIZED);
  EXPECT_EQ(m.GCReadPort(cam.remote, 0, text, &size), GC_ERR_NOT_INITIALIZED);
  EXPECT_EQ(m.EventKill(ev), GC_ERR_NOT_INITIALIZED);
  EXPECT_EQ(m.GCGetInfo(TL_INFO_ID, nullptr, nullptr, &size), GC_ERR_NOT_INITIALIZED);
  GC_ERROR last = 0;
  size = sizeof text;
  char lastText[64];
  size = sizeof lastText;
  // The last error can be read while the library is closed, which is how a consumer learns why a
  // call or an initialisation was refused.
  EXPECT_EQ(m.GCGetLastError(&last, lastText, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(last, GC_ERR_NOT_INITIALIZED);
  // A new initialisation starts from scratch; old handles stay stale.
  ASSERT_EQ(m.GCInitLib(), GC_ERR_SUCCESS);
  EXPECT_EQ(m.TLGetNumInterfaces(tl, &n), GC_ERR_INVALID_HANDLE);
}

// A camera's user sets are its non-volatile store. Unplugged and plugged in again, it keeps them and
// UserSetDefault, and powers up with the set UserSetDefault names; what it held but did not save is gone. A
// producer restart (GCCloseLib, GCInitLib) makes the cameras anew, with the factory sets.
TEST_F(ProducerTest, UserSetsSurviveAnUnplugAndReplug) {
  // Takes an entry's number from the camera's own description, so the test depends on names and
  // not on values. Base 0 lets stoull accept decimal and 0x notation.
  auto entry = [](Camera& cam, const char* selector, const char* name) {
    const std::string path =
        std::string("//Enumeration[@Name='") + selector + "']/EnumEntry[@Name='" + name + "']/Value";
    const pugi::xpath_node value = cam.xml.select_node(path.c_str());
    EXPECT_TRUE(value) << path;
    return static_cast<uint64_t>(std::stoull(value.node().child_value(), nullptr, 0));
  };
  // Reads by device ID through the module's control functions, without a device handle. The start
  // value -1 is not a result any check expects.
  auto read = [&](const std::string& id, const char* feature) {
    int64_t value = -1;
    EXPECT_EQ(m.GetInteger(id.c_str(), feature, &value), GC_ERR_SUCCESS) << feature;
    return value;
  };
  for (const char* id : {kMonoId, kColourId}) {
    SCOPED_TRACE(id);
    Camera cam;
    Open(cam, id);
    const uint64_t set0 = entry(cam, "UserSetSelector", "UserSet0"), set1 = entry(cam, "UserSetSelector", "UserSet1");
    // Taken before the first write, so these are the values the camera started with.
    const int64_t factoryWidth = read(id, "Width"), factoryHeight = read(id, "Height");
    // UserSet1 is saved with a width of 640 and UserSet0 with 320, so the width read later tells
    // which set was loaded. Both are saved with the factory height.
    ASSERT_EQ(WriteCamera(cam, "Width", 640), GC_ERR_SUCCESS);
    ASSERT_EQ(WriteCamera(cam, "UserSetSelector", set1), GC_ERR_SUCCESS);
    ASSERT_EQ(WriteCamera(cam, "UserSetSave", 1), GC_ERR_SUCCESS);
    ASSERT_EQ(WriteCamera(cam, "Width", 320), GC_ERR_SUCCESS);
    ASSERT_EQ(WriteCamera(cam, "UserSetSelector", set0), GC_ERR_SUCCESS);
    ASSERT_EQ(WriteCamera(cam, "UserSetSave", 1), GC_ERR_SUCCESS);
    // The entry is looked up under UserSetDefault itself, because the numbers there are its own
    // and need not match those of the selector.
    ASSERT_EQ(WriteCamera(cam, "UserSetDefault", entry(cam, "UserSetDefault", "UserSet1")), GC_ERR_SUCCESS);
    ASSERT_EQ(WriteCamera(cam, "Height", 240), GC_ERR_SUCCESS);  // in no set
    ASSERT_EQ(m.DevClose(cam.dev), GC_ERR_SUCCESS);
    ASSERT_EQ(m.IFClose(cam.itf), GC_ERR_SUCCESS);
    ASSERT_EQ(m.UnplugDevice(id), GC_ERR_SUCCESS);
    ASSERT_EQ(m.ReplugDevice(id), GC_ERR_SUCCESS);

    Camera again;
    Open(again, id);
    // The width was 320 before the camera was unplugged. Reading 640 shows that it started with
    // the set named as default and did not just keep its last state.
    EXPECT_EQ(read(id, "Width"), 640);
    EXPECT_EQ(read(id, "Height"), factoryHeight);
    EXPECT_EQ(read(id, "UserSetDefault"), int64_t(entry(again, "UserSetDefault", "UserSet1")));
    // UserSet0 was not the one loaded at power-up, so loading it by hand shows that it was kept as
    // well.
    ASSERT_EQ(WriteCamera(again, "UserSetSelector", set0), GC_ERR_SUCCESS);
    ASSERT_EQ(WriteCamera(again, "UserSetLoad", 1), GC_ERR_SUCCESS);
    EXPECT_EQ(read(id, "Width"), 320);
    ASSERT_EQ(m.DevClose(again.dev), GC_ERR_SUCCESS);
    ASSERT_EQ(m.IFClose(again.itf), GC_ERR_SUCCESS);

    ASSERT_EQ(m.GCCloseLib(), GC_ERR_SUCCESS);
    ASSERT_EQ(m.GCInitLib(), GC_ERR_SUCCESS);
    // Closing the library made the system handle stale. The fixture's tl is replaced, since the
    // rest of this pass and the next one use it.
    ASSERT_EQ(m.TLOpen(&tl), GC_ERR_SUCCESS);
    ASSERT_EQ(m.TLUpdateInterfaceList(tl, nullptr, 0), GC_ERR_SUCCESS);
    Camera restarted;
    Open(restarted, id);
    EXPECT_EQ(read(id, "Width"), factoryWidth);
    EXPECT_EQ(read(id, "UserSetDefault"), int64_t(entry(restarted, "UserSetDefault", "Default")));
    // UserSet1 still exists after the restart but no longer holds the 640 saved earlier; loading
    // it gives the factory width.
    ASSERT_EQ(WriteCamera(restarted, "UserSetSelector", set1), GC_ERR_SUCCESS);
    ASSERT_EQ(WriteCamera(restarted, "UserSetLoad", 1), GC_ERR_SUCCESS);
    EXPECT_EQ(read(id, "Width"), factoryWidth);
    ASSERT_EQ(m.DevClose(restarted.dev), GC_ERR_SUCCESS);
    ASSERT_EQ(m.IFClose(restarted.itf), GC_ERR_SUCCESS);
  }
}

TEST_F(ProducerTest, ConfigurationFileSetsTheCameras) {
  // The configuration is read by GCInitLib, so the library the fixture initialised has to be
  // closed first.
  ASSERT_EQ(m.GCCloseLib(), GC_ERR_SUCCESS);
  ASSERT_EQ(InitWithConfig("# three cameras\nkill_latch = 1\n\n"
                           "camera = left\ntransport = GEV\nmodel = NORQ-L\nserial = 500\nwidth = 640\nheight = 480\n"
                           "pixel_formats = Mono8, Mono16\nframe_rate = 60\n"
                           "camera = right\ntransport = GEV\nmodel = NORQ-L\nserial = 501\n"
                           "camera = colour\ntransport = U3V\nmodel = NORQ-C\nserial = 502\n"
                           "pixel_formats = BayerGB8 RGB8\n"),
            GC_ERR_SUCCESS);
  ASSERT_EQ(m.TLOpen(&tl), GC_ERR_SUCCESS);
  ASSERT_EQ(m.TLUpdateInterfaceList(tl, nullptr, 0), GC_ERR_SUCCESS);
  std::map<std::string, uint32_t> devices;
  for (const char* id : {"NORQ-GEV-0", "NORQ-U3V-0"}) {
    IF_HANDLE itf = nullptr;
    ASSERT_EQ(m.TLOpenInterface(tl, id, &itf), GC_ERR_SUCCESS);
    ASSERT_EQ(m.IFUpdateDeviceList(itf, nullptr, 0), GC_ERR_SUCCESS);
    ASSERT_EQ(m.IFGetNumDevices(itf, &devices[id]), GC_ERR_SUCCESS);
  }
  // The file replaces the default cameras: two on the first interface and one on the second, each
  // placed by its transport.
  EXPECT_EQ(devices["NORQ-GEV-0"], 2u);
  EXPECT_EQ(devices["NORQ-U3V-0"], 1u);
  int64_t value = 0;
  // The device ID is built from the model and the serial number, NORQ-L and 500 here. The
  // configured width of 640 is the sensor's maximum.
  ASSERT_EQ(m.GetInteger("NORQ-NORQ-L-500", "WidthMax", &value), GC_ERR_SUCCESS);
  EXPECT_EQ(value, 640);
  ASSERT_EQ(m.GetInteger("NORQ-NORQ-C-502", "PixelFormat", &value), GC_ERR_SUCCESS);
  EXPECT_EQ(value, 0x0108000A);  // the first listed format is the default
  // An open library would refuse the next GCInitLib as already in use before any of the bad files
  // could be judged.
  ASSERT_EQ(m.GCCloseLib(), GC_ERR_SUCCESS);

  // Bad files are refused at GCInitLib with the line named.
  const struct {
    const char* text;
    const char* message;
  } bad[] = {
      {"camera = a\nserial = 12x\n", "line 2"},
      {"camera = a\npixel_formats = Mono7\n", "line 2"},
      {"frobnicate = 1\n", "line 1"},
      {"camera = a\nwidth 640\n", "line 2"},
      {"camera = a\nmodel = ../../x\n", "line 2"},
      {"camera = a\nserial = 7\ncamera = b\nserial = 7\n", "same model and serial"},
      {"\nfault = TLOpen minus-one\n", "line 2"},
      {"interface = NORQ-X-1 CXP\n", "line 1"},
      {"camera = a\ninterface = NORQ-NONE\n", "interface that is missing"},
      {"camera = a\ntransport = GEV\ninterface = NORQ-U3V-0\n", "of another transport"},
  };
  for (const auto& b : bad) {
    // A refused initialisation leaves the library closed, which is why the next file can be tried
    // without a GCCloseLib in between.
    EXPECT_EQ(InitWithConfig(b.text), GC_ERR_INVALID_PARAMETER) << b.text;
    GC_ERROR code = 0;
    char message[256];
    size_t size = sizeof message;
    ASSERT_EQ(m.GCGetLastError(&code, message, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(code, GC_ERR_INVALID_PARAMETER);
    EXPECT_NE(std::string(message).find(b.message), std::string::npos) << message;
  }
  // A configuration file that is named but does not exist is an error; the module does not fall
  // back to its default cameras.
  setenv("NORQSIM_CONFIG", (testing::TempDir() + "norqsim_missing.conf").c_str(), 1);
  EXPECT_EQ(m.GCInitLib(), GC_ERR_INVALID_PARAMETER);
  // A FIFO that nobody writes to is refused at once, and named.
  {
    kvsupport::ScopedFifo fifo("norqsim.conf");
    setenv("NORQSIM_CONFIG", fifo.Path().c_str(), 1);
    GC_ERROR rc = GC_ERR_SUCCESS, code = 0;
    char message[512] = {};
    // Opening a FIFO for reading normally blocks until someone opens it for writing, so the call
    // runs under a helper that notices if it gets stuck. Status and message are kept in outer
    // variables and checked afterwards.
    EXPECT_FALSE(kvsupport::BlockedOnFifo(fifo.Path(), [&] {
      rc = m.GCInitLib();
      size_t size = sizeof message;  // the last error is the calling thread's
      EXPECT_EQ(m.GCGetLastError(&code, message, &size), GC_ERR_SUCCESS);
    })) << "GCInitLib waited for a writer";
    EXPECT_EQ(rc, GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(std::string(message), "NORQSIM_CONFIG: " + fifo.Path() + ": not a regular file");
  }
  // Removed before the last initialisation, which would otherwise be refused, and so that later
  // tests start without a configuration file.
  unsetenv("NORQSIM_CONFIG");
  ASSERT_EQ(m.GCInitLib(), GC_ERR_SUCCESS);  // for TearDown
}

}  // namespace

namespace {

// Several threads use the module at once while the main thread closes devices and finally the
// library: every call answers with a status, nothing crashes or hangs.
TEST_F(ProducerTest, ConcurrentUseAndCloseLibAreSafe) {
  Camera mono, colour;
  Open(mono, kMonoId);
  Open(colour, kColourId);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  // Rounds each thread has finished: every step below waits until all threads have gone round
  // again, so each runs against the open device, the closed device and the closed library.
  std::array<std::atomic<uint64_t>, 4> rounds{};
  // A round in progress when the mark was taken may have begun before the step under test. One
  // more finished round is therefore not enough. With a mark of 5, round 6 may be such a round,
  // round 7 began afterwards, and the wait ends once the counter passes 6.
  auto allPast = [&](const std::array<uint64_t, 4>& marks) {
    return Eventually([&] {
      for (size_t i = 0; i < rounds.size(); ++i)
        if (rounds[i] <= marks[i] + 1) return false;
      return true;
    });
  };
  // Called after a close has returned, so the marks stand for the state right behind that step.
  auto now = [&] {
    std::array<uint64_t, 4> marks{};
    for (size_t i = 0; i < rounds.size(); ++i) marks[i] = rounds[i];
    return marks;
  };
  for (Camera* cam : {&mono, &colour}) {
    // The slot is worked out when the lambda is created, before the thread is added, which gives
    // the four threads the slots 0 to 3. The size of rounds has to match that number.
    threads.emplace_back([&, cam, slot = threads.size()] {
      BUFFER_HANDLE b[4] = {};
      for (auto& h : b) {
        m.DSAllocAndAnnounceBuffer(cam->ds, 1 << 16, nullptr, &h);
        m.DSQueueBuffer(cam->ds, h);
      }
      EVENT_HANDLE ev = nullptr;
      m.GCRegisterEvent(cam->ds, EVENT_NEW_BUFFER, &ev);
      m.DSStartAcquisition(cam->ds, 0, GENTL_INFINITE);
      m.ExecuteCommand(cam->id.c_str(), "AcquisitionStart");
      while (!stop) {
        EVENT_NEW_BUFFER_DATA d{};
        size_t s = sizeof d;
        // The wait is limited to 20 ms so that the thread keeps seeing stop and keeps counting
        // rounds even when no frame comes. Buffers go back to the queue to keep the stream
        // running. Statuses are not checked, since after a close these calls are expected to be
        // refused.
        if (m.EventGetData(ev, &d, &s, 20) == GC_ERR_SUCCESS) m.DSQueueBuffer(cam->ds, d.BufferHandle);
        ++rounds[slot];
      }
    });
    threads.emplace_back([&, cam, slot = threads.size()] {
      while (!stop) {
        char text[256];
        size_t size = sizeof text;
        // These calls go through the remote port, the device and the system, so after each close
        // some of them meet a stale handle or a closed library while others may still succeed.
        m.GCGetPortURL(cam->remote, text, &size);
        size = 64;
        m.GCReadPort(cam->remote, 0, text, &size);
        size = sizeof text;
        m.DevGetInfo(cam->dev, DEVICE_INFO_SERIAL_NUMBER, nullptr, text, &size);
        uint32_t n = 0;
        m.TLGetNumInterfaces(tl, &n);
        ++rounds[slot];
      }
    });
  }
  EXPECT_TRUE(allPast({}));
  // Just the mono camera is closed. The two colour threads carry on with an open device while the
  // mono ones work with stale handles.
  EXPECT_EQ(m.DevClose(mono.dev), GC_ERR_SUCCESS);
  EXPECT_TRUE(allPast(now()));
  EXPECT_EQ(m.GCCloseLib(), GC_ERR_SUCCESS);
  EXPECT_TRUE(allPast(now()));
  stop = true;
  // The threads use local variables by reference, and they have to be gone before the library is
  // initialised again, so that none of them calls into the new instance.
  for (auto& t : threads) t.join();
  ASSERT_EQ(m.GCInitLib(), GC_ERR_SUCCESS);  // for TearDown
}

}  // namespace
