#pragma once
// Device bytes as cameras send them, built independently of the parsers under test: chunk trailers of
// GigE Vision, USB3 Vision and DCAM payloads, and GigE Vision control packets. Shared by the engine adapter
// suites, the library's chunk and event suites and the fuzz seeds.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvsupport {

using Bytes = std::vector<uint8_t>;

// Byte by byte: a range insert here, inlined into the builders below, makes GCC 12's optimiser report a
// write of unbounded size into an empty vector (-Wstringop-overflow) in Release builds.
inline void Append(Bytes& out, const Bytes& more) {
  for (const uint8_t byte : more) out.push_back(byte);
}

// The size lowest bytes of value, least or most significant first.
inline Bytes Le(uint64_t value, int size) {
  Bytes out;
  for (int i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return out;
}
inline Bytes Be(uint64_t value, int size) {
  Bytes out = Le(value, size);
  return Bytes(out.rbegin(), out.rend());
}

// A chunk: its ID and data.
struct Chunk {
  uint32_t id;
  Bytes data;
};

// GigE Vision (big-endian tags) or USB3 Vision (little-endian tags) payload: each chunk's data, then its
// {ID, length} tag.
inline Bytes WordTrailer(const std::vector<Chunk>& chunks, bool bigEndian) {
  auto word = bigEndian ? Be : Le;
  Bytes out;
  for (const Chunk& c : chunks) {
    Append(out, c.data);
    Append(out, word(c.id, 4));
    Append(out, word(c.data.size(), 4));
  }
  return out;
}

// A DCAM chunk: the fields of its GUID and its data.
struct DcamChunk {
  uint32_t d1;
  uint16_t d2, d3;
  uint8_t d4[8];
  Bytes data;
};

// CRC-16/XMODEM (polynomial 0x1021, start 0), the checksum of a DCAM payload.
inline uint16_t DcamChecksum(const Bytes& bytes) {
  uint16_t crc = 0;
  for (uint8_t byte : bytes) {
    crc = static_cast<uint16_t>(crc ^ (byte << 8));
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// DCAM payload: each chunk's data, then its 24-byte GUID tag (GUID, length with the tag, inverted length);
// optionally the checksum word at the end.
inline Bytes DcamBuffer(const std::vector<DcamChunk>& chunks, bool withCrc) {
  Bytes out;
  for (const DcamChunk& c : chunks) {
    Append(out, c.data);
    Append(out, Le(c.d1, 4));
    Append(out, Le(c.d2, 2));
    Append(out, Le(c.d3, 2));
    out.insert(out.end(), c.d4, c.d4 + 8);
    const uint32_t length = static_cast<uint32_t>(c.data.size() + 24);
    Append(out, Le(length, 4));
    Append(out, Le(static_cast<uint32_t>(~length), 4));
  }
  if (withCrc) Append(out, Le(DcamChecksum(out), 4));
  return out;
}

// A GigE Vision control packet (key 0x42, request ID 1) with its payload.
inline Bytes GevPacket(uint16_t command, const Bytes& payload, uint8_t flags = 0x01) {
  Bytes p{0x42, flags};
  Append(p, Be(command, 2));
  Append(p, Be(payload.size(), 2));
  Append(p, Be(1, 2));
  Append(p, payload);
  return p;
}

}  // namespace kvsupport
