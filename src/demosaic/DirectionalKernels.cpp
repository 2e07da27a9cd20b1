// Directional filter (method 11) and its parallel form (method 12): horizontal and vertical green estimates,
// a per-pixel direction from window sums of colour-difference gradients, and red and blue from colour
// differences along the chosen direction, in x16 fixed point. Both methods run the same passes; method 12
// shares each pass's rows (or columns) out over the worker pool, so the two give the same bytes.
#include <cstdlib>
#include <type_traits>

#include "demosaic/DemosaicKernels.h"
#include "demosaic/KernelParts.h"
#include "demosaic/SharedPlane.h"

namespace Kelvorane {
namespace Demosaic {
namespace {

static_assert((-6 / 4) == -1 && (-16 >> 4) == -1, "truncating division and arithmetic shift");

// Reflects an index about the edge sample: -k -> k, n - 1 + k -> n - 1 - k.
inline ptrdiff_t Mirror(ptrdiff_t i, ptrdiff_t n) { return i < 0 ? -i : (i >= n ? 2 * (n - 1) - i : i); }
// The other index of a line's tile pair; the last line of an odd size takes the line before it.
inline ptrdiff_t Partner(ptrdiff_t i, ptrdiff_t n) {
  const ptrdiff_t p = i ^ 1;
  return p < n ? p : i - 1;
}

// Built per sample type: out says how the destination's pixels are packed (the output pass hands its values to
// StorePacked, which reduces them for 8-bit channels).
template <class S>
class DirectionalFilter {
  static constexpr int kMax = sizeof(S) == 1 ? 255 : 65535;
  // Work values: x16 samples. 16-bit sources need 32 bits for every plane, differences and gradients too.
  using W = std::conditional_t<sizeof(S) == 1, int16_t, int32_t>;

 public:
  DirectionalFilter(const S* source, ptrdiff_t height, ptrdiff_t width, const PackedRow& out, int tile, bool parallel)
      : h_(height),
        w_(width),
        tile_(tile),
        g_(TileGeometryOf(tile).greenParity),
        parallel_(parallel),
        out_(out),
        source_(static_cast<int32_t>(height), static_cast<int32_t>(width), source),
        destination_(static_cast<int32_t>(height), static_cast<int32_t>(width * out.channels * out.channelBytes),
                     static_cast<const uint8_t*>(out.pixels)),
        scratch_(PlaneBytes(1) + 7 * PlaneBytes(sizeof(W))),
        direction_(static_cast<int32_t>(height), static_cast<int32_t>(width), scratch_.data()),
        vertical_(static_cast<int32_t>(height), static_cast<int32_t>(width), workPlane(0)),
        green_(static_cast<int32_t>(height), static_cast<int32_t>(width), workPlane(1)),
        evenColour_(static_cast<int32_t>(height), static_cast<int32_t>(width), workPlane(2)),
        gradientH_(static_cast<int32_t>(height), static_cast<int32_t>(width), workPlane(3)),
        gradientV_(static_cast<int32_t>(height), static_cast<int32_t>(width), workPlane(4)),
        differenceH_(static_cast<int32_t>(height), static_cast<int32_t>(width), workPlane(5)),
        differenceV_(static_cast<int32_t>(height), static_cast<int32_t>(width), workPlane(6)) {}

  // Every pass is shared out over the team; a pass starts when the one before it has finished.
  void run() { passes(Team::Of(parallel_)); }

