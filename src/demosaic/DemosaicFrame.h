// Shared frame of the demosaic kernels: codes, statuses, tile and format-pair traits, stores and runners.
// Every kernel family is one template over source type, destination type, channel count (and tile where
// the family has one kernel per tile); the named kernels, written out in each family's source, are thin
// instances of those templates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "foundation/WorkPool.h"

namespace Kelvorane {
namespace Demosaic {

// Layout of a source or destination buffer.
enum ColorLayoutCode : int32_t {
  kLayoutBayer8 = 0,
  kLayoutBayer16 = 1,
  kLayoutBGR8 = 2,
  kLayoutBGRa8 = 3,
  kLayoutBGR16 = 4,
  kLayoutBGRa16 = 5,
  kLayoutRGB8 = 6,
  kLayoutRGBa8 = 7,
  kLayoutRGB16 = 8,
  kLayoutRGBa16 = 9,
};

// Colours of the 2x2 tile at the mosaic's top-left corner.
enum BayerTileCode : int32_t { kTileRGGB = 0, kTileGRBG = 1, kTileGBRG = 2, kTileBGGR = 3 };

enum DemosaicMethod : int32_t {
  kMethodBlock = 0,
  kMethodBlockParallel = 1,
  kMethodNearest = 2,
  kMethodBilinear = 3,
  kMethodBilinearEvenRows = 4,
  kMethodBilinearOddRows = 5,
  kMethodBilinearParallel = 6,
  kMethodEdgeSensing = 7,
  kMethodHighQualityLinear = 8,
  kMethodNone = 9,
  kMethodHighQualityLinearParallel = 10,
  kMethodDirectional = 11,
  kMethodDirectionalParallel = 12,
  kMethodWeightedDirectional = 13,
  kMethodGradients = 14,
  kMethodGradientsParallel = 15,
};

// Status of every entry, dispatcher and kernel.
enum DemosaicStatus : int32_t {
  kDemosaicOk = 0,
  kDemosaicBadTile = 1,
  kDemosaicOddHeight = 2,
  kDemosaicOddWidth = 3,
  kDemosaicBadLayout = 4,
  kDemosaicNoCorrectedForm = 5,
  kDemosaicUnusable = 6,
};

// Index of a format pair: 0 8->BGR8, 1 8->BGRa8, 2 16->BGR8, 3 16->BGRa8, 4 16->BGR16, 5 16->BGRa16.
constexpr int kFormatPairCount = 6;
inline int FormatPairIndex(int32_t sourceLayout, int32_t destinationLayout) {
  if (destinationLayout >= kLayoutRGB8 && destinationLayout <= kLayoutRGBa16) destinationLayout -= 4;
  if (sourceLayout == kLayoutBayer8 && (destinationLayout == kLayoutBGR8 || destinationLayout == kLayoutBGRa8))
    return destinationLayout - kLayoutBGR8;
  if (sourceLayout == kLayoutBayer16 && destinationLayout >= kLayoutBGR8 && destinationLayout <= kLayoutBGRa16)
    return destinationLayout;
  return -1;
}
inline bool IsRedFirstLayout(int32_t destinationLayout) {
  return destinationLayout >= kLayoutRGB8 && destinationLayout <= kLayoutRGBa16;
}

// Where the colours of a tile lie: parities of the green sites, the red row and the red column.
struct TileGeometry {
  int greenParity;  // (row + column) & 1 of the green sites
  int redRow;       // row parity of the red sites
  int redColumn;    // column parity of the red sites
  constexpr int blueRow() const { return 1 - redRow; }
  constexpr int blueColumn() const { return 1 - redColumn; }
  constexpr bool isGreen(ptrdiff_t r, ptrdiff_t c) const { return ((r + c) & 1) == greenParity; }
  constexpr bool isRedRow(ptrdiff_t r) const { return (r & 1) == redRow; }
};
constexpr TileGeometry TileGeometryOf(int tile) {
  return TileGeometry{(tile == 0 || tile == 3) ? 1 : 0, (tile <= 1) ? 0 : 1, (tile == 0 || tile == 2) ? 0 : 1};
}
inline bool IsTile(int32_t tile) { return tile >= 0 && tile <= 3; }

// Format-pair traits: the shift that reduces a value computed on 16-bit samples to an 8-bit channel,
// the sample range, and a store that writes channels 0..2 one by one and never touches channel 3.
template <class Src, class Dst, int Ch>
struct Pair {
  static_assert(std::is_same<Src, uint8_t>::value || std::is_same<Src, uint16_t>::value, "sample type");
  static_assert(std::is_same<Dst, uint8_t>::value || std::is_same<Dst, uint16_t>::value, "channel type");
  static_assert(sizeof(Src) >= sizeof(Dst), "no 8-bit source has a 16-bit destination");
  static_assert(Ch == 3 || Ch == 4, "three or four channels");
  using Source = Src;
  using Destination = Dst;
  static constexpr int kChannels = Ch;
  static constexpr int kShift = (sizeof(Src) == 2 && sizeof(Dst) == 1) ? 8 : 0;
  static constexpr int kMax = sizeof(Src) == 1 ? 255 : 65535;
  static Dst* pixel(Dst* base, size_t index) { return base + index * Ch; }
  static void store(Dst* px, int blue, int green, int red) {
    px[0] = static_cast<Dst>(blue);
    px[1] = static_cast<Dst>(green);
    px[2] = static_cast<Dst>(red);
  }
};

// The six format pairs, named by the endings of their kernels (Bayer8ToBGR8 … Bayer16ToBGRa16).
using Bayer8ToBGR8 = Pair<uint8_t, uint8_t, 3>;
using Bayer8ToBGRa8 = Pair<uint8_t, uint8_t, 4>;
using Bayer16ToBGR8 = Pair<uint16_t, uint8_t, 3>;
using Bayer16ToBGRa8 = Pair<uint16_t, uint8_t, 4>;
using Bayer16ToBGR16 = Pair<uint16_t, uint16_t, 3>;
using Bayer16ToBGRa16 = Pair<uint16_t, uint16_t, 4>;

inline int Clamp(int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

// Frame test shared by the families that need even sizes: odd width 3, odd height 2, then a size below
// minSize or a null buffer 6.
inline int32_t CheckEvenFrame(const void* source, int32_t height, int32_t width, const void* destination,
                              int32_t minSize) {
  if (width & 1) return kDemosaicOddWidth;
  if (height & 1) return kDemosaicOddHeight;
  if (height < minSize || width < minSize || source == nullptr || destination == nullptr) return kDemosaicUnusable;
  return kDemosaicOk;
}

// The view a kernel has of the threads that share its loops (or of the caller alone, when the work is not
// parallel).
class Team {
 public:
  explicit Team(int threads) : threads_(threads) {}

  // The calling thread's OpenMP team size when parallel, else the caller alone.
  static Team Of(bool parallel) { return Team(parallel ? detail::LoopThreads() : 1); }

  // Runs body(i) for i in [begin, end) shared out over the team and returns when every iteration is done.
  // The iterations are handed out in small contiguous runs as threads come free, so a thread the system
  // holds back does not hold the others; results never depend on the split, since no iteration reads what
  // another of the same loop writes.
  template <class Body>
  void Each(ptrdiff_t begin, ptrdiff_t end, Body&& body) const {
    using B = std::remove_reference_t<Body>;
    if (threads_ <= 1) {
      for (ptrdiff_t i = begin; i < end; ++i) body(i);
      return;
    }
    const ptrdiff_t runs = kRunsPerThread * static_cast<ptrdiff_t>(threads_);
    const ptrdiff_t grain = (end - begin + runs - 1) / runs;
    detail::RunLoop(threads_, begin, end, grain, &RunIndices<B>,
                    const_cast<void*>(static_cast<const void*>(std::addressof(body))));
  }

 private:
  // About this many runs per thread: enough that threads coming free late still find work.
  static constexpr ptrdiff_t kRunsPerThread = 8;

  template <class B>
  static void RunIndices(void* body, ptrdiff_t first, ptrdiff_t last) {
    B& b = *static_cast<B*>(body);
    for (ptrdiff_t i = first; i < last; ++i) b(i);
  }

  int threads_;
};

// One loop on its own team (or on the caller's thread): body(i) for i in [begin, end).
template <class Body>
void ForEachIndex(bool parallel, ptrdiff_t begin, ptrdiff_t end, Body&& body) {
  Team::Of(parallel).Each(begin, end, body);
}

// Type-erased call of a named kernel, so that dispatch tables can list the kernels themselves.
template <class F>
struct KernelTypes;
template <class S, class D, class... Rest>
struct KernelTypes<int32_t (*)(const S*, int32_t, int32_t, D*, Rest...)> {
  using Src = S;
  using Dst = D;
};
template <auto Fn, class... Extra>
int32_t CallErased(const void* source, int32_t height, int32_t width, void* destination, Extra... extra) {
  using T = KernelTypes<decltype(Fn)>;
  return Fn(static_cast<const typename T::Src*>(source), height, width, static_cast<typename T::Dst*>(destination),
            extra...);
}

}  // namespace Demosaic
}  // namespace Kelvorane
