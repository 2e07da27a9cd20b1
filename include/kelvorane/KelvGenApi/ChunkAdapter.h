#pragma once
// Kelvorane::GenApi::CChunkAdapter: the base of the chunk adapters, which bind the chunk data of an
// acquired buffer to the chunk features of a node map, so that reading such a feature yields the
// value that this buffer carries. The base owns the implementation that a derived class creates
// and forwards the members that every adapter shares to it.

#include "../KelvoraneDefs.h"
#include "NodeInterfacesFwd.h"

namespace Kelvorane {
namespace GenApi {

// The counts an attach reports: chunk ports of the node map, chunks of the buffer, and chunks
// that reached at least one chunk port.
struct AttachStatistics_t {
  int NumChunkPorts;
  int NumChunks;
  int NumAttachedChunks;
};

class KELVORANE_API CChunkAdapter {
 public:
  // The library's implementation of an adapter (opaque here).
  class Impl;

  virtual ~CChunkAdapter();
  CChunkAdapter(const CChunkAdapter&) = delete;
  CChunkAdapter& operator=(const CChunkAdapter&) = delete;

  virtual bool CheckBufferLayout(unsigned char* pBuffer, long BufferLength) = 0;
  virtual void AttachBuffer(unsigned char* pBuffer, long BufferLength, AttachStatistics_t* pAttachStatistics) = 0;

  // Binds the adapter to a node map of the library into which a description has been loaded;
  // any other node map is refused (-1009) and the adapter stays as it was.
  void AttachNodeMap(INodeMap* pNodeMap);
  void DetachNodeMap();
  // Drops the feature values cached from the attached chunks.
  void ClearCaches();
  void DetachBuffer();
  // Moves the attached chunks to a buffer of the same layout, at least as large, at pBaseAddress
  // (null is refused with -1009).
  void UpdateBuffer(unsigned char* pBaseAddress);

 protected:
  // Holds nothing; the derived constructor creates the implementation, which this base deletes.
  CChunkAdapter(INodeMap* pNodeMap = nullptr, long MaxChunkCacheSize = -1);

  Impl* m_pImpl;
};

}  // namespace GenApi
}  // namespace Kelvorane
