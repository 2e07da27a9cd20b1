/*
 * Connects the chunks of a received buffer to the chunk ports of a node map. The layout comes
 * either from a trailer that ParseChunkTrailer walks or from records passed by the caller; both
 * are turned into ChunkExtent lists for AttachChunks, which has BindAndInvalidate swap the old
 * bindings for the new ones. Trailers and records are checked before that swap, so a rejected
 * layout throws while the earlier chunks are still attached. Chunks that are not cached are read
 * straight from the caller's buffer, which must therefore stay valid until it is detached or
 * replaced.
 */
#include "gcengine/adapters/ChunkAdapter.h"

#include <algorithm>
#include <climits>

#include "gcengine/Exceptions.h"
#include "gcengine/adapters/MapLock.h"

namespace gcengine::adapters {

CChunkAdapter::CChunkAdapter(INodeMap* nodeMap, int64_t maxChunkCacheSize) : m_maxChunkCacheSize(maxChunkCacheSize) {
  if (nodeMap) AttachNodeMap(nodeMap);
}

CChunkAdapter::~CChunkAdapter() { DetachNodeMap(); }

void CChunkAdapter::AttachNodeMap(INodeMap* nodeMap) {
  m_binding.Attach(nodeMap, [](INode* node) {
    auto* chunkPort = dynamic_cast<IChunkPort*>(node);
    // Nodes that are no chunk port, or that have an empty chunk ID, yield null instead of a port.
    return chunkPort && !chunkPort->GetChunkID().empty() ? std::make_unique<CChunkPort>(chunkPort) : nullptr;
  });
}

void CChunkAdapter::DetachNodeMap() { m_binding.Detach(); }

void CChunkAdapter::AttachChunks(uint8_t* base, const std::vector<ChunkExtent>& chunks,
                                 AttachStatistics_t* statistics) {
  // One engine call: a feature on several chunk ports fires its callbacks once per attach.
  RunAsOneCall(m_binding.Map(), [&] { BindAndInvalidate(base, chunks, statistics); });
}

void CChunkAdapter::BindAndInvalidate(uint8_t* base, const std::vector<ChunkExtent>& chunks,
                                      AttachStatistics_t* statistics) {
  int attached = 0;
  // Collects the ports that lose a chunk as well as those that gain one, since the values of both
  // change.
  std::vector<CChunkPort*> touched;
  for (auto& port : m_binding.Ports()) {
    // An attached buffer is what the node map shows: the ports of another adapter on the same
    // node map (another stream) give their nodes back to this adapter's ports.
    if (base) port->Activate();
    // The attached state has to be sampled before UnbindChunk clears it, or features of a chunk
    // absent from the new buffer would keep their old values.
    if (port->IsChunkAttached()) touched.push_back(port.get());
    port->UnbindChunk();
  }
  for (const ChunkExtent& chunk : chunks) {
    // A limit of -1 copies every chunk and 0 copies none. With a limit of 1024, a chunk of 1024
    // bytes is copied and one of 1025 is used in place.
    const bool cache = m_maxChunkCacheSize == -1 || (m_maxChunkCacheSize > 0 && chunk.Length <= m_maxChunkCacheSize);
    bool used = false;
    for (auto& port : m_binding.Ports()) {
      // The search does not stop at the first match, because several ports may carry the same ID.
      // If two chunks share an ID, the later one replaces the earlier in the port, yet both count
      // as attached.
      if (port->CheckChunkID(chunk.ID)) {
        port->BindChunk(base, chunk.Offset, chunk.Length, cache);
        touched.push_back(port.get());
        used = true;
      }
    }
    attached += used ? 1 : 0;
  }
  // Every feature of the old and the new chunks is read afresh, each port invalidated once.
  std::sort(touched.begin(), touched.end());
  // A port that had a chunk and receives another is listed twice. unique only removes neighbours,
  // hence the sort before it.
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  // Invalidation waits until all ports are bound, so a read it triggers cannot meet a mix of old
  // and new chunks.
  for (CChunkPort* port : touched) port->InvalidateNode();
  if (statistics) {
    statistics->NumChunkPorts = GetNumChunkPorts();
    statistics->NumChunks = static_cast<int>(std::min<size_t>(chunks.size(), INT_MAX));
    statistics->NumAttachedChunks = attached;
  }
}

void CChunkAdapter::AttachTrailer(TrailerFormat format, uint8_t* buffer, int64_t bufferLength,
                                  AttachStatistics_t* statistics) {
  std::vector<ChunkExtent> chunks;
  int64_t numChunks = 0;
  // Lets the parser keep only chunks that some port wants. The parser still counts the rest in
  // numChunks.
  const auto hasPort = [this](const BinaryId& id) {
    for (const auto& port : m_binding.Ports())
      if (port->CheckChunkID(id)) return true;
    return false;
  };
  if (!ParseChunkTrailer(format, buffer, bufferLength, &chunks, hasPort, &numChunks))
    GCE_THROW(OutOfRange, "AttachBuffer: the buffer of %lld bytes has no valid chunk layout",
              static_cast<long long>(bufferLength));
  AttachChunks(buffer, chunks, statistics);
  // AttachChunks saw only the kept chunks. For a trailer of 5 chunks with ports for 2, this raises
  // NumChunks from 2 to 5.
  if (statistics) statistics->NumChunks = static_cast<int>(std::min<int64_t>(numChunks, INT_MAX));
}

// With a null base and no chunks, only the unbinding and invalidating half of BindAndInvalidate
// has any effect, and no port is activated.
void CChunkAdapter::DetachBuffer() { AttachChunks(nullptr, {}, nullptr); }

void CChunkAdapter::ClearCaches() {
  RunAsOneCall(m_binding.Map(), [&] {
    for (auto& port : m_binding.Ports()) port->ClearCache();
  });
}

void CChunkAdapter::UpdateBuffer(uint8_t* newBase) {
  RunAsOneCall(m_binding.Map(), [&] {
    // Each port keeps its offset and length, so the new buffer must have the same layout as the
    // old one. Ports with a cached copy ignore the call.
    for (auto& port : m_binding.Ports()) port->UpdateBuffer(newBase);
  });
}

// Generic

CChunkAdapterGeneric::CChunkAdapterGeneric(INodeMap* nodeMap, int64_t maxChunkCacheSize)
    : CChunkAdapter(nodeMap, maxChunkCacheSize) {}

bool CChunkAdapterGeneric::CheckBufferLayout(uint8_t* buffer, int64_t bufferLength) {
  return ParseChunkTrailer(TrailerFormat::GigEVision, buffer, bufferLength, nullptr) ||
         ParseChunkTrailer(TrailerFormat::USB3Vision, buffer, bufferLength, nullptr);
}

void CChunkAdapterGeneric::AttachBuffer(uint8_t* buffer, int64_t bufferLength, AttachStatistics_t* statistics) {
  // GigE Vision is tried first and wins if a buffer can be read both ways. If neither format fits,
  // AttachTrailer fails on the USB3 Vision attempt and throws.
  const bool gev = ParseChunkTrailer(TrailerFormat::GigEVision, buffer, bufferLength, nullptr);
  AttachTrailer(gev ? TrailerFormat::GigEVision : TrailerFormat::USB3Vision, buffer, bufferLength, statistics);
}

namespace {

void CheckRecordArray(uint8_t* base, const void* chunks, int64_t numChunks) {
  if (numChunks < 0)
    GCE_THROW(InvalidArgument, "AttachBuffer: negative chunk count %lld", static_cast<long long>(numChunks));
  // Zero records are accepted even with null pointers; attaching them then amounts to a detach.
  if (numChunks > 0 && (!chunks || !base)) GCE_THROW(InvalidArgument, "AttachBuffer: null buffer or chunk records");
}

ChunkExtent SaneExtent(const BinaryId& id, int64_t offset, uint64_t length) {
  // This check must precede the cast below: it shows that length fits int64_t and that offset plus
  // length does not overflow.
  if (!IsChunkRecordSane(offset, length))
    GCE_THROW(InvalidArgument, "AttachBuffer: chunk %s has a bad extent (offset %lld, length %llu)",
              id.ToHexText().c_str(), static_cast<long long>(offset), static_cast<unsigned long long>(length));
  return {id, offset, static_cast<int64_t>(length)};
}

}  // namespace

// No buffer size is given here, so only sign and overflow are checked. The caller must ensure that
// every extent lies inside the buffer.
void CChunkAdapterGeneric::AttachBuffer(uint8_t* base, const SingleChunkData_t* chunks, int64_t numChunks,
                                        AttachStatistics_t* statistics) {
  CheckRecordArray(base, chunks, numChunks);
  std::vector<ChunkExtent> extents;
  // Relies on CheckRecordArray having refused negative counts, which the cast would turn into huge
  // sizes.
  extents.reserve(static_cast<size_t>(numChunks));
  for (int64_t i = 0; i < numChunks; ++i)
    extents.push_back(
        SaneExtent(BinaryId::FromNumber(chunks[i].ChunkID), chunks[i].ChunkOffset, chunks[i].ChunkLength));
  AttachChunks(base, extents, statistics);
}

void CChunkAdapterGeneric::AttachBuffer(uint8_t* base, const SingleChunkDataStr_t* chunks, int64_t numChunks,
                                        AttachStatistics_t* statistics) {
  CheckRecordArray(base, chunks, numChunks);
  std::vector<ChunkExtent> extents;
  extents.reserve(static_cast<size_t>(numChunks));
  for (int64_t i = 0; i < numChunks; ++i) {
    BinaryId id;
    // A malformed ID throws while the list is still being built, before any port has changed.
    if (!BinaryId::FromHexText(chunks[i].ChunkID, id))
      GCE_THROW(InvalidArgument, "AttachBuffer: '%s' is not a chunk ID", chunks[i].ChunkID.c_str());
    extents.push_back(SaneExtent(id, chunks[i].ChunkOffset, chunks[i].ChunkLength));
  }
  AttachChunks(base, extents, statistics);
}

void CChunkAdapterGeneric::AttachBuffer(uint8_t* base, int64_t bufferSize, const SingleChunkData_t* chunks,
                                        int64_t numChunks, AttachStatistics_t* statistics) {
  // Needed here as well as in the overload called below, because the loop reads the records first.
  CheckRecordArray(base, chunks, numChunks);
  for (int64_t i = 0; i < numChunks; ++i)
    if (!IsChunkRecordInside(chunks[i].ChunkOffset, chunks[i].ChunkLength, bufferSize))
      GCE_THROW(InvalidArgument,
                "AttachBuffer: chunk %llu (offset %lld, length %llu) lies outside the buffer of %lld bytes",
                static_cast<unsigned long long>(chunks[i].ChunkID), static_cast<long long>(chunks[i].ChunkOffset),
                static_cast<unsigned long long>(chunks[i].ChunkLength), static_cast<long long>(bufferSize));
  AttachBuffer(base, chunks, numChunks, statistics);
}

// Transport adapters: one trailer format each.

#define KELV_TRAILER_ADAPTER(Class, Format)                                                                 \
  Class::Class(INodeMap* nodeMap, int64_t maxChunkCacheSize) : CChunkAdapter(nodeMap, maxChunkCacheSize) {} \
  bool Class::CheckBufferLayout(uint8_t* buffer, int64_t bufferLength) {                                    \
    return ParseChunkTrailer(Format, buffer, bufferLength, nullptr);                                        \
  }                                                                                                         \
  void Class::AttachBuffer(uint8_t* buffer, int64_t bufferLength, AttachStatistics_t* statistics) {         \
    AttachTrailer(Format, buffer, bufferLength, statistics);                                                \
  }

// These classes do not probe for a format as the generic adapter does: a buffer that does not
// parse in the class's own format makes AttachTrailer throw.
KELV_TRAILER_ADAPTER(CChunkAdapterGEV, TrailerFormat::GigEVision)
KELV_TRAILER_ADAPTER(CChunkAdapterU3V, TrailerFormat::USB3Vision)
KELV_TRAILER_ADAPTER(CChunkAdapterDcam, TrailerFormat::Dcam)
#undef KELV_TRAILER_ADAPTER

}  // namespace gcengine::adapters
