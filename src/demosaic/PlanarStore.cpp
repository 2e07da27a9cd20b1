// Planar-to-packed stores of the demosaic kernels, built for several instruction sets (chosen at run time),
// since interleaving planes vectorises well only with byte shuffles.
#include "demosaic/KernelParts.h"

#if defined(__x86_64__) && !defined(KELV_DEMOSAIC_NO_CLONES)
#include <immintrin.h>
#define KELV_DEMOSAIC_SHUFFLED_STORE 1
#endif

namespace Kelvorane {
namespace Demosaic {

namespace {

// Channels 0..2 of Channels-channel pixels from planar values, reduced to D by the top bits.
template <class V, class D, int Channels>
struct Interleave {
  static constexpr IsaLevel kWidest = IsaLevel::kAvx512;  // measured: AVX2 alone costs the bilinear methods 5-8 %
  static constexpr int kShift = 8 * static_cast<int>(sizeof(V) - sizeof(D));
  static KELV_DEMOSAIC_INLINE void Run(D* out, const V* blue, const V* green, const V* red, ptrdiff_t n) {
    for (ptrdiff_t i = 0; i < n; ++i) {
      out[Channels * i] = static_cast<D>(blue[i] >> kShift);
      out[Channels * i + 1] = static_cast<D>(green[i] >> kShift);
      out[Channels * i + 2] = static_cast<D>(red[i] >> kShift);
    }
  }
};

#ifdef KELV_DEMOSAIC_SHUFFLED_STORE
// Byte b of a 48-byte run of 16 three-byte pixels comes from plane b % 3, sample b / 3: each plane's shuffle
// of one 16-byte third of the run (zero where another plane's byte goes).
struct ThreeChannelMasks {
  alignas(32) int8_t m[3][3][32];  // [third][plane][byte], both 128-bit lanes alike
  constexpr ThreeChannelMasks() : m{} {
    for (int third = 0; third < 3; ++third)
      for (int plane = 0; plane < 3; ++plane)
        for (int b = 0; b < 32; ++b) {
          const int at = 16 * third + b % 16;
          m[third][plane][b] = static_cast<int8_t>(at % 3 == plane ? at / 3 : -128);
        }
  }
};
constexpr ThreeChannelMasks kThreeChannelMasks;

// The same for 64-byte runs of 16 four-byte pixels, in quarters; the fourth byte of a pixel comes from no plane
// (the keep mask marks it: the store leaves it as it was).
struct FourChannelMasks {
  alignas(32) int8_t m[4][3][32];  // [quarter][plane][byte]
  alignas(32) int8_t keep[32];
  constexpr FourChannelMasks() : m{}, keep{} {
    for (int quarter = 0; quarter < 4; ++quarter)
      for (int plane = 0; plane < 3; ++plane)
        for (int b = 0; b < 32; ++b) {
          const int at = 16 * quarter + b % 16;
          m[quarter][plane][b] = static_cast<int8_t>(at % 4 == plane ? at / 4 : -128);
        }
    for (int b = 0; b < 32; ++b) keep[b] = static_cast<int8_t>(b % 4 == 3 ? -128 : 0);
  }
};
constexpr FourChannelMasks kFourChannelMasks;

// Planes of 8-bit samples to three-byte pixels with byte shuffles, 32 pixels a step (each 128-bit lane makes
// 16 pixels); the rest as the portable loop does it.
__attribute__((target("avx2"))) void Interleave8u3Avx2(uint8_t* out, const uint8_t* blue, const uint8_t* green,
                                                       const uint8_t* red, ptrdiff_t n) {
  __m256i mask[3][3];
  for (int third = 0; third < 3; ++third)
    for (int plane = 0; plane < 3; ++plane)
      mask[third][plane] = _mm256_load_si256(reinterpret_cast<const __m256i*>(kThreeChannelMasks.m[third][plane]));
  ptrdiff_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blue + i));
    const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(green + i));
    const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(red + i));
    __m256i third[3];  // lane 0: bytes of pixels 0-15, lane 1: of pixels 16-31
    for (int t = 0; t < 3; ++t)
      third[t] =
          _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(b, mask[t][0]), _mm256_shuffle_epi8(g, mask[t][1])),
                          _mm256_shuffle_epi8(r, mask[t][2]));
    uint8_t* o = out + 3 * i;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_permute2x128_si256(third[0], third[1], 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), _mm256_permute2x128_si256(third[2], third[0], 0x30));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 64), _mm256_permute2x128_si256(third[1], third[2], 0x31));
  }
  for (; i < n; ++i) {
    out[3 * i] = blue[i];
    out[3 * i + 1] = green[i];
    out[3 * i + 2] = red[i];
  }
}