 private:
  void passes(const Team& team) {
    // The differences of a row need only that row's estimates.
    team.Each(0, h_, [&](ptrdiff_t r) {
      GreenEstimatePass(r);
      DifferencePass(r);
    });
    team.Each(0, h_, [&](ptrdiff_t r) { GradientPass(r); });
    // The decisions and the corners write disjoint pixels and read, besides the finished gradients, only
    // their own pixel.
    team.Each(2, w_ - 2, [&](ptrdiff_t c) {
      RingDecision(1, c);
      RingDecision(h_ - 2, c);
    });
    team.Each(2, h_ - 2, [&](ptrdiff_t r) {
      RingDecision(r, 1);
      RingDecision(r, w_ - 2);
    });
    team.Each(2, h_ - 2, [&](ptrdiff_t r) { InteriorDecisionPass(r); });
    // The four ring corners get no decision; they keep the horizontal green, so they read as horizontal.
    team.Each(0, 4,
              [&](ptrdiff_t corner) { *at(direction_, corner < 2 ? 1 : h_ - 2, (corner & 1) == 0 ? 1 : w_ - 2) = 1; });
    team.Each(0, h_, [&](ptrdiff_t r) {
      *at(green_, r, 0) = *at(vertical_, r, 0);
      *at(green_, r, w_ - 1) = *at(vertical_, r, w_ - 1);
    });
    team.Each(0, h_, [&](ptrdiff_t r) { ColourSamplePass(r); });
    team.Each(1, h_ - 1, [&](ptrdiff_t r) { GreenSiteColourPass(r); });
    team.Each(1, w_ - 1, [&](ptrdiff_t c) {
      FrameRowColourPass(0, c);
      FrameRowColourPass(h_ - 1, c);
    });
    team.Each(0, h_, [&](ptrdiff_t r) {
      FrameColumnColourPass(r, 0);
      FrameColumnColourPass(r, w_ - 1);
    });
    team.Each(1, h_ - 1, [&](ptrdiff_t r) { ColourSiteColourPass(r); });
    team.Each(0, h_, [&](ptrdiff_t r) { OutputPass(r); });
  }

  // Bytes of one work plane of elements of the given size, rounded up to whole cache lines.
  size_t PlaneBytes(size_t elementSize) const {
    return (static_cast<size_t>(h_) * static_cast<size_t>(w_) * elementSize + 63) & ~size_t{63};
  }
  // The direction plane comes first in the scratch block, then the seven planes of work values.
  W* workPlane(int index) const {
    return reinterpret_cast<W*>(scratch_.data() + PlaneBytes(1) + static_cast<size_t>(index) * PlaneBytes(sizeof(W)));
  }
  template <class T, int E>
  static T* at(const ScopedPlaneView<T, E>& plane, ptrdiff_t r, ptrdiff_t c) {
    return plane.view().at(r, c);
  }
  int32_t s(ptrdiff_t r, ptrdiff_t c) const { return *at(source_, r, c); }
  bool isGreen(ptrdiff_t r, ptrdiff_t c) const { return ((r + c) & 1) == g_; }
  // Planes of the two non-green colours: even-column colour and odd-column colour (the vertical plane).
  const ScopedPlaneView<W>& colourPlane(bool evenColumn) const { return evenColumn ? evenColour_ : vertical_; }
  // Row r holds the even-column colour when its parity is 1 - g.
  bool rowHoldsEven(ptrdiff_t r) const { return (r & 1) != g_; }

  void GreenEstimatePass(ptrdiff_t r) {
    for (ptrdiff_t c = 0; c < w_; ++c) {
      const int32_t centre = s(r, c);
      if (isGreen(r, c)) {
        *at(green_, r, c) = static_cast<W>(16 * centre);
        *at(vertical_, r, c) = static_cast<W>(16 * centre);
        continue;
      }
      const int32_t horizontal = (32 * centre + 32 * (s(r, Mirror(c - 1, w_)) + s(r, Mirror(c + 1, w_))) -
                                  16 * (s(r, Mirror(c - 2, w_)) + s(r, Mirror(c + 2, w_)))) /
                                 4;
      const int32_t vertical = (32 * centre + 32 * (s(Mirror(r - 1, h_), c) + s(Mirror(r + 1, h_), c)) -
                                16 * (s(Mirror(r - 2, h_), c) + s(Mirror(r + 2, h_), c))) /
                               4;
      *at(green_, r, c) = static_cast<W>(horizontal);
      *at(vertical_, r, c) = static_cast<W>(vertical);
    }
  }

  void DifferencePass(ptrdiff_t r) {
    for (ptrdiff_t c = 0; c < w_; ++c) {
      const int32_t x16 = 16 * s(r, c);
      *at(differenceH_, r, c) = static_cast<W>(x16 - *at(green_, r, c));
      *at(differenceV_, r, c) = static_cast<W>(x16 - *at(vertical_, r, c));
    }
  }

