// 3x3 bilinear interpolation: method 3 (all rows), method 4 (row 0, even rows, last row), method 5 (odd
// inner rows) and method 6 (all rows on the worker pool, half-pair green form, odd sizes accepted). One row
// engine serves all four, so methods 4 and 5 together give method 3 byte for byte.
#include <type_traits>

#include "demosaic/DemosaicKernels.h"
#include "demosaic/KernelParts.h"
#include "demosaic/ShuffledStore.h"

namespace Kelvorane {
namespace Demosaic {
namespace {

// How four green neighbours are averaged. HalfPair floors the vertical and the horizontal mean
// before averaging them, FourSum floors once, so HalfPair can come out one lower: up 0, down 1,
// left 1, right 2 give (0 + 1) >> 1 = 0 against 4 >> 2 = 1.
enum class GreenForm { HalfPair, FourSum };

// Used by BilinearKernel only. The parallel kernel takes HalfPair for every tile, so for tiles 1
// and 2 its green values can differ from those of the serial kernels.
constexpr GreenForm TileGreenForm(int tile) {
  return (tile == 0 || tile == 3) ? GreenForm::HalfPair : GreenForm::FourSum;
}

// Any pixel of row r, with only the neighbours that lie inside the image (up/down null when absent).
template <class P, GreenForm Form>
inline void BilinearPixel(const typename P::Source* up, const typename P::Source* mid, const typename P::Source* down,
                          ptrdiff_t r, ptrdiff_t x, ptrdiff_t width, typename P::Destination* px, int shift,
                          const TileGeometry& t) {
  // The frame must be at least two columns wide and two rows high. With neither a left nor a right
  // neighbour, or with both row pointers null, the choices below would still read one of them.
  const bool hasLeft = x > 0, hasRight = x + 1 < width;
  const int own = mid[x];
  const bool redRow = t.isRedRow(r);
  int blue, green, red;
  if (t.isGreen(r, x)) {
    // At a green site the two neighbours in the row share one colour and the two in the column
    // share the other. At an image edge the single remaining neighbour is taken as it is.
    const int rowColour = hasLeft && hasRight ? (mid[x - 1] + mid[x + 1]) >> 1 : (hasLeft ? mid[x - 1] : mid[x + 1]);
    const int columnColour = up && down ? (up[x] + down[x]) >> 1 : (up ? up[x] : down[x]);
    green = own;
    // In a red row the horizontal neighbours of a green site are red and the vertical ones blue;
    // in a blue row it is the other way round.
    red = redRow ? rowColour : columnColour;
    blue = redRow ? columnColour : rowColour;
  } else {
    // At a red or blue site the direct neighbours are all green: four inside the image, three on
    // an edge, two in a corner.
    int count = 0, sum = 0;
    if (hasLeft) sum += mid[x - 1], ++count;
    if (hasRight) sum += mid[x + 1], ++count;
    if (up) sum += up[x], ++count;
    if (down) sum += down[x], ++count;
    if (count == 4) {
      // The green form matters only here, with all four neighbours present; edges and corners use
      // the same rule for both forms.
      green =
          Form == GreenForm::HalfPair ? (((up[x] + down[x]) >> 1) + ((mid[x - 1] + mid[x + 1]) >> 1)) >> 1 : sum >> 2;
    } else {
      // Integer division floors here too, as the samples are not negative: 10, 11 and 11 give 32 /
      // 3 = 10.
      green = count == 3 ? sum / 3 : (count == 2 ? sum >> 1 : sum);
    }
    // The colour that is neither green nor the site's own sits on the diagonals. The count is the
    // number of rows present times the number of columns present, so it is 4, 2 or 1 and never 3.
    int diagonalCount = 0, diagonalSum = 0;
    for (const auto* row : {up, down}) {
      if (!row) continue;
      if (hasLeft) diagonalSum += row[x - 1], ++diagonalCount;
      if (hasRight) diagonalSum += row[x + 1], ++diagonalCount;
    }
    const int diagonal = diagonalCount == 4 ? diagonalSum >> 2 : (diagonalCount == 2 ? diagonalSum >> 1 : diagonalSum);
    red = redRow ? own : diagonal;
    blue = redRow ? diagonal : own;
  }
  // The shift comes after the averaging, so the low bits still take part in the mean. With shift
  // 4, samples 31 and 33 average to 32 and give 2; shifted first they would be 1 and 2, whose mean
  // is 1.
  P::store(px, blue >> shift, green >> shift, red >> shift);
}

// Inner columns of an inner row, where every neighbour is present. Each value is formed for every column
// (element-wise, so the vectoriser handles it) and the site kind, which alternates along the row, selects;
// the chunk is then stored channel by channel.
template <class P, GreenForm Form, bool RedRow>
struct BilinearInnerSpan {
  static constexpr IsaLevel kWidest = IsaLevel::kAvx512;
  // Covers columns x0 to x0 + count - 1 and reads one column further on both sides in all three
  // rows, so x0 must be at least 1 and the span must end before the last column. The results must
  // equal those of BilinearPixel, because the two meet within one row.
  static KELV_DEMOSAIC_INLINE void Run(const typename P::Source* up, const typename P::Source* mid,
                                       const typename P::Source* down, ptrdiff_t x0, ptrdiff_t count,
                                       ptrdiff_t greenParity, PackedRow out) {
    constexpr int shift = P::kShift;  // the store reduces a 16-bit loop's values to 8-bit channels
    // Sums of 8-bit samples fit 16-bit lanes (twice as many per vector); 16-bit samples need 32 bits.
    using Acc = std::conditional_t<sizeof(typename P::Source) == 1, uint16_t, uint32_t>;
    using D = typename P::Destination;
    // The three colour planes live on the stack, so the span is cut into pieces of fixed size:
    // 1300 columns run as 512, 512 and 276. Only the last piece can be shorter.
    constexpr ptrdiff_t kChunk = 512;
    D blue[kChunk], green[kChunk], red[kChunk];
    for (ptrdiff_t first = 0; first < count; first += kChunk) {
      const ptrdiff_t n = count - first < kChunk ? count - first : kChunk;
      const ptrdiff_t xb = x0 + first;
      const auto* u = up + xb;
      const auto* m = mid + xb;
      const auto* d = down + xb;
      // Turns the parity of the absolute column into one of the index i. With green in even
      // columns and a piece starting at column 1, flip is 1, so i = 0 is not green and i = 1,
      // which is column 2, is.
      const unsigned flip = static_cast<unsigned>((xb - greenParity) & 1);
      const int count32 = static_cast<int>(n);
      for (int i = 0; i < count32; ++i) {
        const bool isGreen = ((static_cast<unsigned>(i) ^ flip) & 1u) == 0;
        const Acc own = m[i];
        // The index -1 is valid for i = 0, because the pointers were moved to column xb, which is
        // at least 1. Sums of narrow types are formed as int, and the casts bring them back to the
        // lane width.
        const Acc horizontal = static_cast<Acc>(Acc{m[i - 1]} + m[i + 1]);
        const Acc vertical = static_cast<Acc>(Acc{u[i]} + d[i]);
        const Acc rowColour = static_cast<Acc>(horizontal >> 1), columnColour = static_cast<Acc>(vertical >> 1);
        // HalfPair reuses the two floored means, FourSum goes back to the unfloored sums; building
        // FourSum from the means would lose the carry of two odd sums.
        const Acc cross = Form == GreenForm::HalfPair ? static_cast<Acc>((rowColour + columnColour) >> 1)
                                                      : static_cast<Acc>((horizontal + vertical) >> 2);
        // The largest sum of four samples is 1020 for 8-bit and 262140 for 16-bit sources, so
        // neither accumulator type overflows.
        const Acc diagonal = static_cast<Acc>((Acc{u[i - 1]} + u[i + 1] + d[i - 1] + d[i + 1]) >> 2);
        green[i] = static_cast<D>((isGreen ? own : cross) >> shift);
        // RedRow is fixed at compile time, so only the test of the site kind is left for each
        // column. The blue line below is the same selection with the row kinds exchanged.
        red[i] = static_cast<D>((isGreen ? (RedRow ? rowColour : columnColour) : (RedRow ? own : diagonal)) >> shift);
        blue[i] = static_cast<D>((isGreen ? (RedRow ? columnColour : rowColour) : (RedRow ? diagonal : own)) >> shift);
      }
      // The column passed is the absolute one, since out stands for the whole row and not for the
      // start of this span.
      StorePacked(out, xb, blue, green, red, n);
    }
  }
};

#ifdef KELV_DEMOSAIC_SHUFFLED_STORE
// Floor of the mean of two bytes per lane (the instruction rounds up: the odd sums lose the half again).
__attribute__((target("avx2"), always_inline)) inline __m256i FloorMean(__m256i a, __m256i b, __m256i one) {
  // The lowest bit of a ^ b is the lowest bit of a + b, so it marks the odd sums. For 3 and 4 the
  // instruction gives 4, the marked bit is 1, and the result is 3.
  return _mm256_sub_epi8(_mm256_avg_epu8(a, b), _mm256_and_si256(_mm256_xor_si256(a, b), one));
}

// Floor of a quarter of the sum of four bytes per lane, from the floor means h of two and v of the other two
// and the low bits hb, vb of those two sums: (2h + hb + 2v + vb) >> 2 is the floor mean of h and v, except
// where both low bits are set, where it is their mean rounded up.
__attribute__((target("avx2"), always_inline)) inline __m256i FloorQuarter(__m256i h, __m256i hb, __m256i v, __m256i vb,
                                                                           __m256i one) {
  // The rounded-up mean is one too high only where h and v differ in parity and hb and vb are not
  // both set. Pairs (1, 1) and (0, 1) give h = 1, v = 0, mean 1, dropped 1, result 0 = 3 >> 2.
  // Pairs (1, 2) and (0, 1) have both low bits set, so nothing is dropped and the result is 1 = 4
  // >> 2.
  const __m256i dropped = _mm256_andnot_si256(_mm256_and_si256(hb, vb), _mm256_and_si256(_mm256_xor_si256(h, v), one));
  return _mm256_sub_epi8(_mm256_avg_epu8(h, v), dropped);
}

// Green sites where (column - greenParity) is even: every other byte, from the first or the second.
__attribute__((target("avx2"), always_inline)) inline __m256i GreenSitesAt(ptrdiff_t x, ptrdiff_t greenParity) {
  // Lanes are little-endian: 0x00FF sets the first byte of each pair, and -256, which is 0xFF00,
  // the second. The mask depends only on the parity of x, so it stays valid when x moves by an
  // even number of columns.
  return ((x - greenParity) & 1) == 0 ? _mm256_set1_epi16(0x00FF) : _mm256_set1_epi16(-256);
}

// Columns x .. x + 31 of an inner row, as BilinearInnerSpan forms them, in byte lanes (every mean above is exact)
// and stored straight into packed pixels.
template <GreenForm Form, bool RedRow, int Channels>
__attribute__((target("avx2"), always_inline)) inline void BilinearStep8u(const uint8_t* up, const uint8_t* mid,
                                                                          const uint8_t* down, ptrdiff_t x,
                                                                          __m256i greenSites, uint8_t* rowPixels) {
  const __m256i one = _mm256_set1_epi8(1);
  // The step reads columns x - 1 to x + 32, so x must be at least 1 and column x + 32 must still
  // lie inside the row. Loads at three consecutive addresses cannot all be aligned.
  const __m256i left = LoadBytes(mid + x - 1), own = LoadBytes(mid + x), right = LoadBytes(mid + x + 1);
  const __m256i above = LoadBytes(up + x), below = LoadBytes(down + x);
  // These two means serve twice: as the red and blue values of the green sites and as the input of
  // the green value at the other sites.
  const __m256i rowColour = FloorMean(left, right, one), columnColour = FloorMean(above, below, one);
  __m256i cross;
  if constexpr (Form == GreenForm::HalfPair) {
    // A floor mean of two floor means is exactly the scalar HalfPair expression, so no low bits
    // are needed.
    cross = FloorMean(rowColour, columnColour, one);
  } else {
    // The xor of two neighbours, cut to its lowest bit, is the bit that their floor mean lost;
    // FloorQuarter needs both lost bits to reach the same result as the scalar sum >> 2.
    cross = FloorQuarter(rowColour, _mm256_and_si256(_mm256_xor_si256(left, right), one), columnColour,
                         _mm256_and_si256(_mm256_xor_si256(above, below), one), one);
  }
  const __m256i upLeft = LoadBytes(up + x - 1), upRight = LoadBytes(up + x + 1);
  const __m256i downLeft = LoadBytes(down + x - 1), downRight = LoadBytes(down + x + 1);
  // The four diagonals are paired by row. The pairing does not affect the result, because
  // FloorQuarter returns the floor of the full sum divided by four.
  const __m256i upper = FloorMean(upLeft, upRight, one), lower = FloorMean(downLeft, downRight, one);
  const __m256i diagonal = FloorQuarter(upper, _mm256_and_si256(_mm256_xor_si256(upLeft, upRight), one), lower,
                                        _mm256_and_si256(_mm256_xor_si256(downLeft, downRight), one), one);
  // The blend takes its second operand where the mask byte is set, so green sites keep their own
  // sample and the others get the interpolated green.
  const __m256i green = _mm256_blendv_epi8(cross, own, greenSites);
  const __m256i sameRow = _mm256_blendv_epi8(own, rowColour, greenSites);           // the row's colour
  const __m256i otherRow = _mm256_blendv_epi8(diagonal, columnColour, greenSites);  // the other colour
  // The row's own colour is red in a red row and blue in a blue row, so one pair of blends serves
  // both row kinds and only the names are exchanged.
  const __m256i red = RedRow ? sameRow : otherRow, blue = RedRow ? otherRow : sameRow;
  if constexpr (Channels == 3)
    StoreThreeChannels32(rowPixels + 3 * x, blue, green, red);
  else
    StoreFourChannels32(rowPixels + 4 * x, blue, green, red);
}

// BilinearInnerSpan for 8-bit samples into 8-bit pixels, 32 columns a step; a span of at least 32 columns ends
// with a step over its last 32 (writing some pixels twice, with the same bytes). Returns the columns done: all
// of them, or none when the span is shorter than a step.
template <GreenForm Form, bool RedRow, int Channels>
__attribute__((target("avx2"))) ptrdiff_t BilinearInnerSpan8uAvx2(const uint8_t* up, const uint8_t* mid,
                                                                  const uint8_t* down, ptrdiff_t x0, ptrdiff_t count,
                                                                  ptrdiff_t greenParity, uint8_t* rowPixels) {
  // A shorter span cannot be filled by one whole step without touching columns outside it. The
  // caller then does all of it in the generic loop.
  if (count < 32) return 0;
  // One mask serves the whole loop, because a step of 32 columns keeps the parity.
  const __m256i greenSites = GreenSitesAt(x0, greenParity);
  // Start of the closing step. For x0 = 1 and count = 70 it is 39: the loop runs at columns 1 and
  // 33, and the last step covers 39 to 70, repeating 39 to 64. With exactly 32 columns the loop
  // does not run at all.
  const ptrdiff_t last = x0 + count - 32;
  for (ptrdiff_t x = x0; x < last; x += 32)
    BilinearStep8u<Form, RedRow, Channels>(up, mid, down, x, greenSites, rowPixels);
  // The closing step may start at a column of the other parity, so it needs a mask of its own:
  // with x0 = 1 and count = 71 it starts at column 40.
  BilinearStep8u<Form, RedRow, Channels>(up, mid, down, last, GreenSitesAt(last, greenParity), rowPixels);
  return count;
}

// The fused span for 8-bit mosaics into 8-bit pixels where the processor has AVX2; 0 columns elsewhere.
template <class P, GreenForm Form>
ptrdiff_t FusedInnerSpan(const typename P::Source* up, const typename P::Source* mid, const typename P::Source* down,
                         ptrdiff_t x0, ptrdiff_t count, ptrdiff_t greenParity, bool redRow,
                         typename P::Destination* rowPixels) {
  // Decided at compile time, so the byte kernel is never instantiated with 16-bit pointers.
  if constexpr (std::is_same_v<typename P::Source, uint8_t> && std::is_same_v<typename P::Destination, uint8_t>) {
    // Each level other than the baseline is taken to include AVX2. The check must stay ahead of
    // the calls below, since those functions contain AVX2 instructions whatever the processor.
    if (RunningIsaLevel() == IsaLevel::kBaseline) return 0;
    constexpr int Ch = P::kChannels;
    // The row kind becomes a template argument here, so it is tested once per row and not once per
    // step.
    return redRow ? BilinearInnerSpan8uAvx2<Form, true, Ch>(up, mid, down, x0, count, greenParity, rowPixels)
                  : BilinearInnerSpan8uAvx2<Form, false, Ch>(up, mid, down, x0, count, greenParity, rowPixels);
  } else {
    return 0;
  }
}
#else
template <class P, GreenForm Form>
ptrdiff_t FusedInnerSpan(const typename P::Source*, const typename P::Source*, const typename P::Source*, ptrdiff_t,
                         ptrdiff_t, ptrdiff_t, bool, typename P::Destination*) {
  return 0;
}
#endif

// The tile is a run-time value: it decides only which values go where, not how they are formed.
template <class P, GreenForm Form>
void BilinearRow(const typename P::Source* source, ptrdiff_t height, ptrdiff_t width,
                 typename P::Destination* destination, ptrdiff_t r, int shift, int tile) {
  // Fills one output row: column 0 by the pixel rule, the inner columns by the fused or the
  // generic span, and the last column by the pixel rule again. It reads the source rows r - 1 to r
  // + 1 and writes only destination row r, so rows do not depend on one another.
  const TileGeometry t = TileGeometryOf(tile);
  constexpr int Ch = P::kChannels;
  // Rows lie directly one after another, width samples apart; source and destination have no room
  // for padding at the row ends.
  const auto* mid = source + static_cast<size_t>(r) * static_cast<size_t>(width);
  // A null pointer stands for a row outside the image. BilinearPixel tests for it, the span
  // functions do not, so they may run only when both pointers are set.
  const auto* up = r > 0 ? mid - width : nullptr;
  const auto* down = r + 1 < height ? mid + width : nullptr;
  auto* out = P::pixel(destination, static_cast<size_t>(r) * static_cast<size_t>(width));
  // Column 0 has no left neighbour, so it cannot belong to an inner span.
  BilinearPixel<P, Form>(up, mid, down, r, 0, width, out, shift, t);
  ptrdiff_t x = 1;
  // A shift other than the pair's own comes only from direct kernel calls: those rows take the pixel rule
  // throughout.
  if (up && down && width > 2 && shift == P::kShift) {
    using Q = LoopTypesOf<P>;
    // Green moves over by one column from row to row. With greenParity 1 the result is 1 for row
    // 0, 0 for row 1 and, from -1 & 1, again 1 for row 2.
    const ptrdiff_t greenColumnParity = (t.greenParity - r) & 1;
    // Inner columns are 1 to width - 2. The fused span does them all or none, so what remains is
    // either nothing or the full width - 2 columns from column 1.
    const ptrdiff_t fused = FusedInnerSpan<P, Form>(up, mid, down, 1, width - 2, greenColumnParity, t.isRedRow(r), out);
    const ptrdiff_t x0 = 1 + fused, count = width - 2 - fused;
    const PackedRow row = PackedRowOf<P>(out);
    if (count > 0) {
      // The row kind selects the instantiation once for the whole span, which keeps that test out
      // of the column loop.
      if (t.isRedRow(r))
        RunWidest<BilinearInnerSpan<Q, Form, true>>(up, mid, down, x0, count, greenColumnParity, row);
      else
        RunWidest<BilinearInnerSpan<Q, Form, false>>(up, mid, down, x0, count, greenColumnParity, row);
    }
    // Only the last column is left. When the block was skipped, x is still 1 and the loop below
    // does the whole rest of the row.
    x = width - 1;
  }
  for (; x < width; ++x) BilinearPixel<P, Form>(up, mid, down, r, x, width, out + x * Ch, shift, t);
}

// For an even height, EvenAndLast and OddInner split the rows without overlap: with six rows the
// first takes 0, 2, 4 and 5, the second 1 and 3. All covers both sets.
enum class Rows { All, EvenAndLast, OddInner };

// Common body of the serial kernels: checks the frame, picks the green form from the tile and runs
// BilinearRow over the rows that Which names. A frame that fails a check returns its status before
// anything is written.
template <class P, Rows Which>
int32_t BilinearKernel(const typename P::Source* source, int32_t height, int32_t width,
                       typename P::Destination* destination, int32_t shift, int tile) {
  if (Which == Rows::OddInner) {
    // Odd rows with a row above and below: an odd height is fine here, and a frame of at most two rows has
    // none, so it is done before anything else is looked at.
    if (height <= 2) return kDemosaicOk;
    // The order of the checks decides the status: an odd width is reported even when a pointer is
    // null. A width of 0 passes this test as even and is caught by the next one.
    if (width & 1) return kDemosaicOddWidth;
    if (width < 2 || source == nullptr || destination == nullptr) return kDemosaicUnusable;
  } else if (const int32_t status = CheckEvenFrame(source, height, width, destination, 2)) {
    // A status other than zero ends the call and reaches the caller unchanged.
    return status;
  }
  // The form is a template parameter of BilinearRow, so the run-time tile is turned into one of
  // two instantiations here, and the pixel loops carry no test for it.
  const bool halfPair = TileGreenForm(tile) == GreenForm::HalfPair;
  auto row = [&](ptrdiff_t r) {
    if (halfPair)
      BilinearRow<P, GreenForm::HalfPair>(source, height, width, destination, r, shift, tile);
    else
      BilinearRow<P, GreenForm::FourSum>(source, height, width, destination, r, shift, tile);
  };
  switch (Which) {
    case Rows::All:
      for (ptrdiff_t r = 0; r < height; ++r) row(r);
      break;
    case Rows::EvenAndLast:
      // The loop stops short of the last row, which is then done by itself. With four rows it does
      // 0 and 2, then 3; row 3 has no row below, so OddInner does not cover it.
      for (ptrdiff_t r = 0; r < height - 1; r += 2) row(r);
      row(height - 1);
      break;
    case Rows::OddInner:
      // Each of these rows has both a row above and a row below: four rows give only row 1, five
      // rows give rows 1 and 3.
      for (ptrdiff_t r = 1; r <= height - 2; r += 2) row(r);
      break;
  }
  return kDemosaicOk;
}

// Parallel form with the tile as an argument. It passes the pair's own shift, so inner rows wider
// than two columns always qualify for the span functions, and it takes odd widths and heights,
// because the edge rules ask for just one neighbour in each direction.
template <class P>
int32_t BilinearParallelKernel(const typename P::Source* source, int32_t height, int32_t width,
                               typename P::Destination* destination, int32_t tile) {
  // Tested first, so a wrong tile number is reported even for an empty frame.
  if (!IsTile(tile)) return kDemosaicBadTile;
  // Comes before the pointer test: an empty frame succeeds even with null pointers.
  if (height <= 0 || width <= 0) return kDemosaicOk;  // nothing to fill
  // A single row or column would leave BilinearPixel without any neighbour in one direction.
  if (height < 2 || width < 2 || source == nullptr || destination == nullptr) return kDemosaicUnusable;
  // Rows may run in any order and at the same time, since each one writes its own part of the
  // destination and only reads the source. This holds only while the two buffers do not overlap.
  ForEachIndex(true, 0, height, [&](ptrdiff_t r) {
    BilinearRow<P, GreenForm::HalfPair>(source, height, width, destination, r, P::kShift, tile);
  });
  return kDemosaicOk;
}

}  // namespace

// The named kernels: bilinear (method 3), its even-row and odd-row forms (4, 5) and its parallel form (6).
int32_t BilinearBayerRG8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  // The last argument is the tile number, used the same way in all the groups below: RG is 0, GR
  // is 1, GB is 2 and BG is 3. A wrong number would still run, but would swap colours or take them
  // from the wrong sites.
  return BilinearKernel<Bayer8ToBGR8, Rows::All>(s, h, w, d, shift, 0);
}
int32_t BilinearBayerGR8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer8ToBGR8, Rows::All>(s, h, w, d, shift, 1);
}
int32_t BilinearBayerGB8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer8ToBGR8, Rows::All>(s, h, w, d, shift, 2);
}
int32_t BilinearBayerBG8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer8ToBGR8, Rows::All>(s, h, w, d, shift, 3);
}
// Same interpolation as for BGR8; the pair type alone changes the pixel layout, and with it the
// store of the fused span from three channels to four.
int32_t BilinearBayerRG8ToBGRa8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer8ToBGRa8, Rows::All>(s, h, w, d, shift, 0);
}
int32_t BilinearBayerGR8ToBGRa8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer8ToBGRa8, Rows::All>(s, h, w, d, shift, 1);
}
int32_t BilinearBayerGB8ToBGRa8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer8ToBGRa8, Rows::All>(s, h, w, d, shift, 2);
}
int32_t BilinearBayerBG8ToBGRa8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer8ToBGRa8, Rows::All>(s, h, w, d, shift, 3);
}
// 16-bit sources do not use the fused byte span, so their inner columns go through
// BilinearInnerSpan with 32-bit sums. The shift brings the means down to 8 bits: with shift 4,
// 4095 becomes 255.
int32_t BilinearBayerRG16ToBGR8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGR8, Rows::All>(s, h, w, d, shift, 0);
}
int32_t BilinearBayerGR16ToBGR8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGR8, Rows::All>(s, h, w, d, shift, 1);
}
int32_t BilinearBayerGB16ToBGR8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGR8, Rows::All>(s, h, w, d, shift, 2);
}
int32_t BilinearBayerBG16ToBGR8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGR8, Rows::All>(s, h, w, d, shift, 3);
}
int32_t BilinearBayerRG16ToBGRa8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGRa8, Rows::All>(s, h, w, d, shift, 0);
}
int32_t BilinearBayerGR16ToBGRa8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGRa8, Rows::All>(s, h, w, d, shift, 1);
}
int32_t BilinearBayerGB16ToBGRa8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGRa8, Rows::All>(s, h, w, d, shift, 2);
}
int32_t BilinearBayerBG16ToBGRa8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGRa8, Rows::All>(s, h, w, d, shift, 3);
}
// With 16 bits on both sides, a shift of 0 keeps the full mean. The fused span is not used here
// either, as it needs bytes in the source and in the destination.
int32_t BilinearBayerRG16ToBGR16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGR16, Rows::All>(s, h, w, d, shift, 0);
}
int32_t BilinearBayerGR16ToBGR16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGR16, Rows::All>(s, h, w, d, shift, 1);
}
int32_t BilinearBayerGB16ToBGR16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGR16, Rows::All>(s, h, w, d, shift, 2);
}
int32_t BilinearBayerBG16ToBGR16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGR16, Rows::All>(s, h, w, d, shift, 3);
}
int32_t BilinearBayerRG16ToBGRa16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGRa16, Rows::All>(s, h, w, d, shift, 0);
}
int32_t BilinearBayerGR16ToBGRa16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGRa16, Rows::All>(s, h, w, d, shift, 1);
}
int32_t BilinearBayerGB16ToBGRa16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGRa16, Rows::All>(s, h, w, d, shift, 2);
}
int32_t BilinearBayerBG16ToBGRa16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGRa16, Rows::All>(s, h, w, d, shift, 3);
}

