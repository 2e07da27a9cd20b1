#pragma once
// Kelvorane::GenApi::CChunkAdapterU3V: the chunk adapter for USB3 Vision buffers, whose chunks are
// found by walking the little-endian {ChunkID, ChunkLength} tags back from the end of the payload.

#include "ChunkAdapter.h"

namespace Kelvorane {
namespace GenApi {

class KELVORANE_API CChunkAdapterU3V : public CChunkAdapter {
 public:
  // Without a node map the adapter holds nothing: every member then reports -1006.
  CChunkAdapterU3V(INodeMap* pNodeMap = nullptr, long MaxChunkCacheSize = -1);
  ~CChunkAdapterU3V() override;

  bool CheckBufferLayout(unsigned char* pBuffer, long BufferLength) override;
  // A malformed trailer is refused (-2002) and nothing is attached.
  void AttachBuffer(unsigned char* pBuffer, long BufferLength,
                    AttachStatistics_t* pAttachStatistics = nullptr) override;
};

}  // namespace GenApi
}  // namespace Kelvorane
