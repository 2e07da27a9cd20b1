// Copies, plane splits and merges, channel drops, adds, swaps and grey duplication.
#include <cstring>

#include "Avx2Rows.h"
#include "RowLoop.h"

namespace Kelvorane {
namespace Primitives {
using detail::MapPixels;
using detail::MapPixelsInPlace;

namespace {

// Works in bytes throughout, so one body serves 8-bit and 16-bit samples: the caller folds
// channels and sample width into pixelBytes, and both steps count bytes.
Status CopyRows(const void* src, ptrdiff_t srcStep, void* dst, ptrdiff_t dstStep, Size size, int pixelBytes) {
  const int64_t row = int64_t(size.width) * pixelBytes;
  // Any status that tests true ends the call here, before a byte is copied.
  if (Status s = detail::CheckRegion(src, srcStep, row, dst, dstStep, row, size)) return s;
  // With no padding on either side the image is one block: 100 pixels of 3 bytes give a row of
  // 300, and if both steps are 300, ten rows go in a single copy of 3000 bytes. Both steps have to
  // match, since a padded side would put every row after the first at the wrong offset.
  if (srcStep == row && dstStep == row) {
    std::memcpy(dst, src, size_t(row * size.height));
    return kStatusOk;
  }
  // Copies only the pixel bytes of each row, so padding between destination rows keeps its
  // contents.
  for (int64_t y = 0; y < size.height; ++y)
    std::memcpy(detail::RowAt(static_cast<uint8_t*>(dst), dstStep, y),
                detail::RowAt(static_cast<const uint8_t*>(src), srcStep, y), size_t(row));
  return kStatusOk;
}

// Sets one bit per entry; n entries can fill n bits only if none repeats. For n = 3, {2, 1, 0}
// gives 4 + 2 + 1 = 7 and passes, while {0, 0, 2} gives 5 and fails.
bool IsPermutation(const int* order, int n) {
  unsigned seen = 0;
  for (int k = 0; k < n; ++k) {
    // The range test has to come before the shift, because shifting by a negative count is
    // undefined. It also lets callers use the entries as offsets inside a pixel.
    if (order[k] < 0 || order[k] >= n) return false;
    seen |= 1u << order[k];
  }
  return seen == (1u << n) - 1;
}

}  // namespace

// Writes one byte in every four and leaves the other three alone. `channel` points at the first
// byte to set, not at the start of its pixel: for the fourth channel pass image + 3.
Status SetChannel8uC4(uint8_t value, uint8_t* channel, ptrdiff_t step, Size size) {
  if (channel == nullptr) return kStatusNullPointer;
  if (size.width <= 0 || size.height <= 0) return kStatusSizeError;
  // The last byte written in a row lies at offset (width - 1) * 4, so a row spans width * 4 - 3
  // bytes from `channel`: 37 for 10 pixels. Negative steps fail this test too.
  if (step < int64_t(size.width) * 4 - 3) return kStatusStepError;
  // The masked kernel may run only where HasAvx512Bw() holds, hence that test first. The wide plan
  // adds the size condition: 512 x 512 pixels of 4 bytes are exactly 1 MiB.
  const bool masked = detail::HasAvx512Bw() && detail::PlanStores(int64_t(size.width) * size.height * 4).wide;
  for (int64_t y = 0; y < size.height; ++y) {
    uint8_t* px = channel + y * step;
    // Starts at the count the kernel returns, so the plain loop does just the remaining pixels, or
    // the whole row when the kernel is not used.
    for (int64_t x = masked ? detail::SetEveryFourthAvx512(px, size.width, value) : 0; x < size.width; ++x)
      px[x * 4] = value;
  }
  return kStatusOk;
}

Status Copy8u(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, Size size, int channels) {
  if (channels < 1 || channels > 4) return kStatusBadArgument;
  return CopyRows(src, srcStep, dst, dstStep, size, channels);
}

Status Copy16u(const uint16_t* src, ptrdiff_t srcStep, uint16_t* dst, ptrdiff_t dstStep, Size size, int channels) {
  if (channels < 1 || channels > 4) return kStatusBadArgument;
  // Two bytes per sample: a three-channel pixel is 6 bytes. The steps stay in bytes although the
  // pointers are to 16-bit samples.
  return CopyRows(src, srcStep, dst, dstStep, size, 2 * channels);
}

// Goes over each source row once per plane, so each inner loop writes a single output. All planes
// share planeStep, and only planes[0] goes through the region check, so the others must have the
// same room.
KELV_PRIM_CLONES
Status SplitToPlanes8u(const uint8_t* src, ptrdiff_t srcStep, uint8_t* const planes[], ptrdiff_t planeStep, Size size,
                       int channels) {
  if (channels != 3 && channels != 4) return kStatusBadArgument;
  if (planes == nullptr) return kStatusNullPointer;
  // Looks at `channels` entries only, so an array of three pointers is enough for three channels.
  for (int k = 0; k < channels; ++k)
    if (planes[k] == nullptr) return kStatusNullPointer;
  if (Status s =
          detail::CheckRegion(src, srcStep, int64_t(size.width) * channels, planes[0], planeStep, size.width, size))
    return s;
  for (int64_t y = 0; y < size.height; ++y) {
    const uint8_t* in = src + y * srcStep;
    for (int k = 0; k < channels; ++k) {
      // The __restrict promise means a plane must not overlap the source row being read.
      uint8_t* __restrict out = planes[k] + y * planeStep;
      // Choosing the channel count outside the pixel loop gives each loop a constant stride of 3
      // or 4.
      if (channels == 3)
        for (int64_t x = 0; x < size.width; ++x) out[x] = in[x * 3 + k];
      else
        for (int64_t x = 0; x < size.width; ++x) out[x] = in[x * 4 + k];
    }
  }
  return kStatusOk;
}

// The inverse of SplitToPlanes8u with four channels; here too one step serves all planes and only
// planes[0] is region-checked.
KELV_PRIM_CLONES
Status MergePlanes8uC4(const uint8_t* const planes[4], ptrdiff_t planeStep, uint8_t* dst, ptrdiff_t dstStep,
                       Size size) {
  if (planes == nullptr || !planes[0] || !planes[1] || !planes[2] || !planes[3]) return kStatusNullPointer;
  if (Status s = detail::CheckRegion(planes[0], planeStep, size.width, dst, dstStep, int64_t(size.width) * 4, size))
    return s;
  for (int64_t y = 0; y < size.height; ++y) {
    const uint8_t* p0 = planes[0] + y * planeStep;
    const uint8_t* p1 = planes[1] + y * planeStep;
    const uint8_t* p2 = planes[2] + y * planeStep;
    const uint8_t* p3 = planes[3] + y * planeStep;
    uint8_t* __restrict out = dst + y * dstStep;
    for (int64_t x = 0; x < size.width; ++x) {
      out[4 * x] = p0[x];
      out[4 * x + 1] = p1[x];
      out[4 * x + 2] = p2[x];
      out[4 * x + 3] = p3[x];
    }
  }
  return kStatusOk;
}

KELV_PRIM_CLONES
Status DropFourthChannel8u(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, Size size) {
  return MapPixels<4, 3>(src, srcStep, dst, dstStep, size, [](const uint8_t* in, uint8_t* out) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
  });
}

KELV_PRIM_CLONES
Status DropFourthChannel16u(const uint16_t* src, ptrdiff_t srcStep, uint16_t* dst, ptrdiff_t dstStep, Size size) {
  return MapPixels<4, 3>(src, srcStep, dst, dstStep, size, [](const uint16_t* in, uint16_t* out) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
  });
}

