/*
 * Pulls the bytes of one XML file out of a ZIP image held in memory. Control runs backwards
 * through the format: the trailing record is found first, it points to the central directory, and
 * a directory entry points to the local header and its payload. Archive checks each range taken
 * from a header field before it is read, Inflate unpacks deflated payloads, and the result is
 * returned only after its CRC matches. Failures raise a Runtime exception.
 */
#include "Zip.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "gcengine/Exceptions.h"

namespace gcengine::detail {
namespace {

uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

// A bounds-checked view of the archive.
struct Archive {
  const uint8_t* data;
  size_t size;
  const uint8_t* At(uint64_t offset, uint64_t length, const char* what) const {
    // Comparing with size - offset avoids the sum offset + length, which could wrap. With size
    // 100, offset 90 and length 20, 20 > 10 raises.
    if (offset > size || length > size - offset)
      GCE_THROW(Runtime, "ZIP data truncated or corrupt (%s out of bounds)", what);
    return data + offset;
  }
};

bool EndsWithXml(const uint8_t* name, size_t length) {
  if (length < 4) return false;
  const char* tail = reinterpret_cast<const char*>(name) + length - 4;
  // Setting bit 0x20 folds ASCII capitals to lower case, so ".XML" matches too.
  return tail[0] == '.' && (tail[1] | 0x20) == 'x' && (tail[2] | 0x20) == 'm' && (tail[3] | 0x20) == 'l';
}

std::string Inflate(const uint8_t* in, uint64_t inSize, uint64_t outSize) {
  // Both sizes come from 32-bit header fields and the output is capped, so one call suffices. One spare
  // byte of output detects data that inflates to more than declared.
  std::string out(size_t(outSize) + 1, '\0');
  z_stream zs{};
  // Negative window bits select raw deflate, since ZIP members carry no zlib header or trailer.
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) GCE_THROW(Runtime, "ZIP: cannot initialise inflate");
  zs.next_in = const_cast<Bytef*>(in);
  zs.avail_in = uInt(inSize);
  zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
  zs.avail_out = uInt(outSize + 1);
  int rc = inflate(&zs, Z_FINISH);
  uint64_t produced = outSize + 1 - zs.avail_out;
  // Release the zlib state before the checks below, which leave by exception.
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) GCE_THROW(Runtime, "ZIP: deflated data is corrupt, truncated or larger than declared");
  // Catches output that is too short, and output exactly one byte too long, which still fits the
  // buffer and ends normally.
  if (produced != outSize) GCE_THROW(Runtime, "ZIP: inflated size differs from the declared size");
  out.resize(size_t(outSize));
  return out;
}

}  // namespace

std::string ExtractXmlFromZip(const uint8_t* data, size_t size) {
  Archive zip{data, size};
  if (size < 22) GCE_THROW(Runtime, "ZIP data truncated (no end of central directory)");
  // The end-of-central-directory record sits within the last 22 + 65535 bytes.
  size_t lowest = size >= 22 + 65535 ? size - 22 - 65535 : 0;
  size_t eocd = size_t(-1);
  // The test precedes the decrement, so lowest itself is examined: for size 22, pos starts at 1
  // and offset 0 is tried. Searching from the end picks the last signature.
  for (size_t pos = size - 22 + 1; pos-- > lowest;) {
    if (Le32(data + pos) == 0x06054b50u) {
      eocd = pos;
      break;
    }
  }
  if (eocd == size_t(-1)) GCE_THROW(Runtime, "not a ZIP archive (no end of central directory)");
  const uint8_t* e = data + eocd;
  uint32_t entries = Le16(e + 10);
  uint64_t dirSize = Le32(e + 12), dirOffset = Le32(e + 16);
  // Called only for its check; the returned pointer is not needed.
  zip.At(dirOffset, dirSize, "central directory");
  uint64_t pos = dirOffset;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint8_t* c = zip.At(pos, 46, "central directory entry");
    if (Le32(c) != 0x02014b50u) GCE_THROW(Runtime, "ZIP: bad central directory entry signature");
    uint32_t flags = Le16(c + 8), method = Le16(c + 10), crc = Le32(c + 16);
    uint64_t compSize = Le32(c + 20), size0 = Le32(c + 24);
    uint32_t nameLen = Le16(c + 28), extraLen = Le16(c + 30), commentLen = Le16(c + 32);
    uint64_t localOffset = Le32(c + 42);
    const uint8_t* name = zip.At(pos + 46, nameLen, "file name");
    // Advance before the name test, so that continue moves on to the next entry.
    pos += 46ull + nameLen + extraLen + commentLen;
    if (!EndsWithXml(name, nameLen)) continue;
    // From here on only the chosen member is judged; an encrypted member with another name does no
    // harm.
    if (flags & 1u) GCE_THROW(Runtime, "ZIP: encrypted members are not supported");
    if (compSize == 0xFFFFFFFFu || size0 == 0xFFFFFFFFu || localOffset == 0xFFFFFFFFu)
      GCE_THROW(Runtime, "ZIP: ZIP64 archives are not supported");
    if (size0 > MaxDescriptionSize)
      GCE_THROW(Runtime, "ZIP: description member is too large (%llu bytes)", (unsigned long long)size0);
    const uint8_t* l = zip.At(localOffset, 30, "local header");
    if (Le32(l) != 0x04034b50u) GCE_THROW(Runtime, "ZIP: bad local header signature");
    // The local header has its own name and extra lengths, which may differ from the directory's,
    // so the payload offset must use these.
    uint64_t dataStart = localOffset + 30 + Le16(l + 26) + Le16(l + 28);
    const uint8_t* payload = zip.At(dataStart, compSize, "member data");
    std::string out;
    if (method == 0) {
      if (compSize != size0) GCE_THROW(Runtime, "ZIP: stored member sizes disagree");
      out.assign(reinterpret_cast<const char*>(payload), size_t(size0));
    } else if (method == 8) {
      out = Inflate(payload, compSize, size0);
    } else {
      GCE_THROW(Runtime, "ZIP: compression method %u is not supported", method);
    }
    uLong actual = crc32(0L, Z_NULL, 0);
    for (size_t done = 0; done < out.size();) {
      uInt chunk = uInt(std::min<size_t>(out.size() - done, 1u << 30));
      actual = crc32(actual, reinterpret_cast<const Bytef*>(out.data() + done), chunk);
      done += chunk;
    }
    if (uint32_t(actual) != crc) GCE_THROW(Runtime, "ZIP: CRC mismatch in description member");
    return out;
  }
  GCE_THROW(Runtime, "ZIP archive holds no .xml member");
}

}  // namespace gcengine::detail
