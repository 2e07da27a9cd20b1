// The gradients kernels (methods 14 and 15) against their per-pixel routines: at every site of the interior
// the kernel stores what InterpolateGreenSite or InterpolateColorSite writes there, blue first (the routines
// put the row's or the opposite colour first, so the sites of one colour are exchanged). Runs at every
// instruction-set level the suite is run at; widths cover whole and partial row chunks of the lanes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "demosaic/DemosaicFrame.h"
#include "demosaic/DemosaicKernels.h"
#include "demosaic/GradientsSites.h"
#include "demosaic/SharedPlane.h"

namespace {

using namespace Kelvorane::Demosaic;

// Columns in bands of 16: each colour flat at a value of its own (no direction under the threshold: the copy
// rule, which then shows which neighbour it copied), noise over the whole range (clamped results), extremes
// only, and a ramp with a little noise (the common case).
template <class S>
std::vector<S> BandedMosaic(int height, int width, int maxValue, int tile, uint32_t seed) {
  const TileGeometry t = TileGeometryOf(tile);
  std::mt19937 rng(seed);
  std::vector<S> m(static_cast<size_t>(height) * width);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      int v = 0;
      switch ((c / 16 + r / 8) % 4) {
        case 0:
          v = t.isGreen(r, c) ? maxValue / 3 : (t.isRedRow(r) ? maxValue / 5 : maxValue - maxValue / 7);
          break;
        case 1:
          v = static_cast<int>(rng() % (static_cast<uint32_t>(maxValue) + 1));
          break;
        case 2:
          v = rng() % 2 ? maxValue : 0;
          break;
        default:
          v = (c * 7 + r * 5) % (maxValue + 1) + static_cast<int>(rng() % 8);
          v = v > maxValue ? maxValue : v;
      }
      m[static_cast<size_t>(r) * width + c] = static_cast<S>(v);
    }
  return m;
}

template <class P>
using Kernel = int32_t (*)(const typename P::Source*, int32_t, int32_t, typename P::Destination*, int32_t);

template <class P>
void ExpectKernelsFollowTheSiteRoutines(Kernel<P> gradients, Kernel<P> parallel, const char* pair) {
  using S = typename P::Source;
  using D = typename P::Destination;
  constexpr int kChannels = P::kChannels;
  struct Size {
    int height, width;
  };
  // 1100 columns: two whole chunks of 512 and a partial one; 10 x 10: one group of interior sites.
  for (const Size size : {Size{12, 1100}, Size{10, 10}, Size{16, 46}})
    for (int tile = 0; tile < 4; ++tile) {
      const int h = size.height, w = size.width;
      const auto mosaic = BandedMosaic<S>(h, w, P::kMax, tile, static_cast<uint32_t>(w * 4 + tile));
      const ScopedPlaneView<const S> source(h, w, mosaic.data());
      std::vector<D> expected(static_cast<size_t>(h) * w * kChannels, 0x5A);
      const ScopedPlaneView<D, kChannels> sites(h, w, expected.data());
      const TileGeometry t = TileGeometryOf(tile);
      for (int r = 4; r < h - 4; ++r)
        for (int c = 4; c < w - 4; ++c) {
          const bool green = t.isGreen(r, c);
          D* px = green ? InterpolateGreenSite<P>(sites.view(), source.view(), r, c)
                        : InterpolateColorSite<P>(sites.view(), source.view(), r, c);
          ASSERT_EQ(px, sites.view().at(r, c));
          if (green == t.isRedRow(r)) std::swap(px[0], px[2]);
        }
      for (const bool inParallel : {false, true}) {
        std::vector<D> got(expected.size(), 0x5A);
        ASSERT_EQ((inParallel ? parallel : gradients)(mosaic.data(), h, w, got.data(), tile), kDemosaicOk);
        for (int r = 4; r < h - 4; ++r)
          for (int c = 4; c < w - 4; ++c)
            for (int k = 0; k < kChannels; ++k) {
              const size_t i = (static_cast<size_t>(r) * w + c) * kChannels + k;
              ASSERT_EQ(got[i], expected[i]) << pair << (inParallel ? " parallel" : "") << " " << w << "x" << h
                                             << " tile " << tile << " at " << r << "," << c << " channel " << k;
            }
      }
    }
}

TEST(GradientsSites, EveryKernelStoresWhatTheSiteRoutinesWrite) {
  ExpectKernelsFollowTheSiteRoutines<Bayer8ToBGR8>(GradientsBayer8ToBGR8, GradientsParallelBayer8ToBGR8, "8->BGR8");
  ExpectKernelsFollowTheSiteRoutines<Bayer8ToBGRa8>(GradientsBayer8ToBGRa8, GradientsParallelBayer8ToBGRa8, "8->BGRa8");
  ExpectKernelsFollowTheSiteRoutines<Bayer16ToBGR8>(GradientsBayer16ToBGR8, GradientsParallelBayer16ToBGR8, "16->BGR8");
  ExpectKernelsFollowTheSiteRoutines<Bayer16ToBGRa8>(GradientsBayer16ToBGRa8, GradientsParallelBayer16ToBGRa8,
                                                     "16->BGRa8");
  ExpectKernelsFollowTheSiteRoutines<Bayer16ToBGR16>(GradientsBayer16ToBGR16, GradientsParallelBayer16ToBGR16,
                                                     "16->BGR16");
  ExpectKernelsFollowTheSiteRoutines<Bayer16ToBGRa16>(GradientsBayer16ToBGRa16, GradientsParallelBayer16ToBGRa16,
                                                      "16->BGRa16");
}

}  // namespace
