// A chunk port serves the registers of one Port node that has a ChunkID from a chunk of the attached
// buffer. Binding it to the node makes it the node's port implementation; while no chunk is attached the
// port reports NA, so the features on it are not available.
#pragma once

#include <cstdint>
#include <vector>

#include "gcengine/adapters/DataPort.h"

namespace gcengine::adapters {

class CChunkPort : public CDataPort {
 public:
  // Binds to port when it is a Port node with a valid ChunkID; otherwise the chunk port starts unbound.
  explicit CChunkPort(IPort* port = nullptr);
  ~CChunkPort() override;

  // Binds to another port node (releasing the current one first); false, and unbound, when port is
  // null or not a Port node with a valid ChunkID.
  bool AttachPort(IPort* port);
  void DetachPort();

  // Attaches a chunk: length bytes at base + offset. With cache the bytes are copied now, so reads do not
  // depend on the buffer any more; otherwise base must stay valid until the chunk is detached or rebased.
  // Invalidates the features on the port.
  void AttachChunk(uint8_t* base, int64_t offset, int64_t length, bool cache);
  void DetachChunk();
  bool IsChunkAttached() const { return HasData(); }
  // Moves an uncached chunk to a new buffer with the same layout (offsets and lengths kept); the new
  // buffer must be at least as large as the old one.
  void UpdateBuffer(uint8_t* base);
  // Drops the values that features on this port have cached, so they are read from the chunk again.
  void ClearCache() { InvalidateNode(); }

  // Byte count of the ChunkID as the description spells it (0 when unbound).
  int GetChunkIDLength() const { return IdLength(); }
  // Compare the given ID with the ChunkID (leading zero bytes do not matter).
  bool CheckChunkID(const uint8_t* id, int length) const { return Matches(id, length); }
  bool CheckChunkID(uint64_t id) const { return Matches(BinaryId::FromNumber(id)); }
  bool CheckChunkID(const BinaryId& id) const { return Matches(id); }

  // AttachChunk/DetachChunk without invalidating the features, for callers that attach several chunks
  // and invalidate once afterwards.
  void BindChunk(uint8_t* base, int64_t offset, int64_t length, bool cache);
  void UnbindChunk();

 private:
  bool m_cached = false;
  uint8_t* m_base = nullptr;
  int64_t m_offset = 0;
  int64_t m_length = 0;
  std::vector<uint8_t> m_copy;
};

}  // namespace gcengine::adapters
