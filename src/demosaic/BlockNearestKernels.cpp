// Block replication (methods 0 and 1) and the sliding 2x2 nearest-neighbour method (method 2, plain and
// colour-corrected).
#include <type_traits>
#include <utility>

#include "demosaic/DemosaicKernels.h"
#include "demosaic/KernelParts.h"

namespace Kelvorane {
namespace Demosaic {
namespace {

// One row pair of tiles, formed in planar chunks (each value written to both pixels of its tile) and then
// stored channel by channel: the same values as FillBlockQuad, in a shape the vectoriser handles. Built for
// the tiles with red in the first row (0 and 1); the others run it with the two rows exchanged.
template <class P, int Tile>
struct BlockRowPair {
  static constexpr IsaLevel kWidest = IsaLevel::kAvx2;  // AVX-512 is no faster here
  // Handles width / 2 tiles and reads two samples per tile from each of s0 and s1. The geometry is
  // a compile-time constant, so which sample is red, green or blue is a fixed offset inside the
  // loop and costs no test per tile. out0 must be the output row that belongs to s0, and out1 the
  // one that belongs to s1.
  static KELV_DEMOSAIC_INLINE void Run(const typename P::Source* s0, const typename P::Source* s1, size_t width,
                                       PackedRow out0, PackedRow out1) {
    using D = typename P::Destination;
    constexpr TileGeometry t = TileGeometryOf(Tile);
    static_assert(t.redRow == 0, "red in the first row");
    constexpr int k = P::kShift;
    constexpr size_t kChunk = 64;  // tiles per chunk
    // Two entries per tile, because each tile covers two output pixels in each row. Blue and red
    // need one buffer for both rows, while green needs one per row because the rows keep different
    // measured samples.
    D blue[2 * kChunk], red[2 * kChunk], green0[2 * kChunk], green1[2 * kChunk];
    for (size_t first = 0; first < width / 2; first += kChunk) {
      // The last chunk may be short: a width of 200 gives 100 tiles, formed as chunks of 64 and
      // 36.
      const size_t n = width / 2 - first < kChunk ? width / 2 - first : kChunk;
      const size_t c0 = 2 * first;
      for (size_t j = 0; j < n; ++j) {
        const size_t c = c0 + 2 * j;
        // The two greens of a tile lie on a diagonal, so their columns are opposite. With
        // greenParity 1 they are s0[c + 1] and s1[c]. Held as unsigned, the sum of two 16-bit
        // samples cannot wrap.
        const unsigned g0 = s0[c + t.greenParity], g1 = s1[c + 1 - t.greenParity];
        // The mean is taken at full depth and only then reduced. With k = 8, greens 255 and 257
        // give 512 >> 1 = 256 and then 1, whereas reducing each sample first would average 0 and 1
        // down to 0.
        const D mean = static_cast<D>(((g0 + g1) >> 1) >> k);
        // Red comes from the first row and blue from the opposite column of the second row. This
        // is what the assertion on redRow protects: with red in the second row, the two colours
        // would change places.
        const D b = static_cast<D>(s1[c + 1 - t.redColumn] >> k), r = static_cast<D>(s0[c + t.redColumn] >> k);
        blue[2 * j] = blue[2 * j + 1] = b;
        red[2 * j] = red[2 * j + 1] = r;
        // A green site keeps its own sample, and the red or blue site beside it takes the mean of
        // both greens. For greens 100 and 104 with k = 0 and greenParity 1, the first row gets
        // 102, 100 and the second row gets 104, 102.
        green0[2 * j + t.greenParity] = static_cast<D>(g0 >> k);
        green0[2 * j + 1 - t.greenParity] = mean;
        green1[2 * j + 1 - t.greenParity] = static_cast<D>(g1 >> k);
        green1[2 * j + t.greenParity] = mean;
      }
      // StorePacked is given a start column and a count in pixels, not tiles, hence the doubled
      // values. A second chunk starts at pixel 128.
      const ptrdiff_t x = static_cast<ptrdiff_t>(c0), count = static_cast<ptrdiff_t>(2 * n);
      StorePacked(out0, x, blue, green0, red, count);
      StorePacked(out1, x, blue, green1, red, count);
    }
  }
};

}  // namespace

// Fills output rows r and r + 1 from the same two mosaic rows, so r has to be the first row of a
// tile and r + 1 must exist. Nothing is checked here: BlockKernel validates the frame and the tile
// before calling. Each call touches just its own two output rows, which lets calls for different
// pairs run at the same time.
template <class P>
void FillBlockRowPair(const typename P::Source* source, size_t width, typename P::Destination* destination, size_t r,
                      int tile) {
  const auto* s0 = source + r * width;
  const auto* s1 = s0 + width;
  PackedRow d0 = PackedRowOf<P>(P::pixel(destination, r * width));
  PackedRow d1 = PackedRowOf<P>(P::pixel(destination, (r + 1) * width));
  // Exchanging the two rows turns tile 2 into tile 0 and tile 3 into tile 1.
  if (tile >= 2) {
    // Source and destination are exchanged together. Exchanging the sources alone would give the
    // right colours but store the two rows in swapped order.
    std::swap(s0, s1);
    std::swap(d0, d1);
  }
  // After the exchange only the low bit of the tile still matters: 0 and 2 use the first
  // instantiation, 1 and 3 the second.
  if ((tile & 1) == 0)
    RunWidest<BlockRowPair<LoopTypesOf<P>, 0>>(s0, s1, width, d0, d1);
  else
    RunWidest<BlockRowPair<LoopTypesOf<P>, 1>>(s0, s1, width, d0, d1);
}

// The template body lives in this source file, so callers elsewhere can link only against the
// instantiations listed here. A new pixel pair needs its own line.
template void FillBlockRowPair<Bayer8ToBGR8>(const uint8_t*, size_t, uint8_t*, size_t, int);
template void FillBlockRowPair<Bayer8ToBGRa8>(const uint8_t*, size_t, uint8_t*, size_t, int);
template void FillBlockRowPair<Bayer16ToBGR8>(const uint16_t*, size_t, uint8_t*, size_t, int);
template void FillBlockRowPair<Bayer16ToBGRa8>(const uint16_t*, size_t, uint8_t*, size_t, int);
template void FillBlockRowPair<Bayer16ToBGR16>(const uint16_t*, size_t, uint16_t*, size_t, int);
template void FillBlockRowPair<Bayer16ToBGRa16>(const uint16_t*, size_t, uint16_t*, size_t, int);

namespace {

template <class P>
int32_t BlockKernel(const typename P::Source* source, int32_t height, int32_t width,
                    typename P::Destination* destination, int32_t tile, bool parallel) {
  // The order of the checks decides the result for odd arguments. A bad tile is reported even for
  // an empty frame, and an empty frame succeeds before the pointers are passed to CheckEvenFrame.
  if (!IsTile(tile)) return kDemosaicBadTile;
  if (height <= 0 || width <= 0) return kDemosaicOk;  // nothing to fill
  if (const int32_t status = CheckEvenFrame(source, height, width, destination, 2)) return status;
  const size_t w = static_cast<size_t>(width);
  // The index counts row pairs, so a height of 6 gives indices 0, 1, 2 and first rows 0, 2, 4. No
  // pair writes a row of another pair, so the result does not depend on the order in which the
  // pairs run or on the parallel flag.
  ForEachIndex(parallel, 0, height / 2, [&](ptrdiff_t pair) {
    FillBlockRowPair<P>(source, w, destination, 2 * static_cast<size_t>(pair), tile);
  });
  return kDemosaicOk;
}

// Nearest neighbour, columns 0 .. width - 2 of one row whose window starts at source row s0 (the next row is
// s1): every value is formed for every column and the site kind at the window's corner selects.
template <class P, bool RedRow>
struct NearestRow {
  static constexpr IsaLevel kWidest = IsaLevel::kAvx2;  // AVX-512 adds nothing measurable here
  // Each column also reads its right neighbour, so both rows must hold count + 1 samples. The
  // caller passes width - 1 for that reason and fills the last column itself. greenColumnParity is
  // the parity of the green columns in row s0.
  static KELV_DEMOSAIC_INLINE void Run(const typename P::Source* s0, const typename P::Source* s1, ptrdiff_t count,
                                       ptrdiff_t greenColumnParity, PackedRow out) {
    using D = typename P::Destination;
    constexpr ptrdiff_t kChunk = 128;
    D blue[kChunk], green[kChunk], red[kChunk];
    for (ptrdiff_t first = 0; first < count; first += kChunk) {
      const int n = static_cast<int>(count - first < kChunk ? count - first : kChunk);
      // Turns the parity of a column in the row into a parity of i within the chunk. With first =
      // 0 and green in the odd columns, flip is 1, so i = 1 gives 1 ^ 1 = 0 and counts as green.
      const unsigned flip = static_cast<unsigned>((first - greenColumnParity) & 1);
      const auto* a = s0 + first;
      const auto* b = s1 + first;
      for (int i = 0; i < n; ++i) {
        const bool isGreen = ((static_cast<unsigned>(i) ^ flip) & 1u) == 0;
        // The four samples of the window, widened to unsigned so that the sum of two greens cannot
        // wrap.
        const unsigned own = a[i], right = a[i + 1], lower = b[i], lowerRight = b[i + 1];
        // When the corner is green, the other green is diagonally opposite. Otherwise the two
        // greens are the right and the lower sample.
        const unsigned g = isGreen ? (own + lowerRight) >> 1 : (right + lower) >> 1;
        // With a non-green corner in a red row and the window 10, 20 above 30, 40, red is own =
        // 10, blue is lowerRight = 40 and green is (20 + 30) >> 1 = 25. In a blue row the same
        // corner holds blue, so red and blue trade places.
        const unsigned r = isGreen ? (RedRow ? right : lower) : (RedRow ? own : lowerRight);
        const unsigned bl = isGreen ? (RedRow ? lower : right) : (RedRow ? lowerRight : own);
        green[i] = static_cast<D>(g);
        red[i] = static_cast<D>(r);
        blue[i] = static_cast<D>(bl);
      }
      StorePacked(out, first, blue, green, red, n);
    }
  }
};

// Nearest neighbour: each pixel takes its colours from the 2x2 window anchored at it; the last column
// reuses the window of the column before it and the last row that of the row before it. The tile only
// places the values, so it is a run-time value.
template <class P, class Sink>
int32_t NearestKernel(const typename P::Source* source, int32_t height, int32_t width,
                      typename P::Destination* destination, int tile, int32_t shift, const Sink& sink) {
  // Unlike BlockKernel there is no tile test, because the callers in this file pass constants from
  // 0 to 3. Empty sizes get no early success here either: CheckEvenFrame decides about them.
  if (const int32_t status = CheckEvenFrame(source, height, width, destination, 2)) return status;
  const TileGeometry t = TileGeometryOf(tile);
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  for (size_t y = 0; y < h; ++y) {
    // The window needs a row below it, so the last row steps back by one. With h = 4, rows 0 to 2
    // use their own window and row 3 uses the window at row 2. A height below 2 would make h - 2
    // wrap around.
    const size_t wy = y + 1 < h ? y : h - 2;
    const auto* s0 = source + wy * w;
    const auto* s1 = s0 + w;
    // The output row follows y, not wy: the last row borrows the window of its neighbour but is
    // still written in its own place.
    auto* out = P::pixel(destination, y * w);
    // Asked for the window row wy. For the last output row, y has the opposite parity, and using
    // it would exchange red and blue there.
    const bool redRow = t.isRedRow(static_cast<ptrdiff_t>(wy));
    // The scalar rule for one pixel. It serves whole rows when a sink other than the plain store
    // or a different shift is in use, and it serves the last column in either case.
    auto pixel = [&](size_t x) {
      // The last column steps back in the same way: with w = 6, x = 5 uses the window at column 4,
      // while the result is still stored at x.
      const size_t c = x + 1 < w ? x : w - 2;
      const int own = s0[c], right = s0[c + 1], lower = s1[c], lowerRight = s1[c + 1];
      int blue, green, red;
      // The site kind is that of the window's corner, which differs from the pixel's own site in
      // the last row and the last column.
      if (t.isGreen(static_cast<ptrdiff_t>(wy), static_cast<ptrdiff_t>(c))) {
        green = (own + lowerRight) >> 1;
        red = redRow ? right : lower;
        blue = redRow ? lower : right;
      } else {
        green = (right + lower) >> 1;
        red = redRow ? own : lowerRight;
        blue = redRow ? lowerRight : own;
      }
      // The shift comes after the green average, so the low bits of both greens still count in the
      // mean.
      sink(out + x * P::kChannels, blue >> shift, green >> shift, red >> shift);
    };
    // A shift other than the pair's own comes only from direct kernel calls: those take the pixel rule.
    if (std::is_same<Sink, StoreSink<P>>::value && shift == P::kShift) {
      // Green columns alternate from row to row, so the row number is folded into the parity. With
      // greenParity 1, row 0 gives 1 and row 3 gives (1 - 3) & 1 = 0.
      const ptrdiff_t parity = (t.greenParity - static_cast<ptrdiff_t>(wy)) & 1;
      // The last column is left out because its right neighbour would lie beyond the row.
      const ptrdiff_t count = static_cast<ptrdiff_t>(w) - 1;
      using Q = LoopTypesOf<P>;
      // Red and blue rows alternate, but the kind is fixed within a row. Choosing the
      // instantiation here keeps that test out of the column loop.
      if (redRow)
        RunWidest<NearestRow<Q, true>>(s0, s1, count, parity, PackedRowOf<P>(out));
      else
        RunWidest<NearestRow<Q, false>>(s0, s1, count, parity, PackedRowOf<P>(out));
    } else {
      for (size_t x = 0; x + 1 < w; ++x) pixel(x);
    }
    // Runs after either branch, since both stop at column w - 2.
    pixel(w - 1);
  }
  return kDemosaicOk;
}

// Colour-corrected nearest neighbour: 8-bit mosaic to three 8-bit channels.
int32_t NearestCorrectedKernel(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int tile,
                               const ColorCorrectionSettings* settings, uint32_t sourceRed, uint32_t destinationRed,
                               int32_t shift) {
  using P = Bayer8ToBGR8;
  // Tested before the frame, so missing settings are reported whatever the sizes and pointers are.
  if (settings == nullptr) return kDemosaicUnusable;
  // The sink is not a StoreSink, so NearestKernel sends every pixel through its scalar rule and
  // never enters the chunked row loop.
  return NearestKernel<P>(s, h, w, d, tile, shift, CorrectedSink<P>{settings, sourceRed, destinationRed});
}

}  // namespace

// The named kernels: block (methods 0 and 1), nearest neighbour (method 2), nearest neighbour with colour
// correction.
int32_t BlockBayer8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return BlockKernel<Bayer8ToBGR8>(s, h, w, d, tile, false);
}
int32_t BlockBayer8ToBGRa8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return BlockKernel<Bayer8ToBGRa8>(s, h, w, d, tile, false);
}
int32_t BlockBayer16ToBGR8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return BlockKernel<Bayer16ToBGR8>(s, h, w, d, tile, false);
}
int32_t BlockBayer16ToBGRa8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return BlockKernel<Bayer16ToBGRa8>(s, h, w, d, tile, false);
}
int32_t BlockBayer16ToBGR16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t tile) {
  return BlockKernel<Bayer16ToBGR16>(s, h, w, d, tile, false);
}
int32_t BlockBayer16ToBGRa16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t tile) {
  return BlockKernel<Bayer16ToBGRa16>(s, h, w, d, tile, false);
}