// Leaves the fourth byte of each destination pixel as it was. A caller that needs a value there
// sets it separately, for instance with SetChannel8uC4 on dst + 3.
KELV_PRIM_CLONES
Status AddFourthChannel8u(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, Size size) {
  return MapPixels<3, 4>(src, srcStep, dst, dstStep, size, [](const uint8_t* in, uint8_t* out) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
  });
}

// order[k] is the source byte that goes to channel k. A positive wholeBytes replaces this call's
// own byte count in the store plan, so a call that does part of a larger job can be planned by the
// size of the whole.
KELV_PRIM_CLONES
Status ThreeToFourChannels8u(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, Size size,
                             const int order[3], uint8_t alpha, int64_t wholeBytes) {
  if (order == nullptr) return kStatusNullPointer;
  if (!IsPermutation(order, 3)) return kStatusBadArgument;
  const bool keep = order[0] == 0 && order[1] == 1 && order[2] == 2;
  const bool swap = order[0] == 2 && order[1] == 1 && order[2] == 0;
  // The kernel knows only these two orders, told apart by `swap`; a rotation such as {1, 2, 0}
  // takes the plain loop for the whole row.
  const bool avx2 = (keep || swap) && detail::HasAvx2();
  // Seven bytes per pixel: 3 read and 4 written.
  const detail::StorePlan plan =
      detail::PlanStores(wholeBytes > 0 ? wholeBytes : int64_t(size.width) * size.height * 7);
  const int a = order[0], b = order[1], c = order[2];
  return detail::ForEachRow<3, 4>(src, srcStep, dst, dstStep, size,
                                  [=](const uint8_t* __restrict in, uint8_t* __restrict out, int64_t width) {
                                    int64_t x = avx2 ? detail::ThreeToFourAvx2(in, out, width, swap, alpha, plan) : 0;
                                    // Finishes the pixels the kernel left, which it does to keep
                                    // its reads inside the row; the result must match the kernel's
                                    // byte for byte.
                                    for (; x < width; ++x) {
                                      out[4 * x] = in[3 * x + a];
                                      out[4 * x + 1] = in[3 * x + b];
                                      out[4 * x + 2] = in[3 * x + c];
                                      out[4 * x + 3] = alpha;
                                    }
                                  });
}

