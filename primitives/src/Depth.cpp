// Bit-depth changes and RGB to grey.
#include "Avx2Rows.h"
#include "RowLoop.h"

namespace Kelvorane {
namespace Primitives {
using detail::MapPixels;

namespace {

KELV_PRIM_INLINE uint8_t Scale(uint16_t s) { return uint8_t((uint32_t(s) - (s >> 8) + 128) >> 8); }

// Weights of 0.299, 0.587 and 0.114 in units of 1/32768 (they sum to 32769, hence the saturation).
constexpr uint32_t kWeightR = 9798, kWeightG = 19235, kWeightB = 3736;

template <class T>
KELV_PRIM_INLINE T Gray(const T* in, uint32_t max) {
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
  return MapPixels<1, 1>(src, srcStep, dst, dstStep, size,
                         [](const uint16_t* in, uint8_t* out) { *out = uint8_t((uint32_t(*in) + 128) / 257); });
}

Status RGBToGray8u(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, Size size) {
  const bool avx2 = detail::HasAvx2();
  return detail::ForEachRow<3, 1>(src, srcStep, dst, dstStep, size,
                                  [avx2](const uint8_t* in, uint8_t* out, int64_t width) {
                                    int64_t x = avx2 ? detail::RgbToGrayAvx2(in, out, width) : 0;
                                    for (; x < width; ++x) out[x] = Gray(in + 3 * x, 255);
                                  });
}

KELV_PRIM_CLONES
Status RGBToGray16u(const uint16_t* src, ptrdiff_t srcStep, uint16_t* dst, ptrdiff_t dstStep, Size size) {
  return MapPixels<3, 1>(src, srcStep, dst, dstStep, size,
                         [](const uint16_t* in, uint16_t* out) { *out = Gray(in, 65535); });
}

}  // namespace Primitives
}  // namespace Kelvorane