  void GradientPass(ptrdiff_t r) {
    const ptrdiff_t rv = r < h_ - 2 ? r + 2 : r - 2;
    for (ptrdiff_t c = 0; c < w_; ++c) {
      const ptrdiff_t ch = c < w_ - 2 ? c + 2 : c - 2;
      *at(gradientH_, r, c) = static_cast<W>(std::abs(int32_t{*at(differenceH_, r, c)} - *at(differenceH_, r, ch)));
      *at(gradientV_, r, c) = static_cast<W>(std::abs(int32_t{*at(differenceV_, r, c)} - *at(differenceV_, rv, c)));
    }
  }

  // Window sums around (y, x); a window line outside the image is reflected about the pixel's own line.
  void windows(ptrdiff_t y, ptrdiff_t x, int32_t& sumH, int32_t& sumV) const {
    auto ry = [&](ptrdiff_t yy) { return (yy < 0 || yy >= h_) ? 2 * y - yy : yy; };
    auto rx = [&](ptrdiff_t xx) { return (xx < 0 || xx >= w_) ? 2 * x - xx : xx; };
    auto ah = [&](ptrdiff_t yy, ptrdiff_t xx) -> int32_t { return *at(gradientH_, ry(yy), rx(xx)); };
    auto av = [&](ptrdiff_t yy, ptrdiff_t xx) -> int32_t { return *at(gradientV_, ry(yy), rx(xx)); };
    sumH = ah(y - 2, x) + ah(y + 2, x) + ah(y - 2, x - 2) + ah(y + 2, x - 2) + ah(y - 1, x - 1) + ah(y + 1, x - 1) +
           3 * ah(y, x) + 3 * ah(y, x - 2);
    sumV = av(y, x - 2) + av(y, x + 2) + av(y - 2, x - 2) + av(y - 2, x + 2) + av(y - 1, x - 1) + av(y - 1, x + 1) +
           3 * av(y, x) + 3 * av(y - 2, x);
  }

  void RingDecision(ptrdiff_t r, ptrdiff_t c) {
    int32_t sumH, sumV;
    windows(r, c, sumH, sumV);
    const bool horizontal = sumH < sumV;
    *at(direction_, r, c) = horizontal ? 1 : 0;
    if (!horizontal) *at(green_, r, c) = *at(vertical_, r, c);
  }

  // Interior row: the windows need no reflection, so they are read straight from the row pointers.
  void InteriorDecisionPass(ptrdiff_t r) {
    const W* h0 = at(gradientH_, r - 2, 0);
    const W* h1 = at(gradientH_, r - 1, 0);
    const W* h2 = at(gradientH_, r, 0);
    const W* h3 = at(gradientH_, r + 1, 0);
    const W* h4 = at(gradientH_, r + 2, 0);
    const W* v0 = at(gradientV_, r - 2, 0);
    const W* v1 = at(gradientV_, r - 1, 0);
    const W* v2 = at(gradientV_, r, 0);
    W* green = at(green_, r, 0);
    const W* vertical = at(vertical_, r, 0);
    uint8_t* direction = at(direction_, r, 0);
    const int end = static_cast<int>(w_ - 2);
    for (int c = 2; c < end; ++c) {
      const int32_t sumH =
          int32_t{h0[c]} + h4[c] + h0[c - 2] + h4[c - 2] + h1[c - 1] + h3[c - 1] + 3 * h2[c] + 3 * h2[c - 2];
      const int32_t sumV =
          int32_t{v2[c - 2]} + v2[c + 2] + v0[c - 2] + v0[c + 2] + v1[c - 1] + v1[c + 1] + 3 * v2[c] + 3 * v0[c];
      const bool horizontal = 2 * sumH < sumV, vert = !horizontal && 2 * sumV < sumH;
      const int32_t blend = (int32_t{vertical[c]} + green[c]) / 2;
      direction[c] = horizontal ? 1 : (vert ? 0 : 2);
      green[c] = static_cast<W>(horizontal ? green[c] : (vert ? vertical[c] : blend));
    }
  }

