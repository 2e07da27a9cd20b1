// Value counts of interleaved images, and the hue, lightness and saturation of 8-bit colour, converted and
// counted in one sweep.
//
// A count that lands in the entry the previous pixel incremented has to wait for that increment; flat image
// areas do that all the time. The 8-bit counts therefore go to four lanes (pixel i to lane i % 4), the 16-bit
// counts to two, and the lanes are added up at the end of the call.
//
// This unit is compiled without contraction of multiplications and additions into fused operations: the
// hue, lightness and saturation are the single-precision results of the formula's operations in order, in
// every instruction set the entry points are built for (primitives/CMakeLists.txt).
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

#include "RowLoop.h"

// The lambdas of this unit are part of the entry point that calls them: inlined, they are built for the
// entry point's instruction set (a lambda's own body would be built for the baseline).
#define KELV_PRIM_BODY __attribute__((always_inline))

namespace Kelvorane {
namespace Primitives {
namespace {

constexpr int kLanes8 = 4;
constexpr int kLanes16 = 2;
// Pixels converted at a time before they are counted: their hue, lightness and saturation stay in the
// first-level cache.
constexpr int64_t kHlsBlock = 512;

struct Lanes8 {
  uint32_t counts[3][kLanes8][256];
};

// Checks of the counting entries; `rowBytes` is one row of the region.
KELV_PRIM_INLINE Status CheckCounted(const void* src, ptrdiff_t step, int64_t rowBytes, Size size, const void* counts) {
  if (src == nullptr || counts == nullptr) return kStatusNullPointer;
  if (size.width <= 0 || size.height <= 0) return kStatusSizeError;
  if (step < rowBytes) return kStatusStepError;
  return kStatusOk;
}

// rowFn(const T* row, int64_t pixels) over every row, or once over the whole region when the rows follow
// each other without a gap.
template <class T, class RowFn>
KELV_PRIM_INLINE void ForEachRun(const T* src, ptrdiff_t step, int64_t rowBytes, Size size, RowFn rowFn) {
  if (step == rowBytes) {
    rowFn(src, int64_t(size.width) * size.height);
    return;
  }
  for (int64_t y = 0; y < size.height; ++y) rowFn(detail::RowAt(src, step, y), int64_t(size.width));
}

// The first N samples of `pixels` pixels of C samples into the lanes.
template <int C, int N>
KELV_PRIM_INLINE void CountRun8u(const uint8_t* __restrict p, int64_t pixels, Lanes8& lanes) {
  int64_t x = 0;
  for (; x + kLanes8 <= pixels; x += kLanes8, p += kLanes8 * C) {
    for (int k = 0; k < N; ++k) {
      ++lanes.counts[k][0][p[k]];
      ++lanes.counts[k][1][p[C + k]];
      ++lanes.counts[k][2][p[2 * C + k]];
      ++lanes.counts[k][3][p[3 * C + k]];
    }
  }
  for (; x < pixels; ++x, p += C)
    for (int k = 0; k < N; ++k) ++lanes.counts[k][0][p[k]];
}

template <int N>
KELV_PRIM_INLINE void AddLanes(const Lanes8& lanes, uint32_t* const counts[]) {
  for (int k = 0; k < N; ++k)
    for (int v = 0; v < 256; ++v)
      counts[k][v] += lanes.counts[k][0][v] + lanes.counts[k][1][v] + lanes.counts[k][2][v] + lanes.counts[k][3][v];
}

template <int C, int N>
KELV_PRIM_INLINE Status CountValues8uOf(const uint8_t* src, ptrdiff_t step, Size size, uint32_t* const counts[]) {
  const int64_t rowBytes = int64_t(size.width) * C;
  if (Status s = CheckCounted(src, step, rowBytes, size, counts)) return s;
  for (int k = 0; k < N; ++k)
    if (counts[k] == nullptr) return kStatusNullPointer;
  Lanes8 lanes;
  std::memset(&lanes, 0, sizeof lanes);
  ForEachRun(src, step, rowBytes, size,
             [&](const uint8_t* row, int64_t pixels) KELV_PRIM_BODY { CountRun8u<C, N>(row, pixels, lanes); });
  AddLanes<N>(lanes, counts);
  return kStatusOk;
}

constexpr float kUnit = 1.0f / 255.0f;

// A value of the 0..255 scale rounded to nearest even and saturated to 0..255.
KELV_PRIM_INLINE uint8_t ToByte(float v) {
  const float rounded = __builtin_rintf(v);
  return uint8_t(int32_t(rounded < 0.0f ? 0.0f : rounded > 255.0f ? 255.0f : rounded));
}

// Lightness and saturation follow from the largest and smallest component alone (scaled to 0..1).
KELV_PRIM_INLINE void LightnessSaturationOf(float vmax, float vmin, uint8_t* l8, uint8_t* s8) {
  const float diff = vmax - vmin;
  const float sum = vmax + vmin;
  const float l = sum * 0.5f;
  // Both candidates are computed and one is selected (a grey pixel divides by 0 in what it discards).
  const float darker = diff / sum, lighter = diff / (2.0f - sum);
  const float s = !(diff > __FLT_EPSILON__) ? 0.0f : l < 0.5f ? darker : lighter;
  *l8 = ToByte(l * 255.0f);
  *s8 = ToByte(s * 255.0f);
}

// The hue of 8-bit components with largest `high` and smallest `low` (the scaling to 0..1 keeps their order,
// so the largest component is found on the samples). Written with selections in place of branches so that
// the block loops vectorise.
KELV_PRIM_INLINE uint8_t HueOf(int32_t red, int32_t green, int32_t blue, int32_t high, int32_t low) {
  const float r = float(red) * kUnit, g = float(green) * kUnit, b = float(blue) * kUnit;
  const float diff = float(high) * kUnit - float(low) * kUnit;
  const float scale = 60.0f / diff;
  const float fromRed = (g - b) * scale, fromGreen = (b - r) * scale + 120.0f, fromBlue = (r - g) * scale + 240.0f;
  float h = high == red ? fromRed : high == green ? fromGreen : fromBlue;
  h = h < 0.0f ? h + 360.0f : h;
  h = diff > __FLT_EPSILON__ ? h : 0.0f;
  return ToByte(h * (256.0f / 360.0f));
}

// Lightness | saturation << 8 of every largest and smallest component, at largest * 256 + smallest.
const uint16_t* LightnessSaturationTable() {
  static const std::vector<uint16_t> table = [] {
    std::vector<uint16_t> t(65536, 0);
    for (int high = 0; high < 256; ++high)
      for (int low = 0; low <= high; ++low) {
        uint8_t l, s;
        LightnessSaturationOf(float(high) * kUnit, float(low) * kUnit, &l, &s);
        t[size_t(high * 256 + low)] = uint16_t(l | s << 8);
      }
    return t;
  }();
  return table.data();
}

// The hue of `pixels` pixels of C samples with red at sample R, and the index of each pixel's lightness and
// saturation in the table above.
template <int C, int R>
KELV_PRIM_INLINE void HueBlock(const uint8_t* __restrict p, int64_t pixels, uint8_t* __restrict h,
                               uint16_t* __restrict ls) {
  for (int64_t i = 0; i < pixels; ++i) {
    const uint8_t* px = p + i * C;
    const int32_t red = px[R], green = px[1], blue = px[2 - R];
    const int32_t high = std::max(std::max(red, green), blue), low = std::min(std::min(red, green), blue);
    h[i] = HueOf(red, green, blue, high, low);
    ls[i] = uint16_t(high << 8 | low);
  }
}

// Hue, lightness and saturation planes of `pixels` pixels.
template <int C, int R>
KELV_PRIM_INLINE void HlsBlock(const uint8_t* __restrict p, int64_t pixels, uint8_t* __restrict h,
                               uint8_t* __restrict l, uint8_t* __restrict s) {
  alignas(64) uint16_t index[kHlsBlock];
  const uint16_t* table = LightnessSaturationTable();
  for (int64_t x = 0; x < pixels; x += kHlsBlock) {
    const int64_t n = std::min(kHlsBlock, pixels - x);
    HueBlock<C, R>(p + x * C, n, h + x, index);
    for (int64_t i = 0; i < n; ++i) {
      const uint16_t both = table[index[i]];
      l[x + i] = uint8_t(both);
      s[x + i] = uint8_t(both >> 8);
    }
  }
}

template <int C, int R>
KELV_PRIM_INLINE Status CountHlsOf(const uint8_t* src, ptrdiff_t step, Size size, uint32_t* const counts[3]) {
  const int64_t rowBytes = int64_t(size.width) * C;
  if (Status s = CheckCounted(src, step, rowBytes, size, counts)) return s;
  for (int k = 0; k < 3; ++k)
    if (counts[k] == nullptr) return kStatusNullPointer;
  Lanes8 lanes;
  std::memset(&lanes, 0, sizeof lanes);
  const uint16_t* table = LightnessSaturationTable();
  alignas(64) uint8_t hue[kHlsBlock];
  alignas(64) uint16_t index[kHlsBlock];
  auto count = [&](int lane, int64_t i) KELV_PRIM_BODY {
    const uint16_t both = table[index[i]];
    ++lanes.counts[0][lane][hue[i]];
    ++lanes.counts[1][lane][uint8_t(both)];
    ++lanes.counts[2][lane][both >> 8];
  };
  ForEachRun(src, step, rowBytes, size, [&](const uint8_t* row, int64_t pixels) KELV_PRIM_BODY {
    for (int64_t x = 0; x < pixels; x += kHlsBlock) {
      const int64_t n = std::min(kHlsBlock, pixels - x);
      HueBlock<C, R>(row + x * C, n, hue, index);
      int64_t i = 0;
      for (; i + kLanes8 <= n; i += kLanes8)
        for (int lane = 0; lane < kLanes8; ++lane) count(lane, i + lane);
      for (; i < n; ++i) count(0, i);
    }
  });
  AddLanes<3>(lanes, counts);
  return kStatusOk;
}

template <int C, int R>
KELV_PRIM_INLINE Status ToHlsOf(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, Size size) {
  return detail::ForEachRow<C, 3>(src, srcStep, dst, dstStep, size,
                                  [](const uint8_t* in, uint8_t* out, int64_t width) KELV_PRIM_BODY {
                                    alignas(64) uint8_t hls[3][kHlsBlock];
                                    for (int64_t x = 0; x < width; x += kHlsBlock) {
                                      const int64_t n = std::min(kHlsBlock, width - x);
                                      HlsBlock<C, R>(in + x * C, n, hls[0], hls[1], hls[2]);
                                      for (int64_t i = 0; i < n; ++i)
                                        for (int k = 0; k < 3; ++k) out[(x + i) * 3 + k] = hls[k][i];
                                    }
                                  });
}

// Calls fn with the sample count and the red position as compile-time constants.
template <class Fn>
KELV_PRIM_INLINE Status WithColourLayout(int channels, ColorOrder order, Fn fn) {
  using Zero = std::integral_constant<int, 0>;
  using Two = std::integral_constant<int, 2>;
  using Three = std::integral_constant<int, 3>;
  using Four = std::integral_constant<int, 4>;
  if (channels != 3 && channels != 4) return kStatusBadArgument;
  if (order != ColorOrder::RGB && order != ColorOrder::BGR) return kStatusBadArgument;
  const bool bgr = order == ColorOrder::BGR;
  if (channels == 3) return bgr ? fn(Three{}, Two{}) : fn(Three{}, Zero{});
  return bgr ? fn(Four{}, Two{}) : fn(Four{}, Zero{});
}

// Second 16-bit lanes, zero while they wait here, each used by one call at a time: taken for a call
// and given back (zero again) at its end. A call finds one free as a rule (as many are made as calls
// ran at once), so the lanes are made once. The primitives keep no thread-local object with a
// destructor: its first use on a thread would take the loader's lock. Never destroyed: a call may
// come while the process ends.
class SecondLanes16 {
 public:
  using Lane = std::unique_ptr<uint32_t[]>;
  Lane Take() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!free_.empty()) {
        Lane lane = std::move(free_.back());
        free_.pop_back();
        return lane;
      }
    }
    return Lane(new uint32_t[65536]());
  }
  void Give(Lane lane) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      free_.push_back(std::move(lane));
    } catch (const std::bad_alloc&) {
      // No room to keep it: the lane goes.
    }
  }

 private:
  std::mutex mutex_;
  std::vector<Lane> free_;
};

