// The generic chunk adapter: chunk records with text IDs, or a buffer whose trailer layout the adapter
// detects itself. First byte: bit 0 picks the mode, bit 1 whether chunks are cached.
//   records: count (mod 8), then per record { u8 ID length, ID text, u16 offset, u16 length }, then the
//            buffer; the records are kept inside the buffer, as the caller of that overload guarantees.
//   trailer: the rest is the buffer; a layout the adapter accepts must attach.
#include "FuzzSupport.h"
#include "gcengine/adapters/ChunkAdapter.h"

using namespace kvfuzz;

namespace {

void Records(const uint8_t* data, size_t size, CChunkAdapterGeneric& adapter) {
  if (size < 1) return;
  const size_t count = data[0] % 8;
  size_t at = 1;
  std::vector<SingleChunkDataStr_t> records;
  for (size_t i = 0; i < count && at < size; ++i) {
    const size_t idLength = std::min<size_t>(data[at], size - at - 1);
    SingleChunkDataStr_t record;
    record.ChunkID.assign(reinterpret_cast<const char*>(data + at + 1), idLength);
    at += 1 + idLength;
    if (size - at < 4) break;
    record.ChunkOffset = data[at] | (data[at + 1] << 8);
    record.ChunkLength = uint64_t(data[at + 2] | (data[at + 3] << 8));
    at += 4;
    records.push_back(record);
  }
  std::vector<uint8_t> buffer(data + at, data + size);
  buffer.push_back(0);  // never empty, so the base is never null
  for (auto& r : records) {
    r.ChunkOffset = int64_t(uint64_t(r.ChunkOffset) % buffer.size());
    r.ChunkLength %= buffer.size() - size_t(r.ChunkOffset) + 1;
  }
  try {
    adapter.AttachBuffer(buffer.data(), records.data(), int64_t(records.size()));
  } catch (const GenericException&) {
  }
  ReadAllFeatures(ChunkEventMap());
}

void Trailer(const uint8_t* data, size_t size, CChunkAdapterGeneric& adapter) {
  std::vector<uint8_t> buffer(data, data + size);
  const bool valid = adapter.CheckBufferLayout(buffer.data(), int64_t(buffer.size()));
  try {
    adapter.AttachBuffer(buffer.data(), int64_t(buffer.size()));
  } catch (const GenericException&) {
    if (valid) __builtin_trap();
  }
  ReadAllFeatures(ChunkEventMap());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  CChunkAdapterGeneric adapter(&ChunkEventMap(), (data[0] & 2) ? -1 : 0);
  if (data[0] & 1)
    Records(data + 1, size - 1, adapter);
  else
    Trailer(data + 1, size - 1, adapter);
  return 0;
}
