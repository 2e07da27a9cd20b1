// Variable number of gradients (method 14) and its parallel form (method 15): eight directional gradients
// per pixel, a threshold from the smallest and largest, and the missing colours from weighted colour
// differences along the directions under it. A four-pixel frame is block-filled. Both methods run the same
// row routines; method 15 shares the row pairs out over the worker pool, so the two give the same bytes. The
// per-pixel routines at the end (InterpolateGreenSite, InterpolateColorSite) compute one site the plain way.
#include <initializer_list>
#include <type_traits>

#include "demosaic/DemosaicKernels.h"
#include "demosaic/GradientsSites.h"
#include "demosaic/KernelParts.h"
#include "demosaic/ShuffledStore.h"

namespace Kelvorane {
namespace Demosaic {
namespace {

struct Offset {
  int dr, dc;
};
struct GradientPair {
  Offset a, b;
  int weight;
};

// Directions in the order north, south, east, west, north-east, south-west, south-east, north-west.
constexpr int kDirections = 8;

constexpr GradientPair kAxisPairs[4][6] = {
    {{{-2, 0}, {0, 0}, 2},
     {{-1, 0}, {1, 0}, 2},
     {{-2, -1}, {0, -1}, 1},
     {{-2, 1}, {0, 1}, 1},
     {{-1, -1}, {1, -1}, 1},
     {{-1, 1}, {1, 1}, 1}},
    {{{2, 0}, {0, 0}, 2},
     {{1, 0}, {-1, 0}, 2},
     {{2, -1}, {0, -1}, 1},
     {{2, 1}, {0, 1}, 1},
     {{1, -1}, {-1, -1}, 1},
     {{1, 1}, {-1, 1}, 1}},
    {{{0, 2}, {0, 0}, 2},
     {{0, 1}, {0, -1}, 2},
     {{-1, 2}, {-1, 0}, 1},
     {{1, 2}, {1, 0}, 1},
     {{-1, 1}, {-1, -1}, 1},
     {{1, 1}, {1, -1}, 1}},
    {{{0, -2}, {0, 0}, 2},
     {{0, -1}, {0, 1}, 2},
     {{-1, -2}, {-1, 0}, 1},
     {{1, -2}, {1, 0}, 1},
     {{-1, -1}, {-1, 1}, 1},
     {{1, -1}, {1, 1}, 1}},
};
constexpr GradientPair kGreenDiagonalPairs[4][4] = {
    {{{-1, 2}, {1, 0}, 1}, {{-2, 1}, {0, -1}, 1}, {{-2, 2}, {0, 0}, 1}, {{-1, 1}, {1, -1}, 1}},
    {{{1, -2}, {-1, 0}, 1}, {{2, -1}, {0, 1}, 1}, {{2, -2}, {0, 0}, 1}, {{1, -1}, {-1, 1}, 1}},
    {{{1, 2}, {-1, 0}, 1}, {{2, 1}, {0, -1}, 1}, {{2, 2}, {0, 0}, 1}, {{1, 1}, {-1, -1}, 1}},
    {{{-1, -2}, {1, 0}, 1}, {{-2, -1}, {0, 1}, 1}, {{-2, -2}, {0, 0}, 1}, {{-1, -1}, {1, 1}, 1}},
};
// The colour-site diagonal sets are not rotations of one another.
constexpr GradientPair kColourDiagonalPairs[4][6] = {
    {{{-2, 2}, {0, 0}, 1},
     {{-1, 1}, {1, -1}, 1},
     {{-1, 0}, {0, -1}, 1},
     {{0, 1}, {1, 0}, 1},
     {{-1, 2}, {0, 1}, 1},
     {{-2, 1}, {1, 0}, 1}},
    {{{2, -2}, {0, 0}, 1},
     {{1, -1}, {-1, 1}, 1},
     {{-1, 0}, {0, -1}, 1},
     {{0, 1}, {1, 0}, 1},
     {{1, -2}, {0, -1}, 1},
     {{2, -1}, {-1, 0}, 1}},
    {{{2, 2}, {0, 0}, 1},
     {{1, 1}, {-1, -1}, 1},
     {{-1, 0}, {0, 1}, 1},
     {{0, -1}, {0, 1}, 1},
     {{0, 1}, {1, 2}, 1},
     {{1, 0}, {2, 1}, 1}},
    {{{-2, -2}, {0, 0}, 1},
     {{-1, -1}, {1, 1}, 1},
     {{0, -1}, {1, 0}, 1},
     {{0, -1}, {0, 1}, 1},
     {{-2, -1}, {-1, 0}, 1},
     {{-1, -2}, {0, -1}, 1}},
};

// Samples averaged per direction for one colour (1, 2 or 4 of them).
struct SampleSet {
  int count;  // 1, 2 or 4
  Offset at[4];
  constexpr int log2() const { return count == 4 ? 2 : (count == 2 ? 1 : 0); }
};
// Per direction: the three colour sets of a site kind.
struct DirectionSamples {
  SampleSet first, second, own;
};

// Green site: column colour, row colour, green.
constexpr DirectionSamples kGreenSiteSamples[kDirections] = {
    {{1, {{-1, 0}}}, {4, {{0, -1}, {0, 1}, {-2, -1}, {-2, 1}}}, {2, {{0, 0}, {-2, 0}}}},
    {{1, {{1, 0}}}, {4, {{0, -1}, {0, 1}, {2, -1}, {2, 1}}}, {2, {{0, 0}, {2, 0}}}},
    {{4, {{1, 0}, {-1, 0}, {-1, 2}, {1, 2}}}, {1, {{0, 1}}}, {2, {{0, 0}, {0, 2}}}},
    {{4, {{1, 0}, {-1, 0}, {-1, -2}, {1, -2}}}, {1, {{0, -1}}}, {2, {{0, 0}, {0, -2}}}},
    {{2, {{-1, 2}, {-1, 0}}}, {2, {{-2, 1}, {0, 1}}}, {1, {{-1, 1}}}},
    {{2, {{1, 0}, {1, -2}}}, {2, {{0, -1}, {2, -1}}}, {1, {{1, -1}}}},
    {{2, {{1, 0}, {1, 2}}}, {2, {{0, 1}, {2, 1}}}, {1, {{1, 1}}}},
    {{2, {{-1, 0}, {-1, -2}}}, {2, {{0, -1}, {-2, -1}}}, {1, {{-1, -1}}}},
};
// Colour site: green, opposite colour, own colour.
constexpr DirectionSamples kColourSiteSamples[kDirections] = {
    {{1, {{-1, 0}}}, {2, {{-1, -1}, {-1, 1}}}, {2, {{0, 0}, {-2, 0}}}},
    {{1, {{1, 0}}}, {2, {{1, 1}, {1, -1}}}, {2, {{0, 0}, {2, 0}}}},
    {{1, {{0, 1}}}, {2, {{1, 1}, {-1, 1}}}, {2, {{0, 0}, {0, 2}}}},
    {{1, {{0, -1}}}, {2, {{1, -1}, {-1, -1}}}, {2, {{0, 0}, {0, -2}}}},
    {{4, {{0, 1}, {-1, 0}, {-2, 1}, {-1, 2}}}, {1, {{-1, 1}}}, {2, {{0, 0}, {-2, 2}}}},
    {{4, {{0, -1}, {1, 0}, {2, -1}, {1, -2}}}, {1, {{1, -1}}}, {2, {{0, 0}, {2, -2}}}},
    {{4, {{0, 1}, {1, 0}, {2, 1}, {1, 2}}}, {1, {{1, 1}}}, {2, {{0, 0}, {2, 2}}}},
    {{4, {{-1, 0}, {0, -1}, {-2, -1}, {-1, -2}}}, {1, {{-1, -1}}}, {2, {{0, 0}, {-2, -2}}}},
};

// Lane types: samples, raw gradients and sample sums fit 16 bits for 8-bit sources and 32 bits for 16-bit ones;
// scaled gradients, weights and weighted sums need 32 bits for 8-bit sources and 64 bits for 16-bit ones.
template <class S>
struct VngTypes {
  using Lane = std::conditional_t<sizeof(S) == 1, int16_t, int32_t>;
  using Acc = std::conditional_t<sizeof(S) == 1, int32_t, int64_t>;
};

// The interior of a row is taken in chunks of up to kSites sites of each kind. The five source rows around it
// are split by column parity into plain lanes, so that every sample a site reads is lanes[offset + i] for a
// compile-time offset. Per source row dr three lanes: (dr + 2) * 3 + j holds s(r + dr, c0 - 4 + 2k + j) at
// index k, for j = 0, 1, 2. The sites c0 + 2i read the lanes from the first on, the sites c0 + 1 + 2i the same
// offsets from the second on, so one copy of the site loop serves both column parities.
constexpr ptrdiff_t kSites = 256;
constexpr ptrdiff_t kLaneLength = kSites + 8;
constexpr ptrdiff_t kLanes = 18;  // six source rows: those of a row pair

// Offset in the lanes of the sample at o from the site c0 + 2i.
constexpr ptrdiff_t LaneOffset(Offset o) {
  return ((o.dr + 2) * 3 + ((o.dc + 4) & 1)) * kLaneLength + ((o.dc + 4) >> 1);
}

template <class Lane>
KELV_DEMOSAIC_INLINE Lane RawGradient(const Lane* at, const GradientPair* pairs, int count) {
  Lane sum = 0;
#pragma GCC unroll 8
  for (int k = 0; k < count; ++k) {
    // Each pair is read in one fixed order, so that a difference shared by two directions is formed once.
    const ptrdiff_t a = LaneOffset(pairs[k].a), b = LaneOffset(pairs[k].b);
    const Lane d = static_cast<Lane>(at[a < b ? a : b] - at[a < b ? b : a]);
    sum = static_cast<Lane>(sum + pairs[k].weight * (d < 0 ? -d : d));
  }
  return sum;
}

template <class Lane>
KELV_DEMOSAIC_INLINE Lane SampleSum(const Lane* at, const SampleSet& set) {
  Lane s = 0;
#pragma GCC unroll 4
  for (int k = 0; k < set.count; ++k) s = static_cast<Lane>(s + at[LaneOffset(set.at[k])]);
  return s;
}

// numerator / divisor truncated towards zero, from an estimate of |numerator| / divisor (through the divisor's
// reciprocal) that is within one of the truncated quotient; the remainder corrects it.
KELV_DEMOSAIC_INLINE int32_t TruncatedQuotient(int32_t numerator, int32_t divisor, float reciprocal) {
  const int32_t magnitude = numerator < 0 ? -numerator : numerator;
  int32_t quotient = static_cast<int32_t>(static_cast<float>(magnitude) * reciprocal);
  const int32_t remainder = magnitude - quotient * divisor;
  quotient += (remainder >= divisor ? 1 : 0) - (remainder < 0 ? 1 : 0);
  return numerator < 0 ? -quotient : quotient;
}

// One kind of site (green, or red and blue) over n sites of a row chunk. Pass one forms the eight gradients,
// the threshold, and the weighted colour-difference sums, element by element over plain arrays (so the
// vectoriser takes it); the next passes divide, clamp and place the three colours in the arrays blue,
// green, red of this kind of site. Without any direction under the threshold the two missing colours are copied
// from the neighbours above and to the left (green site) or above and above-left (red or blue site).
// flag: a green site in a blue row, or a red site. A direction over the threshold has weight 0 and adds
// nothing, as if skipped.
template <class P, bool GreenSite>
struct InterpolateSites {
  static constexpr IsaLevel kWidest = IsaLevel::kAvx512;
  static KELV_DEMOSAIC_INLINE void Run(const typename VngTypes<typename P::Source>::Lane* lanes, int n, bool flag,
                                       typename P::Destination* blue, typename P::Destination* green,
                                       typename P::Destination* red) {
    using Lane = typename VngTypes<typename P::Source>::Lane;
    using Acc = typename VngTypes<typename P::Source>::Acc;
    using D = typename P::Destination;
    constexpr const DirectionSamples* table = GreenSite ? kGreenSiteSamples : kColourSiteSamples;
    Acc firstNumerator[kSites], secondNumerator[kSites], weights[kSites];
    for (int i = 0; i < n; ++i) {
      const Lane* at = lanes + i;
      Acc g[kDirections];
#pragma GCC unroll 4
      for (int d = 0; d < 4; ++d) g[d] = static_cast<Acc>(RawGradient<Lane>(at, kAxisPairs[d], 6)) * 128;
#pragma GCC unroll 4
      for (int d = 0; d < 4; ++d)
        g[4 + d] = static_cast<Acc>(GreenSite ? RawGradient<Lane>(at, kGreenDiagonalPairs[d], 4)
                                              : RawGradient<Lane>(at, kColourDiagonalPairs[d], 6)) *
                   181;
      Acc lo = g[0], hi = g[0];
#pragma GCC unroll 8
      for (int d = 1; d < kDirections; ++d) {
        lo = g[d] < lo ? g[d] : lo;
        hi = g[d] > hi ? g[d] : hi;
      }
      const Acc threshold = (2 * lo + hi) / 2;
      Acc first = 0, second = 0, own = 0, weightSum = 0;
#pragma GCC unroll 8
      for (int d = 0; d < kDirections; ++d) {
        const Acc w = g[d] < threshold ? threshold - g[d] : 0;
        // w and the sums are non-negative, so the per-direction floor division is a shift.
        first += (w * SampleSum<Lane>(at, table[d].first)) >> table[d].first.log2();
        second += (w * SampleSum<Lane>(at, table[d].second)) >> table[d].second.log2();
        own += (w * SampleSum<Lane>(at, table[d].own)) >> table[d].own.log2();
        weightSum += w;
      }
      firstNumerator[i] = first - own;
      secondNumerator[i] = second - own;
      weights[i] = weightSum;
    }
    constexpr ptrdiff_t kCentre = LaneOffset({0, 0}), kAbove = LaneOffset({-1, 0});
    constexpr ptrdiff_t kBeside = LaneOffset(GreenSite ? Offset{0, -1} : Offset{-1, -1});
    if constexpr (sizeof(Acc) == 4) {
      // 8-bit samples: a weight is at most 1.5 * 6 * 255 * 181 < 2^19, so a weight sum is below 2^22, and every
      // term of a numerator lies between 0 and 255 times its weight, so |numerator| <= 255 * weight sum < 2^30.
      // The quotient (at most 255) from a float reciprocal is then within 1e-4 of the true one; one step on the
      // remainder makes it the truncated quotient, which the double division of 16-bit samples gives as well.
      for (int i = 0; i < n; ++i) {
        const int32_t divisor = weights[i] > 0 ? static_cast<int32_t>(weights[i]) : 1;
        const float reciprocal = 1.0f / static_cast<float>(divisor);
        firstNumerator[i] = TruncatedQuotient(static_cast<int32_t>(firstNumerator[i]), divisor, reciprocal);
        secondNumerator[i] = TruncatedQuotient(static_cast<int32_t>(secondNumerator[i]), divisor, reciprocal);
      }
    } else {
      // The numerators are below 2^53 in magnitude, so the double division truncates to the integer quotient.
      for (int i = 0; i < n; ++i) {
        const double divisor = static_cast<double>(weights[i] > 0 ? weights[i] : 1);
        firstNumerator[i] = static_cast<Acc>(static_cast<double>(firstNumerator[i]) / divisor);
        secondNumerator[i] = static_cast<Acc>(static_cast<double>(secondNumerator[i]) / divisor);
      }
    }
    for (int i = 0; i < n; ++i) {
      const Acc centre = lanes[kCentre + i];
      const Acc weightSum = weights[i];
      auto computed = [&](Acc quotient) {
        const Acc v = centre + quotient;
        return static_cast<Acc>(v < 0 ? 0 : (v > P::kMax ? P::kMax : v));
      };
      const Acc interpolatedFirst = computed(firstNumerator[i]), interpolatedSecond = computed(secondNumerator[i]);
      const Acc above = lanes[kAbove + i], beside = lanes[kBeside + i];
      const D first = static_cast<D>((weightSum > 0 ? interpolatedFirst : above) >> P::kShift);
      const D second = static_cast<D>((weightSum > 0 ? interpolatedSecond : beside) >> P::kShift);
      const D own = static_cast<D>(centre >> P::kShift);
      if (GreenSite) {
        blue[i] = flag ? second : first;
        green[i] = own;
        red[i] = flag ? first : second;
      } else {
        blue[i] = flag ? second : own;
        green[i] = first;
        red[i] = flag ? own : second;
      }
    }
  }
};

// Fills the lanes of a chunk from its six source rows, those of rows r and r + 1 (rows starts at the first sample
// of the top row); row r + 1 finds its five rows at three lanes further.
template <class S>
struct SplitLanes {
  static constexpr IsaLevel kWidest = IsaLevel::kAvx512;
  static KELV_DEMOSAIC_INLINE void Run(const S* rows, ptrdiff_t width, int count, typename VngTypes<S>::Lane* lanes) {
    using Lane = typename VngTypes<S>::Lane;
    for (int dr = 0; dr < 6; ++dr) {
      const S* row = rows + dr * width;
      Lane* even = lanes + dr * 3 * kLaneLength;
      Lane* odd = even + kLaneLength;
      Lane* nextEven = odd + kLaneLength;
      for (int k = 0; k < count; ++k) {
        even[k] = static_cast<Lane>(row[2 * k]);
        odd[k] = static_cast<Lane>(row[2 * k + 1]);
        nextEven[k] = static_cast<Lane>(row[2 * k + 2]);
      }
    }
  }
};

#ifdef KELV_DEMOSAIC_SHUFFLED_STORE
// SplitLanes for 8-bit samples: 16 columns pairs a step, each pair read as one 16-bit word (the even column in
// its low byte); the rest as the portable loop does it. Reads no sample the portable loop does not.
__attribute__((target("avx2"))) void SplitLanes8uAvx2(const uint8_t* rows, ptrdiff_t width, int count, int16_t* lanes) {
  const __m256i lowByte = _mm256_set1_epi16(0x00FF);
  for (int dr = 0; dr < 6; ++dr) {
    const uint8_t* row = rows + dr * width;
    int16_t* even = lanes + dr * 3 * kLaneLength;
    int16_t* odd = even + kLaneLength;
    int16_t* nextEven = odd + kLaneLength;
    int k = 0;
    for (; k + 17 <= count; k += 16) {
      const __m256i pairs = LoadBytes(row + 2 * k), nextPairs = LoadBytes(row + 2 * k + 2);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(even + k), _mm256_and_si256(pairs, lowByte));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(odd + k), _mm256_srli_epi16(pairs, 8));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(nextEven + k), _mm256_and_si256(nextPairs, lowByte));
    }
    for (; k < count; ++k) {
      even[k] = row[2 * k];
      odd[k] = row[2 * k + 1];
      nextEven[k] = row[2 * k + 2];
    }
  }
}

