// Buffer builders (over support/ChunkBuffers.h) and a small description with chunk and event ports for the adapter
// tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gcengine/GCEngine.h"
#include "support/ChunkBuffers.h"
#include "support/Description.h"
#include "support/MemoryPort.h"
#include "gcengine/adapters/ByteOrder.h"
#include "gcengine/adapters/EventPackets.h"

namespace kvadapt {

using namespace gcengine;
using namespace gcengine::adapters;
using kvsupport::Append;
using kvsupport::Bytes;
using kvsupport::Chunk;
using kvsupport::DcamBuffer;
using kvsupport::DcamChunk;
using kvsupport::GevPacket;

template <ByteOrder Order, class T>
void Put(Bytes& out, T value) {
  uint8_t bytes[sizeof(T)];
  StoreUInt<Order>(bytes, value);
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

inline Bytes LeDouble(double v) {
  Bytes b(8);
  std::memcpy(b.data(), &v, 8);
  return b;
}
inline Bytes LeFloat(float v) {
  Bytes b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}
inline Bytes Le64(uint64_t v) {
  Bytes b;
  Put<ByteOrder::Little>(b, v);
  return b;
}
inline Bytes Le32(uint32_t v) {
  Bytes b;
  Put<ByteOrder::Little>(b, v);
  return b;
}

// GigE Vision (Big) or USB3 Vision (Little) payload: each chunk's data then its {ID, length} tag.
template <ByteOrder Order>
Bytes WordTrailerBuffer(const std::vector<Chunk>& chunks) {
  return kvsupport::WordTrailer(chunks, Order == ByteOrder::Big);
}

// A GigE Vision event item with its data: timestamp at 8, frame ID at 16 (big-endian). size 0 means head only.
inline Bytes GevItemWithData(uint16_t id, uint64_t timestamp, uint32_t frameId, uint16_t size = 0) {
  Bytes item;
  Put<ByteOrder::Big>(item, size);
  Put<ByteOrder::Big>(item, id);
  Put<ByteOrder::Big>(item, uint32_t(0));
  Put<ByteOrder::Big>(item, timestamp);
  Put<ByteOrder::Big>(item, frameId);
  return item;
}

// A USB3 Vision event message with one event filling the SCD: its 12-byte head, then the frame ID at 16
// (big-endian, as the event features read it).
inline Bytes U3vEventMessage(uint16_t id, uint64_t timestamp, uint32_t frameId) {
  Bytes m;
  Put<ByteOrder::Little>(m, U3vEventPrefix);
  Put<ByteOrder::Little>(m, uint16_t(0));
  Put<ByteOrder::Little>(m, U3vEventCmd);
  Put<ByteOrder::Little>(m, uint16_t(20));
  Put<ByteOrder::Little>(m, uint16_t(1));
  Put<ByteOrder::Little>(m, uint16_t(0));
  Put<ByteOrder::Little>(m, id);
  Put<ByteOrder::Little>(m, timestamp);
  Put<ByteOrder::Big>(m, uint32_t(0));
  Put<ByteOrder::Big>(m, frameId);
  return m;
}

// A description with chunk ports (32-bit, 64-bit and GUID IDs, two ports sharing one ID) and event ports.
std::string ChunkEventDescription();
std::unique_ptr<INodeMap> LoadDescription(const std::string& xml);

template <class I>
I* Node(INodeMap& map, const char* name) {
  I* node = dynamic_cast<I*>(map.GetNode(name));
  if (!node) throw std::runtime_error(std::string("no such node of the expected kind: ") + name);
  return node;
}

// The shared test port, 4 KiB by default.
class MemoryPort : public kvsupport::MemoryPort {
 public:
  explicit MemoryPort(size_t size = 0x1000) : kvsupport::MemoryPort(size) {}
};

}  // namespace kvadapt