  void ColourSamplePass(ptrdiff_t r) {
    for (ptrdiff_t c = 0; c < w_; ++c)
      if (!isGreen(r, c)) *at(colourPlane((c & 1) == 0), r, c) = static_cast<W>(16 * s(r, c));
  }

  int32_t G(ptrdiff_t r, ptrdiff_t c) const { return *at(green_, r, c); }

  void GreenSiteColourPass(ptrdiff_t r) {
    for (ptrdiff_t c = 1; c < w_ - 1; ++c) {
      if (!isGreen(r, c)) continue;
      for (bool even : {true, false}) {
        const auto& X = colourPlane(even);
        const bool inRow = rowHoldsEven(r) == even;
        const ptrdiff_t r0 = inRow ? r : r - 1, r1 = inRow ? r : r + 1;
        const ptrdiff_t c0 = inRow ? c - 1 : c, c1 = inRow ? c + 1 : c;
        const int32_t sum = *at(X, r0, c0) + *at(X, r1, c1) - G(r0, c0) - G(r1, c1);
        *at(X, r, c) = static_cast<W>(G(r, c) + sum / 2);
      }
    }
  }

  // X(p) = G(p) + X(n) - G(n) for each colour the pixel lacks.
  void copyDifference(ptrdiff_t r, ptrdiff_t c, bool even, ptrdiff_t nr, ptrdiff_t nc) {
    const auto& X = colourPlane(even);
    *at(X, r, c) = static_cast<W>(G(r, c) + *at(X, nr, nc) - G(nr, nc));
  }
  bool isSite(ptrdiff_t r, ptrdiff_t c, bool even) const { return !isGreen(r, c) && ((c & 1) == 0) == even; }

  void FrameRowColourPass(ptrdiff_t r, ptrdiff_t c) {
    for (bool even : {true, false}) {
      if (isSite(r, c, even)) continue;
      if (rowHoldsEven(r) == even)
        copyDifference(r, c, even, r, Partner(c, w_));
      else
        copyDifference(r, c, even, r == 0 ? 1 : h_ - 2, c);
    }
  }

  void FrameColumnColourPass(ptrdiff_t r, ptrdiff_t c) {
    for (bool even : {true, false}) {
      if (isSite(r, c, even)) continue;
      if (((c & 1) == 0) == even)
        copyDifference(r, c, even, Partner(r, h_), c);
      else
        copyDifference(r, c, even, r, c == 0 ? 1 : w_ - 2);
    }
  }

  void ColourSiteColourPass(ptrdiff_t r) {
    for (ptrdiff_t c = 1; c < w_ - 1; ++c) {
      if (isGreen(r, c)) continue;
      const bool ownEven = (c & 1) == 0;
      const auto& Y = colourPlane(ownEven);
      const auto& X = colourPlane(!ownEven);
      auto difference = [&](ptrdiff_t nr, ptrdiff_t nc) -> int32_t { return int32_t{*at(X, nr, nc)} - *at(Y, nr, nc); };
      const uint8_t d = *at(direction_, r, c);
      int32_t value;
      if (d == 1)
        value = (difference(r, c - 1) + difference(r, c + 1)) / 2;
      else if (d == 0)
        value = (difference(r - 1, c) + difference(r + 1, c)) / 2;
      else
        value = (difference(r, c - 1) + difference(r, c + 1) + difference(r - 1, c) + difference(r + 1, c)) / 4;
      *at(X, r, c) = static_cast<W>(value + *at(Y, r, c));
    }
  }

  // Clamping the x16 values to the sample range and then reducing them gives the same channel values as
  // reducing first and clamping to the channel's range.
  void OutputPass(ptrdiff_t r) {
    const bool blueIsOdd = tile_ == 0 || tile_ == 2;
    const PackedRow out{at(destination_, r, 0), out_.channels, out_.channelBytes, out_.reduce};
    constexpr ptrdiff_t kChunk = 256;
    S blue[kChunk], green[kChunk], red[kChunk];
    for (ptrdiff_t first = 0; first < w_; first += kChunk) {
      const ptrdiff_t n = w_ - first < kChunk ? w_ - first : kChunk;
      for (ptrdiff_t i = 0; i < n; ++i) {
        const ptrdiff_t c = first + i;
        const int32_t even = *at(evenColour_, r, c) >> 4, odd = *at(vertical_, r, c) >> 4;
        blue[i] = static_cast<S>(Clamp(blueIsOdd ? odd : even, kMax));
        green[i] = static_cast<S>(Clamp(G(r, c) >> 4, kMax));
        red[i] = static_cast<S>(Clamp(blueIsOdd ? even : odd, kMax));
      }
      StorePacked(out, first, blue, green, red, n);
    }
  }