// Sites at..at + 31 of both kinds of a plane in column order: unpack gives columns 0-15 / 32-47 and 16-31 / 48-63
// (lane 0 / lane 1), the permutes put them in order.
__attribute__((target("avx2"), always_inline)) inline void MergeKinds32(const uint8_t (*kinds)[kSites], int at,
                                                                        __m256i* firstHalf, __m256i* secondHalf) {
  const __m256i a = LoadBytes(kinds[0] + at), b = LoadBytes(kinds[1] + at);
  const __m256i low = _mm256_unpacklo_epi8(a, b), high = _mm256_unpackhi_epi8(a, b);
  *firstHalf = _mm256_permute2x128_si256(low, high, 0x20);
  *secondHalf = _mm256_permute2x128_si256(low, high, 0x31);
}

// The two kinds of sites of a chunk (kind q at the columns x + q + 2i, i < n) merged in column order and
// stored as packed 8-bit pixels, 64 columns a step; the rest pixel by pixel (the fourth channel untouched).
__attribute__((target("avx2"))) void MergeKinds8uAvx2(const PackedRow& out, ptrdiff_t x, const uint8_t (*blue)[kSites],
                                                      const uint8_t (*green)[kSites], const uint8_t (*red)[kSites],
                                                      int n) {
  const int channels = out.channels;
  uint8_t* pixels = static_cast<uint8_t*>(out.pixels) + x * channels;
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i b0, b1, g0, g1, r0, r1;
    MergeKinds32(blue, i, &b0, &b1);
    MergeKinds32(green, i, &g0, &g1);
    MergeKinds32(red, i, &r0, &r1);
    uint8_t* o = pixels + 2 * i * channels;
    if (channels == 3) {
      StoreThreeChannels32(o, b0, g0, r0);
      StoreThreeChannels32(o + 96, b1, g1, r1);
    } else {
      StoreFourChannels32(o, b0, g0, r0);
      StoreFourChannels32(o + 128, b1, g1, r1);
    }
  }
  for (; i < n; ++i)
    for (int q = 0; q < 2; ++q) {
      uint8_t* px = pixels + (2 * i + q) * channels;
      px[0] = blue[q][i];
      px[1] = green[q][i];
      px[2] = red[q][i];
    }
}
#endif

