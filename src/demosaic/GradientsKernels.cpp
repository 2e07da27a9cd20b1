// Variable number of gradients (method 14) and its parallel form (method 15): eight directional gradients
// per pixel, a threshold from the smallest and largest, and the missing colours from weighted colour
// differences along the directions under it. A four-pixel frame is block-filled. Both methods run the same
// per-pixel routines; method 15 splits the rows over an OpenMP team, so the two give the same bytes.
#include <type_traits>

#include "demosaic/DemosaicKernels.h"
#include "demosaic/KernelParts.h"
#include "demosaic/SharedPlane.h"

namespace Kelvorane {
namespace Demosaic {
namespace {

#define KELV_INLINE inline __attribute__((always_inline))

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
    {{{-2, 0}, {0, 0}, 2}, {{-1, 0}, {1, 0}, 2}, {{-2, -1}, {0, -1}, 1}, {{-2, 1}, {0, 1}, 1},
     {{-1, -1}, {1, -1}, 1}, {{-1, 1}, {1, 1}, 1}},
    {{{2, 0}, {0, 0}, 2}, {{1, 0}, {-1, 0}, 2}, {{2, -1}, {0, -1}, 1}, {{2, 1}, {0, 1}, 1},
     {{1, -1}, {-1, -1}, 1}, {{1, 1}, {-1, 1}, 1}},
    {{{0, 2}, {0, 0}, 2}, {{0, 1}, {0, -1}, 2}, {{-1, 2}, {-1, 0}, 1}, {{1, 2}, {1, 0}, 1},
     {{-1, 1}, {-1, -1}, 1}, {{1, 1}, {1, -1}, 1}},
    {{{0, -2}, {0, 0}, 2}, {{0, -1}, {0, 1}, 2}, {{-1, -2}, {-1, 0}, 1}, {{1, -2}, {1, 0}, 1},
     {{-1, -1}, {-1, 1}, 1}, {{1, -1}, {1, 1}, 1}},
};
constexpr GradientPair kGreenDiagonalPairs[4][4] = {
    {{{-1, 2}, {1, 0}, 1}, {{-2, 1}, {0, -1}, 1}, {{-2, 2}, {0, 0}, 1}, {{-1, 1}, {1, -1}, 1}},
    {{{1, -2}, {-1, 0}, 1}, {{2, -1}, {0, 1}, 1}, {{2, -2}, {0, 0}, 1}, {{1, -1}, {-1, 1}, 1}},
    {{{1, 2}, {-1, 0}, 1}, {{2, 1}, {0, -1}, 1}, {{2, 2}, {0, 0}, 1}, {{1, 1}, {-1, -1}, 1}},
    {{{-1, -2}, {1, 0}, 1}, {{-2, -1}, {0, 1}, 1}, {{-2, -2}, {0, 0}, 1}, {{-1, -1}, {1, 1}, 1}},
};
// The colour-site diagonal sets are not rotations of one another.
constexpr GradientPair kColourDiagonalPairs[4][6] = {
    {{{-2, 2}, {0, 0}, 1}, {{-1, 1}, {1, -1}, 1}, {{-1, 0}, {0, -1}, 1}, {{0, 1}, {1, 0}, 1},
     {{-1, 2}, {0, 1}, 1}, {{-2, 1}, {1, 0}, 1}},
    {{{2, -2}, {0, 0}, 1}, {{1, -1}, {-1, 1}, 1}, {{-1, 0}, {0, -1}, 1}, {{0, 1}, {1, 0}, 1},
     {{1, -2}, {0, -1}, 1}, {{2, -1}, {-1, 0}, 1}},
    {{{2, 2}, {0, 0}, 1}, {{1, 1}, {-1, -1}, 1}, {{-1, 0}, {0, 1}, 1}, {{0, -1}, {0, 1}, 1},
     {{0, 1}, {1, 2}, 1}, {{1, 0}, {2, 1}, 1}},
    {{{-2, -2}, {0, 0}, 1}, {{-1, -1}, {1, 1}, 1}, {{0, -1}, {1, 0}, 1}, {{0, -1}, {0, 1}, 1},
     {{-2, -1}, {-1, 0}, 1}, {{-1, -2}, {0, -1}, 1}},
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

// Neighbourhood of one site in the source. 8-bit sources keep every sum within 32 bits; 16-bit sources need
// 64-bit thresholds, weights and sums.
template <class S>
struct Neighbourhood {
  using Acc = std::conditional_t<sizeof(S) == 1, int32_t, int64_t>;
  const S* centre;
  ptrdiff_t stride;
  KELV_INLINE Acc at(Offset o) const { return centre[o.dr * stride + o.dc]; }
  template <size_t N>
  KELV_INLINE Acc gradient(const GradientPair (&pairs)[N], Acc scale) const {
    Acc sum = 0;
#pragma GCC unroll 8
    for (const GradientPair& p : pairs) {
      const Acc d = at(p.a) - at(p.b);
      sum += p.weight * (d < 0 ? -d : d);
    }
    return sum * scale;
  }
  KELV_INLINE Acc sum(const SampleSet& set) const {
    Acc s = 0;
#pragma GCC unroll 4
    for (int i = 0; i < set.count; ++i) s += at(set.at[i]);
    return s;
  }
};

// The eight gradients of a site.
template <class S, class Acc = typename Neighbourhood<S>::Acc>
KELV_INLINE void SiteGradients(const Neighbourhood<S>& n, bool greenSite, Acc (&g)[kDirections]) {
#pragma GCC unroll 4
  for (int d = 0; d < 4; ++d) g[d] = n.gradient(kAxisPairs[d], 128);
#pragma GCC unroll 4
  for (int d = 0; d < 4; ++d)
    g[4 + d] = greenSite ? n.gradient(kGreenDiagonalPairs[d], 181) : n.gradient(kColourDiagonalPairs[d], 181);
}

// Weighted sums of the three colour sets over the directions under the threshold. Returns the weight sum.
template <class S, class Acc = typename Neighbourhood<S>::Acc>
KELV_INLINE Acc WeightedSums(const Neighbourhood<S>& n, const DirectionSamples (&table)[kDirections], const Acc (&g)[kDirections],
                 Acc& first, Acc& second, Acc& own) {
  Acc lo = g[0], hi = g[0];
  for (Acc v : g) {
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
  }
  const Acc threshold = (2 * lo + hi) / 2;
  Acc weightSum = 0;
  first = second = own = 0;
#pragma GCC unroll 8
  for (int d = 0; d < kDirections; ++d) {
    if (g[d] >= threshold) continue;
    const Acc w = threshold - g[d];
    // w and the sums are non-negative, so the per-direction floor division is a shift.
    first += (w * n.sum(table[d].first)) >> table[d].first.log2();
    second += (w * n.sum(table[d].second)) >> table[d].second.log2();
    own += (w * n.sum(table[d].own)) >> table[d].own.log2();
    weightSum += w;
  }
  return weightSum;
}

template <class P, class Acc>
inline int Computed(Acc centre, Acc colourSum, Acc ownSum, Acc weightSum) {
  const Acc v = centre + (colourSum - ownSum) / weightSum;
  return static_cast<int>(v < 0 ? 0 : (v > P::kMax ? P::kMax : v)) >> P::kShift;
}

// One site: at a green site the column colour (first) and the row colour (second), at a red or blue site green
// (first) and the opposite colour (second). Without any direction under the threshold the two are copied
// from the neighbours above and to the left (green site) or above and above-left (red or blue site).
// flag: a green site in a blue row, or a red site.
template <class P, bool GreenSite>
void InterpolateSite(const PlaneView<typename P::Destination, P::kChannels>& destination,
                     const PlaneView<const typename P::Source>& source, ptrdiff_t r, ptrdiff_t c, bool flag) {
  using N = Neighbourhood<typename P::Source>;
  using Acc = typename N::Acc;
  const N n{source.at(r, c), source.step};
  Acc g[kDirections];
  SiteGradients(n, GreenSite, g);
  Acc firstSum, secondSum, ownSum;
  const Acc weightSum =
      WeightedSums(n, GreenSite ? kGreenSiteSamples : kColourSiteSamples, g, firstSum, secondSum, ownSum);
  const Acc centre = n.at({0, 0});
  int first, second;
  if (weightSum > 0) {
    first = Computed<P>(centre, firstSum, ownSum, weightSum);
    second = Computed<P>(centre, secondSum, ownSum, weightSum);
  } else {
    first = static_cast<int>(n.at({-1, 0})) >> P::kShift;
    second = static_cast<int>(n.at(GreenSite ? Offset{0, -1} : Offset{-1, -1})) >> P::kShift;
  }
  const int own = static_cast<int>(centre) >> P::kShift;
  if (GreenSite)
    P::store(destination.at(r, c), flag ? second : first, own, flag ? first : second);
  else
    P::store(destination.at(r, c), flag ? second : own, first, flag ? own : second);
}

// Green site: the row colour goes to the blue channel in a blue row.
template <class P>
void InterpolateGreenSite(const PlaneView<typename P::Destination, P::kChannels>& destination,
                          const PlaneView<const typename P::Source>& source, ptrdiff_t r, ptrdiff_t c, bool blueRow) {
  InterpolateSite<P, true>(destination, source, r, c, blueRow);
}

// Red or blue site: green and the opposite colour.
template <class P>
void InterpolateColorSite(const PlaneView<typename P::Destination, P::kChannels>& destination,
                          const PlaneView<const typename P::Source>& source, ptrdiff_t r, ptrdiff_t c, bool redSite) {
  InterpolateSite<P, false>(destination, source, r, c, redSite);
}

template <class P>
int32_t GradientsKernel(const typename P::Source* source, int32_t height, int32_t width,
                        typename P::Destination* destination, int32_t tile, bool parallel) {
  if (!IsTile(tile)) return kDemosaicBadTile;
  if (const int32_t status = CheckEvenFrame(source, height, width, destination, 4)) return status;
  const ScopedPlaneView<const typename P::Source> sourcePlane(height, width, source);
  const ScopedPlaneView<typename P::Destination, P::kChannels> destinationPlane(height, width, destination);
  const auto& src = sourcePlane.view();
  const auto& dst = destinationPlane.view();
  const TileGeometry t = TileGeometryOf(tile);
  const ptrdiff_t h = height, w = width;
  // Every pixel outside the four-pixel frame takes the gradient rule; the frame takes the block rule.
  ForEachIndex(parallel, 4, h - 4, [&](ptrdiff_t r) {
    const bool redRow = t.isRedRow(r);
    for (ptrdiff_t c = 4; c < w - 4; ++c) {
      if (t.isGreen(r, c))
        InterpolateGreenSite<P>(dst, src, r, c, !redRow);
      else
        InterpolateColorSite<P>(dst, src, r, c, redRow);
    }
  });
  WithTile(tile, [&](auto tileTag) {
    constexpr int kTile = decltype(tileTag)::value;
    const size_t uw = static_cast<size_t>(w);
    ForEachIndex(parallel, 0, h / 2, [&](ptrdiff_t pair) {
      const size_t r = 2 * static_cast<size_t>(pair);
      const bool frameRows = pair < 2 || static_cast<ptrdiff_t>(r) >= h - 4;
      for (size_t c = 0; c < uw; c += 2) {
        if (frameRows || c < 4 || c + 4 >= uw)
          FillBlockQuad<P, kTile>(source, uw, destination, r, c, StoreSink<P>{});
      }
    });
  });
  return kDemosaicOk;
}

}  // namespace

#define KELV_DEFINE_GRADIENTS(suffix, S, D, C)                                                        \
  int32_t GradientsBayer##suffix(const S* s, int32_t h, int32_t w, D* d, int32_t tile) {             \
    return GradientsKernel<Pair<S, D, C>>(s, h, w, d, tile, false);                                   \
  }                                                                                                   \
  int32_t GradientsParallelBayer##suffix(const S* s, int32_t h, int32_t w, D* d, int32_t tile) {     \
    return GradientsKernel<Pair<S, D, C>>(s, h, w, d, tile, true);                                    \
  }
KELV_DEMOSAIC_FOR_EACH_PAIR(KELV_DEFINE_GRADIENTS)
#undef KELV_DEFINE_GRADIENTS

}  // namespace Demosaic
}  // namespace Kelvorane