// Even rows and the last row only. The other rows of the destination are left as they are, so a
// full image also needs the odd-row kernel with the same tile, shift and buffers.
int32_t BilinearEvenRowsBayerRG8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer8ToBGR8, Rows::EvenAndLast>(s, h, w, d, shift, 0);
}
int32_t BilinearEvenRowsBayerGR8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer8ToBGR8, Rows::EvenAndLast>(s, h, w, d, shift, 1);
}
int32_t BilinearEvenRowsBayerGB8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer8ToBGR8, Rows::EvenAndLast>(s, h, w, d, shift, 2);
}
int32_t BilinearEvenRowsBayerBG8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer8ToBGR8, Rows::EvenAndLast>(s, h, w, d, shift, 3);
}
int32_t BilinearEvenRowsBayerRG8ToBGRa8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer8ToBGRa8, Rows::EvenAndLast>(s, h, w, d, shift, 0);
}
int32_t BilinearEvenRowsBayerGR8ToBGRa8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer8ToBGRa8, Rows::EvenAndLast>(s, h, w, d, shift, 1);
}
int32_t BilinearEvenRowsBayerGB8ToBGRa8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer8ToBGRa8, Rows::EvenAndLast>(s, h, w, d, shift, 2);
}
int32_t BilinearEvenRowsBayerBG8ToBGRa8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer8ToBGRa8, Rows::EvenAndLast>(s, h, w, d, shift, 3);
}
// The shift has to match the one given to the odd-row call, otherwise alternate rows differ in
// brightness.
int32_t BilinearEvenRowsBayerRG16ToBGR8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGR8, Rows::EvenAndLast>(s, h, w, d, shift, 0);
}
int32_t BilinearEvenRowsBayerGR16ToBGR8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGR8, Rows::EvenAndLast>(s, h, w, d, shift, 1);
}
int32_t BilinearEvenRowsBayerGB16ToBGR8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGR8, Rows::EvenAndLast>(s, h, w, d, shift, 2);
}
int32_t BilinearEvenRowsBayerBG16ToBGR8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGR8, Rows::EvenAndLast>(s, h, w, d, shift, 3);
}
int32_t BilinearEvenRowsBayerRG16ToBGRa8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGRa8, Rows::EvenAndLast>(s, h, w, d, shift, 0);
}
int32_t BilinearEvenRowsBayerGR16ToBGRa8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGRa8, Rows::EvenAndLast>(s, h, w, d, shift, 1);
}
int32_t BilinearEvenRowsBayerGB16ToBGRa8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGRa8, Rows::EvenAndLast>(s, h, w, d, shift, 2);
}
int32_t BilinearEvenRowsBayerBG16ToBGRa8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGRa8, Rows::EvenAndLast>(s, h, w, d, shift, 3);
}
int32_t BilinearEvenRowsBayerRG16ToBGR16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGR16, Rows::EvenAndLast>(s, h, w, d, shift, 0);
}
int32_t BilinearEvenRowsBayerGR16ToBGR16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGR16, Rows::EvenAndLast>(s, h, w, d, shift, 1);
}
int32_t BilinearEvenRowsBayerGB16ToBGR16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGR16, Rows::EvenAndLast>(s, h, w, d, shift, 2);
}
int32_t BilinearEvenRowsBayerBG16ToBGR16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGR16, Rows::EvenAndLast>(s, h, w, d, shift, 3);
}
int32_t BilinearEvenRowsBayerRG16ToBGRa16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGRa16, Rows::EvenAndLast>(s, h, w, d, shift, 0);
}
int32_t BilinearEvenRowsBayerGR16ToBGRa16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGRa16, Rows::EvenAndLast>(s, h, w, d, shift, 1);
}
int32_t BilinearEvenRowsBayerGB16ToBGRa16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGRa16, Rows::EvenAndLast>(s, h, w, d, shift, 2);
}
int32_t BilinearEvenRowsBayerBG16ToBGRa16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGRa16, Rows::EvenAndLast>(s, h, w, d, shift, 3);
}