// Splits the lanes of a chunk (SplitLanes), by the shuffled form where there is one.
template <class S>
void SplitChunk(const S* rows, ptrdiff_t width, int count, typename VngTypes<S>::Lane* lanes) {
#ifdef KELV_DEMOSAIC_SHUFFLED_STORE
  if constexpr (std::is_same_v<S, uint8_t>) {
    if (RunningIsaLevel() != IsaLevel::kBaseline) return SplitLanes8uAvx2(rows, width, count, lanes);
  }
#endif
  RunWidest<SplitLanes<S>>(rows, width, count, lanes);
}

// Columns 4 .. width - 5 of rows r and r + 1 (r even, 4 <= r < height - 5), chunk by chunk, stored to out (row
// r's pixels) and outNext (row r + 1's). The two rows share the split of their six source rows.
template <class P>
void InterpolateInteriorRowPair(const typename P::Source* source, ptrdiff_t width, const PackedRow& out,
                                const PackedRow& outNext, ptrdiff_t r, const TileGeometry& t) {
  using Lane = typename VngTypes<typename P::Source>::Lane;
  using D = typename P::Destination;
  Lane lanes[kLanes * kLaneLength];
  D blue[2 * kSites], green[2 * kSites], red[2 * kSites];
  D kindBlue[2][kSites], kindGreen[2][kSites], kindRed[2][kSites];
  for (ptrdiff_t c0 = 4; c0 < width - 4; c0 += 2 * kSites) {
    const int n = static_cast<int>((width - 4 - c0) / 2 < kSites ? (width - 4 - c0) / 2 : kSites);
    SplitChunk<typename P::Source>(source + (r - 2) * width + c0 - 4, width, n + 3, lanes);
    for (int below = 0; below < 2; ++below) {
      const ptrdiff_t row = r + below;
      const Lane* rowLanes = lanes + below * 3 * kLaneLength;
      const PackedRow& rowOut = below ? outNext : out;
      const bool redRow = t.isRedRow(row);
      const int greenColumn = static_cast<int>((t.greenParity + row) & 1);  // column parity of the green sites
      // Sites of column parity q go to kind[q], then the two kinds are merged in column order.
      const int g = greenColumn, c = 1 - greenColumn;
      RunWidest<InterpolateSites<P, true>>(rowLanes + g * kLaneLength, n, !redRow, kindBlue[g], kindGreen[g],
                                           kindRed[g]);
      RunWidest<InterpolateSites<P, false>>(rowLanes + c * kLaneLength, n, redRow, kindBlue[c], kindGreen[c],
                                            kindRed[c]);
#ifdef KELV_DEMOSAIC_SHUFFLED_STORE
      if constexpr (std::is_same_v<D, uint8_t>) {
        if (RunningIsaLevel() != IsaLevel::kBaseline) {
          MergeKinds8uAvx2(rowOut, c0, kindBlue, kindGreen, kindRed, n);
          continue;
        }
      }
#endif
      for (int i = 0; i < n; ++i) {
        blue[2 * i] = kindBlue[0][i];
        blue[2 * i + 1] = kindBlue[1][i];
        green[2 * i] = kindGreen[0][i];
        green[2 * i + 1] = kindGreen[1][i];
        red[2 * i] = kindRed[0][i];
        red[2 * i + 1] = kindRed[1][i];
      }
      StorePacked(rowOut, c0, blue, green, red, 2 * n);
    }
  }
}

