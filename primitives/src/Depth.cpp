// Bit-depth changes and RGB to grey.
#include <algorithm>
#include <climits>
#include <cstddef>

#include "Avx2Rows.h"
#include "RowLoop.h"

namespace Kelvorane {
namespace Primitives {
using detail::MapPixels;

namespace {

// Taking off s >> 8 keeps the rounding in range: 65535 gives 65408 >> 8 = 255, where 65535 + 128
// alone would give 256 and wrap to 0. ReduceBits16u8u rounds differently: 128 becomes 1 here and 0
// there.
KELV_PRIM_INLINE uint8_t Scale(uint16_t s) { return uint8_t((uint32_t(s) - (s >> 8) + 128) >> 8); }

// Weights of 0.299, 0.587 and 0.114 in units of 1/32768 (they sum to 32769, hence the saturation).
constexpr uint32_t kWeightR = 9798, kWeightG = 19235, kWeightB = 3736;

template <class T>
KELV_PRIM_INLINE T Gray(const T* in, uint32_t max) {
  // 16-bit white needs both the unsigned type and the cap: its sum, 2147532799, is above INT32_MAX
  // but fits 32 unsigned bits, and it shifts down to 65537, which max brings back to 65535.
  const uint32_t y = (kWeightR * in[0] + kWeightG * in[1] + kWeightB * in[2] + 16384) >> 15;
  return T(y > max ? max : y);
}

}  // namespace

KELV_PRIM_CLONES
Status Scale16u8u(const uint16_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, Size size, int channels) {
  if (channels == 3)
    return MapPixels<3, 3>(src, srcStep, dst, dstStep, size, [](const uint16_t* in, uint8_t* out) {
      for (int k = 0; k < 3; ++k) out[k] = Scale(in[k]);
    });
  if (channels == 4)
    return MapPixels<4, 4>(src, srcStep, dst, dstStep, size, [](const uint16_t* in, uint8_t* out) {
      for (int k = 0; k < 4; ++k) out[k] = Scale(in[k]);
    });
  return kStatusBadArgument;
}

KELV_PRIM_CLONES
Status ReduceBits16u8u(const uint16_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, Size size) {
  const detail::StorePlan plan = detail::PlanStores(int64_t(size.width) * size.height * 3);
  const bool avx512 = plan.wide && detail::HasAvx512Bw(), avx2 = detail::HasAvx2();
  return detail::ForEachRow<1, 1>(src, srcStep, dst, dstStep, size,
                                  [=](const uint16_t* __restrict in, uint8_t* __restrict out, int64_t width) {
                                    int64_t x = avx512 ? detail::ReduceBits16To8Avx512(in, out, width, plan.stream) : 0;
                                    // Each vector routine starts at the first sample of the row
                                    // and returns how many it finished, so AVX2 runs only if
                                    // AVX-512 did nothing; the scalar loop takes the rest.
                                    if (x == 0 && avx2) x = detail::ReduceBits16To8Avx2(in, out, width, plan.stream);
                                    // Division by 257 maps 65535 to exactly 255, and adding 128,
                                    // half the divisor, rounds to nearest.
                                    for (; x < width; ++x) out[x] = uint8_t((uint32_t(in[x]) + 128) / 257);
                                  });
}

Status RGBToGray8u(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, Size size) {
  const bool avx2 = detail::HasAvx2();
  return detail::ForEachRow<3, 1>(src, srcStep, dst, dstStep, size,
                                  [avx2](const uint8_t* in, uint8_t* out, int64_t width) {
                                    int64_t x = avx2 ? detail::RgbToGrayAvx2(in, out, width, false) : 0;
                                    for (; x < width; ++x) out[x] = Gray(in + 3 * x, 255);
                                  });
}

KELV_PRIM_CLONES
Status BGRToGray8u(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, Size size) {
  const bool avx2 = detail::HasAvx2();
  return detail::ForEachRow<3, 1>(src, srcStep, dst, dstStep, size,
                                  [avx2](const uint8_t* in, uint8_t* out, int64_t width) {
                                    int64_t x = avx2 ? detail::RgbToGrayAvx2(in, out, width, true) : 0;
                                    for (; x < width; ++x) {
                                      // Gray expects red first, so the blue-first samples are
                                      // swapped before weighting.
                                      const uint8_t rgb[3] = {in[3 * x + 2], in[3 * x + 1], in[3 * x]};
                                      out[x] = Gray(rgb, 255);
                                    }
                                  });
}

KELV_PRIM_CLONES
Status RGBToGray16u(const uint16_t* src, ptrdiff_t srcStep, uint16_t* dst, ptrdiff_t dstStep, Size size) {
  return MapPixels<3, 1>(src, srcStep, dst, dstStep, size,
                         [](const uint16_t* in, uint16_t* out) { *out = Gray(in, 65535); });
}

// Keeps the top 8 bits of each 10- or 12-bit sample in a stream that has no row steps. A source
// too short for the pixel count is not an error: the scalar loop reads bytes past srcBytes as
// zero.
KELV_PRIM_CLONES
Status UpperBitsTo8u(const uint8_t* src, size_t srcBytes, uint8_t* dst, int64_t pixels, int bits, SampleLayout layout) {
  if (src == nullptr || dst == nullptr) return kStatusNullPointer;
  if (pixels <= 0) return kStatusSizeError;
  if ((bits != 10 && bits != 12) || int32_t(layout) < 0 || int32_t(layout) > 2) return kStatusBadArgument;
  // Capped so that the conversion to a signed size cannot turn negative.
  const int64_t size = int64_t(std::min<size_t>(srcBytes, size_t(INT64_MAX)));
  const int down = bits - 8;
  int64_t i = 0;
  if (layout == SampleLayout::Words) {
    // Whole words inside the source, then the rest byte by byte.
    const int64_t whole = std::min(pixels, size / 2);
    for (; i < whole; ++i) dst[i] = uint8_t((uint32_t(src[2 * i]) | uint32_t(src[2 * i + 1]) << 8) >> down);
  } else if (detail::HasAvx2()) {
    i = detail::UpperBitsAvx2(src, size, dst, pixels, bits, int(layout));
  }
  auto b = [&](int64_t k) -> uint32_t { return k < size ? src[k] : 0; };
  for (; i < pixels; ++i) {
    uint32_t v;
    if (layout == SampleLayout::Words) {
      // Reached when the source ends early: with 5 bytes for 3 pixels, the third takes byte 4 as
      // its low half and zero as its high half.
      v = b(2 * i) | b(2 * i + 1) << 8;
    } else if (layout == SampleLayout::Pairs) {
      // Two pixels share three bytes, and the middle one is not read here: pixel 5 has k = 6 and
      // takes byte 8.
      const int64_t k = 3 * (i / 2);
      v = (i & 1) ? b(k + 2) << down : b(k) << down;  // the upper 8 bits; the low bits are shifted out
    } else {
      // Samples are packed from the lowest bit up without gaps. At 10 bits, pixel 3 starts at bit
      // 30, so bytes 3 to 5 are shifted right by 6 and the mask removes the bits of later pixels.
      const int64_t bit = i * bits, k = bit / 8;
      v = ((b(k) | b(k + 1) << 8 | b(k + 2) << 16) >> (bit % 8)) & ((1u << bits) - 1);
    }
    dst[i] = uint8_t(v >> down);
  }
  return kStatusOk;
}

}  // namespace Primitives
}  // namespace Kelvorane