  ptrdiff_t h_, w_;
  int tile_, g_;
  bool parallel_;
  PackedRow out_;  // the packing of the destination's pixels
  // Planes in the order of their making; members are destroyed (views cleared) in the reverse order.
  ScopedPlaneView<const S> source_;
  ScopedPlaneView<uint8_t> destination_;  // the destination's bytes
  ScratchLease scratch_;                  // memory of the eight work planes below
  ScopedPlaneView<uint8_t> direction_;
  ScopedPlaneView<W> vertical_;  // vertical green estimate, later the odd-column colour
  ScopedPlaneView<W> green_;     // horizontal estimate, later the chosen green
  ScopedPlaneView<W> evenColour_;
  ScopedPlaneView<W> gradientH_;
  ScopedPlaneView<W> gradientV_;
  ScopedPlaneView<W> differenceH_;
  ScopedPlaneView<W> differenceV_;
};

template <class P>
int32_t DirectionalKernel(const typename P::Source* source, int32_t height, int32_t width,
                          typename P::Destination* destination, int32_t tile, bool parallel) {
  if (source == nullptr || destination == nullptr || height < 4 || width < 4) return kDemosaicUnusable;
  if (!IsTile(tile)) return kDemosaicBadTile;
  DirectionalFilter<typename P::Source>(source, height, width, PackedRowOf<P>(destination), tile, parallel).run();
  return kDemosaicOk;
}

}  // namespace

// The named kernels: directional filter (method 11) and its parallel form (12).
int32_t DirectionalBayer8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return DirectionalKernel<Bayer8ToBGR8>(s, h, w, d, tile, false);
}
int32_t DirectionalBayer8ToBGRa8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return DirectionalKernel<Bayer8ToBGRa8>(s, h, w, d, tile, false);
}
int32_t DirectionalBayer16ToBGR8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return DirectionalKernel<Bayer16ToBGR8>(s, h, w, d, tile, false);
}
int32_t DirectionalBayer16ToBGRa8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return DirectionalKernel<Bayer16ToBGRa8>(s, h, w, d, tile, false);
}
int32_t DirectionalBayer16ToBGR16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t tile) {
  return DirectionalKernel<Bayer16ToBGR16>(s, h, w, d, tile, false);
}
int32_t DirectionalBayer16ToBGRa16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t tile) {
  return DirectionalKernel<Bayer16ToBGRa16>(s, h, w, d, tile, false);
}

int32_t DirectionalParallelBayer8ToBGR8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return DirectionalKernel<Bayer8ToBGR8>(s, h, w, d, tile, true);
}
int32_t DirectionalParallelBayer8ToBGRa8(const uint8_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return DirectionalKernel<Bayer8ToBGRa8>(s, h, w, d, tile, true);
}
int32_t DirectionalParallelBayer16ToBGR8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return DirectionalKernel<Bayer16ToBGR8>(s, h, w, d, tile, true);
}
int32_t DirectionalParallelBayer16ToBGRa8(const uint16_t* s, int32_t h, int32_t w, uint8_t* d, int32_t tile) {
  return DirectionalKernel<Bayer16ToBGRa8>(s, h, w, d, tile, true);
}
int32_t DirectionalParallelBayer16ToBGR16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t tile) {
  return DirectionalKernel<Bayer16ToBGR16>(s, h, w, d, tile, true);
}
int32_t DirectionalParallelBayer16ToBGRa16(const uint16_t* s, int32_t h, int32_t w, uint16_t* d, int32_t tile) {
  return DirectionalKernel<Bayer16ToBGRa16>(s, h, w, d, tile, true);
}

}  // namespace Demosaic
}  // namespace Kelvorane