template <class P>
int32_t GradientsKernel(const typename P::Source* source, int32_t height, int32_t width,
                        typename P::Destination* destination, int32_t tile, bool parallel) {
  if (!IsTile(tile)) return kDemosaicBadTile;
  if (const int32_t status = CheckEvenFrame(source, height, width, destination, 4)) return status;
  const TileGeometry t = TileGeometryOf(tile);
  const ptrdiff_t h = height, w = width;
  // Every pixel outside the four-pixel frame takes the gradient rule; the frame takes the block rule. The two
  // write disjoint pixels, so one loop over row pairs does both, and a team shares the pairs out.
  const size_t uw = static_cast<size_t>(w);
  ForEachIndex(parallel, 0, h / 2, [&](ptrdiff_t pair) {
    const size_t r = 2 * static_cast<size_t>(pair);
    const bool frameRows = pair < 2 || static_cast<ptrdiff_t>(r) >= h - 4;
    if (frameRows) return FillBlockRowPair<P>(source, uw, destination, r, tile);
    using Q = LoopTypesOf<P>;
    InterpolateInteriorRowPair<Q>(source, w, PackedRowOf<P>(P::pixel(destination, r * uw)),
                                  PackedRowOf<P>(P::pixel(destination, (r + 1) * uw)), static_cast<ptrdiff_t>(r), t);
    // The other rows only in their two outer tiles on each side (a tile of a narrow frame is filled twice,
    // with the same values).
    WithTile(tile, [&](auto tileTag) {
      for (size_t c : {size_t{0}, size_t{2}, uw - 4, uw - 2})
        FillBlockQuad<P, decltype(tileTag)::value>(source, uw, destination, r, c, StoreSink<P>{});
    });
  });
  return kDemosaicOk;
}

}  // namespace

