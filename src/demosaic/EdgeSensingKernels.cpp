// Edge sensing (method 7): green at a red or blue site is the mean along the axis whose samples differ
// less; red and blue are copied from a nearby site; the first and last tile rows replicate within the tile.
#include "demosaic/DemosaicKernels.h"
#include "demosaic/KernelParts.h"

namespace Kelvorane {
namespace Demosaic {
namespace {

// Row (or column) of the site a pixel copies a colour from, for a colour whose sites have parity p.
// Within the first and last tile rows the pixel keeps its own tile's site; elsewhere it takes its own
// line or the one before it (line 0 takes line 1).
inline size_t SiteLine(size_t i, int p, bool ownTile) {
  if (static_cast<int>(i & 1) == p) return i;
  if (ownTile) return i ^ 1;
  return i == 0 ? 1 : i - 1;
}

template <class P, int Tile>
void EdgeSensingImage(const typename P::Source* source, size_t h, size_t w, typename P::Destination* destination) {
  constexpr TileGeometry t = TileGeometryOf(Tile);
  constexpr int k = P::kShift;
  auto s = [&](size_t r, size_t c) -> int { return source[r * w + c]; };
  for (size_t r = 0; r < h; ++r) {
    const bool frameRow = r == 0 || r == h - 1 || h == 2;
    // Red keeps its own tile's site in the tile rows that step 1 alone fills: rows 0 and 1 when its sites lie
    // in even rows, rows 0 and h - 1 when they lie in odd rows; blue likewise.
    auto keepsTile = [&](int rowParity) { return rowParity == 0 ? (r <= 1) : (r == 0 || r == h - 1); };
    const bool redTile = keepsTile(t.redRow), blueTile = keepsTile(t.blueRow());
    const size_t redR = SiteLine(r, t.redRow, redTile), blueR = SiteLine(r, t.blueRow(), blueTile);
    auto* out = P::pixel(destination, r * w);
    for (size_t c = 0; c < w; ++c) {
      const int red = s(redR, SiteLine(c, t.redColumn, redTile));
      const int blue = s(blueR, SiteLine(c, t.blueColumn(), blueTile));
      int green;
      if (frameRow) {
        const size_t tileC = (c & ~size_t{1}) + ((r & 1) == 0 ? t.greenParity : 1 - t.greenParity);
        green = s(r, tileC) >> k;
      } else if (t.isGreen(static_cast<ptrdiff_t>(r), static_cast<ptrdiff_t>(c))) {
        green = s(r, c) >> k;
      } else {
        const int up = s(r - 1, c), down = s(r + 1, c);
        if (c == 0 || c + 1 == w) {
          green = ((up + down) >> 1) >> k;  // one horizontal neighbour only: the vertical mean
        } else {
          const int left = s(r, c - 1), right = s(r, c + 1);
          const int dh = left > right ? left - right : right - left;
          const int dv = up > down ? up - down : down - up;
          green = (dh < dv ? (left + right) >> 1 : (up + down) >> 1) >> k;
        }
      }
      P::store(out + c * P::kChannels, blue >> k, green, red >> k);
    }
  }
}

template <class P>
int32_t EdgeSensingKernel(const typename P::Source* source, int32_t height, int32_t width,
                          typename P::Destination* destination, int32_t tile) {
  if (!IsTile(tile)) return kDemosaicBadTile;
  if (const int32_t status = CheckEvenFrame(source, height, width, destination, 2)) return status;
  WithTile(tile, [&](auto tileTag) {
    EdgeSensingImage<P, decltype(tileTag)::value>(source, static_cast<size_t>(height), static_cast<size_t>(width),
                                                  destination);
  });
  return kDemosaicOk;
}

}  // namespace

// The named kernels: edge sensing (method 7).
int32_t EdgeSensingBayer8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return EdgeSensingKernel<Bayer8ToBGR8>(s, h, w, d, tile);
}
int32_t EdgeSensingBayer8ToBGRa8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return EdgeSensingKernel<Bayer8ToBGRa8>(s, h, w, d, tile);
}
int32_t EdgeSensingBayer16ToBGR8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return EdgeSensingKernel<Bayer16ToBGR8>(s, h, w, d, tile);
}
int32_t EdgeSensingBayer16ToBGRa8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return EdgeSensingKernel<Bayer16ToBGRa8>(s, h, w, d, tile);
}
int32_t EdgeSensingBayer16ToBGR16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t tile) {
  return EdgeSensingKernel<Bayer16ToBGR16>(s, h, w, d, tile);
}
int32_t EdgeSensingBayer16ToBGRa16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t tile) {
  return EdgeSensingKernel<Bayer16ToBGRa16>(s, h, w, d, tile);
}

}  // namespace Demosaic
}  // namespace Kelvorane
