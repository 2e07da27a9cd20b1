// Lossless payload decoder: bytes 0-1 give the image width and height (1..256 each), the rest is the
// payload. Oracle: no crash or out-of-bounds access, and the inline and pooled schedules agree (the same
// bytes on success, the same failure text otherwise).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "convert/HuffmanImageDecoder.h"

using Kelvorane::HuffmanDecoder::DecodeError;
using Kelvorane::HuffmanDecoder::HuffmanImageDecoder;

namespace {

std::string Run(HuffmanImageDecoder& decoder, const uint8_t* payload, size_t size, uint32_t w, uint32_t h,
                std::vector<uint8_t>& out) {
  try {
    decoder.DecompressImage(payload, size, out.data(), h, w);
    return {};
  } catch (const DecodeError& e) {
    return e.what();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static HuffmanImageDecoder inlineDecoder, pooledDecoder;
  static bool configured = [] {
    inlineDecoder.SetNumThreads(1);
    pooledDecoder.SetNumThreads(4);
    return true;
  }();
  (void)configured;
  const uint32_t w = 1u + data[0], h = 1u + data[1];
  // Exact-size copies so that any read past the payload or write past the image is caught.
  std::vector<uint8_t> payload(data + 2, data + size);
  std::vector<uint8_t> a(size_t(w) * h), b(size_t(w) * h);
  const std::string ea = Run(inlineDecoder, payload.data(), payload.size(), w, h, a);
  const std::string eb = Run(pooledDecoder, payload.data(), payload.size(), w, h, b);
  if (ea != eb || (ea.empty() && a != b)) std::abort();
  return 0;
}