// The named kernels: gradients (method 14) and its parallel form (15).
int32_t GradientsBayer8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return GradientsKernel<Bayer8ToBGR8>(s, h, w, d, tile, false);
}
int32_t GradientsBayer8ToBGRa8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return GradientsKernel<Bayer8ToBGRa8>(s, h, w, d, tile, false);
}
int32_t GradientsBayer16ToBGR8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return GradientsKernel<Bayer16ToBGR8>(s, h, w, d, tile, false);
}
int32_t GradientsBayer16ToBGRa8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return GradientsKernel<Bayer16ToBGRa8>(s, h, w, d, tile, false);
}
int32_t GradientsBayer16ToBGR16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t tile) {
  return GradientsKernel<Bayer16ToBGR16>(s, h, w, d, tile, false);
}
int32_t GradientsBayer16ToBGRa16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t tile) {
  return GradientsKernel<Bayer16ToBGRa16>(s, h, w, d, tile, false);
}

int32_t GradientsParallelBayer8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return GradientsKernel<Bayer8ToBGR8>(s, h, w, d, tile, true);
}
int32_t GradientsParallelBayer8ToBGRa8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return GradientsKernel<Bayer8ToBGRa8>(s, h, w, d, tile, true);
}
int32_t GradientsParallelBayer16ToBGR8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return GradientsKernel<Bayer16ToBGR8>(s, h, w, d, tile, true);
}
int32_t GradientsParallelBayer16ToBGRa8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return GradientsKernel<Bayer16ToBGRa8>(s, h, w, d, tile, true);
}
int32_t GradientsParallelBayer16ToBGR16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t tile) {
  return GradientsKernel<Bayer16ToBGR16>(s, h, w, d, tile, true);
}
int32_t GradientsParallelBayer16ToBGRa16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t tile) {
  return GradientsKernel<Bayer16ToBGRa16>(s, h, w, d, tile, true);
}

