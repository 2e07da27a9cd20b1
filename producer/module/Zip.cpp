/*
 * Packs one in-memory string into a complete ZIP archive, returned as a string. ZipOneFile
 * compresses the content first, because the local header at the front already holds the packed
 * size and the CRC. It then appends the local header, name, data, central directory entry and end
 * record in that order, through helpers that write little-endian whatever the host's byte order. A
 * zlib failure surfaces as std::runtime_error.
 */
#include "Zip.h"

#include <zlib.h>

#include <cstdint>
#include <stdexcept>

namespace norq::sim {
namespace {

void Put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
// Low half first, so 0x04034b50 comes out as the bytes 50 4B 03 04.
void Put32(std::string& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v & 0xFFFF));
  Put16(out, static_cast<uint16_t>(v >> 16));
}

std::string RawDeflate(const std::string& content) {
  z_stream zs{};
  // Negative window bits give a bare deflate stream without zlib header or checksum, which is what
  // ZIP method 8 stores.
  if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // deflateBound is an upper limit, so the single Z_FINISH call below has room to end the stream.
  std::string out(deflateBound(&zs, static_cast<uLong>(content.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  zs.avail_in = static_cast<uInt>(content.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  // Comes before the throw, or a failed deflate would leak zlib's state.
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

}  // namespace

std::string ZipOneFile(const std::string& fileName, const std::string& content) {
  const std::string packed = RawDeflate(content);
  const uint32_t crc = static_cast<uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
  const auto nameLength = static_cast<uint16_t>(fileName.size());
  std::string zip;
  // Local file header.
  Put32(zip, 0x04034b50);
  Put16(zip, 20);    // version needed
  Put16(zip, 0);     // flags
  Put16(zip, 8);     // deflate
  Put16(zip, 0);     // time
  Put16(zip, 0x21);  // date (1980-01-01)
  Put32(zip, crc);
  Put32(zip, static_cast<uint32_t>(packed.size()));
  Put32(zip, static_cast<uint32_t>(content.size()));
  Put16(zip, nameLength);
  Put16(zip, 0);
  zip += fileName;
  zip += packed;
  // Central directory.
  const auto centralOffset = static_cast<uint32_t>(zip.size());
  Put32(zip, 0x02014b50);
  Put16(zip, 20);  // made by
  Put16(zip, 20);  // needed
  Put16(zip, 0);
  Put16(zip, 8);
  Put16(zip, 0);
  Put16(zip, 0x21);
  Put32(zip, crc);
  Put32(zip, static_cast<uint32_t>(packed.size()));
  Put32(zip, static_cast<uint32_t>(content.size()));
  Put16(zip, nameLength);
  Put16(zip, 0);  // extra
  Put16(zip, 0);  // comment
  Put16(zip, 0);  // disk
  Put16(zip, 0);  // internal attributes
  Put32(zip, 0);  // external attributes
  Put32(zip, 0);  // local header offset
  zip += fileName;
  // With a 5-byte name and 100 packed bytes, the directory starts at 30 + 5 + 100 = 135 and takes
  // 46 + 5 = 51 bytes.
  const auto centralSize = static_cast<uint32_t>(zip.size() - centralOffset);
  // End of central directory.
  Put32(zip, 0x06054b50);
  Put16(zip, 0);
  Put16(zip, 0);
  Put16(zip, 1);
  Put16(zip, 1);
  Put32(zip, centralSize);
  Put32(zip, centralOffset);
  Put16(zip, 0);
  return zip;
}

}  // namespace norq::sim
