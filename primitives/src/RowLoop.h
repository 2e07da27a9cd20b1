// The one row loop of the pixel-wise primitives: argument checks, then a per-pixel functor over every row.
// When both images are contiguous the region is walked as one long row, which gives the vectoriser long
// trip counts for narrow images.
#pragma once

#include <cstdint>
#include <type_traits>

#include "kelvprim/Primitives.h"

// Entry points are built for AVX-512, AVX2 and the baseline; the loader picks the clone the processor runs.
// ThreadSanitizer instruments the clones' resolvers, which run before its runtime is up: no clones there.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define KELV_PRIM_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define KELV_PRIM_CLONES
#endif
#define KELV_PRIM_INLINE inline __attribute__((always_inline))

namespace Kelvorane {
namespace Primitives {
namespace detail {

template <class T>
KELV_PRIM_INLINE T* RowAt(T* base, ptrdiff_t step, int64_t row) {
  using Byte = std::conditional_t<std::is_const_v<T>, const uint8_t, uint8_t>;
  return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + row * step);
}

// Common checks: pointers, region, steps against the rows of the region.
KELV_PRIM_INLINE Status CheckRegion(const void* src, ptrdiff_t srcStep, int64_t srcRowBytes, const void* dst,
                                    ptrdiff_t dstStep, int64_t dstRowBytes, Size size) {
  if (src == nullptr || dst == nullptr) return kStatusNullPointer;
  if (size.width <= 0 || size.height <= 0) return kStatusSizeError;
  if (srcStep < srcRowBytes || dstStep < dstRowBytes) return kStatusStepError;
  return kStatusOk;
}

// rowFn(const S* in, D* out, int64_t width) for every row; SC / DC samples per source / destination pixel.
template <int SC, int DC, class S, class D, class RowFn>
KELV_PRIM_INLINE Status ForEachRow(const S* src, ptrdiff_t srcStep, D* dst, ptrdiff_t dstStep, Size size, RowFn rowFn) {
  const int64_t srcRow = int64_t(size.width) * SC * int64_t(sizeof(S));
  const int64_t dstRow = int64_t(size.width) * DC * int64_t(sizeof(D));
  if (Status s = CheckRegion(src, srcStep, srcRow, dst, dstStep, dstRow, size)) return s;
  int64_t width = size.width;
  int64_t height = size.height;
  if (srcStep == srcRow && dstStep == dstRow) {
    width *= height;
    height = 1;
  }
  for (int64_t y = 0; y < height; ++y) rowFn(RowAt(src, srcStep, y), RowAt(dst, dstStep, y), width);
  return kStatusOk;
}

// fn(const S* in, D* out) for every pixel.
template <int SC, int DC, class S, class D, class Fn>
KELV_PRIM_INLINE Status MapPixels(const S* src, ptrdiff_t srcStep, D* dst, ptrdiff_t dstStep, Size size, Fn fn) {
  return ForEachRow<SC, DC>(src, srcStep, dst, dstStep, size,
                            [fn](const S* __restrict in, D* __restrict out, int64_t width) {
                              for (int64_t x = 0; x < width; ++x) fn(in + x * SC, out + x * DC);
                            });
}

// In-place form: fn(T* pixel).
template <int C, class T, class Fn>
KELV_PRIM_INLINE Status MapPixelsInPlace(T* image, ptrdiff_t step, Size size, Fn fn) {
  const int64_t row = int64_t(size.width) * C * int64_t(sizeof(T));
  if (Status s = CheckRegion(image, step, row, image, step, row, size)) return s;
  int64_t width = size.width;
  int64_t height = size.height;
  if (step == row) {
    width *= height;
    height = 1;
  }
  for (int64_t y = 0; y < height; ++y) {
    T* __restrict px = RowAt(image, step, y);
    for (int64_t x = 0; x < width; ++x) fn(px + x * C);
  }
  return kStatusOk;
}

}  // namespace detail
}  // namespace Primitives
}  // namespace Kelvorane