SecondLanes16& TheSecondLanes16() {
  static auto* const lanes = new SecondLanes16;
  return *lanes;
}

}  // namespace

KELV_PRIM_CLONES
Status CountValues8u(const uint8_t* src, ptrdiff_t step, Size size, int channels, uint32_t* const counts[]) {
  switch (channels) {
    case 1:
      return CountValues8uOf<1, 1>(src, step, size, counts);
    case 3:
      return CountValues8uOf<3, 3>(src, step, size, counts);
    case 4:
      return CountValues8uOf<4, 3>(src, step, size, counts);
    default:
      return kStatusBadArgument;
  }
}

KELV_PRIM_CLONES
Status CountValues16u(const uint16_t* src, ptrdiff_t step, Size size, uint32_t* counts, int lanes) {
  const int64_t rowBytes = int64_t(size.width) * 2;
  if (Status s = CheckCounted(src, step, rowBytes, size, counts)) return s;
  if (lanes == 1) {
    uint32_t* __restrict only = counts;
    ForEachRun(src, step, rowBytes, size, [&](const uint16_t* __restrict p, int64_t pixels) KELV_PRIM_BODY {
      for (int64_t x = 0; x < pixels; ++x) ++only[p[x]];
    });
    return kStatusOk;
  }
  SecondLanes16::Lane lane = TheSecondLanes16().Take();
  uint32_t* __restrict first = counts;
  uint32_t* __restrict second = lane.get();
  ForEachRun(src, step, rowBytes, size, [&](const uint16_t* __restrict p, int64_t pixels) KELV_PRIM_BODY {
    int64_t x = 0;
    for (; x + kLanes16 <= pixels; x += kLanes16) {
      ++first[p[x]];
      ++second[p[x + 1]];
    }
    if (x < pixels) ++first[p[x]];
  });
  for (int v = 0; v < 65536; ++v) {
    first[v] += second[v];
    second[v] = 0;
  }
  TheSecondLanes16().Give(std::move(lane));
  return kStatusOk;
}

KELV_PRIM_CLONES
Status CountHLS8u(const uint8_t* src, ptrdiff_t step, Size size, int channels, ColorOrder order,
                  uint32_t* const counts[3]) {
  return WithColourLayout(channels, order, [&](auto samples, auto red) KELV_PRIM_BODY {
    return CountHlsOf<decltype(samples)::value, decltype(red)::value>(src, step, size, counts);
  });
}

KELV_PRIM_CLONES
Status ColorToHLS8u(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, Size size, int channels,
                    ColorOrder order) {
  return WithColourLayout(channels, order, [&](auto samples, auto red) KELV_PRIM_BODY {
    return ToHlsOf<decltype(samples)::value, decltype(red)::value>(src, srcStep, dst, dstStep, size);
  });
}

void RGBToHLS8u(uint8_t red, uint8_t green, uint8_t blue, uint8_t hls[3]) {
  const uint8_t rgb[3] = {red, green, blue};
  HlsBlock<3, 0>(rgb, 1, hls, hls + 1, hls + 2);
}

}  // namespace Primitives
}  // namespace Kelvorane
