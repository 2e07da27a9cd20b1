/*
 * Serves one chunk of a buffer as port data, in place or from a private copy. AttachChunk and
 * DetachChunk do a complete change including invalidation, while BindChunk and UnbindChunk leave
 * that to the caller, so that several ports can be switched first.
 */
#include "gcengine/adapters/ChunkPort.h"

#include "gcengine/Exceptions.h"
#include "gcengine/adapters/MapLock.h"

namespace gcengine::adapters {

CChunkPort::CChunkPort(IPort* port) : CDataPort("Chunk port") { AttachPort(port); }

CChunkPort::~CChunkPort() { DetachPort(); }

bool CChunkPort::AttachPort(IPort* port) {
  DetachPort();
  auto* chunk = dynamic_cast<IChunkPort*>(port);
  return chunk && Bind(dynamic_cast<INode*>(port), chunk->GetChunkID());
}

void CChunkPort::DetachPort() {
  if (!IsBound()) return;
  // Must come before Unbind, which forgets the node that DetachChunk invalidates.
  DetachChunk();
  Unbind();
}

void CChunkPort::AttachChunk(uint8_t* base, int64_t offset, int64_t length, bool cache) {
  BindChunk(base, offset, length, cache);
  Activate();
  InvalidateNode();
}

void CChunkPort::DetachChunk() {
  if (!IsChunkAttached()) return;
  UnbindChunk();
  InvalidateNode();
}

void CChunkPort::BindChunk(uint8_t* base, int64_t offset, int64_t length, bool cache) {
  // Checked before any state changes, so a throw leaves the previous chunk bound.
  if (!base || offset < 0 || length < 0 || offset > INT64_MAX - length)
    GCE_THROW(InvalidArgument, "AttachChunk: bad chunk (base %p, offset %lld, length %lld)", static_cast<void*>(base),
              static_cast<long long>(offset), static_cast<long long>(length));
  const auto lock = LockNodeMap(GetPortNode());
  if (cache)
    m_copy.assign(base + offset, base + offset + length);
  else
    m_copy.clear();
  m_cached = cache;
  m_base = base;
  m_offset = offset;
  m_length = length;
  // Set after the copy is filled, because assign may move its storage.
  SetData(cache ? m_copy.data() : base + offset, length);
}

void CChunkPort::UnbindChunk() {
  const auto lock = LockNodeMap(GetPortNode());
  ClearData();
  m_cached = false;
  m_base = nullptr;
  m_offset = m_length = 0;
  m_copy.clear();
  // clear alone would keep the capacity of a large chunk.
  m_copy.shrink_to_fit();
}

void CChunkPort::UpdateBuffer(uint8_t* base) {
  // A cached copy does not depend on the buffer's address.
  if (!IsChunkAttached() || m_cached) return;
  if (!base) GCE_THROW(InvalidArgument, "UpdateBuffer: null buffer while a chunk is attached");
  {
    const auto lock = LockNodeMap(GetPortNode());
    m_base = base;
    SetData(base + m_offset, m_length);
  }
  InvalidateNode();
}

}  // namespace gcengine::adapters
