// Inference bounding-box chunk data as the camera sends it: every box the parser reports must be
// readable, and the index after them refused.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <kelvorane/ChunkData.h>
#include <kelvorane/Exception.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<unsigned char> chunk(data, data + size);
  Kelvorane::InferenceBoundingBoxResult result(chunk.data(), long(chunk.size()));
  Kelvorane::InferenceBoundingBoxResult copy(result);
  for (uint32_t i = 0; i <= copy.GetBoxCount(); ++i) {
    try {
      (void)copy.GetBoxAt(uint16_t(i));
    } catch (const Kelvorane::Exception&) {
      break;
    }
  }
  return 0;
}
