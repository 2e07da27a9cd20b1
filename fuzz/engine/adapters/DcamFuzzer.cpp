// DCAM chunk layouts with and without checksum through the DCAM adapter.
#include "FuzzSupport.h"
#include "gcengine/adapters/ChunkAdapter.h"

using namespace kvfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> buffer(data, data + size);
  CChunkAdapterDcam adapter(&ChunkEventMap());
  const int64_t length = int64_t(buffer.size());
  if (adapter.CheckCRC(buffer.data(), length) && !adapter.HasCRC(buffer.data(), length)) __builtin_trap();
  try {
    if (adapter.CheckBufferLayout(buffer.data(), length)) adapter.AttachBuffer(buffer.data(), length);
  } catch (const GenericException&) {
    __builtin_trap();  // a layout that checks out must attach
  }
  ReadAllFeatures(ChunkEventMap());
  return 0;
}
