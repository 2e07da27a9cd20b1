// Studio-range BT.601 YCbCr to RGB/BGR: planar 4:4:4, packed 4:2:2 (both byte orders), planar and packed
// 4:1:1, and the plane shuffles around them. One colour kernel serves every layout.
#include <algorithm>
#include <type_traits>

#include "Avx2Rows.h"
#include "RowLoop.h"

namespace Kelvorane {
namespace Primitives {
namespace {

// 1.164, 1.596, 0.813, 0.392 and 2.017 in units of 1/65536.
constexpr int32_t kY = 76284, kCrR = 104596, kCrG = 53281, kCbG = 25690, kCbB = 132186;

// Bright or saturated input overshoots a byte: y 255 with cr 255 gives a red of 481, held at 255,
// and y 16 with cr 0 goes below zero and is held at 0.
KELV_PRIM_INLINE uint8_t Clamp8(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Chroma terms shared by the pixels of one group.
struct Chroma {
  int32_t r, g, b;
};
// Both chroma values are centred on 128. The 32768 is half of 65536, added once here so that the
// shift in Put rounds to nearest. Neutral chroma (128, 128) leaves just that half in all three
// terms, which gives grey.
KELV_PRIM_INLINE Chroma ChromaOf(int32_t cb, int32_t cr) {
  cb -= 128;
  cr -= 128;
  return {kCrR * cr + 32768, -kCrG * cr - kCbG * cb + 32768, kCbB * cb + 32768};
}

// Red is 0 or 2; green stays at index 1 and blue takes 2 - Red, so one body writes both channel
// orders.
template <int Red, int Channels>
KELV_PRIM_INLINE void Put(int32_t y, Chroma c, uint8_t* out, uint8_t alpha) {
  // With neutral chroma, y 235 gives 76284 * 219 + 32768 = 16738964, and the shift makes that 255;
  // without the rounding half it would be 254. The largest sums stay near 35 million, well inside
  // int32_t.
  const int32_t l = kY * (y - 16);
  out[Red] = Clamp8((l + c.r) >> 16);
  out[1] = Clamp8((l + c.g) >> 16);
  out[2 - Red] = Clamp8((l + c.b) >> 16);
  if constexpr (Channels == 4) out[3] = alpha;
}

// Calls fn with the red position and channel count as compile-time constants.
template <class Fn>
Status WithOutput(ColorOutput out, Fn fn) {
  using Zero = std::integral_constant<int, 0>;
  using Two = std::integral_constant<int, 2>;
  using Three = std::integral_constant<int, 3>;
  using Four = std::integral_constant<int, 4>;
  // The output description is checked before fn runs, so fn is instantiated for four combinations
  // and callers need no check of their own for channels or order.
  if (out.channels != 3 && out.channels != 4) return kStatusBadArgument;
  if (out.order != ColorOrder::RGB && out.order != ColorOrder::BGR) return kStatusBadArgument;
  const bool bgr = out.order == ColorOrder::BGR;
  if (out.channels == 3) return bgr ? fn(Two{}, Three{}) : fn(Zero{}, Three{});
  return bgr ? fn(Two{}, Four{}) : fn(Zero{}, Four{});
}

// Packed 4:2:2 with the byte positions of Y0, Cb, Y1, Cr in a pair.
template <int Y0, int Cb, int Y1, int Cr>
KELV_PRIM_INLINE Status Packed422(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, Size size,
                                  ColorOutput out) {
  // A bad output description is reported ahead of any pointer, step or size problem, because
  // WithOutput checks it before this lambda runs.
  return WithOutput(out, [&](auto red, auto channels) -> Status {
    constexpr int R = decltype(red)::value, C = decltype(channels)::value;
    const int64_t w = size.width;
    if (Status s = detail::CheckRegion(src, srcStep, 2 * w, dst, dstStep, C * w, size)) return s;
    // A row needs one whole pair, since an odd last pixel borrows the Cr of the pair before it.
    if (w < 2) return kStatusSizeError;
    const uint8_t alpha = out.alpha;
    const bool avx2 = detail::HasAvx2();
    // Contiguous images of even width are one long row.
    const bool oneRow = w % 2 == 0 && srcStep == 2 * w && dstStep == C * w;
    // A 640 x 480 image without row padding becomes one row of 307200 pixels. Odd widths must stay
    // separate: in a joined row the last pixel of one line would pair up with the first of the
    // next.
    const int64_t rows = oneRow ? 1 : size.height, rowPixels = oneRow ? w * size.height : w;
    for (int64_t y = 0; y < rows; ++y) {
      const uint8_t* __restrict in = src + y * srcStep;
      uint8_t* __restrict o = dst + y * dstStep;
      const int64_t pairs = rowPixels / 2;
      // Whole groups of 8 pixels with AVX2 where the processor has it, the rest pair by pair.
      const int64_t done = avx2 ? detail::Packed422ToColorAvx2(in, o, 2 * pairs, Y0 == 1, R, C, alpha) : 0;
      // The AVX2 routine answers in pixels and this loop counts in pairs. Without AVX2 the count
      // is 0 and the loop does the whole row.
      int64_t p = done / 2;
      for (; p < pairs; ++p) {
        // A pair takes 4 source bytes and 2 * C output bytes: pair 3 with C = 3 reads from byte 12
        // and writes at 18 and 21.
        const uint8_t* g = in + 4 * p;
        const Chroma c = ChromaOf(g[Cb], g[Cr]);
        Put<R, C>(g[Y0], c, o + 2 * C * p, alpha);
        Put<R, C>(g[Y1], c, o + 2 * C * p + C, alpha);
      }
      if (rowPixels & 1) {  // odd last pixel: its own Y (and Cb), the Cr of the pair before
        // At width 5 there are two pairs and g points at byte 8. The row ends after byte 9, so Y
        // and Cb come from bytes 8 and 9 and Cr from the second pair, bytes 4 to 7.
        const uint8_t* g = in + 4 * pairs;
        Put<R, C>(g[Y0], ChromaOf(g[Cb], in[4 * pairs - 4 + Cr]), o + C * (rowPixels - 1), alpha);
      }
    }
    return kStatusOk;
  });
}

}  // namespace

KELV_PRIM_CLONES
Status YCbCrPlanarToColor8u(const uint8_t* const planes[3], ptrdiff_t planeStep, uint8_t* dst, ptrdiff_t dstStep,
                            Size size, ColorOutput out) {
  // All three plane pointers are checked here because CheckRegion below is given just the first
  // one.
  if (planes == nullptr || !planes[0] || !planes[1] || !planes[2]) return kStatusNullPointer;
  return WithOutput(out, [&](auto red, auto channels) -> Status {
    constexpr int R = decltype(red)::value, C = decltype(channels)::value;
    // One step serves the three planes, so the Cb and Cr planes must have the same row layout and
    // size as the Y plane.
    if (Status s = detail::CheckRegion(planes[0], planeStep, size.width, dst, dstStep, int64_t(C) * size.width, size))
      return s;
    for (int64_t y = 0; y < size.height; ++y) {
      const uint8_t* __restrict py = planes[0] + y * planeStep;
      const uint8_t* __restrict pb = planes[1] + y * planeStep;
      const uint8_t* __restrict pr = planes[2] + y * planeStep;
      uint8_t* __restrict o = dst + y * dstStep;
      for (int64_t x = 0; x < size.width; ++x) Put<R, C>(py[x], ChromaOf(pb[x], pr[x]), o + C * x, out.alpha);
    }
    return kStatusOk;
  });
}

KELV_PRIM_CLONES
Status YCbCr444ToColor8u(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, Size size, int y,
                         int cb, int cr, ColorOutput out) {
  // The three positions must be a permutation of 0, 1 and 2. The choice of layout below relies on
  // it: once two positions are known, the third follows.
  if (y < 0 || y > 2 || cb < 0 || cb > 2 || cr < 0 || cr > 2 || y == cb || y == cr || cb == cr)
    return kStatusBadArgument;
  // The byte positions are constants of the loop for the two layouts there are (Y Cb Cr and Cb Y Cr).
  const int layout = y == 0 && cb == 1 ? 0 : y == 1 && cb == 0 ? 1 : 2;
  // Asked once per call and captured by value, so the row function does not repeat the query.
  const bool avx2 = detail::HasAvx2();
  return WithOutput(out, [&](auto red, auto channels) -> Status {
    using Red = decltype(red);
    using Channels = decltype(channels);
    const uint8_t alpha = out.alpha;
    // Instantiated once per layout. The argument carries the layout in its type, which makes it
    // usable as a constant inside the row function.
    auto pixels = [&](auto positions) {
      using Positions = decltype(positions);
      return detail::ForEachRow<3, Channels::value>(
          src, srcStep, dst, dstStep, size,
          [alpha, y, cb, cr, avx2](const uint8_t* __restrict in, uint8_t* __restrict o, int64_t width) {
            constexpr int R = Red::value, C = Channels::value, L = Positions::value;
            // For layouts 0 and 1 the positions fold to constants; for layout 2 they are the
            // caller's run-time values.
            const int py = L == 0 ? 0 : L == 1 ? 1 : y, pb = L == 0 ? 1 : L == 1 ? 0 : cb, pr = L < 2 ? 2 : cr;
            // The return value is the number of pixels already written, and the scalar loop
            // carries on from there to the end of the row.
            int64_t x = avx2 ? detail::YCbCr444ToColorAvx2(in, o, width, py, pb, pr, R, C, alpha) : 0;
            for (; x < width; ++x) {
              const uint8_t* p = in + 3 * x;
              Put<R, C>(p[py], ChromaOf(p[pb], p[pr]), o + C * x, alpha);
            }
          });
    };
    if (layout == 0) return pixels(std::integral_constant<int, 0>{});
    if (layout == 1) return pixels(std::integral_constant<int, 1>{});
    return pixels(std::integral_constant<int, 2>{});
  });
}

KELV_PRIM_CLONES
Status YCbCr422ToColor8u(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, Size size,
                         ColorOutput out) {
  return Packed422<0, 1, 2, 3>(src, srcStep, dst, dstStep, size, out);
}

KELV_PRIM_CLONES
Status CbYCr422ToColor8u(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, Size size,
                         ColorOutput out) {
  // The template order is Y0, Cb, Y1, Cr, so these numbers describe the bytes Cb, Y0, Cr, Y1.
  return Packed422<1, 0, 3, 2>(src, srcStep, dst, dstStep, size, out);
}

KELV_PRIM_CLONES
Status CbYCr422ToYCbCr422_8u(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, Size size) {
  // A width of 1 would halve to zero pairs, so it is answered here. Null pointers and sizes that
  // are not positive are left to MapPixels.
  if (src && dst && size.height > 0 && size.width > 0 && size.width < 2) return kStatusSizeError;
  // An odd last pixel is not converted: width 5 gives two pairs, and the output bytes of the fifth
  // pixel are not written.
  const Size pairs{size.width / 2, size.height};
  return detail::MapPixels<4, 4>(src, srcStep, dst, dstStep, pairs, [](const uint8_t* in, uint8_t* o) {
    o[0] = in[1];
    o[1] = in[0];
    o[2] = in[3];
    o[3] = in[2];
  });
}

Status YCbCr411TwoToThreePlanes8u(const uint8_t* y, ptrdiff_t yStep, const uint8_t* cbcr, ptrdiff_t cbcrStep,
                                  uint8_t* const dst[3], const ptrdiff_t dstSteps[3], Size size) {
  if (!y || !cbcr || !dst || !dst[0] || !dst[1] || !dst[2] || !dstSteps) return kStatusNullPointer;
  if (size.width < 4 || size.height <= 0) return kStatusSizeError;
  // The width is rounded down to whole groups of four: 10 becomes 8 luma samples and 2 chroma
  // samples per row.
  const int64_t w = size.width / 4 * 4, groups = w / 4;
  // The interleaved plane needs two bytes per group, while each separate chroma plane needs one.
  if (yStep < w || cbcrStep < 2 * groups || dstSteps[0] < w || dstSteps[1] < groups || dstSteps[2] < groups)
    return kStatusStepError;
  for (int64_t r = 0; r < size.height; ++r) {
    const uint8_t* c = cbcr + r * cbcrStep;
    for (int64_t x = 0; x < w; ++x) dst[0][r * dstSteps[0] + x] = y[r * yStep + x];
    for (int64_t g = 0; g < groups; ++g) {
      dst[1][r * dstSteps[1] + g] = c[2 * g];
      dst[2][r * dstSteps[2] + g] = c[2 * g + 1];
    }
  }
  return kStatusOk;
}

KELV_PRIM_CLONES
Status YCbCr411PlanarToColor8u(const uint8_t* const planes[3], const ptrdiff_t steps[3], uint8_t* dst,
                               ptrdiff_t dstStep, Size size, ColorOutput out) {
  if (!planes || !planes[0] || !planes[1] || !planes[2] || !steps || !dst) return kStatusNullPointer;
  return WithOutput(out, [&](auto red, auto channels) -> Status {
    constexpr int R = decltype(red)::value, C = decltype(channels)::value;
    // At least one whole group is required, which keeps groups - 1 below from going negative.
    if (size.width < 4 || size.height <= 0) return kStatusSizeError;
    const int64_t w = size.width, groups = w / 4;
    if (steps[0] < w || steps[1] < groups || steps[2] < groups || dstStep < C * w) return kStatusStepError;
    for (int64_t r = 0; r < size.height; ++r) {
      const uint8_t* py = planes[0] + r * steps[0];
      const uint8_t* pb = planes[1] + r * steps[1];
      const uint8_t* pr = planes[2] + r * steps[2];
      uint8_t* o = dst + r * dstStep;
      for (int64_t x = 0; x < w; ++x) {
        // Pixels past the last whole group reuse its chroma: at width 10 there are two groups, and
        // pixels 8 and 9 take sample 1 instead of reading sample 2.
        const int64_t g = x / 4 < groups ? x / 4 : groups - 1;
        Put<R, C>(py[x], ChromaOf(pb[g], pr[g]), o + C * x, out.alpha);
      }
    }
    return kStatusOk;
  });
}

KELV_PRIM_CLONES
Status YCbCr411PackedToColor8u(const uint8_t* src, size_t srcBytes, uint8_t* dst, int64_t pixels,
                               const Packed411Layout& layout, ColorOutput out) {
  if (!src || !dst) return kStatusNullPointer;
  if (pixels <= 0) return kStatusSizeError;
  // Whole groups must be present; of a last partial group only the bytes that exist are read.
  const int64_t groups = pixels / 4;
  // A group of four pixels takes 6 bytes: four luma, one Cb and one Cr. The positions in layout
  // must therefore lie in 0 to 5.
  if (srcBytes < uint64_t(groups) * 6) return kStatusSizeError;
  // This is 1.5 bytes per pixel, rounded up: 6 pixels need 9 bytes, so the partial group has 3
  // bytes after the first 6. A shorter source lowers the figure further.
  const uint64_t need = std::min<uint64_t>(srcBytes, (uint64_t(pixels) * 3 + 1) / 2);
  return WithOutput(out, [&](auto red, auto channels) -> Status {
    constexpr int R = decltype(red)::value, C = decltype(channels)::value;
    const Packed411Layout l = layout;
    for (int64_t g = 0; g < groups; ++g) {
      const uint8_t* in = src + 6 * g;
      const Chroma c = ChromaOf(in[l.cb], in[l.cr]);
      uint8_t* o = dst + 4 * C * g;
      for (int k = 0; k < 4; ++k) Put<R, C>(in[l.y[k]], c, o + C * k, out.alpha);
    }
    const int64_t rest = pixels - 4 * groups;
    if (rest > 0) {  // partial last group: bytes past `need` do not exist
      const uint8_t* in = src + 6 * groups;
      const uint64_t have = need - 6 * uint64_t(groups);
      // When it exists, the group before is complete, because the size check above covered all
      // whole groups.
      const uint8_t* prev = groups > 0 ? in - 6 : nullptr;
      // A missing chroma byte is taken from the group before, or is neutral 128 when the image has
      // no whole group.
      const int32_t cb = l.cb < have ? in[l.cb] : prev ? prev[l.cb] : 128;
      const int32_t cr = l.cr < have ? in[l.cr] : prev ? prev[l.cr] : 128;
      const Chroma c = ChromaOf(cb, cr);
      for (int64_t k = 0; k < rest; ++k)  // a luma byte past the source is black
        Put<R, C>(l.y[k] < have ? in[l.y[k]] : 16, c, dst + C * (4 * groups + k), out.alpha);
    }
    return kStatusOk;
  });
}

// Reads count words from each input and writes 2 * count words, with a at the even positions and b
// at the odd ones.
Status InterleaveWords16s(const int16_t* a, const int16_t* b, int16_t* dst, int32_t count) {
  if (!a || !b || !dst) return kStatusNullPointer;
  if (count <= 0) return kStatusSizeError;
  for (int32_t k = 0; k < count; ++k) {
    dst[2 * k] = a[k];
    dst[2 * k + 1] = b[k];
  }
  return kStatusOk;
}

}  // namespace Primitives
}  // namespace Kelvorane