// Odd inner rows only, reading the source rows above and below but no output of the even-row
// kernels, so the two calls may come in either order. A frame of two rows or fewer returns
// kDemosaicOk with nothing written.
int32_t BilinearOddRowsBayerRG8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer8ToBGR8, Rows::OddInner>(s, h, w, d, shift, 0);
}
int32_t BilinearOddRowsBayerGR8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer8ToBGR8, Rows::OddInner>(s, h, w, d, shift, 1);
}
int32_t BilinearOddRowsBayerGB8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer8ToBGR8, Rows::OddInner>(s, h, w, d, shift, 2);
}
int32_t BilinearOddRowsBayerBG8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer8ToBGR8, Rows::OddInner>(s, h, w, d, shift, 3);
}
int32_t BilinearOddRowsBayerRG8ToBGRa8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer8ToBGRa8, Rows::OddInner>(s, h, w, d, shift, 0);
}
int32_t BilinearOddRowsBayerGR8ToBGRa8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer8ToBGRa8, Rows::OddInner>(s, h, w, d, shift, 1);
}
int32_t BilinearOddRowsBayerGB8ToBGRa8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer8ToBGRa8, Rows::OddInner>(s, h, w, d, shift, 2);
}
int32_t BilinearOddRowsBayerBG8ToBGRa8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer8ToBGRa8, Rows::OddInner>(s, h, w, d, shift, 3);
}
// Unlike the even-row kernels, these go without CheckEvenFrame: an odd height is accepted, an odd
// width is not.
int32_t BilinearOddRowsBayerRG16ToBGR8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGR8, Rows::OddInner>(s, h, w, d, shift, 0);
}
int32_t BilinearOddRowsBayerGR16ToBGR8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGR8, Rows::OddInner>(s, h, w, d, shift, 1);
}
int32_t BilinearOddRowsBayerGB16ToBGR8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGR8, Rows::OddInner>(s, h, w, d, shift, 2);
}
int32_t BilinearOddRowsBayerBG16ToBGR8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGR8, Rows::OddInner>(s, h, w, d, shift, 3);
}
int32_t BilinearOddRowsBayerRG16ToBGRa8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGRa8, Rows::OddInner>(s, h, w, d, shift, 0);
}
int32_t BilinearOddRowsBayerGR16ToBGRa8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGRa8, Rows::OddInner>(s, h, w, d, shift, 1);
}
int32_t BilinearOddRowsBayerGB16ToBGRa8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGRa8, Rows::OddInner>(s, h, w, d, shift, 2);
}
int32_t BilinearOddRowsBayerBG16ToBGRa8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGRa8, Rows::OddInner>(s, h, w, d, shift, 3);
}
int32_t BilinearOddRowsBayerRG16ToBGR16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGR16, Rows::OddInner>(s, h, w, d, shift, 0);
}
int32_t BilinearOddRowsBayerGR16ToBGR16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGR16, Rows::OddInner>(s, h, w, d, shift, 1);
}
int32_t BilinearOddRowsBayerGB16ToBGR16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGR16, Rows::OddInner>(s, h, w, d, shift, 2);
}
int32_t BilinearOddRowsBayerBG16ToBGR16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGR16, Rows::OddInner>(s, h, w, d, shift, 3);
}
int32_t BilinearOddRowsBayerRG16ToBGRa16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGRa16, Rows::OddInner>(s, h, w, d, shift, 0);
}
int32_t BilinearOddRowsBayerGR16ToBGRa16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGRa16, Rows::OddInner>(s, h, w, d, shift, 1);
}
int32_t BilinearOddRowsBayerGB16ToBGRa16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGRa16, Rows::OddInner>(s, h, w, d, shift, 2);
}
int32_t BilinearOddRowsBayerBG16ToBGRa16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t shift) {
  return BilinearKernel<Bayer16ToBGRa16, Rows::OddInner>(s, h, w, d, shift, 3);
}

// The parallel entry points take the tile where the serial ones take the shift. Both are int32_t,
// so the compiler does not notice when a caller mixes them up.
int32_t BilinearParallelBayer8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return BilinearParallelKernel<Bayer8ToBGR8>(s, h, w, d, tile);
}
int32_t BilinearParallelBayer8ToBGRa8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return BilinearParallelKernel<Bayer8ToBGRa8>(s, h, w, d, tile);
}
// No shift can be given: the reduction to 8 bits is the pair's own kShift, so samples of another
// depth need a serial kernel with an explicit shift.
int32_t BilinearParallelBayer16ToBGR8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return BilinearParallelKernel<Bayer16ToBGR8>(s, h, w, d, tile);
}
int32_t BilinearParallelBayer16ToBGRa8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return BilinearParallelKernel<Bayer16ToBGRa8>(s, h, w, d, tile);
}
int32_t BilinearParallelBayer16ToBGR16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t tile) {
  return BilinearParallelKernel<Bayer16ToBGR16>(s, h, w, d, tile);
}
int32_t BilinearParallelBayer16ToBGRa16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t tile) {
  return BilinearParallelKernel<Bayer16ToBGRa16>(s, h, w, d, tile);
}

}  // namespace Demosaic
}  // namespace Kelvorane
