// Colour-filter-array interpolation of a Bayer mosaic to three channels (8 and 16 bits, one template).
#include <cstdlib>

#include "RowLoop.h"

namespace Kelvorane {
namespace Primitives {
namespace {

// The two greens are kept apart because their red neighbours lie in different directions: left and
// right on a red row, above and below on a blue row.
enum Site { kRed, kGreenOnRedRow, kGreenOnBlueRow, kBlue };

// Colour of the sample at (x, y) for a tile: the tile's first row holds red (RGGB, GRBG) or blue.
KELV_PRIM_INLINE Site SiteAt(BayerGrid grid, int64_t x, int64_t y) {
  const bool redRowFirst = grid == BayerGrid::RGGB || grid == BayerGrid::GRBG;
  const bool colourFirst = grid == BayerGrid::RGGB || grid == BayerGrid::BGGR;
  // For BGGR at (1, 1), the odd row does not match the blue first row, so it is a red row, and the
  // even sum marks a colour site: the result is kRed.
  const bool redRow = ((y & 1) == 0) == redRowFirst;
  const bool colourSite = (((x + y) & 1) == 0) == colourFirst;
  if (colourSite) return redRow ? kRed : kBlue;
  return redRow ? kGreenOnRedRow : kGreenOnBlueRow;
}

// Reflects about the edge sample without repeating it, so -1 becomes 1 and n becomes n - 2. Each
// step keeps the parity of i, so the sample found has the colour expected there. The loop matters
// for tiny sizes: with n = 2, -2 goes to 2 and then to 0. With n = 1 it would never end, which is
// why Cfa demands at least 2 by 2.
KELV_PRIM_INLINE int64_t Mirror(int64_t i, int64_t n) {
  while (i < 0 || i >= n) i = i < 0 ? -i : 2 * n - 2 - i;
  return i;
}

KELV_PRIM_INLINE uint32_t Mean2(uint32_t a, uint32_t b) { return (a + b + 1) >> 1; }
KELV_PRIM_INLINE uint32_t Mean4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return (a + b + c + d + 2) >> 2; }

// One output pixel; at(dx, dy) reads the mosaic relative to (x, y).
template <class T, class At>
KELV_PRIM_INLINE void Interpolate(Site site, At at, T* out, int red, int blue) {
  uint32_t r, g, b;
  if (site == kRed || site == kBlue) {
    const uint32_t own = at(0, 0);
    const uint32_t v = uint32_t(std::abs(int(at(0, -2)) - int(at(0, 2))));
    const uint32_t h = uint32_t(std::abs(int(at(-2, 0)) - int(at(2, 0))));
    // Green is averaged along the direction that changes less, to avoid blurring across an edge: v
    // = 10 and h = 40 take the samples above and below. A tie takes all four.
    g = v < h   ? Mean2(at(0, -1), at(0, 1))
        : v > h ? Mean2(at(-1, 0), at(1, 0))
                : Mean4(at(0, -1), at(0, 1), at(-1, 0), at(1, 0));
    // The four diagonal neighbours of a red site are blue, and those of a blue site are red.
    const uint32_t diag = Mean4(at(-1, -1), at(1, -1), at(-1, 1), at(1, 1));
    r = site == kRed ? own : diag;
    b = site == kRed ? diag : own;
  } else {
    g = at(0, 0);
    const uint32_t across = Mean2(at(-1, 0), at(1, 0));
    const uint32_t upDown = Mean2(at(0, -1), at(0, 1));
    r = site == kGreenOnRedRow ? across : upDown;
    b = site == kGreenOnRedRow ? upDown : across;
  }
  out[red] = T(r);
  out[1] = T(g);
  out[blue] = T(b);
}

template <class T>
Status Cfa(const T* src, ptrdiff_t srcStep, T* dst, ptrdiff_t dstStep, Size size, BayerGrid grid, bool bgr) {
  if (src == nullptr || dst == nullptr) return kStatusNullPointer;
  if (size.width < 2 || size.height < 2) return kStatusSizeError;
  if (int(grid) < 0 || int(grid) > 3) return kStatusBadArgument;
  const int64_t w = size.width, h = size.height;
  if (srcStep < w * int64_t(sizeof(T)) || dstStep < 3 * w * int64_t(sizeof(T))) return kStatusStepError;
  const int red = bgr ? 2 : 0, blue = bgr ? 0 : 2;
  for (int64_t y = 0; y < h; ++y) {
    T* row = detail::RowAt(dst, dstStep, y);
    const bool interiorRow = y >= 2 && y + 2 < h;
    const T* centre = detail::RowAt(src, srcStep, y);
    for (int64_t x = 0; x < w; ++x) {
      const Site site = SiteAt(grid, x, y);
      // Interpolate reaches two samples each way, so only pixels at least two away from every
      // border may read without mirroring.
      if (interiorRow && x >= 2 && x + 2 < w) {
        const T* p = centre + x;
        Interpolate<T>(
            site, [p, srcStep](int dx, int dy) { return uint32_t(detail::RowAt(p, srcStep, dy)[dx]); }, row + 3 * x,
            red, blue);
      } else {
        Interpolate<T>(
            site,
            [&](int dx, int dy) { return uint32_t(detail::RowAt(src, srcStep, Mirror(y + dy, h))[Mirror(x + dx, w)]); },
            row + 3 * x, red, blue);
      }
    }
  }
  return kStatusOk;
}

}  // namespace

KELV_PRIM_CLONES
Status ColorFilterToRGB8u(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, Size size,
                          BayerGrid grid, bool bgr) {
  return Cfa(src, srcStep, dst, dstStep, size, grid, bgr);
}

KELV_PRIM_CLONES
Status ColorFilterToRGB16u(const uint16_t* src, ptrdiff_t srcStep, uint16_t* dst, ptrdiff_t dstStep, Size size,
                           BayerGrid grid, bool bgr) {
  return Cfa(src, srcStep, dst, dstStep, size, grid, bgr);
}

}  // namespace Primitives
}  // namespace Kelvorane
