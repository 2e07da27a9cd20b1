// Shared fixtures of the engine tests: an in-memory port, loading helpers and a small ZIP writer.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gcengine/GCEngine.h"
#include "support/Description.h"
#include "support/MemoryPort.h"

namespace kvtest {

using namespace gcengine;

// The shared test port, 64 KiB by default.
class MemoryPort : public kvsupport::MemoryPort {
 public:
  explicit MemoryPort(size_t size = 0x10000) : kvsupport::MemoryPort(size) {}
};

// Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty string, not
// an error.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string FixturePath(const char* name) { return std::string(KELV_SOURCE_DIR) + "/tests/engine/data/" + name; }

// The factory is gone when this returns, so the map is used without it. The caller owns the map.
inline std::unique_ptr<INodeMap> LoadText(const std::string& xml) {
  CNodeMapFactory factory(ContentType_Xml, xml.data(), xml.size());
  return std::unique_ptr<INodeMap>(factory.CreateNodeMap("Device"));
}

using kvsupport::Describe;

// Throws instead of returning null, so tests can dereference the result at once. The pointer
// belongs to the map and must not outlive it.
template <class I>
I* Get(INodeMap& map, const char* name) {
  INode* node = map.GetNode(name);
  if (!node) throw std::runtime_error(std::string("no node ") + name);
  I* typed = dynamic_cast<I*>(node);
  if (!typed) throw std::runtime_error(std::string("node of another kind: ") + name);
  return typed;
}

// A minimal ZIP writer (one member), with knobs to produce broken archives.
struct ZipOptions {
  // Stays the first member, since callers write MakeZip(xml, {false}) to get a stored archive.
  bool deflate = true;
  const char* name = "camera.xml";
  int64_t lieUncompressed = -1;  // declared uncompressed size instead of the real one
  bool badCrc = false;
};

inline void Put16(std::string& s, uint32_t v) {
  s += char(v & 0xFF);
  s += char(v >> 8 & 0xFF);
}
// Low half first, so 0x04034b50 lands as the bytes 50 4B 03 04, the "PK" mark of a ZIP local
// header.
inline void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

inline std::string MakeZip(const std::string& content, const ZipOptions& o = {}) {
  std::string data = content;
  if (o.deflate) {
    z_stream zs{};
    // Negative window bits ask zlib for a raw deflate stream without its own header and checksum,
    // which is the form ZIP members use.
    deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives an upper limit for the output, so a single Z_FINISH call has room for the
    // whole stream.
    std::string out(deflateBound(&zs, uLong(content.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    zs.avail_in = uInt(content.size());
    zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    data = out;
  }
  // ZIP takes the checksum over the uncompressed content, also for a deflated member.
  uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(content.data()), uInt(content.size())));
  if (o.badCrc) crc ^= 1;
  uint32_t usize = o.lieUncompressed >= 0 ? uint32_t(o.lieUncompressed) : uint32_t(content.size());
  uint16_t method = o.deflate ? 8 : 0;
  std::string name = o.name;
  std::string zip;
  Put32(zip, 0x04034b50);
  Put16(zip, 20);
  Put16(zip, 0);
  Put16(zip, method);
  Put32(zip, 0);
  Put32(zip, crc);
  Put32(zip, uint32_t(data.size()));
  Put32(zip, usize);
  Put16(zip, uint16_t(name.size()));
  Put16(zip, 0);
  zip += name + data;
  // Offset of the central directory: 30 header bytes, the name and the data, so 40 plus the data
  // size for "camera.xml".
  uint32_t dir = uint32_t(zip.size());
  Put32(zip, 0x02014b50);
  Put16(zip, 20);
  Put16(zip, 20);
  Put16(zip, 0);
  Put16(zip, method);
  Put32(zip, 0);
  Put32(zip, crc);
  Put32(zip, uint32_t(data.size()));
  Put32(zip, usize);
  Put16(zip, uint16_t(name.size()));
  Put16(zip, 0);
  Put16(zip, 0);
  Put16(zip, 0);
  Put16(zip, 0);
  Put32(zip, 0);
  Put32(zip, 0);
  zip += name;
  uint32_t dirSize = uint32_t(zip.size()) - dir;
  Put32(zip, 0x06054b50);
  Put16(zip, 0);
  Put16(zip, 0);
  Put16(zip, 1);
  Put16(zip, 1);
  Put32(zip, dirSize);
  // This offset and the two-byte comment length end the archive. BrokenZipDataIsRefused patches
  // the offset by its distance from the end, so the tail layout must stay.
  Put32(zip, dir);
  Put16(zip, 0);
  return zip;
}

}  // namespace kvtest