// Planes of 8-bit samples to channels 0-2 of four-byte pixels, 32 pixels a step; the fourth bytes are
// written back as they were read.
__attribute__((target("avx2"))) void Interleave8u4Avx2(uint8_t* out, const uint8_t* blue, const uint8_t* green,
                                                       const uint8_t* red, ptrdiff_t n) {
  __m256i mask[4][3];
  for (int quarter = 0; quarter < 4; ++quarter)
    for (int plane = 0; plane < 3; ++plane)
      mask[quarter][plane] = _mm256_load_si256(reinterpret_cast<const __m256i*>(kFourChannelMasks.m[quarter][plane]));
  const __m256i keep = _mm256_load_si256(reinterpret_cast<const __m256i*>(kFourChannelMasks.keep));
  ptrdiff_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blue + i));
    const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(green + i));
    const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(red + i));
    __m256i quarter[4];  // lane 0: bytes of pixels 0-15, lane 1: of pixels 16-31
    for (int q = 0; q < 4; ++q)
      quarter[q] =
          _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(b, mask[q][0]), _mm256_shuffle_epi8(g, mask[q][1])),
                          _mm256_shuffle_epi8(r, mask[q][2]));
    const __m256i chunks[4] = {_mm256_permute2x128_si256(quarter[0], quarter[1], 0x20),
                               _mm256_permute2x128_si256(quarter[2], quarter[3], 0x20),
                               _mm256_permute2x128_si256(quarter[0], quarter[1], 0x31),
                               _mm256_permute2x128_si256(quarter[2], quarter[3], 0x31)};
    auto* o = reinterpret_cast<__m256i*>(out + 4 * i);
    for (int c = 0; c < 4; ++c)
      _mm256_storeu_si256(o + c, _mm256_blendv_epi8(chunks[c], _mm256_loadu_si256(o + c), keep));
  }
  for (; i < n; ++i) {
    out[4 * i] = blue[i];
    out[4 * i + 1] = green[i];
    out[4 * i + 2] = red[i];
  }
}
#endif

template <class V, class D>
void Store(const PackedRow& row, ptrdiff_t x, const V* blue, const V* green, const V* red, ptrdiff_t n) {
  D* out = static_cast<D*>(row.pixels) + x * row.channels;
#ifdef KELV_DEMOSAIC_SHUFFLED_STORE
  if constexpr (std::is_same_v<V, uint8_t> && std::is_same_v<D, uint8_t>) {
    if (RunningIsaLevel() != IsaLevel::kBaseline)
      return row.channels == 3 ? Interleave8u3Avx2(out, blue, green, red, n)
                               : Interleave8u4Avx2(out, blue, green, red, n);
  }
#endif
  if (row.channels == 3)
    RunWidest<Interleave<V, D, 3>>(out, blue, green, red, n);
  else
    RunWidest<Interleave<V, D, 4>>(out, blue, green, red, n);
}

}  // namespace

template <class V>
void StorePacked(const PackedRow& row, ptrdiff_t x, const V* blue, const V* green, const V* red, ptrdiff_t n) {
  if constexpr (sizeof(V) == 2) {
    if (row.reduce) return Store<V, uint8_t>(row, x, blue, green, red, n);
  }
  Store<V, V>(row, x, blue, green, red, n);
}

template void StorePacked<uint8_t>(const PackedRow&, ptrdiff_t, const uint8_t*, const uint8_t*, const uint8_t*,
                                   ptrdiff_t);
template void StorePacked<uint16_t>(const PackedRow&, ptrdiff_t, const uint16_t*, const uint16_t*, const uint16_t*,
                                    ptrdiff_t);

}  // namespace Demosaic
}  // namespace Kelvorane
