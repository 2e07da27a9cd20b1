// GigE Vision and USB3 Vision chunk trailers (the first byte picks the transport) through the adapters.
#include "FuzzSupport.h"
#include "gcengine/adapters/ChunkAdapter.h"

using namespace kvfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::vector<uint8_t> buffer(data + 1, data + size);
  std::unique_ptr<CChunkAdapter> adapter;
  // Bit 0 picks the adapter and bit 1 the second constructor argument, -1 or 0, independently of
  // each other.
  if (data[0] & 1)
    adapter = std::make_unique<CChunkAdapterGEV>(&ChunkEventMap(), (data[0] & 2) ? -1 : 0);
  else
    adapter = std::make_unique<CChunkAdapterU3V>(&ChunkEventMap(), (data[0] & 2) ? -1 : 0);
  // Asked before attaching so that the two answers can be compared: attaching must succeed exactly
  // when the check accepted the layout.
  const bool valid = adapter->CheckBufferLayout(buffer.data(), int64_t(buffer.size()));
  try {
    adapter->AttachBuffer(buffer.data(), int64_t(buffer.size()));
    if (!valid) __builtin_trap();
  } catch (const GenericException&) {
    if (valid) __builtin_trap();
  }
  ReadAllFeatures(ChunkEventMap());
  return 0;
}