// ---- The per-pixel routines -------------------------------------------------------------------------------
//
// The plain form of what InterpolateSites computes over a chunk of lanes, one site at a time from the source
// view, with exact integer division. The kernels do not call them: no site of theirs is interpolated on its
// own (every row of the interior goes through the lanes, the frame takes the block rule); the tests compare
// the kernels with them at every interior site, for every tile and format pair and at every instruction-set
// level. Sums are 64-bit for both sample widths.

namespace {

template <class S>
KELV_DEMOSAIC_INLINE int64_t SampleAt(const PlaneView<const S>& source, int32_t row, int32_t column, Offset o) {
  return *source.at(row + o.dr, column + o.dc);
}

template <class S>
int64_t SiteGradient(const PlaneView<const S>& source, int32_t row, int32_t column, const GradientPair* pairs,
                     int count, int64_t scale) {
  int64_t sum = 0;
  for (int k = 0; k < count; ++k) {
    const int64_t d = SampleAt(source, row, column, pairs[k].a) - SampleAt(source, row, column, pairs[k].b);
    sum += pairs[k].weight * (d < 0 ? -d : d);
  }
  return sum * scale;
}

}  // namespace

// The named gradients of a site: the axis gradients, the same at green and colour sites, and the diagonal
// gradients of a colour site (a green site's diagonals are taken inside WeightedSiteSums from their own pairs).
template <class S>
int64_t NorthGradient(const PlaneView<const S>& source, int32_t row, int32_t column) {
  return SiteGradient(source, row, column, kAxisPairs[0], 6, 128);
}
template <class S>
int64_t SouthGradient(const PlaneView<const S>& source, int32_t row, int32_t column) {
  return SiteGradient(source, row, column, kAxisPairs[1], 6, 128);
}
template <class S>
int64_t EastGradient(const PlaneView<const S>& source, int32_t row, int32_t column) {
  return SiteGradient(source, row, column, kAxisPairs[2], 6, 128);
}
template <class S>
int64_t WestGradient(const PlaneView<const S>& source, int32_t row, int32_t column) {
  return SiteGradient(source, row, column, kAxisPairs[3], 6, 128);
}
template <class S>
int64_t NorthEastGradient(const PlaneView<const S>& source, int32_t row, int32_t column) {
  return SiteGradient(source, row, column, kColourDiagonalPairs[0], 6, 181);
}
template <class S>
int64_t SouthWestGradient(const PlaneView<const S>& source, int32_t row, int32_t column) {
  return SiteGradient(source, row, column, kColourDiagonalPairs[1], 6, 181);
}
template <class S>
int64_t SouthEastGradient(const PlaneView<const S>& source, int32_t row, int32_t column) {
  return SiteGradient(source, row, column, kColourDiagonalPairs[2], 6, 181);
}
template <class S>
int64_t NorthWestGradient(const PlaneView<const S>& source, int32_t row, int32_t column) {
  return SiteGradient(source, row, column, kColourDiagonalPairs[3], 6, 181);
}