KELV_PRIM_CLONES
Status SwapChannels8uC3(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, Size size,
                        const int order[3]) {
  if (order == nullptr) return kStatusNullPointer;
  if (!IsPermutation(order, 3)) return kStatusBadArgument;
  if (order[0] == 2 && order[1] == 1 && order[2] == 0) {  // the red/blue exchange: byte shuffles where possible
    const bool avx2 = detail::HasAvx2();
    // Six bytes per pixel, 3 read and 3 written.
    const detail::StorePlan plan = detail::PlanStores(int64_t(size.width) * size.height * 6);
    return detail::ForEachRow<3, 3>(src, srcStep, dst, dstStep, size,
                                    [avx2, plan](const uint8_t* in, uint8_t* out, int64_t width) {
                                      int64_t x = avx2 ? detail::SwapRedBlue3Avx2(in, out, width, plan) : 0;
                                      // The kernel leaves at least one pixel because its steps
                                      // write a byte past their last one, so this loop is needed
                                      // even when the width is a multiple of 10.
                                      for (; x < width; ++x) {
                                        out[3 * x] = in[3 * x + 2];
                                        out[3 * x + 1] = in[3 * x + 1];
                                        out[3 * x + 2] = in[3 * x];
                                      }
                                    });
  }
  const int a = order[0], b = order[1], c = order[2];
  return MapPixels<3, 3>(src, srcStep, dst, dstStep, size, [a, b, c](const uint8_t* in, uint8_t* out) {
    out[0] = in[a];
    out[1] = in[b];
    out[2] = in[c];
  });
}

KELV_PRIM_CLONES
Status SwapChannels8uC3InPlace(uint8_t* image, ptrdiff_t step, Size size, const int order[3]) {
  if (order == nullptr) return kStatusNullPointer;
  if (!IsPermutation(order, 3)) return kStatusBadArgument;
  const int a = order[0], b = order[1], c = order[2];
  return MapPixelsInPlace<3>(image, step, size, [a, b, c](uint8_t* px) {
    // All three bytes are saved before the first write, as a later channel may need one already
    // replaced. With order {1, 2, 0}, the pixel 10, 20, 30 becomes 20, 30, 10; without the copy
    // its last byte would be 20.
    const uint8_t v[3] = {px[0], px[1], px[2]};
    px[0] = v[a];
    px[1] = v[b];
    px[2] = v[c];
  });
}

KELV_PRIM_CLONES
Status SwapChannels8uC4InPlace(uint8_t* image, ptrdiff_t step, Size size, const int order[4]) {
  if (order == nullptr) return kStatusNullPointer;
  if (!IsPermutation(order, 4)) return kStatusBadArgument;
  const int a = order[0], b = order[1], c = order[2], d = order[3];
  return MapPixelsInPlace<4>(image, step, size, [a, b, c, d](uint8_t* px) {
    // Saved first for the same reason as with three channels: {3, 0, 1, 2} turns 1, 2, 3, 4 into
    // 4, 1, 2, 3.
    const uint8_t v[4] = {px[0], px[1], px[2], px[3]};
    px[0] = v[a];
    px[1] = v[b];
    px[2] = v[c];
    px[3] = v[d];
  });
}

KELV_PRIM_CLONES
Status DuplicateGray8uC3(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, Size size) {
  const bool avx2 = detail::HasAvx2();
  // Four bytes per pixel: one grey byte read and three written.
  const detail::StorePlan plan = detail::PlanStores(int64_t(size.width) * size.height * 4);
  return detail::ForEachRow<1, 3>(src, srcStep, dst, dstStep, size,
                                  [avx2, plan](const uint8_t* in, uint8_t* out, int64_t width) {
                                    int64_t x = avx2 ? detail::DuplicateGray3Avx2(in, out, width, plan) : 0;
                                    for (; x < width; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
                                  });
}

}  // namespace Primitives
}  // namespace Kelvorane
