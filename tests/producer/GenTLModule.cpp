/*
 * Loads the producer module once per process and reads the description files it publishes through
 * its ports. ReadDescription fetches the file behind a port's URL and passes a zipped one through
 * Unzip; the resulting XML is what FindRegister searches to turn a feature name into a register
 * address and length. ExpectSystemFeaturesMatchInformation chains these steps and compares the
 * registers with what GCGetInfo answers. Errors are reported as gtest failures, so the helpers
 * need a running test to be of use.
 */
#include "GenTLModule.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace norqtest {

GenTLModule& GenTLModule::Get() {
  // A function-local static is initialised once, even with several threads calling. All users
  // share this module and its state, which is why the fixture resets it before each test.
  static GenTLModule m = [] {
    GenTLModule g;
    if (!g.Load(DefaultPath())) {
      ADD_FAILURE() << "cannot load " << DefaultPath() << ": " << dlerror();
      // Returning after the failure alone would hand out null entry points, and the first call
      // through one would crash with no hint of the cause.
      std::abort();
    }
    return g;
  }();
  return m;
}

std::string Unzip(const std::string& zip) {
  // 30 bytes is the fixed part of a ZIP local file header; the size check keeps the header reads
  // below in range.
  if (zip.size() < 30 || zip.compare(0, 4, "PK\x03\x04") != 0) return {};
  // The cast to uint8_t prevents sign extension: a char of 0x80 would otherwise widen to
  // 0xFFFFFF80.
  auto u16 = [&](size_t o) { return uint32_t(uint8_t(zip[o])) | uint32_t(uint8_t(zip[o + 1])) << 8; };
  auto u32 = [&](size_t o) { return u16(o) | u16(o + 2) << 16; };
  // Sizes come from the local header, not the central directory. An archive that leaves them zero
  // there and puts them in a trailing descriptor ends as "".
  const uint32_t packed = u32(18), plain = u32(22);
  // Data follows the variable-length name and extra field: a 10-byte name and no extra field give
  // 40.
  const size_t start = 30 + u16(26) + u16(28);
  // Method 8 is deflate. The 64 MiB limit is applied before the output is allocated, so a corrupt
  // size cannot demand gigabytes.
  if (u16(8) != 8 || start + packed > zip.size() || plain > (64u << 20)) return {};
  std::string out(plain, '\0');
  z_stream zs{};
  // Negative window bits select raw deflate, as ZIP stores it, without a zlib header.
  if (inflateInit2(&zs, -15) != Z_OK) return {};
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.data() + start));
  zs.avail_in = packed;
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = plain;
  const int rc = inflate(&zs, Z_FINISH);
  inflateEnd(&zs);
  // Data that unpacks to more than the stated size never reaches the stream end, and data that
  // unpacks to less fails the total.
  if (rc != Z_STREAM_END || zs.total_out != plain) return {};
  if (crc32(0, reinterpret_cast<const Bytef*>(out.data()), plain) != u32(14)) return {};
  return out;
}

Description ReadDescription(GenTLModule& m, PORT_HANDLE port, size_t piece) {
  Description d;
  char url[512];
  size_t size = sizeof url;
  if (m.GCGetPortURL(port, url, &size) != GC_ERR_SUCCESS) {
    ADD_FAILURE() << "no description URL";
    return d;
  }
  d.url = url;
  // Any published form: "local:[///]Name;addr;len[?SchemaVersion=x.y.z]" (either hex case) or
  // "file:///path[?...]".
  const std::string plain = d.url.substr(0, d.url.find('?'));
  if (plain.rfind("file://", 0) == 0) {
    const std::string path = plain.substr(7);
    d.fileName = path.substr(path.rfind('/') + 1);
    std::ifstream file(path, std::ios::binary);
    d.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    EXPECT_FALSE(d.bytes.empty()) << "cannot read " << path;
  } else if (plain.rfind("local:", 0) == 0) {
    std::string rest = plain.substr(6);
    while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
    const size_t a = rest.find(';'), b = rest.find(';', a + 1);
    d.fileName = rest.substr(0, a);
    const uint64_t address = std::strtoull(rest.c_str() + a + 1, nullptr, 16);
    const uint64_t length = std::strtoull(rest.c_str() + b + 1, nullptr, 16);
    EXPECT_GT(address, 0u);
    EXPECT_GT(length, 0u);
    d.bytes.resize(length);
    for (uint64_t done = 0; done < length;) {
      // With a length of 1300 and pieces of 512 the requests are 512, 512 and 276 bytes.
      const size_t ask = piece == 0 ? length - done : std::min<uint64_t>(piece, length - done);
      size_t got = ask;
      const GC_ERROR rc = m.GCReadPort(port, address + done, d.bytes.data() + done, &got);
      // A short read is accepted and continued where it ended, but zero bytes would loop forever
      // and more than asked would mean a write past the piece.
      if (rc != GC_ERR_SUCCESS || got == 0 || got > ask) {
        ADD_FAILURE() << "port read at " << done << " of " << d.url << ": rc " << rc << ", " << got << " of " << ask;
        return d;
      }
      done += got;
    }
  } else {
    ADD_FAILURE() << "unknown URL form: " << d.url;
    return d;
  }
  const bool zipped = d.fileName.size() > 4 && d.fileName.compare(d.fileName.size() - 4, 4, ".zip") == 0;
  d.xml = zipped ? Unzip(d.bytes) : d.bytes;
  EXPECT_FALSE(d.xml.empty()) << d.url;
  return d;
}