namespace {

template <class S>
int64_t SiteSampleMean(const PlaneView<const S>& source, int32_t row, int32_t column, const SampleSet& set,
                       int64_t weight) {
  int64_t sum = 0;
  for (int k = 0; k < set.count; ++k) sum += SampleAt(source, row, column, set.at[k]);
  return weight * sum / set.count;
}

// The weighted colour sums of a site over the directions under its threshold: first, second and own in the
// order of the site kind's sample table.
struct SiteSums {
  int64_t first = 0, second = 0, own = 0, weights = 0;
};

template <class S>
SiteSums WeightedSiteSums(const PlaneView<const S>& source, int32_t row, int32_t column, bool greenSite) {
  int64_t g[kDirections] = {NorthGradient(source, row, column), SouthGradient(source, row, column),
                            EastGradient(source, row, column), WestGradient(source, row, column)};
  if (greenSite) {
    for (int d = 0; d < 4; ++d) g[4 + d] = SiteGradient(source, row, column, kGreenDiagonalPairs[d], 4, 181);
  } else {
    g[4] = NorthEastGradient(source, row, column);
    g[5] = SouthWestGradient(source, row, column);
    g[6] = SouthEastGradient(source, row, column);
    g[7] = NorthWestGradient(source, row, column);
  }
  int64_t lo = g[0], hi = g[0];
  for (int d = 1; d < kDirections; ++d) {
    lo = g[d] < lo ? g[d] : lo;
    hi = g[d] > hi ? g[d] : hi;
  }
  const int64_t threshold = (2 * lo + hi) / 2;
  const DirectionSamples* table = greenSite ? kGreenSiteSamples : kColourSiteSamples;
  SiteSums sums;
  for (int d = 0; d < kDirections; ++d) {
    if (g[d] >= threshold) continue;
    const int64_t w = threshold - g[d];
    sums.first += SiteSampleMean(source, row, column, table[d].first, w);
    sums.second += SiteSampleMean(source, row, column, table[d].second, w);
    sums.own += SiteSampleMean(source, row, column, table[d].own, w);
    sums.weights += w;
  }
  return sums;
}

// The centre plus (sum - own) / weights, truncated toward zero, clamped to the sample range and reduced to the
// destination's channel width.
template <class P>
typename P::Destination Interpolated(int64_t centre, int64_t sum, const SiteSums& sums) {
  const int64_t v = centre + (sum - sums.own) / sums.weights;
  return static_cast<typename P::Destination>((v < 0 ? 0 : (v > P::kMax ? P::kMax : v)) >> P::kShift);
}

template <class P>
typename P::Destination Copied(int64_t sample) {
  return static_cast<typename P::Destination>(sample >> P::kShift);
}

}  // namespace

