// Gradient-corrected 5x5 linear interpolation (high-quality linear): method 8, its parallel form method 10
// and its colour-corrected form. The two outer rows and columns are block-filled. One quad engine serves all
// three, so method 10 gives method 8's bytes for every thread count.
#include <type_traits>

#include "demosaic/DemosaicKernels.h"
#include "demosaic/KernelParts.h"

namespace Kelvorane {
namespace Demosaic {
namespace {

// Rebuilds the two colours each Bayer sample lacks from neighbours up to two samples away and
// writes BGR or BGRa pixels, two rows at a time. Plain and parallel calls meet in HqlPlainKernel,
// which runs interior rows through HqlInteriorSpan in chunks; colour-corrected calls go through
// HqlKernel pixel by pixel, so a sink can alter each pixel before it is stored. The weights stand
// both in Filters and in HqlInteriorSpan, so a change to one must be repeated in the other. Filter
// sums can be negative, and the shift must keep their sign for the later clamp to bring them to 0.
static_assert((-17 >> 4) == -2, "arithmetic right shift of negative values");

// The four filters, in sixteenths, on the sample at p (row stride w); the result is floor(X / 16).
template <class S>
struct Filters {
  // Two samples must exist in every direction around p, because at() checks no bounds; callers
  // keep to rows and columns 2 to size - 3.
  const S* p;
  // Signed, so that a negative dy steps back through the frame; at(-2, 0) reads p[-2 * w].
  ptrdiff_t w;
  int at(ptrdiff_t dy, ptrdiff_t dx) const { return p[dy * w + dx]; }
  // The four nearest neighbours. At a red or blue site they are all green, which is why a() takes
  // its green estimate from them.
  int axis1() const { return at(-1, 0) + at(1, 0) + at(0, -1) + at(0, 1); }
  // The four samples two steps away have the same colour as the centre, as the mosaic repeats
  // every two samples. Comparing them with the centre shows how far the centre departs from its
  // surroundings.
  int axis2() const { return at(-2, 0) + at(2, 0) + at(0, -2) + at(0, 2); }
  // At a red site the diagonal neighbours are blue and at a blue site red, which b() interpolates;
  // at a green site they are green and serve c() and d() as part of the correction.
  int diagonal() const { return at(-1, -1) + at(-1, 1) + at(1, -1) + at(1, 1); }
  // A: green at a red or blue site.
  int a() const { return (8 * at(0, 0) + 4 * axis1() - 2 * axis2()) >> 4; }
  // B: blue at a red site, red at a blue site.
  int b() const { return (12 * at(0, 0) + 4 * diagonal() - 3 * axis2()) >> 4; }
  // C: at a green site, the colour to the left and right.
  int c() const {
    // The weights add up to 16 (10 + 16 - 4 - 8 + 2), so a flat area keeps its value. The left and
    // right samples give the mean, and the other terms add up to zero and only correct it by the
    // local change in green.
    return (10 * at(0, 0) + 8 * (at(0, -1) + at(0, 1)) - 2 * (at(0, -2) + at(0, 2)) - 2 * diagonal() + at(-2, 0) +
            at(2, 0)) >>
           4;
  }
  // D: at a green site, the colour above and below.
  int d() const {
    // The weights of c() with rows and columns exchanged: the samples above and below now give the
    // mean, and the far samples to the left and right get the small positive weight.
    return (10 * at(0, 0) + 8 * (at(-1, 0) + at(1, 0)) - 2 * (at(-2, 0) + at(2, 0)) - 2 * diagonal() + at(0, -2) +
            at(0, 2)) >>
           4;
  }
};

// Clamps at the source's scale before the low bits are dropped. Filters overshoot at sharp edges,
// and a 16-bit result of 70000 must become 65535 and then 255; shifted first it would be 273, too
// large for an 8-bit channel.
template <class P>
inline int Finish(int v) {
  return Clamp(v, P::kMax) >> P::kShift;
}

// One interior pixel at (r, c); the site kind follows from the tile and the parities (constant in a quad).
template <class P, int Tile, int Dy, int Dx, class Sink>
inline void HqlPixel(const typename P::Source* source, size_t width, typename P::Destination* destination, size_t r,
                     size_t c, const Sink& sink) {
  // Dy and Dx are the parities of r and c, so r - Dy and c - Dx must be even. The site kind is
  // then known at compile time and only the filters for that kind are evaluated.
  constexpr TileGeometry t = TileGeometryOf(Tile);
  constexpr bool green = ((Dy + Dx) & 1) == t.greenParity;
  constexpr bool redRow = (Dy & 1) == t.redRow;
  const Filters<typename P::Source> f{source + r * width + c, static_cast<ptrdiff_t>(width)};
  // The measured colour needs no clamp, only the reduction to the destination's width.
  const int own = f.at(0, 0) >> P::kShift;
  auto* px = P::pixel(destination, r * width + c);
  // On a red row the left and right neighbours of a green site are red and those above and below
  // are blue; on a blue row it is the other way round. The sink takes blue, green, red in that
  // order, hence the swapped choices.
  if (green) {
    const int rowColour = Finish<P>(f.c()), columnColour = Finish<P>(f.d());
    sink(px, redRow ? columnColour : rowColour, own, redRow ? rowColour : columnColour);
  } else {
    // The measured sample is red on a red row and blue on a blue row, and b() gives the opposite
    // colour. As an example for a(), a centre of 100, near greens of 120 and far samples of 80
    // give (800 + 1920 - 640) >> 4 = 130: the mean green raised by half of the centre's excess of
    // 20.
    const int g = Finish<P>(f.a()), other = Finish<P>(f.b());
    sink(px, redRow ? other : own, g, redRow ? own : other);
  }
}

// Columns 2 .. width - 3 of an interior row: the four filters are formed for every column (element-wise, so
// the vectoriser handles them) and the site kind, which alternates along the row, selects.
template <class P, bool RedRow>
struct HqlInteriorSpan {
  // RunWidest picks the AVX-512 build where the processor has it, else AVX2, else the baseline.
  // The loop is pure integer arithmetic, so the choice affects speed and not the values.
  static constexpr IsaLevel kWidest = IsaLevel::kAvx512;
  static KELV_DEMOSAIC_INLINE void Run(const typename P::Source* row, ptrdiff_t width, ptrdiff_t greenParity,
                                       PackedRow out) {
    // Filter sums of 8-bit samples fit 16-bit lanes; 16-bit samples need 32 bits.
    using Acc = std::conditional_t<sizeof(typename P::Source) == 1, int16_t, int32_t>;
    // HqlPlainRowPair passes LoopTypesOf types, whose source and destination samples are the same,
    // so results stay at the source's width here and StorePacked makes the reduction to 8 bits.
    constexpr int k = P::kShift;
    // Must stay even, so that every chunk starts on an even column like the first. A width of 1000
    // gives columns 2 to 513 and then the remaining 484, columns 514 to 997.
    constexpr ptrdiff_t kChunk = 512;
    const ptrdiff_t w = width;
    using D = typename P::Destination;
    // Planar scratch on the stack, so the arithmetic loop stays free of the interleaved pixel
    // layout; at 16 bits the three arrays take 3 KB.
    D blue[kChunk], green[kChunk], red[kChunk];
    // Widths of 2 and 4 leave no interior column, so the loop body does not run and the border
    // tiles cover the row.
    for (ptrdiff_t first = 2; first < width - 2; first += kChunk) {
      const ptrdiff_t n = width - 2 - first < kChunk ? width - 2 - first : kChunk;
      const auto* p = row + first;
      // Turns the row's green column parity into a parity of i. With first = 2 and green on odd
      // columns flip is 1, so i = 1, which is column 3, counts as green.
      const unsigned flip = static_cast<unsigned>((first - greenParity) & 1);
      const int count = static_cast<int>(n);
      for (int i = 0; i < count; ++i) {
        // The site kind only selects among values already computed, so the loop has no branch that
        // depends on the data and both kinds of column take the same path.
        const bool isGreen = ((static_cast<unsigned>(i) ^ flip) & 1u) == 0;
        // Every step narrowed to Acc, where the values fit, so the vectoriser keeps the narrow lanes.
        auto add = [](Acc x, Acc y) { return static_cast<Acc>(x + y); };
        auto sub = [](Acc x, Acc y) { return static_cast<Acc>(x - y); };
        auto times = [](Acc x, int f) { return static_cast<Acc>(x * f); };
        auto sixteenth = [](Acc x) { return static_cast<Acc>(x >> 4); };
        // With 8-bit samples the largest intermediate is 28 * 255 = 7140 (in b, c and d) and the
        // smallest is -12 * 255 = -3060, well inside int16_t. Larger weights or an extra term need
        // this bound worked out again, since the casts would cut an overflow silently. At 16 bits
        // the same bound is 28 * 65535 = 1834980, which needs int32_t.
        const Acc centre = p[i];
        const Acc left = add(p[i - 1], p[i + 1]);
        const Acc upDown = add(p[i - w], p[i + w]);
        const Acc left2 = add(p[i - 2], p[i + 2]);
        const Acc upDown2 = add(p[i - 2 * w], p[i + 2 * w]);
        // Shared by b, c and d, as left2 and upDown2 are by all four filters, so each neighbour
        // sum is formed once per column.
        const Acc diagonal = add(add(p[i - w - 1], p[i - w + 1]), add(p[i + w - 1], p[i + w + 1]));
        const Acc axis2 = add(left2, upDown2);
        // The same weights as Filters::a, b, c and d in the next four results; the
        // colour-corrected route uses those, and the two must agree for both routes to interpolate
        // alike.
        const Acc a = sixteenth(sub(add(times(centre, 8), times(add(left, upDown), 4)), times(axis2, 2)));
        const Acc b = sixteenth(sub(add(times(centre, 12), times(diagonal, 4)), times(axis2, 3)));
        const Acc c = sixteenth(
            add(sub(sub(add(times(centre, 10), times(left, 8)), times(left2, 2)), times(diagonal, 2)), upDown2));
        const Acc d = sixteenth(
            add(sub(sub(add(times(centre, 10), times(upDown, 8)), times(upDown2, 2)), times(diagonal, 2)), left2));
        // The counterpart of Finish, written out in Acc so that the comparisons stay in the narrow
        // lanes. The value is not negative once clamped, so the unsigned shift is exact.
        auto finish = [](Acc v) {
          const Acc clamped = v < 0 ? Acc{0} : (v > P::kMax ? static_cast<Acc>(P::kMax) : v);
          return static_cast<D>(static_cast<uint32_t>(clamped) >> k);
        };
        const D own = static_cast<D>(static_cast<uint32_t>(centre) >> k);
        const D fa = finish(a), fb = finish(b), fc = finish(c), fd = finish(d);
        // The same choice as in HqlPixel, made per column: a green site keeps its own green and
        // takes red and blue from c and d, while a red or blue site keeps its own colour and takes
        // green from a and the opposite colour from b.
        green[i] = isGreen ? own : fa;
        red[i] = isGreen ? (RedRow ? fc : fd) : (RedRow ? own : fb);
        blue[i] = isGreen ? (RedRow ? fd : fc) : (RedRow ? fb : own);
      }
      // The position is the pixel's column in the whole row, so out must describe the row from
      // column 0 and not from the first interior pixel.
      StorePacked(out, first, blue, green, red, n);
    }
  }
};

// Plain stores: the tile is a run-time value, built in only for the two border tiles of a row pair.
template <class P>
void HqlPlainRowPair(const typename P::Source* source, size_t height, size_t width,
                     typename P::Destination* destination, size_t r, int tile) {
  // The filters read two rows up and down, so the first and last row pairs are block-filled whole.
  // Both r and height are even, so the last interior pair starts at height - 4 and reads down to
  // row height - 1.
  if (r < 2 || r + 2 >= height) return FillBlockRowPair<P>(source, width, destination, r, tile);
  WithTile(tile, [&](auto tileTag) {
    constexpr int kTile = decltype(tileTag)::value;
    FillBlockQuad<P, kTile>(source, width, destination, r, 0, StoreSink<P>{});
    // At width 2 the left and right border tiles are the same one, already filled above.
    if (width > 2) FillBlockQuad<P, kTile>(source, width, destination, r, width - 2, StoreSink<P>{});
  });
  // The geometry is needed here at run time; only its two results per row, the row kind and the
  // green column parity, go on to the span.
  const TileGeometry t = TileGeometryOf(tile);
  using Q = LoopTypesOf<P>;
  const ptrdiff_t w = static_cast<ptrdiff_t>(width);
  for (size_t y = r; y < r + 2; ++y) {
    // A sample is green where (y + x) & 1 equals greenParity, solved here for x. With greenParity
    // 1, row 5 gives (1 - 5) & 1 = 0, so its even columns are green. The signed type keeps the
    // difference meaningful when it falls below zero.
    const ptrdiff_t greenColumnParity = (t.greenParity - static_cast<ptrdiff_t>(y)) & 1;
    const auto* row = source + y * width;
    // Carries the real destination's channel count and width, while the loop below is built for
    // the source type alone; in this way one loop serves every destination of a sample type.
    const PackedRow out = PackedRowOf<P>(P::pixel(destination, y * width));
    if (t.isRedRow(static_cast<ptrdiff_t>(y)))
      RunWidest<HqlInteriorSpan<Q, true>>(row, w, greenColumnParity, out);
    else
      RunWidest<HqlInteriorSpan<Q, false>>(row, w, greenColumnParity, out);
  }
}

// Any other sink (the colour correction): pixel by pixel.
template <class P, int Tile, class Sink>
void HqlRowPair(const typename P::Source* source, size_t height, size_t width, typename P::Destination* destination,
                size_t r, const Sink& sink) {
  // The same border rule as in HqlPlainRowPair, but the fill also goes through the sink, so border
  // pixels are colour-corrected too.
  if (r < 2 || r + 2 >= height) {
    for (size_t c = 0; c < width; c += 2) FillBlockQuad<P, Tile>(source, width, destination, r, c, sink);
    return;
  }
  FillBlockQuad<P, Tile>(source, width, destination, r, 0, sink);
  if (width > 2) FillBlockQuad<P, Tile>(source, width, destination, r, width - 2, sink);
  // Written as c + 2 < width because width is unsigned. The last quad starts at width - 4 and
  // reads up to column width - 1.
  for (size_t c = 2; c + 2 < width; c += 2) {
    // The four calls cover one tile, and the template parities must match the offsets added to r
    // and c; a mismatch would treat a green sample as red or blue.
    HqlPixel<P, Tile, 0, 0>(source, width, destination, r, c, sink);
    HqlPixel<P, Tile, 0, 1>(source, width, destination, r, c + 1, sink);
    HqlPixel<P, Tile, 1, 0>(source, width, destination, r + 1, c, sink);
    HqlPixel<P, Tile, 1, 1>(source, width, destination, r + 1, c + 1, sink);
  }
}

// Serves both the sequential and the parallel form. WithTile takes anything outside 0 to 2 as tile
// 3, so tile must already be valid: the named kernels pass constants and HqlParallelKernel checks
// its argument.
template <class P>
int32_t HqlPlainKernel(const typename P::Source* source, int32_t height, int32_t width,
                       typename P::Destination* destination, int tile, bool parallel) {
  if (const int32_t status = CheckEvenFrame(source, height, width, destination, 2)) return status;
  const size_t h = static_cast<size_t>(height), w = static_cast<size_t>(width);
  // One index stands for one row pair. A pair writes only its own two destination rows and only
  // reads the source, its neighbours' rows included, so pairs can run in any order or at once with
  // the same result.
  ForEachIndex(parallel, 0, height / 2, [&](ptrdiff_t pair) {
    HqlPlainRowPair<P>(source, h, w, destination, 2 * static_cast<size_t>(pair), tile);
  });
  return kDemosaicOk;
}

// Runs the row pairs in order on the calling thread. The tile is a template argument here, so
// HqlPixel settles the site kind at compile time for each sink.
template <class P, int Tile, class Sink>
int32_t HqlKernel(const typename P::Source* source, int32_t height, int32_t width, typename P::Destination* destination,
                  const Sink& sink) {
  if (const int32_t status = CheckEvenFrame(source, height, width, destination, 2)) return status;
  const size_t h = static_cast<size_t>(height), w = static_cast<size_t>(width);
  for (size_t r = 0; r < h; r += 2) HqlRowPair<P, Tile>(source, h, w, destination, r, sink);
  return kDemosaicOk;
}

// Checks the pointers and the tile before the frame check in HqlPlainKernel, so a null pointer or
// bad tile returns kDemosaicUnusable whatever the dimensions are.
template <class P>
int32_t HqlParallelKernel(const typename P::Source* source, int32_t height, int32_t width,
                          typename P::Destination* destination, int32_t tile) {
  if (source == nullptr || destination == nullptr) return kDemosaicUnusable;
  if (!IsTile(tile)) return kDemosaicUnusable;
  return HqlPlainKernel<P>(source, height, width, destination, tile, true);
}

// A rejected frame returns the frame check's status even when settings is null as well; null
// settings on an accepted frame return kDemosaicUnusable with no pixel written. The two red
// arguments go unread to CorrectedSink, which hands them to the correction for each pixel.
template <class P, int Tile>
int32_t HqlCorrectedKernel(const typename P::Source* source, int32_t height, int32_t width,
                           typename P::Destination* destination, const ColorCorrectionSettings* settings,
                           uint32_t sourceRed, uint32_t destinationRed) {
  if (const int32_t status = CheckEvenFrame(source, height, width, destination, 2)) return status;
  if (settings == nullptr) return kDemosaicUnusable;
  return HqlKernel<P, Tile>(source, height, width, destination, CorrectedSink<P>{settings, sourceRed, destinationRed});
}

}  // namespace

// The named kernels: high-quality linear (method 8), with colour correction, and its parallel form (10).
int32_t HighQualityLinearBayerRG8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d) {
  // The tile number is 0 for RG, 1 for GR, 2 for GB and 3 for BG in all the named kernels, and the
  // final false keeps the work on the calling thread.
  return HqlPlainKernel<Bayer8ToBGR8>(s, h, w, d, 0, false);
}
int32_t HighQualityLinearBayerGR8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d) {
  return HqlPlainKernel<Bayer8ToBGR8>(s, h, w, d, 1, false);
}
int32_t HighQualityLinearBayerGB8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d) {
  return HqlPlainKernel<Bayer8ToBGR8>(s, h, w, d, 2, false);
}
int32_t HighQualityLinearBayerBG8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d) {
  return HqlPlainKernel<Bayer8ToBGR8>(s, h, w, d, 3, false);
}
// Differs from the BGR8 form only in its four-byte pixels. The interior stores leave the fourth
// channel as it was, as PackedRow describes.
int32_t HighQualityLinearBayerRG8ToBGRa8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d) {
  return HqlPlainKernel<Bayer8ToBGRa8>(s, h, w, d, 0, false);
}
int32_t HighQualityLinearBayerGR8ToBGRa8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d) {
  return HqlPlainKernel<Bayer8ToBGRa8>(s, h, w, d, 1, false);
}
int32_t HighQualityLinearBayerGB8ToBGRa8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d) {
  return HqlPlainKernel<Bayer8ToBGRa8>(s, h, w, d, 2, false);
}
int32_t HighQualityLinearBayerBG8ToBGRa8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d) {
  return HqlPlainKernel<Bayer8ToBGRa8>(s, h, w, d, 3, false);
}
// The filters run on the full 16-bit samples and only the clamped result is cut to its top 8 bits,
// so a filtered 4660 is stored as 18.
int32_t HighQualityLinearBayerRG16ToBGR8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d) {
  return HqlPlainKernel<Bayer16ToBGR8>(s, h, w, d, 0, false);
}
int32_t HighQualityLinearBayerGR16ToBGR8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d) {
  return HqlPlainKernel<Bayer16ToBGR8>(s, h, w, d, 1, false);
}
int32_t HighQualityLinearBayerGB16ToBGR8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d) {
  return HqlPlainKernel<Bayer16ToBGR8>(s, h, w, d, 2, false);
}
int32_t HighQualityLinearBayerBG16ToBGR8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d) {
  return HqlPlainKernel<Bayer16ToBGR8>(s, h, w, d, 3, false);
}
int32_t HighQualityLinearBayerRG16ToBGRa8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d) {
  return HqlPlainKernel<Bayer16ToBGRa8>(s, h, w, d, 0, false);
}
int32_t HighQualityLinearBayerGR16ToBGRa8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d) {
  return HqlPlainKernel<Bayer16ToBGRa8>(s, h, w, d, 1, false);
}
int32_t HighQualityLinearBayerGB16ToBGRa8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d) {
  return HqlPlainKernel<Bayer16ToBGRa8>(s, h, w, d, 2, false);
}
int32_t HighQualityLinearBayerBG16ToBGRa8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d) {
  return HqlPlainKernel<Bayer16ToBGRa8>(s, h, w, d, 3, false);
}
// With 16-bit channels on both sides the clamped results are stored whole.
int32_t HighQualityLinearBayerRG16ToBGR16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d) {
  return HqlPlainKernel<Bayer16ToBGR16>(s, h, w, d, 0, false);
}
int32_t HighQualityLinearBayerGR16ToBGR16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d) {
  return HqlPlainKernel<Bayer16ToBGR16>(s, h, w, d, 1, false);
}
int32_t HighQualityLinearBayerGB16ToBGR16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d) {
  return HqlPlainKernel<Bayer16ToBGR16>(s, h, w, d, 2, false);
}
int32_t HighQualityLinearBayerBG16ToBGR16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d) {
  return HqlPlainKernel<Bayer16ToBGR16>(s, h, w, d, 3, false);
}
int32_t HighQualityLinearBayerRG16ToBGRa16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d) {
  return HqlPlainKernel<Bayer16ToBGRa16>(s, h, w, d, 0, false);
}
int32_t HighQualityLinearBayerGR16ToBGRa16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d) {
  return HqlPlainKernel<Bayer16ToBGRa16>(s, h, w, d, 1, false);
}
int32_t HighQualityLinearBayerGB16ToBGRa16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d) {
  return HqlPlainKernel<Bayer16ToBGRa16>(s, h, w, d, 2, false);
}
int32_t HighQualityLinearBayerBG16ToBGRa16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d) {
  return HqlPlainKernel<Bayer16ToBGRa16>(s, h, w, d, 3, false);
}

