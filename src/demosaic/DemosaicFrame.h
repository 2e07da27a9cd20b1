// Shared frame of the demosaic kernels: codes, statuses, tile and format-pair traits, stores and runners.
// Every kernel family is one template over source type, destination type, channel count (and tile where
// the family has one kernel per tile); the named kernels are thin instances of those templates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include <omp.h>

#if defined(__SANITIZE_THREAD__)
#define KELV_DEMOSAIC_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KELV_DEMOSAIC_TSAN 1
#endif
#endif
#ifdef KELV_DEMOSAIC_TSAN
#include <sanitizer/tsan_interface.h>
#endif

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

// The OpenMP runtime is not built with ThreadSanitizer, so the sanitizer does not see a team start, a barrier
// or a team end as synchronisation. In such builds each is told to it as a release and an acquire on a token
// of its own (one per call), and the code that hands the call's data to the team, which runs before any
// acquire can, is left out of the checks; elsewhere all of this is empty.
#ifdef KELV_DEMOSAIC_TSAN
inline void TeamRelease(char* token) { __tsan_release(token); }
inline void TeamAcquire(char* token) { __tsan_acquire(token); }
#define KELV_DEMOSAIC_TEAM_START __attribute__((no_sanitize("thread")))
#define KELV_DEMOSAIC_TEAM_MEMBER __attribute__((noinline))
#else
inline void TeamRelease(char*) {}
inline void TeamAcquire(char*) {}
#define KELV_DEMOSAIC_TEAM_START
#define KELV_DEMOSAIC_TEAM_MEMBER
#endif

struct TeamTokens {
  char start = 0, barrier = 0, end = 0;
};

// The view one thread of a team has of the team (or the caller alone, when the work is not parallel).
class Team {
 public:
  Team(bool parallel, TeamTokens* tokens) : parallel_(parallel), tokens_(tokens) {}

  // Runs body(i) for i in [begin, end) shared out over the team, then waits for the whole team. Every thread
  // of the team must reach the call. The iterations are handed out in small contiguous runs as threads come
  // free, so a thread the system holds back does not hold the others; results never depend on the split,
  // since no iteration reads what another of the same loop writes.
  template <class Body>
  void Each(ptrdiff_t begin, ptrdiff_t end, Body&& body) const {
    Share(begin, end, body);
    Wait();
  }

  // As Each without the wait: for loops that the next wait (or the end of the team) covers, because nothing
  // before it reads what they write. Each barrier saved matters on a busy machine, where it costs a
  // scheduling round of every team thread.
  template <class Body>
  void EachNoWait(ptrdiff_t begin, ptrdiff_t end, Body&& body) const {
    Share(begin, end, body);
  }

  // Waits until every thread of the team has reached this point; what each wrote before is then seen by all.
  void Wait() const {
    if (!parallel_) return;
    TeamRelease(&tokens_->barrier);
#pragma omp barrier
    TeamAcquire(&tokens_->barrier);
  }

 private:
  template <class Body>
  void Share(ptrdiff_t begin, ptrdiff_t end, Body& body) const {
    if (!parallel_) {
      for (ptrdiff_t i = begin; i < end; ++i) body(i);
      return;
    }
    const ptrdiff_t runs = 8 * static_cast<ptrdiff_t>(omp_get_num_threads());
    const ptrdiff_t chunk = (end - begin) / runs > 1 ? (end - begin) / runs : 1;
#pragma omp for schedule(dynamic, chunk) nowait
    for (ptrdiff_t i = begin; i < end; ++i) body(i);
  }

  bool parallel_;
  TeamTokens* tokens_;
};

template <class Body>
KELV_DEMOSAIC_TEAM_MEMBER void RunTeamMember(Body& body, TeamTokens* tokens) {
  TeamAcquire(&tokens->start);
  body(Team(true, tokens));
  TeamRelease(&tokens->end);
}

// Runs body(team) once on every thread of one OpenMP team (default size, one level, no nesting), or once on
// the caller's thread when parallel is false; a call pays for one team start however many loops body shares
// out. Returns when the whole team has finished.
template <class Body>
KELV_DEMOSAIC_TEAM_START void WithTeam(bool parallel, Body&& body) {
  TeamTokens tokens;
  if (!parallel) {
    body(Team(false, &tokens));
    return;
  }
  TeamRelease(&tokens.start);
#pragma omp parallel
  RunTeamMember(body, &tokens);
  TeamAcquire(&tokens.end);
}

// One loop on its own team (or on the caller's thread): body(i) for i in [begin, end).
template <class Body>
void ForEachIndex(bool parallel, ptrdiff_t begin, ptrdiff_t end, Body&& body) {
  WithTeam(parallel, [&](const Team& team) { team.EachNoWait(begin, end, body); });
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
