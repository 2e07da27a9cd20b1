// Events with a caller-given ID through the generic event adapter. The first byte picks how the ID comes:
// as text (the next byte is its length, the text follows) or as a number (the next 8 bytes); the rest is
// the event data.
#include "FuzzSupport.h"
#include "gcengine/adapters/EventAdapter.h"

using namespace kvfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static CEventAdapterGeneric adapter(&ChunkEventMap());
  const bool asText = (data[0] & 1) != 0;
  size_t used = 1;
  std::string textId;
  uint64_t numberId = 0;
  if (asText) {
    const size_t length = std::min<size_t>(data[1], size - 2);
    textId.assign(reinterpret_cast<const char*>(data + 2), length);
    used = 2 + length;
  } else if (size >= 9) {
    std::memcpy(&numberId, data + 1, 8);
    used = 9;
  }
  std::vector<uint8_t> message(data + used, data + size);
  try {
    if (asText)
      adapter.DeliverMessage(message.data(), uint32_t(message.size()), textId);
    else
      adapter.DeliverMessage(message.data(), uint32_t(message.size()), numberId);
  } catch (const GenericException&) {
  }
  std::fill(message.begin(), message.end(), 0xEE);
  ReadAllFeatures(ChunkEventMap());
  return 0;
}
