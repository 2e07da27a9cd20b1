// Pieces shared by several kernel families: tile dispatch, pixel sinks (plain or colour-corrected) and the
// 2x2 block fill used by the block method and by the borders of the linear and gradient methods.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "demosaic/ColorCorrectionKernel.h"
#include "demosaic/DemosaicFrame.h"

namespace Kelvorane {
namespace Demosaic {

#define KELV_DEMOSAIC_INLINE inline __attribute__((always_inline))

// Instruction-set levels a hot loop can be built for, narrowest first.
enum class IsaLevel { kBaseline = 0, kAvx2 = 1, kAvx512 = 2 };

// The widest level the processor runs (asked once, on first use).
IsaLevel RunningIsaLevel();

// Per-level entry points of a hot loop: Loop::Run (always inlined) is compiled once for each level. Builds
// with KELV_DEMOSAIC_NO_CLONES (ThreadSanitizer) keep the baseline only.
template <class Loop, class... Args>
void RunAtBaseline(Args... args) {
  Loop::Run(args...);
}
template <class Loop, class... Args>
__attribute__((target("avx2"))) void RunAtAvx2(Args... args) {
  Loop::Run(args...);
}
template <class Loop, class... Args>
__attribute__((target("arch=x86-64-v4"))) void RunAtAvx512(Args... args) {
  Loop::Run(args...);
}

// Runs Loop::Run(args...) built for the widest level that both the processor runs and the loop asks for
// (Loop::kWidest): a loop is built for a wider level only where that measurably pays, since each level is
// another copy of the loop in the library.
template <class Loop, class... Args>
inline void RunWidest(Args... args) {
#ifndef KELV_DEMOSAIC_NO_CLONES
  constexpr IsaLevel widest = Loop::kWidest;
  if constexpr (widest != IsaLevel::kBaseline) {
    const IsaLevel running = RunningIsaLevel();
    if constexpr (widest == IsaLevel::kAvx512) {
      if (running == IsaLevel::kAvx512) return RunAtAvx512<Loop>(args...);
    }
    if (running != IsaLevel::kBaseline) return RunAtAvx2<Loop>(args...);
  }
#endif
  RunAtBaseline<Loop>(args...);
}

// Calls fn with the tile as a compile-time constant; the caller has checked 0 <= tile <= 3.
template <class Fn>
decltype(auto) WithTile(int tile, Fn&& fn) {
  switch (tile) {
    case 0:
      return fn(std::integral_constant<int, 0>{});
    case 1:
      return fn(std::integral_constant<int, 1>{});
    case 2:
      return fn(std::integral_constant<int, 2>{});
    default:
      return fn(std::integral_constant<int, 3>{});
  }
}

// Stores blue, green and red (already reduced to the channel width) channel by channel.
template <class P>
struct StoreSink {
  void operator()(typename P::Destination* px, int blue, int green, int red) const { P::store(px, blue, green, red); }
};

// Where a row loop stores its chunks: the row's packed pixels of 3 or 4 channels, of the loop's own sample
// type or, for a 16-bit loop, reduced to 8-bit channels (the top 8 bits). Four-channel pixels are written
// channel by channel, so the fourth channel is never touched; three-channel pixels have no other bytes.
struct PackedRow {
  void* pixels;  // the row's first pixel
  int channels;
  int channelBytes;  // 1 or 2
  bool reduce;

  // The same packing, `rows` rows of `width` pixels further down.
  PackedRow below(size_t rows, size_t width) const {
    const size_t bytes = rows * width * static_cast<size_t>(channels * channelBytes);
    return PackedRow{static_cast<uint8_t*>(pixels) + bytes, channels, channelBytes, reduce};
  }
};

template <class P>
PackedRow PackedRowOf(typename P::Destination* rowPixels) {
  return PackedRow{rowPixels, P::kChannels, static_cast<int>(sizeof(typename P::Destination)), P::kShift != 0};
}

// Stores n pixels from planar blue, green and red values at pixel x of the row (PlanarStore.cpp builds the
// stores for several instruction sets).
template <class V>
void StorePacked(const PackedRow& row, ptrdiff_t x, const V* blue, const V* green, const V* red, ptrdiff_t n);

// The hot row loops compute at the source's width and hand their chunks to StorePacked, which reduces and
// packs them: one copy of a loop serves every destination of a sample type.
template <class P>
using LoopTypesOf = Pair<typename P::Source, typename P::Source, 3>;

// Runs the per-pixel colour correction on the final values before they are stored. A correction that
// refuses the settings leaves the uncorrected values.
template <class P>
struct CorrectedSink {
  using D = typename P::Destination;
  const ColorCorrectionSettings* settings;
  uint32_t sourceRed;
  uint32_t destinationRed;
  void operator()(D* px, int blue, int green, int red) const {
    D plain[3] = {static_cast<D>(blue), static_cast<D>(green), static_cast<D>(red)};
    D corrected[3] = {plain[0], plain[1], plain[2]};
    if constexpr (sizeof(D) == 1)
      ApplyColorCorrectionToPixel8(settings, sourceRed, destinationRed, plain, corrected);
    else
      ApplyColorCorrectionToPixel16(settings, sourceRed, destinationRed, plain, corrected);
    P::store(px, corrected[0], corrected[1], corrected[2]);
  }
};

// Block-fills rows r and r + 1 (r even) over the whole (even) width: FillBlockQuad's values for every tile
// of the pair, through the block method's row loop (BlockNearestKernels.cpp).
template <class P>
void FillBlockRowPair(const typename P::Source* source, size_t width, typename P::Destination* destination, size_t r,
                      int tile);

// Fills the 2x2 tile whose top-left pixel is (r, c) (both even) from its own four samples: red and blue to
// all four pixels, each green site its own green, the red and blue sites the mean of the two greens.
template <class P, int Tile, class Sink>
inline void FillBlockQuad(const typename P::Source* source, size_t width, typename P::Destination* destination,
                          size_t r, size_t c, const Sink& sink) {
  constexpr TileGeometry t = TileGeometryOf(Tile);
  constexpr int k = P::kShift;
  const auto* s0 = source + r * width + c;
  const auto* s1 = s0 + width;
  const int red = (t.redRow ? s1 : s0)[t.redColumn];
  const int blue = (t.redRow ? s0 : s1)[1 - t.redColumn];
  const int g0 = s0[t.greenParity];
  const int g1 = s1[1 - t.greenParity];
  const int mean = (g0 + g1) >> 1;
  auto* d0 = P::pixel(destination, r * width + c);
  auto* d1 = d0 + width * P::kChannels;
  const int b = blue >> k, rd = red >> k, m = mean >> k;
  sink(d0, b, t.greenParity == 0 ? g0 >> k : m, rd);
  sink(d0 + P::kChannels, b, t.greenParity == 1 ? g0 >> k : m, rd);
  sink(d1, b, t.greenParity == 1 ? g1 >> k : m, rd);
  sink(d1 + P::kChannels, b, t.greenParity == 0 ? g1 >> k : m, rd);
}

}  // namespace Demosaic
}  // namespace Kelvorane
