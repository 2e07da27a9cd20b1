// Generic chunk records from the transport layer: a buffer size, then 24-byte records, then the buffer.
#include <cstring>

#include "FuzzSupport.h"
#include "gcengine/adapters/ChunkAdapter.h"

using namespace kvfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t count = std::min<size_t>(data[0] % 8, (size - 2) / sizeof(SingleChunkData_t));
  const bool checked = data[1] & 1;
  std::vector<SingleChunkData_t> records(count);
  if (count > 0) std::memcpy(records.data(), data + 2, count * sizeof(SingleChunkData_t));
  const size_t used = 2 + count * sizeof(SingleChunkData_t);
  std::vector<uint8_t> buffer(data + used, data + size);
  buffer.push_back(0);  // never empty, so the base is never null
  CChunkAdapterGeneric adapter(&ChunkEventMap(), (data[1] & 2) ? -1 : 0);
  if (!checked) {
    // The unchecked overload trusts the caller that the chunks lie inside: keep them inside.
    for (auto& r : records) {
      r.ChunkOffset = int64_t(uint64_t(r.ChunkOffset) % buffer.size());
      r.ChunkLength %= buffer.size() - size_t(r.ChunkOffset) + 1;
    }
  }
  try {
    if (checked)
      adapter.AttachBuffer(buffer.data(), int64_t(buffer.size()), records.data(), int64_t(count));
    else
      adapter.AttachBuffer(buffer.data(), records.data(), int64_t(count));
  } catch (const GenericException&) {
    if (!checked) __builtin_trap();
  }
  ReadAllFeatures(ChunkEventMap());
  return 0;
}