template <class P>
typename P::Destination* InterpolateGreenSite(const PlaneView<typename P::Destination, P::kChannels>& destination,
                                              const PlaneView<const typename P::Source>& source, int32_t row,
                                              int32_t column) {
  const SiteSums sums = WeightedSiteSums(source, row, column, true);
  const int64_t centre = SampleAt(source, row, column, {0, 0});
  typename P::Destination* px = destination.at(row, column);
  // The sample table lists the column colour first and the row colour second.
  px[0] =
      sums.weights > 0 ? Interpolated<P>(centre, sums.second, sums) : Copied<P>(SampleAt(source, row, column, {0, -1}));
  px[1] = Copied<P>(centre);
  px[2] =
      sums.weights > 0 ? Interpolated<P>(centre, sums.first, sums) : Copied<P>(SampleAt(source, row, column, {-1, 0}));
  return px;
}

template <class P>
typename P::Destination* InterpolateColorSite(const PlaneView<typename P::Destination, P::kChannels>& destination,
                                              const PlaneView<const typename P::Source>& source, int32_t row,
                                              int32_t column) {
  const SiteSums sums = WeightedSiteSums(source, row, column, false);
  const int64_t centre = SampleAt(source, row, column, {0, 0});
  typename P::Destination* px = destination.at(row, column);
  // The sample table lists green first and the opposite colour second.
  px[0] = sums.weights > 0 ? Interpolated<P>(centre, sums.second, sums)
                           : Copied<P>(SampleAt(source, row, column, {-1, -1}));
  px[1] =
      sums.weights > 0 ? Interpolated<P>(centre, sums.first, sums) : Copied<P>(SampleAt(source, row, column, {-1, 0}));
  px[2] = Copied<P>(centre);
  return px;
}

template uint8_t* InterpolateGreenSite<Bayer8ToBGR8>(const PlaneView<uint8_t, 3>&, const PlaneView<const uint8_t>&,
                                                     int32_t, int32_t);
template uint8_t* InterpolateColorSite<Bayer8ToBGR8>(const PlaneView<uint8_t, 3>&, const PlaneView<const uint8_t>&,
                                                     int32_t, int32_t);
template uint8_t* InterpolateGreenSite<Bayer8ToBGRa8>(const PlaneView<uint8_t, 4>&, const PlaneView<const uint8_t>&,
                                                      int32_t, int32_t);
template uint8_t* InterpolateColorSite<Bayer8ToBGRa8>(const PlaneView<uint8_t, 4>&, const PlaneView<const uint8_t>&,
                                                      int32_t, int32_t);
template uint8_t* InterpolateGreenSite<Bayer16ToBGR8>(const PlaneView<uint8_t, 3>&, const PlaneView<const uint16_t>&,
                                                      int32_t, int32_t);
template uint8_t* InterpolateColorSite<Bayer16ToBGR8>(const PlaneView<uint8_t, 3>&, const PlaneView<const uint16_t>&,
                                                      int32_t, int32_t);
template uint8_t* InterpolateGreenSite<Bayer16ToBGRa8>(const PlaneView<uint8_t, 4>&, const PlaneView<const uint16_t>&,
                                                       int32_t, int32_t);
template uint8_t* InterpolateColorSite<Bayer16ToBGRa8>(const PlaneView<uint8_t, 4>&, const PlaneView<const uint16_t>&,
                                                       int32_t, int32_t);
template uint16_t* InterpolateGreenSite<Bayer16ToBGR16>(const PlaneView<uint16_t, 3>&, const PlaneView<const uint16_t>&,
                                                        int32_t, int32_t);
template uint16_t* InterpolateColorSite<Bayer16ToBGR16>(const PlaneView<uint16_t, 3>&, const PlaneView<const uint16_t>&,
                                                        int32_t, int32_t);
template uint16_t* InterpolateGreenSite<Bayer16ToBGRa16>(const PlaneView<uint16_t, 4>&,
                                                         const PlaneView<const uint16_t>&, int32_t, int32_t);
template uint16_t* InterpolateColorSite<Bayer16ToBGRa16>(const PlaneView<uint16_t, 4>&,
                                                         const PlaneView<const uint16_t>&, int32_t, int32_t);

}  // namespace Demosaic
}  // namespace Kelvorane