// The tile is a template argument in the corrected kernels, so each of the six format pairs is
// built once per tile, 24 in all. Settings must stay valid for the whole call, since the sink
// keeps only the pointer and uses it for every pixel.
int32_t HighQualityLinearColorCorrectedBayerRG8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d,
                                                      const ColorCorrectionSettings* settings, uint32_t sourceRed,
                                                      uint32_t destinationRed) {
  return HqlCorrectedKernel<Bayer8ToBGR8, 0>(s, h, w, d, settings, sourceRed, destinationRed);
}
int32_t HighQualityLinearColorCorrectedBayerGR8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d,
                                                      const ColorCorrectionSettings* settings, uint32_t sourceRed,
                                                      uint32_t destinationRed) {
  return HqlCorrectedKernel<Bayer8ToBGR8, 1>(s, h, w, d, settings, sourceRed, destinationRed);
}
int32_t HighQualityLinearColorCorrectedBayerGB8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d,
                                                      const ColorCorrectionSettings* settings, uint32_t sourceRed,
                                                      uint32_t destinationRed) {
  return HqlCorrectedKernel<Bayer8ToBGR8, 2>(s, h, w, d, settings, sourceRed, destinationRed);
}
int32_t HighQualityLinearColorCorrectedBayerBG8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d,
                                                      const ColorCorrectionSettings* settings, uint32_t sourceRed,
                                                      uint32_t destinationRed) {
  return HqlCorrectedKernel<Bayer8ToBGR8, 3>(s, h, w, d, settings, sourceRed, destinationRed);
}
// The correction works on blue, green and red alone; a fourth channel is neither passed to it nor
// returned by it.
int32_t HighQualityLinearColorCorrectedBayerRG8ToBGRa8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d,
                                                       const ColorCorrectionSettings* settings, uint32_t sourceRed,
                                                       uint32_t destinationRed) {
  return HqlCorrectedKernel<Bayer8ToBGRa8, 0>(s, h, w, d, settings, sourceRed, destinationRed);
}
int32_t HighQualityLinearColorCorrectedBayerGR8ToBGRa8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d,
                                                       const ColorCorrectionSettings* settings, uint32_t sourceRed,
                                                       uint32_t destinationRed) {
  return HqlCorrectedKernel<Bayer8ToBGRa8, 1>(s, h, w, d, settings, sourceRed, destinationRed);
}
int32_t HighQualityLinearColorCorrectedBayerGB8ToBGRa8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d,
                                                       const ColorCorrectionSettings* settings, uint32_t sourceRed,
                                                       uint32_t destinationRed) {
  return HqlCorrectedKernel<Bayer8ToBGRa8, 2>(s, h, w, d, settings, sourceRed, destinationRed);
}
int32_t HighQualityLinearColorCorrectedBayerBG8ToBGRa8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d,
                                                       const ColorCorrectionSettings* settings, uint32_t sourceRed,
                                                       uint32_t destinationRed) {
  return HqlCorrectedKernel<Bayer8ToBGRa8, 3>(s, h, w, d, settings, sourceRed, destinationRed);
}
// The reduction to 8 bits comes before the correction, so the sink calls the 8-bit correction,
// chosen by the destination's sample size and not by the source's.
int32_t HighQualityLinearColorCorrectedBayerRG16ToBGR8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d,
                                                       const ColorCorrectionSettings* settings, uint32_t sourceRed,
                                                       uint32_t destinationRed) {
  return HqlCorrectedKernel<Bayer16ToBGR8, 0>(s, h, w, d, settings, sourceRed, destinationRed);
}
int32_t HighQualityLinearColorCorrectedBayerGR16ToBGR8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d,
                                                       const ColorCorrectionSettings* settings, uint32_t sourceRed,
                                                       uint32_t destinationRed) {
  return HqlCorrectedKernel<Bayer16ToBGR8, 1>(s, h, w, d, settings, sourceRed, destinationRed);
}
int32_t HighQualityLinearColorCorrectedBayerGB16ToBGR8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d,
                                                       const ColorCorrectionSettings* settings, uint32_t sourceRed,
                                                       uint32_t destinationRed) {
  return HqlCorrectedKernel<Bayer16ToBGR8, 2>(s, h, w, d, settings, sourceRed, destinationRed);
}
int32_t HighQualityLinearColorCorrectedBayerBG16ToBGR8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d,
                                                       const ColorCorrectionSettings* settings, uint32_t sourceRed,
                                                       uint32_t destinationRed) {
  return HqlCorrectedKernel<Bayer16ToBGR8, 3>(s, h, w, d, settings, sourceRed, destinationRed);
}
int32_t HighQualityLinearColorCorrectedBayerRG16ToBGRa8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d,
                                                        const ColorCorrectionSettings* settings, uint32_t sourceRed,
                                                        uint32_t destinationRed) {
  return HqlCorrectedKernel<Bayer16ToBGRa8, 0>(s, h, w, d, settings, sourceRed, destinationRed);
}
int32_t HighQualityLinearColorCorrectedBayerGR16ToBGRa8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d,
                                                        const ColorCorrectionSettings* settings, uint32_t sourceRed,
                                                        uint32_t destinationRed) {
  return HqlCorrectedKernel<Bayer16ToBGRa8, 1>(s, h, w, d, settings, sourceRed, destinationRed);
}
int32_t HighQualityLinearColorCorrectedBayerGB16ToBGRa8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d,
                                                        const ColorCorrectionSettings* settings, uint32_t sourceRed,
                                                        uint32_t destinationRed) {
  return HqlCorrectedKernel<Bayer16ToBGRa8, 2>(s, h, w, d, settings, sourceRed, destinationRed);
}
int32_t HighQualityLinearColorCorrectedBayerBG16ToBGRa8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d,
                                                        const ColorCorrectionSettings* settings, uint32_t sourceRed,
                                                        uint32_t destinationRed) {
  return HqlCorrectedKernel<Bayer16ToBGRa8, 3>(s, h, w, d, settings, sourceRed, destinationRed);
}
// Here the sink calls the 16-bit correction, on values that have lost no bits.
int32_t HighQualityLinearColorCorrectedBayerRG16ToBGR16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d,
                                                        const ColorCorrectionSettings* settings, uint32_t sourceRed,
                                                        uint32_t destinationRed) {
  return HqlCorrectedKernel<Bayer16ToBGR16, 0>(s, h, w, d, settings, sourceRed, destinationRed);
}
int32_t HighQualityLinearColorCorrectedBayerGR16ToBGR16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d,
                                                        const ColorCorrectionSettings* settings, uint32_t sourceRed,
                                                        uint32_t destinationRed) {
  return HqlCorrectedKernel<Bayer16ToBGR16, 1>(s, h, w, d, settings, sourceRed, destinationRed);
}
int32_t HighQualityLinearColorCorrectedBayerGB16ToBGR16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d,
                                                        const ColorCorrectionSettings* settings, uint32_t sourceRed,
                                                        uint32_t destinationRed) {
  return HqlCorrectedKernel<Bayer16ToBGR16, 2>(s, h, w, d, settings, sourceRed, destinationRed);
}
int32_t HighQualityLinearColorCorrectedBayerBG16ToBGR16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d,
                                                        const ColorCorrectionSettings* settings, uint32_t sourceRed,
                                                        uint32_t destinationRed) {
  return HqlCorrectedKernel<Bayer16ToBGR16, 3>(s, h, w, d, settings, sourceRed, destinationRed);
}
int32_t HighQualityLinearColorCorrectedBayerRG16ToBGRa16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d,
                                                         const ColorCorrectionSettings* settings, uint32_t sourceRed,
                                                         uint32_t destinationRed) {
  return HqlCorrectedKernel<Bayer16ToBGRa16, 0>(s, h, w, d, settings, sourceRed, destinationRed);
}
int32_t HighQualityLinearColorCorrectedBayerGR16ToBGRa16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d,
                                                         const ColorCorrectionSettings* settings, uint32_t sourceRed,
                                                         uint32_t destinationRed) {
  return HqlCorrectedKernel<Bayer16ToBGRa16, 1>(s, h, w, d, settings, sourceRed, destinationRed);
}
int32_t HighQualityLinearColorCorrectedBayerGB16ToBGRa16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d,
                                                         const ColorCorrectionSettings* settings, uint32_t sourceRed,
                                                         uint32_t destinationRed) {
  return HqlCorrectedKernel<Bayer16ToBGRa16, 2>(s, h, w, d, settings, sourceRed, destinationRed);
}
int32_t HighQualityLinearColorCorrectedBayerBG16ToBGRa16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d,
                                                         const ColorCorrectionSettings* settings, uint32_t sourceRed,
                                                         uint32_t destinationRed) {
  return HqlCorrectedKernel<Bayer16ToBGRa16, 3>(s, h, w, d, settings, sourceRed, destinationRed);
}