// The parallel variants differ from the ones above only in the last argument, which lets
// ForEachIndex spread the row pairs over threads.
int32_t BlockParallelBayer8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return BlockKernel<Bayer8ToBGR8>(s, h, w, d, tile, true);
}
int32_t BlockParallelBayer8ToBGRa8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return BlockKernel<Bayer8ToBGRa8>(s, h, w, d, tile, true);
}
int32_t BlockParallelBayer16ToBGR8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return BlockKernel<Bayer16ToBGR8>(s, h, w, d, tile, true);
}
int32_t BlockParallelBayer16ToBGRa8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return BlockKernel<Bayer16ToBGRa8>(s, h, w, d, tile, true);
}
int32_t BlockParallelBayer16ToBGR16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t tile) {
  return BlockKernel<Bayer16ToBGR16>(s, h, w, d, tile, true);
}
int32_t BlockParallelBayer16ToBGRa16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t tile) {
  return BlockKernel<Bayer16ToBGRa16>(s, h, w, d, tile, true);
}

// Here the tile is part of the name instead of an argument: RG, GR, GB and BG stand for tiles 0,
// 1, 2 and 3 in all the nearest-neighbour kernels below. The shift stays with the caller, and its
// value also decides between the row loop and the scalar rule.
int32_t NearestBayerRG8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return NearestKernel<Bayer8ToBGR8>(s, h, w, d, 0, shift, StoreSink<Bayer8ToBGR8>{});
}
int32_t NearestBayerGR8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return NearestKernel<Bayer8ToBGR8>(s, h, w, d, 1, shift, StoreSink<Bayer8ToBGR8>{});
}
int32_t NearestBayerGB8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return NearestKernel<Bayer8ToBGR8>(s, h, w, d, 2, shift, StoreSink<Bayer8ToBGR8>{});
}
int32_t NearestBayerBG8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return NearestKernel<Bayer8ToBGR8>(s, h, w, d, 3, shift, StoreSink<Bayer8ToBGR8>{});
}
int32_t NearestBayerRG8ToBGRa8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return NearestKernel<Bayer8ToBGRa8>(s, h, w, d, 0, shift, StoreSink<Bayer8ToBGRa8>{});
}
int32_t NearestBayerGR8ToBGRa8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return NearestKernel<Bayer8ToBGRa8>(s, h, w, d, 1, shift, StoreSink<Bayer8ToBGRa8>{});
}
int32_t NearestBayerGB8ToBGRa8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return NearestKernel<Bayer8ToBGRa8>(s, h, w, d, 2, shift, StoreSink<Bayer8ToBGRa8>{});
}
int32_t NearestBayerBG8ToBGRa8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return NearestKernel<Bayer8ToBGRa8>(s, h, w, d, 3, shift, StoreSink<Bayer8ToBGRa8>{});
}
int32_t NearestBayerRG16ToBGR8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return NearestKernel<Bayer16ToBGR8>(s, h, w, d, 0, shift, StoreSink<Bayer16ToBGR8>{});
}
int32_t NearestBayerGR16ToBGR8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return NearestKernel<Bayer16ToBGR8>(s, h, w, d, 1, shift, StoreSink<Bayer16ToBGR8>{});
}
int32_t NearestBayerGB16ToBGR8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return NearestKernel<Bayer16ToBGR8>(s, h, w, d, 2, shift, StoreSink<Bayer16ToBGR8>{});
}
int32_t NearestBayerBG16ToBGR8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return NearestKernel<Bayer16ToBGR8>(s, h, w, d, 3, shift, StoreSink<Bayer16ToBGR8>{});
}
int32_t NearestBayerRG16ToBGRa8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return NearestKernel<Bayer16ToBGRa8>(s, h, w, d, 0, shift, StoreSink<Bayer16ToBGRa8>{});
}
int32_t NearestBayerGR16ToBGRa8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return NearestKernel<Bayer16ToBGRa8>(s, h, w, d, 1, shift, StoreSink<Bayer16ToBGRa8>{});
}
int32_t NearestBayerGB16ToBGRa8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return NearestKernel<Bayer16ToBGRa8>(s, h, w, d, 2, shift, StoreSink<Bayer16ToBGRa8>{});
}
int32_t NearestBayerBG16ToBGRa8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return NearestKernel<Bayer16ToBGRa8>(s, h, w, d, 3, shift, StoreSink<Bayer16ToBGRa8>{});
}
// With 16-bit samples the scalar rule adds two greens as int, at most 131070, so the average keeps
// full precision.
int32_t NearestBayerRG16ToBGR16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t shift) {
  return NearestKernel<Bayer16ToBGR16>(s, h, w, d, 0, shift, StoreSink<Bayer16ToBGR16>{});
}
int32_t NearestBayerGR16ToBGR16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t shift) {
  return NearestKernel<Bayer16ToBGR16>(s, h, w, d, 1, shift, StoreSink<Bayer16ToBGR16>{});
}
int32_t NearestBayerGB16ToBGR16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t shift) {
  return NearestKernel<Bayer16ToBGR16>(s, h, w, d, 2, shift, StoreSink<Bayer16ToBGR16>{});
}
int32_t NearestBayerBG16ToBGR16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t shift) {
  return NearestKernel<Bayer16ToBGR16>(s, h, w, d, 3, shift, StoreSink<Bayer16ToBGR16>{});
}
int32_t NearestBayerRG16ToBGRa16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t shift) {
  return NearestKernel<Bayer16ToBGRa16>(s, h, w, d, 0, shift, StoreSink<Bayer16ToBGRa16>{});
}
int32_t NearestBayerGR16ToBGRa16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t shift) {
  return NearestKernel<Bayer16ToBGRa16>(s, h, w, d, 1, shift, StoreSink<Bayer16ToBGRa16>{});
}
int32_t NearestBayerGB16ToBGRa16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t shift) {
  return NearestKernel<Bayer16ToBGRa16>(s, h, w, d, 2, shift, StoreSink<Bayer16ToBGRa16>{});
}
int32_t NearestBayerBG16ToBGRa16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t shift) {
  return NearestKernel<Bayer16ToBGRa16>(s, h, w, d, 3, shift, StoreSink<Bayer16ToBGRa16>{});
}

