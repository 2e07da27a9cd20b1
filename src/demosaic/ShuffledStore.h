// Byte-shuffle stores of 32 pixels held in three registers of 8-bit planes (blue, green, red) into three- or
// four-byte pixels, for the AVX2 code of the demosaic kernels (PlanarStore.cpp and the fused row loops).
#pragma once

#if defined(__x86_64__) && !defined(KELV_DEMOSAIC_NO_CLONES)
#include <immintrin.h>

#include <cstdint>

#define KELV_DEMOSAIC_SHUFFLED_STORE 1

namespace Kelvorane {
namespace Demosaic {

// Byte j of the t-th 16-byte third of a 48-byte run of 16 three-byte pixels is sample (16t + j) / 3 of plane
// (t + j) % 3. Since 3 is invertible modulo 16, one shuffle per plane puts sample k of plane c at byte
// (3k + c) % 16, where every third that wants it finds it; each third then blends the three shuffled planes.
struct ThreeChannelMasks {
  alignas(32) int8_t shuffle[3][32];    // [plane][byte], both 128-bit lanes alike
  alignas(32) int8_t takeGreen[3][32];  // [third][byte]: set where the byte comes from green
  alignas(32) int8_t takeRed[3][32];    // [third][byte]: set where the byte comes from red
  constexpr ThreeChannelMasks() : shuffle{}, takeGreen{}, takeRed{} {
    for (int plane = 0; plane < 3; ++plane)
      for (int k = 0; k < 16; ++k) {
        shuffle[plane][(3 * k + plane) % 16] = static_cast<int8_t>(k);
        shuffle[plane][16 + (3 * k + plane) % 16] = static_cast<int8_t>(k);
      }
    for (int third = 0; third < 3; ++third)
      for (int b = 0; b < 32; ++b) {
        const int plane = (third + b % 16) % 3;
        takeGreen[third][b] = static_cast<int8_t>(plane == 1 ? -1 : 0);
        takeRed[third][b] = static_cast<int8_t>(plane == 2 ? -1 : 0);
      }
  }
};
inline constexpr ThreeChannelMasks kThreeChannelMasks{};

// Byte 3 of every four-byte pixel: the store leaves it as it was.
struct FourChannelKeep {
  alignas(32) int8_t keep[32];
  constexpr FourChannelKeep() : keep{} {
    for (int b = 0; b < 32; ++b) keep[b] = static_cast<int8_t>(b % 4 == 3 ? -1 : 0);
  }
};
inline constexpr FourChannelKeep kFourChannelKeep{};

template <class T>
__attribute__((target("avx2"), always_inline)) inline __m256i LoadMask(const T& row) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(row));
}

__attribute__((target("avx2"), always_inline)) inline __m256i LoadBytes(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Pixels 0-31 of planes b, g, r (pixel i in byte i) to 96 bytes of three-byte pixels at out.
__attribute__((target("avx2"), always_inline)) inline void StoreThreeChannels32(uint8_t* out, __m256i b, __m256i g,
                                                                                __m256i r) {
  const ThreeChannelMasks& k = kThreeChannelMasks;
  const __m256i sb = _mm256_shuffle_epi8(b, LoadMask(k.shuffle[0]));
  const __m256i sg = _mm256_shuffle_epi8(g, LoadMask(k.shuffle[1]));
  const __m256i sr = _mm256_shuffle_epi8(r, LoadMask(k.shuffle[2]));
  __m256i third[3];  // lane 0: bytes of pixels 0-15, lane 1: of pixels 16-31
  for (int t = 0; t < 3; ++t)
    third[t] = _mm256_blendv_epi8(_mm256_blendv_epi8(sb, sg, LoadMask(k.takeGreen[t])), sr, LoadMask(k.takeRed[t]));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(third[0], third[1], 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_permute2x128_si256(third[2], third[0], 0x30));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64), _mm256_permute2x128_si256(third[1], third[2], 0x31));
}

// Pixels 0-31 of planes b, g, r to bytes 0-2 of 32 four-byte pixels at out; every fourth byte is written
// back as it was read.
__attribute__((target("avx2"), always_inline)) inline void StoreFourChannels32(uint8_t* out, __m256i b, __m256i g,
                                                                               __m256i r) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i bgLow = _mm256_unpacklo_epi8(b, g), bgHigh = _mm256_unpackhi_epi8(b, g);
  const __m256i rLow = _mm256_unpacklo_epi8(r, zero), rHigh = _mm256_unpackhi_epi8(r, zero);
  // Lane 0 / lane 1: pixels 0-3 / 16-19, 4-7 / 20-23, 8-11 / 24-27, 12-15 / 28-31.
  const __m256i q0 = _mm256_unpacklo_epi16(bgLow, rLow), q1 = _mm256_unpackhi_epi16(bgLow, rLow);
  const __m256i q2 = _mm256_unpacklo_epi16(bgHigh, rHigh), q3 = _mm256_unpackhi_epi16(bgHigh, rHigh);
  const __m256i chunks[4] = {_mm256_permute2x128_si256(q0, q1, 0x20), _mm256_permute2x128_si256(q2, q3, 0x20),
                             _mm256_permute2x128_si256(q0, q1, 0x31), _mm256_permute2x128_si256(q2, q3, 0x31)};
  const __m256i keep = LoadMask(kFourChannelKeep.keep);
  auto* o = reinterpret_cast<__m256i*>(out);
  for (int c = 0; c < 4; ++c)
    _mm256_storeu_si256(o + c, _mm256_blendv_epi8(chunks[c], _mm256_loadu_si256(o + c), keep));
}

}  // namespace Demosaic
}  // namespace Kelvorane
#endif