// The parallel forms take the tile at run time, so one function per format pair replaces four; the
// numbers are those of the sequential kernels, 0 to 3 for RG, GR, GB and BG.
int32_t HighQualityLinearParallelBayer8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return HqlParallelKernel<Bayer8ToBGR8>(s, h, w, d, tile);
}
int32_t HighQualityLinearParallelBayer8ToBGRa8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return HqlParallelKernel<Bayer8ToBGRa8>(s, h, w, d, tile);
}
int32_t HighQualityLinearParallelBayer16ToBGR8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return HqlParallelKernel<Bayer16ToBGR8>(s, h, w, d, tile);
}
int32_t HighQualityLinearParallelBayer16ToBGRa8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return HqlParallelKernel<Bayer16ToBGRa8>(s, h, w, d, tile);
}
// Gives the same pixels as the sequential 16-bit kernel for the same tile, because both run
// HqlPlainRowPair on the same row pairs and differ only in the parallel flag.
int32_t HighQualityLinearParallelBayer16ToBGR16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t tile) {
  return HqlParallelKernel<Bayer16ToBGR16>(s, h, w, d, tile);
}
int32_t HighQualityLinearParallelBayer16ToBGRa16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t tile) {
  return HqlParallelKernel<Bayer16ToBGRa16>(s, h, w, d, tile);
}

}  // namespace Demosaic
}  // namespace Kelvorane
