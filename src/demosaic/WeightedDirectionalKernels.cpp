// Weighted directional filter (method 13): green at red and blue sites is a single-precision blend of four
// directional estimates weighted by inverse gradients; red and blue follow from integer colour differences
// against that green, which lives in the destination's green channel. Borders are reflected.
#include <cmath>

#include "demosaic/DemosaicKernels.h"
#include "demosaic/KernelParts.h"
#include "demosaic/SharedPlane.h"

namespace Kelvorane {
namespace Demosaic {
namespace {

// Reflects about the edge: -x for x < 0, 2(n - 1) - x for x >= n (needs n >= 3 for offsets up to 2).
inline ptrdiff_t Reflect(ptrdiff_t x, ptrdiff_t n) { return x < 0 ? -x : (x >= n ? 2 * (n - 1) - x : x); }

template <class P>
class WeightedDirectional {
  using S = typename P::Source;
  using D = typename P::Destination;
  // 16-bit mosaics into 8-bit channels keep green in 8 bits and compute on a 16-bit scale, rounding.
  static constexpr bool kReduce = P::kShift == 8;

 public:
  WeightedDirectional(const PlaneView<const S>& source, const PlaneView<D, P::kChannels>& destination, int tile)
      : src_(source), dst_(destination), h_(source.rows), w_(source.cols), t_(TileGeometryOf(tile)) {}

  void run() {
    for (ptrdiff_t r = 0; r < h_; ++r)
      for (ptrdiff_t c = 0; c < w_; ++c) dst_.at(r, c)[1] = static_cast<D>(GreenAt(r, c));
    for (ptrdiff_t r = 0; r < h_; ++r)
      for (ptrdiff_t c = 0; c < w_; ++c) RedBlueAt(r, c);
  }

 private:
  int32_t s(ptrdiff_t r, ptrdiff_t c) const { return *src_.at(Reflect(r, h_), Reflect(c, w_)); }
  // Green of pass 1 on the working scale.
  int32_t g(ptrdiff_t r, ptrdiff_t c) const {
    const int32_t v = dst_.at(Reflect(r, h_), Reflect(c, w_))[1];
    return kReduce ? v * 256 : v;
  }
  static int32_t Output(int32_t v) {
    if (kReduce) v = (v + 128) >> 8;
    return Clamp(v, kReduce ? 255 : P::kMax);
  }

  int32_t GreenAt(ptrdiff_t r, ptrdiff_t c) const {
    if (t_.isGreen(r, c)) return Output(s(r, c));
    const float C = static_cast<float>(s(r, c));
    const float n1 = static_cast<float>(s(r - 1, c)), s1 = static_cast<float>(s(r + 1, c));
    const float w1 = static_cast<float>(s(r, c - 1)), e1 = static_cast<float>(s(r, c + 1));
    const float n2 = static_cast<float>(s(r - 2, c)), s2 = static_cast<float>(s(r + 2, c));
    const float w2 = static_cast<float>(s(r, c - 2)), e2 = static_cast<float>(s(r, c + 2));
    const float gV = std::fabs(n1 - s1), gH = std::fabs(w1 - e1);
    const float wN = 1.0f / ((std::fabs(C - n2) + gV) + 1.0f);
    const float wS = 1.0f / ((gV + std::fabs(C - s2)) + 1.0f);
    const float wW = 1.0f / ((std::fabs(C - w2) + gH) + 1.0f);
    const float wE = 1.0f / ((gH + std::fabs(C - e2)) + 1.0f);
    const float eN = (C - n2) * 0.5f + n1, eS = (C - s2) * 0.5f + s1;
    const float eW = (C - w2) * 0.5f + w1, eE = (C - e2) * 0.5f + e1;
    const float x = (((eN * wN + eS * wS) + eW * wW) + eE * wE) / (wE + (wW + (wS + wN)));
    // Half away from zero, exactly (a float x + 0.5 would round 0.49999997 up).
    return Output(static_cast<int32_t>(std::round(x)));
  }

  void RedBlueAt(ptrdiff_t r, ptrdiff_t c) {
    D* px = dst_.at(r, c);
    const int32_t G = g(r, c);
    int32_t red, blue;
    if (t_.isGreen(r, c)) {
      const int32_t h = (2 * G + s(r, c - 1) + s(r, c + 1) - g(r, c - 1) - g(r, c + 1)) / 2;
      const int32_t v = (2 * G + s(r - 1, c) + s(r + 1, c) - g(r - 1, c) - g(r + 1, c)) / 2;
      const bool redRow = t_.isRedRow(r);
      red = Output(redRow ? h : v);
      blue = Output(redRow ? v : h);
    } else {
      const int32_t d = (4 * G + s(r - 1, c - 1) + s(r - 1, c + 1) + s(r + 1, c - 1) + s(r + 1, c + 1) -
                         g(r - 1, c - 1) - g(r - 1, c + 1) - g(r + 1, c - 1) - g(r + 1, c + 1)) /
                        4;
      const int32_t own = Output(s(r, c));
      const bool redSite = t_.isRedRow(r);
      red = redSite ? own : Output(d);
      blue = redSite ? Output(d) : own;
    }
    px[0] = static_cast<D>(blue);
    px[2] = static_cast<D>(red);
  }

  const PlaneView<const S>& src_;
  const PlaneView<D, P::kChannels>& dst_;
  ptrdiff_t h_, w_;
  TileGeometry t_;
};

template <class P>
int32_t WeightedDirectionalKernel(const typename P::Source* source, int32_t height, int32_t width,
                                  typename P::Destination* destination, int32_t tile) {
  // The reflection reaches two lines beyond the edge, so at least three rows and columns are needed.
  if (height < 3 || width < 3 || source == nullptr || destination == nullptr) return kDemosaicUnusable;
  const ScopedPlaneView<const typename P::Source> sourcePlane(height, width, source);
  const ScopedPlaneView<typename P::Destination, P::kChannels> destinationPlane(height, width, destination);
  if (!IsTile(tile)) return kDemosaicBadLayout;  // this method reports a bad tile as 4
  WeightedDirectional<P>(sourcePlane.view(), destinationPlane.view(), tile).run();
  return kDemosaicOk;
}

}  // namespace

// The named kernels: weighted directional filter (method 13).
int32_t WeightedDirectionalBayer8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return WeightedDirectionalKernel<Bayer8ToBGR8>(s, h, w, d, tile);
}
int32_t WeightedDirectionalBayer8ToBGRa8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return WeightedDirectionalKernel<Bayer8ToBGRa8>(s, h, w, d, tile);
}
int32_t WeightedDirectionalBayer16ToBGR8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return WeightedDirectionalKernel<Bayer16ToBGR8>(s, h, w, d, tile);
}
int32_t WeightedDirectionalBayer16ToBGRa8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return WeightedDirectionalKernel<Bayer16ToBGRa8>(s, h, w, d, tile);
}
int32_t WeightedDirectionalBayer16ToBGR16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t tile) {
  return WeightedDirectionalKernel<Bayer16ToBGR16>(s, h, w, d, tile);
}
int32_t WeightedDirectionalBayer16ToBGRa16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t tile) {
  return WeightedDirectionalKernel<Bayer16ToBGRa16>(s, h, w, d, tile);
}

}  // namespace Demosaic
}  // namespace Kelvorane
