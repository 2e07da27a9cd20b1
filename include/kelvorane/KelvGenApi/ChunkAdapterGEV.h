#pragma once
// Kelvorane::GenApi::CChunkAdapterGEV: the chunk adapter for GigE Vision buffers, whose chunks are
// found by walking the big-endian {ChunkID, ChunkLength} tags back from the end of the payload.

#include "ChunkAdapter.h"

namespace Kelvorane {
namespace GenApi {

// An interface of objects that destroy themselves. No node map of the library implements it.
class KELVORANE_API IDestroy {
 public:
  virtual void Destroy() = 0;

 protected:
  virtual ~IDestroy() {}
};

// The object behind pNodeMap as IDestroy, or null (always null for the library's node maps).
KELVORANE_API IDestroy* CastToIDestroy(INodeMap* pNodeMap);

class KELVORANE_API CChunkAdapterGEV : public CChunkAdapter {
 public:
  // Without a node map the adapter holds nothing: every member then reports -1006.
  CChunkAdapterGEV(INodeMap* pNodeMap = nullptr, long MaxChunkCacheSize = -1);
  ~CChunkAdapterGEV() override;

  bool CheckBufferLayout(unsigned char* pBuffer, long BufferLength) override;
  // A malformed trailer is refused (-2002) and nothing is attached.
  void AttachBuffer(unsigned char* pBuffer, long BufferLength,
                    AttachStatistics_t* pAttachStatistics = nullptr) override;
};

}  // namespace GenApi
}  // namespace Kelvorane