// The corrected kernels use the same tile numbers. The two red positions and the settings go into
// the sink unchanged and are not checked here, apart from the null test on the settings.
int32_t NearestColorCorrectedBayerRG8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d,
                                            const ColorCorrectionSettings* settings, uint32_t sourceRed,
                                            uint32_t destinationRed, int32_t shift) {
  return NearestCorrectedKernel(s, h, w, d, 0, settings, sourceRed, destinationRed, shift);
}
int32_t NearestColorCorrectedBayerGR8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d,
                                            const ColorCorrectionSettings* settings, uint32_t sourceRed,
                                            uint32_t destinationRed, int32_t shift) {
  return NearestCorrectedKernel(s, h, w, d, 1, settings, sourceRed, destinationRed, shift);
}
int32_t NearestColorCorrectedBayerGB8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d,
                                            const ColorCorrectionSettings* settings, uint32_t sourceRed,
                                            uint32_t destinationRed, int32_t shift) {
  return NearestCorrectedKernel(s, h, w, d, 2, settings, sourceRed, destinationRed, shift);
}
int32_t NearestColorCorrectedBayerBG8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d,
                                            const ColorCorrectionSettings* settings, uint32_t sourceRed,
                                            uint32_t destinationRed, int32_t shift) {
  return NearestCorrectedKernel(s, h, w, d, 3, settings, sourceRed, destinationRed, shift);
}

}  // namespace Demosaic
}  // namespace Kelvorane
