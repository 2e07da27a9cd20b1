// Chunk adapters bind the chunk ports of a node map (its Port nodes with a ChunkID) to the chunks of
// acquired buffers. Each attach first detaches the previous buffer's chunks and invalidates the features
// of every chunk port, so values never carry over from one buffer to the next; a chunk missing from a
// buffer leaves its features not available.
//
// maxChunkCacheSize decides which chunks are copied on attach: -1 every chunk, 0 none, otherwise the
// chunks of at most that many bytes. Uncached chunks are read from the caller's buffer, which must then
// stay valid until DetachBuffer, the next attach or UpdateBuffer.
//
// Attach, detach and delivery hold the node map's lock throughout; callbacks of the invalidated features
// run on the calling thread, once per feature and attach, after the attach.
//
// Several adapters may serve one node map (one per data stream of a camera): binding one leaves what the
// node map shows alone, each attach makes it show the chunks of the buffer just attached, and an adapter
// that goes hands the chunk port nodes back to the adapter that served them before.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gcengine/Interfaces.h"
#include "gcengine/adapters/ChunkLayout.h"
#include "gcengine/adapters/ChunkPort.h"
#include "gcengine/adapters/PortBinding.h"

namespace gcengine::adapters {

class CChunkAdapter {
 public:
  virtual ~CChunkAdapter();
  CChunkAdapter(const CChunkAdapter&) = delete;
  CChunkAdapter& operator=(const CChunkAdapter&) = delete;

  // Collects the chunk ports of the node map; attaching again replaces the previous binding.
  // A null map raises InvalidArgumentException.
  void AttachNodeMap(INodeMap* nodeMap);
  void DetachNodeMap();
  INodeMap* GetNodeMap() const { return m_binding.Map(); }
  int GetNumChunkPorts() const { return static_cast<int>(m_binding.Ports().size()); }

  virtual bool CheckBufferLayout(uint8_t* buffer, int64_t bufferLength) = 0;
  // Finds the chunks of the buffer's trailer and attaches them; a malformed layout raises
  // OutOfRangeException and attaches nothing. statistics may be null.
  virtual void AttachBuffer(uint8_t* buffer, int64_t bufferLength, AttachStatistics_t* statistics = nullptr) = 0;

  void DetachBuffer();
  // Drops the feature values cached from the current chunks.
  void ClearCaches();
  // Moves the uncached chunks to a buffer with the same layout at newBase.
  void UpdateBuffer(uint8_t* newBase);

 protected:
  CChunkAdapter(INodeMap* nodeMap, int64_t maxChunkCacheSize);
  // Attaches each chunk to every port with its ID, after detaching the previous chunks.
  void AttachChunks(uint8_t* base, const std::vector<ChunkExtent>& chunks, AttachStatistics_t* statistics);
  void BindAndInvalidate(uint8_t* base, const std::vector<ChunkExtent>& chunks, AttachStatistics_t* statistics);
  // Parses a trailer and attaches it, or raises OutOfRangeException.
  void AttachTrailer(TrailerFormat format, uint8_t* buffer, int64_t bufferLength, AttachStatistics_t* statistics);

 private:
  int64_t m_maxChunkCacheSize;
  CPortBinding<CChunkPort> m_binding;
};

// Chunks described by records from the transport layer, or a GigE Vision or USB3 Vision trailer.
class CChunkAdapterGeneric : public CChunkAdapter {
 public:
  explicit CChunkAdapterGeneric(INodeMap* nodeMap = nullptr, int64_t maxChunkCacheSize = -1);
  // True for a GigE Vision or a USB3 Vision trailer layout.
  bool CheckBufferLayout(uint8_t* buffer, int64_t bufferLength) override;
  void AttachBuffer(uint8_t* buffer, int64_t bufferLength, AttachStatistics_t* statistics = nullptr) override;
  // Records without the buffer size: each must have a non-negative offset and a length whose end fits
  // in 64 bits (InvalidArgumentException otherwise, nothing attached); the caller guarantees that the
  // chunks lie inside the buffer.
  void AttachBuffer(uint8_t* base, const SingleChunkData_t* chunks, int64_t numChunks,
                    AttachStatistics_t* statistics = nullptr);
  void AttachBuffer(uint8_t* base, const SingleChunkDataStr_t* chunks, int64_t numChunks,
                    AttachStatistics_t* statistics = nullptr);
  // Records checked against the buffer size: a chunk outside [0, bufferSize) raises
  // InvalidArgumentException and attaches nothing.
  void AttachBuffer(uint8_t* base, int64_t bufferSize, const SingleChunkData_t* chunks, int64_t numChunks,
                    AttachStatistics_t* statistics = nullptr);
};

class CChunkAdapterGEV : public CChunkAdapter {
 public:
  explicit CChunkAdapterGEV(INodeMap* nodeMap = nullptr, int64_t maxChunkCacheSize = -1);
  bool CheckBufferLayout(uint8_t* buffer, int64_t bufferLength) override;
  void AttachBuffer(uint8_t* buffer, int64_t bufferLength, AttachStatistics_t* statistics = nullptr) override;
};

class CChunkAdapterU3V : public CChunkAdapter {
 public:
  explicit CChunkAdapterU3V(INodeMap* nodeMap = nullptr, int64_t maxChunkCacheSize = -1);
  bool CheckBufferLayout(uint8_t* buffer, int64_t bufferLength) override;
  void AttachBuffer(uint8_t* buffer, int64_t bufferLength, AttachStatistics_t* statistics = nullptr) override;
};

class CChunkAdapterDcam : public CChunkAdapter {
 public:
  explicit CChunkAdapterDcam(INodeMap* nodeMap = nullptr, int64_t maxChunkCacheSize = -1);
  bool CheckBufferLayout(uint8_t* buffer, int64_t bufferLength) override;
  void AttachBuffer(uint8_t* buffer, int64_t bufferLength, AttachStatistics_t* statistics = nullptr) override;
  bool HasCRC(uint8_t* buffer, int64_t bufferLength) { return DcamHasCRC(buffer, bufferLength); }
  bool CheckCRC(uint8_t* buffer, int64_t bufferLength) { return DcamCheckCRC(buffer, bufferLength); }
};

}  // namespace gcengine::adapters
