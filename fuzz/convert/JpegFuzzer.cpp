// JPEG payload decoder: byte 0 picks the output colour and sample size, bytes 1-2 the destination width
// and height (1..256), the rest is the stream. The destination is exactly as large as the geometry says,
// so any write beyond it is caught.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "convert/JpegPayloadDecoder.h"

using namespace Kelvorane::JpegPayload;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static const JpegColour kColours[] = {JpegColour::None, JpegColour::Gray, JpegColour::BGR,
                                        JpegColour::BGRA, JpegColour::RGBA, JpegColour::RGB};
  const JpegColour colour = kColours[data[0] % 6];
  const uint32_t sampleBytes = (data[0] & 0x80) ? 2 : 1;
  const uint32_t w = 1u + data[1], h = 1u + data[2];
  const uint32_t channels = colour == JpegColour::Gray                               ? 1
                            : colour == JpegColour::BGR || colour == JpegColour::RGB ? 3
                                                                                     : 4;
  std::vector<uint8_t> stream(data + 3, data + size);
  std::vector<uint8_t> out(size_t(w) * h * channels * sampleBytes);
  Decode(stream.data(), stream.size(), {out.data(), out.size(), w, h, colour, sampleBytes});
  return 0;
}