bool FindRegister(const pugi::xml_document& doc, const std::string& feature, uint64_t* address, uint32_t* length) {
  std::string name = feature;
  // At most four nodes are visited, so pValue links that form a cycle end in false. The outputs
  // are then left untouched.
  for (int hops = 0; hops < 4; ++hops) {
    pugi::xml_node node = doc.child("RegisterDescription").find_child_by_attribute("Name", name.c_str());
    if (!node) return false;
    if (node.child("Address")) {
      *address = std::strtoull(node.child_value("Address"), nullptr, 0);
      *length = static_cast<uint32_t>(std::strtoul(node.child_value("Length"), nullptr, 0));
      return true;
    }
    name = node.child_value("pValue");
  }
  return false;
}

void ExpectSystemFeaturesMatchInformation(GenTLModule& m, TL_HANDLE tl) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(ReadDescription(m, tl).xml.c_str()));
  auto read = [&](const char* feature) {
    uint64_t address = 0;
    uint32_t length = 0;
    EXPECT_TRUE(FindRegister(doc, feature, &address, &length)) << feature;
    std::string bytes(length, '\0');
    size_t size = length;
    EXPECT_EQ(m.GCReadPort(tl, address, bytes.data(), &size), GC_ERR_SUCCESS) << feature;
    return bytes;
  };
  auto number = [&](const char* feature) {
    const std::string bytes = read(feature);
    uint64_t value = 0;
    // The value starts at zero, so a 4-byte register fills only its low half; min keeps a longer
    // register from overrunning it.
    std::memcpy(&value, bytes.data(), std::min(bytes.size(), sizeof value));  // little-endian registers
    return value;
  };
  char id[256] = {};
  size_t size = sizeof id;
  ASSERT_EQ(m.GCGetInfo(TL_INFO_ID, nullptr, id, &size), GC_ERR_SUCCESS);
  // Going through c_str cuts the register's fixed-length text at its first NUL, so padding does
  // not count as a difference.
  EXPECT_EQ(std::string(read("TLID").c_str()), id);
  for (const auto& [feature, cmd] : {std::make_pair("GenTLVersionMajor", TL_INFO_GENTL_VER_MAJOR),
                                     std::make_pair("GenTLVersionMinor", TL_INFO_GENTL_VER_MINOR)}) {
    uint32_t version = 0;
    size = sizeof version;
    ASSERT_EQ(m.GCGetInfo(cmd, nullptr, &version, &size), GC_ERR_SUCCESS) << feature;
    EXPECT_EQ(number(feature), version) << feature;
  }
}

std::string PortInfoString(GenTLModule& m, PORT_HANDLE port, PORT_INFO_CMD cmd) {
  char text[256] = {};
  size_t size = sizeof text;
  INFO_DATATYPE type = 0;
  EXPECT_EQ(m.GCGetPortInfo(port, cmd, &type, text, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(type, INFO_DATATYPE_STRING);
  // The reported size must include the terminating NUL: "GEV" has to answer 4.
  EXPECT_EQ(size, std::strlen(text) + 1);
  return text;
}

bool PortInfoBool(GenTLModule& m, PORT_HANDLE port, PORT_INFO_CMD cmd) {
  bool8_t value = 0;
  size_t size = 1;
  INFO_DATATYPE type = 0;
  EXPECT_EQ(m.GCGetPortInfo(port, cmd, &type, &value, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(type, INFO_DATATYPE_BOOL8);
  return value != 0;
}

}  // namespace norqtest
