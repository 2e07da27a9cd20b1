#include "Avx2Rows.h"

#include <unistd.h>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// GCC 12's byte-permute intrinsics start from an undefined register and warn about it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace Kelvorane {
namespace Primitives {
namespace detail {

namespace {

// The size of one of processor 0's caches as sysfs gives it ("32768K", "32M"), 0 when unreadable.
int64_t CacheSizeAt(const char* path) {
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) return 0;
  long long value = 0;
  char unit = 0;
  const int read = std::fscanf(file, "%lld%c", &value, &unit);
  std::fclose(file);
  if (read < 1 || value <= 0 || value > (1ll << 30)) return 0;
  return unit == 'K' ? value << 10 : unit == 'M' ? value << 20 : unit == 'G' ? value << 30 : value;
}

// Processors in a sysfs list such as "0-7,16-23"; 0 when unreadable.
int CountProcessorsAt(const char* path) {
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) return 0;
  int count = 0, first = 0, last = 0;
  char separator = ',';
  while (separator == ',' && std::fscanf(file, "%d", &first) == 1) {
    last = first;
    if (std::fscanf(file, "%c", &separator) == 1 && separator == '-') {
      if (std::fscanf(file, "%d", &last) != 1) break;
      if (std::fscanf(file, "%c", &separator) != 1) separator = 0;
    }
    if (last >= first) count += last - first + 1;
  }
  std::fclose(file);
  return count;
}

// Whether the processor reports that it runs under a hypervisor.
bool VirtualProcessors() {
#if defined(__x86_64__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx >> 31) != 0;
#else
  return false;
#endif
}

// The highest cache level the kernel lists for processor 0 (what lscpu shows; the processor's own report can
// count the caches of other core groups too) and the processors that share it; else the C library's figure
// for the level-3 cache with every online processor sharing it; else 32 MiB for one.
CacheFacts ReadCaches() {
  const bool virtualProcessors = VirtualProcessors();
  CacheFacts best{0, 0, virtualProcessors};
  int bestLevel = 0;
  for (int index = 0; index < 16; ++index) {
    char path[96];
    std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu0/cache/index%d/level", index);
    FILE* levelFile = std::fopen(path, "r");
    if (levelFile == nullptr) break;
    int level = 0;
    const bool haveLevel = std::fscanf(levelFile, "%d", &level) == 1;
    std::fclose(levelFile);
    std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu0/cache/index%d/size", index);
    const int64_t bytes = CacheSizeAt(path);
    if (!haveLevel || bytes == 0) continue;
    if (level > bestLevel || (level == bestLevel && bytes > best.lastLevelBytes)) {
      std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu0/cache/index%d/shared_cpu_list", index);
      bestLevel = level;
      best = {bytes, CountProcessorsAt(path), virtualProcessors};
    }
  }
  if (bestLevel >= 2) return {best.lastLevelBytes, best.sharers > 0 ? best.sharers : 1, virtualProcessors};
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
#ifdef _SC_LEVEL3_CACHE_SIZE
  const long reported = sysconf(_SC_LEVEL3_CACHE_SIZE);
  if (reported > 0) return {reported, online > 0 ? int(online) : 1, virtualProcessors};
#endif
  return {int64_t(32) << 20, 1, virtualProcessors};
}

// KELV_PRIMITIVES_ISA=avx2 or baseline caps the level of the hand-written kernels (for measuring what the
// wider kernels gain, and for checking that every level gives the same bytes); any other value is ignored.
[[maybe_unused]] int IsaCap() {
  static const int cap = [] {
    const char* value = std::getenv("KELV_PRIMITIVES_ISA");
    if (value != nullptr && std::strcmp(value, "baseline") == 0) return 0;
    if (value != nullptr && std::strcmp(value, "avx2") == 0) return 1;
    return 2;
  }();
  return cap;
}

}  // namespace

const CacheFacts& MachineCaches() {
  static const CacheFacts facts = ReadCaches();
  return facts;
}

int64_t KeptBytes(const CacheFacts& caches) {
  int64_t usable = caches.lastLevelBytes;
  if (caches.virtualProcessors)
    usable = std::min(usable, int64_t(std::max(caches.sharers, 1)) * kCachePerVirtualProcessor);
  return usable / 4 * 3;
}

StorePlan PlanStoresFor(int64_t bytes, const CacheFacts& caches) {
  return {bytes >= kWideBytes, bytes > KeptBytes(caches)};
}

StorePlan PlanStores(int64_t bytes) { return PlanStoresFor(bytes, MachineCaches()); }

bool StreamingStores(int64_t bytes) { return PlanStores(bytes).stream; }

#if defined(__x86_64__)

int64_t SwapRedBlue3Avx2Tail(const uint8_t* src, uint8_t* dst, int64_t pixels);

bool HasAvx2() {
  static const bool has = IsaCap() >= 1 && __builtin_cpu_supports("avx2");
  return has;
}

__attribute__((target("avx2"))) int64_t RgbToGrayAvx2(const uint8_t* src, uint8_t* dst, int64_t pixels, bool bgr) {
  // Per 128-bit lane four pixels: (R, G) pairs and (B, 1) pairs as 16-bit lanes for two madds; R and B are
  // bytes 0 and 2 of a pixel, or 2 and 0 for B, G, R pixels.
  const int8_t r = bgr ? 2 : 0, b = bgr ? 0 : 2;
  const __m256i rgIndex =
      _mm256_setr_epi8(r, -1, 1, -1, int8_t(r + 3), -1, 4, -1, int8_t(r + 6), -1, 7, -1, int8_t(r + 9), -1, 10, -1,  //
                       r, -1, 1, -1, int8_t(r + 3), -1, 4, -1, int8_t(r + 6), -1, 7, -1, int8_t(r + 9), -1, 10, -1);
  const __m256i bIndex = _mm256_setr_epi8(
      b, -1, -1, -1, int8_t(b + 3), -1, -1, -1, int8_t(b + 6), -1, -1, -1, int8_t(b + 9), -1, -1, -1,  //
      b, -1, -1, -1, int8_t(b + 3), -1, -1, -1, int8_t(b + 6), -1, -1, -1, int8_t(b + 9), -1, -1, -1);
  const __m256i rgWeights = _mm256_set1_epi32(9798 | (19235 << 16));
  const __m256i bWeights = _mm256_set1_epi32(3736 | (16384 << 16));
  const __m256i one = _mm256_set1_epi32(1 << 16);
  int64_t x = 0;
  // 16 pixels per step; the loads reach 4 bytes past the 16th pixel.
  for (; x + 18 <= pixels; x += 16) {
    __m256i out[2];
    for (int half = 0; half < 2; ++half) {
      const uint8_t* p = src + 3 * (x + 8 * half);
      const __m256i v =
          _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
      const __m256i rg = _mm256_shuffle_epi8(v, rgIndex);
      const __m256i b1 = _mm256_or_si256(_mm256_shuffle_epi8(v, bIndex), one);
      const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(rg, rgWeights), _mm256_madd_epi16(b1, bWeights));
      out[half] = _mm256_srli_epi32(sum, 15);  // at most 255: the weights sum to 32769
    }
    // 32-bit lanes [a0..3 | a4..7] and [b0..3 | b4..7] to 16 bytes in pixel order.
    const __m256i words = _mm256_packus_epi32(out[0], out[1]);      // a0..3 b0..3 | a4..7 b4..7
    const __m256i ordered = _mm256_permute4x64_epi64(words, 0xD8);  // a0..3 a4..7 | b0..3 b4..7
    const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(ordered), _mm256_extracti128_si256(ordered, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), bytes);
  }
  return x;
}

__attribute__((target("avx2"))) int64_t Packed422ToColorAvx2(const uint8_t* src, uint8_t* dst, int64_t pixels,
                                                             bool cbFirst, int red, int channels, uint8_t alpha) {
  // Byte positions inside a 16-byte chunk of four pairs: Y of pixels 0..7 and each pixel's Cb and Cr.
  const int y0 = cbFirst ? 1 : 0, cb = cbFirst ? 0 : 1, cr = cbFirst ? 2 : 3;
  auto index = [](int first, int perPair, bool twice) {
    alignas(16) int8_t idx[16];
    for (int k = 0; k < 16; ++k) idx[k] = -1;
    for (int k = 0; k < 8; ++k) idx[k] = int8_t(twice ? 4 * (k / 2) + first : 4 * (k / 2) + first + perPair * (k & 1));
    return _mm_load_si128(reinterpret_cast<const __m128i*>(idx));
  };
  const __m128i yIdx = index(y0, 2, false), cbIdx = index(cb, 0, true), crIdx = index(cr, 0, true);
  const __m256i kY = _mm256_set1_epi32(76284), kCrR = _mm256_set1_epi32(104596), kCrG = _mm256_set1_epi32(53281),
                kCbG = _mm256_set1_epi32(25690), kCbB = _mm256_set1_epi32(132186), round = _mm256_set1_epi32(32768),
                sixteen = _mm256_set1_epi32(16), centre = _mm256_set1_epi32(128);
  const __m256i alphas = _mm256_set1_epi32(alpha);
  // Per lane bytes [c0 0..3, 1 0..3, c2 0..3, alpha 0..3] to pixel order, 4 or 3 channels.
  const __m256i to4 = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,  //
                                       0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m256i to3 = _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1,  //
                                       0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
  int64_t x = 0;
  // 8 pixels per step; three-channel stores write 4 bytes past the 8th pixel, so two pixels stay over.
  const int64_t limit = channels == 3 ? pixels - 10 : pixels - 8;
  for (; x <= limit; x += 8) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * x));
    const __m256i y =
        _mm256_mullo_epi32(_mm256_sub_epi32(_mm256_cvtepu8_epi32(_mm_shuffle_epi8(chunk, yIdx)), sixteen), kY);
    const __m256i u = _mm256_sub_epi32(_mm256_cvtepu8_epi32(_mm_shuffle_epi8(chunk, cbIdx)), centre);
    const __m256i v = _mm256_sub_epi32(_mm256_cvtepu8_epi32(_mm_shuffle_epi8(chunk, crIdx)), centre);
    const __m256i base = _mm256_add_epi32(y, round);
    const __m256i r = _mm256_srai_epi32(_mm256_add_epi32(base, _mm256_mullo_epi32(v, kCrR)), 16);
    const __m256i g = _mm256_srai_epi32(
        _mm256_sub_epi32(base, _mm256_add_epi32(_mm256_mullo_epi32(v, kCrG), _mm256_mullo_epi32(u, kCbG))), 16);
    const __m256i b = _mm256_srai_epi32(_mm256_add_epi32(base, _mm256_mullo_epi32(u, kCbB)), 16);
    const __m256i first = red == 0 ? r : b, third = red == 0 ? b : r;
    // Per lane: 16-bit [first 0..3, g 0..3] and [third 0..3, alpha 0..3], then bytes in that order.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(first, g), _mm256_packs_epi32(third, alphas));
    uint8_t* o = dst + int64_t(channels) * x;
    if (channels == 4) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_shuffle_epi8(bytes, to4));
    } else {
      const __m256i px = _mm256_shuffle_epi8(bytes, to3);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(px));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 12), _mm256_extracti128_si256(px, 1));
    }
  }
  return x;
}

bool HasAvx512Vbmi() {
  static const bool has = IsaCap() >= 2 && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
  return has;
}

bool HasAvx512Bw() {
  static const bool has = IsaCap() >= 2 && __builtin_cpu_supports("avx512bw");
  return has;
}

namespace {
// 64 samples to 64 bytes: t = s + 128 saturated to 16 bits, then (t - (t >> 8)) >> 8, which equals
// (s + 128) / 257 for every s (the saturated samples, s + 128 >= 65535, all give 255 either way).
__attribute__((target("avx512f,avx512bw"))) inline __m512i Reduce64(const uint16_t* p) {
  const __m512i half = _mm512_set1_epi16(128);
  const __m512i t0 = _mm512_adds_epu16(_mm512_loadu_si512(p), half);
  const __m512i t1 = _mm512_adds_epu16(_mm512_loadu_si512(p + 32), half);
  const __m256i q0 = _mm512_cvtepi16_epi8(_mm512_srli_epi16(_mm512_sub_epi16(t0, _mm512_srli_epi16(t0, 8)), 8));
  const __m256i q1 = _mm512_cvtepi16_epi8(_mm512_srli_epi16(_mm512_sub_epi16(t1, _mm512_srli_epi16(t1, 8)), 8));
  return _mm512_inserti64x4(_mm512_castsi256_si512(q0), q1, 1);
}
}  // namespace

__attribute__((target("avx512f,avx512bw"))) int64_t ReduceBits16To8Avx512(const uint16_t* src, uint8_t* dst,
                                                                          int64_t pixels, bool stream) {
  const int64_t x0 = int64_t(uint64_t(-reinterpret_cast<uintptr_t>(dst)) % 64);
  if (pixels < x0 + 64) return 0;
  for (int64_t x = 0; x < x0; ++x) dst[x] = uint8_t((uint32_t(src[x]) + 128) / 257);
  int64_t x = x0;
  if (stream) {
    for (; x + 64 <= pixels; x += 64) _mm512_stream_si512(reinterpret_cast<__m512i*>(dst + x), Reduce64(src + x));
    _mm_sfence();
    return x;
  }
  for (; x + 64 <= pixels; x += 64) _mm512_store_si512(dst + x, Reduce64(src + x));
  return x;
}

namespace {
// Reduce64's arithmetic on 32 samples with 32-byte registers.
__attribute__((target("avx2"), always_inline)) inline __m256i Reduce32(const uint16_t* p) {
  const __m256i half = _mm256_set1_epi16(128);
  const __m256i t0 = _mm256_adds_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), half);
  const __m256i t1 = _mm256_adds_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16)), half);
  const __m256i q0 = _mm256_srli_epi16(_mm256_sub_epi16(t0, _mm256_srli_epi16(t0, 8)), 8);
  const __m256i q1 = _mm256_srli_epi16(_mm256_sub_epi16(t1, _mm256_srli_epi16(t1, 8)), 8);
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(q0, q1), 0xD8);  // the packs interleave the lanes
}
}  // namespace

__attribute__((target("avx2"))) int64_t ReduceBits16To8Avx2(const uint16_t* src, uint8_t* dst, int64_t pixels,
                                                            bool stream) {
  int64_t x = 0;
  const int64_t x0 = int64_t(uint64_t(-reinterpret_cast<uintptr_t>(dst)) % 64);
  if (stream && pixels >= x0 + 64) {
    for (; x < x0; ++x) dst[x] = uint8_t((uint32_t(src[x]) + 128) / 257);
    for (; x + 64 <= pixels; x += 64) {
      _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + x), Reduce32(src + x));
      _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + x + 32), Reduce32(src + x + 32));
    }
    _mm_sfence();
  }
  for (; x + 32 <= pixels; x += 32) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), Reduce32(src + x));
  return x;
}

__attribute__((target("avx512f,avx512bw"))) int64_t SetEveryFourthAvx512(uint8_t* channel, int64_t pixels,
                                                                         uint8_t value) {
  const __m512i values = _mm512_set1_epi8(char(value));
  int64_t x = 0;
  for (; x + 16 <= pixels; x += 16) _mm512_mask_storeu_epi8(channel + 4 * x, 0x1111111111111111ull, values);
  return x;
}

namespace {

// First pixel of three bytes whose destination byte is 64-byte aligned (3 has an inverse modulo 64: 43).
int64_t FirstAlignedPixel3(const uint8_t* dst) {
  return int64_t((uint64_t(-reinterpret_cast<uintptr_t>(dst)) % 64) * 43 % 64);
}

// The head of a red-blue swap in 64-pixel blocks: the pixels before the first 64-byte aligned destination
// chunk, one by one, and at least one, so that a block's first load (two bytes before its chunk) stays in the
// row. Returns where the blocks begin, or 0 (nothing done) when the row has no room for a block after them.
int64_t SwapRedBlue3Head(const uint8_t* src, uint8_t* dst, int64_t pixels) {
  int64_t x0 = FirstAlignedPixel3(dst);
  if (x0 == 0) x0 = 64;
  if (3 * pixels < 3 * x0 + 192 + 2) return 0;
  for (int64_t x = 0; x < x0; ++x) {
    dst[3 * x] = src[3 * x + 2];
    dst[3 * x + 1] = src[3 * x + 1];
    dst[3 * x + 2] = src[3 * x];
  }
  return x0;
}

// Blocks of 64 pixels (three 64-byte stores at 64-byte aligned destination addresses): each output chunk
// is a two-register byte permute of the source bytes around it. The pixels before the first aligned chunk
// are done one by one; returns the pixels done.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) int64_t SwapRedBlue3Avx512(const uint8_t* src, uint8_t* dst,
                                                                                  int64_t pixels, bool stream) {
  const int64_t x0 = SwapRedBlue3Head(src, dst, pixels);
  if (x0 == 0) return 0;
  // Output chunk j of a block takes source bytes from 64j - 2 .. 64j + 65 (relative to the block): the
  // first register is loaded at 64j - 2, the second at 64j + 2.
  __m512i index[3];
  for (int j = 0; j < 3; ++j) {
    alignas(64) uint8_t idx[64];
    for (int k = 0; k < 64; ++k) {
      const int out = 64 * j + k, from = 3 * (out / 3) + 2 - out % 3;
      idx[k] = uint8_t(from - (64 * j - 2) <= 63 ? from - (64 * j - 2) : 64 + from - (64 * j + 2));
    }
    index[j] = _mm512_load_si512(idx);
  }
  int64_t x = x0;
  if (stream) {
    for (; 3 * x + 192 + 2 <= 3 * pixels; x += 64) {
      const uint8_t* p = src + 3 * x;
      uint8_t* q = dst + 3 * x;
      for (int j = 0; j < 3; ++j) {
        const __m512i a = _mm512_loadu_si512(p + 64 * j - 2), b = _mm512_loadu_si512(p + 64 * j + 2);
        _mm512_stream_si512(reinterpret_cast<__m512i*>(q + 64 * j), _mm512_permutex2var_epi8(a, index[j], b));
      }
    }
    _mm_sfence();  // the streamed lines are in memory before any later store or the caller's return
    return x;
  }
  for (; 3 * x + 192 + 2 <= 3 * pixels; x += 64) {
    const uint8_t* p = src + 3 * x;
    uint8_t* q = dst + 3 * x;
    for (int j = 0; j < 3; ++j) {
      const __m512i a = _mm512_loadu_si512(p + 64 * j - 2), b = _mm512_loadu_si512(p + 64 * j + 2);
      _mm512_store_si512(q + 64 * j, _mm512_permutex2var_epi8(a, index[j], b));
    }
  }
  return x;
}

// 64 grey bytes to 192 bytes with three permutes, stored on 64-byte aligned destination lines: the pixels
// before the first aligned line are done one by one. Returns the pixels done (0 when no whole block fits).
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) int64_t DuplicateGray3Avx512(const uint8_t* src, uint8_t* dst,
                                                                                    int64_t pixels, bool stream) {
  const int64_t x0 = int64_t((uint64_t(-reinterpret_cast<uintptr_t>(dst)) % 64) * 43 % 64);
  if (pixels < x0 + 64) return 0;
  for (int64_t x = 0; x < x0; ++x) dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = src[x];
  alignas(64) uint8_t index[3][64];
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 64; ++k) index[j][k] = uint8_t((64 * j + k) / 3);
  const __m512i i0 = _mm512_load_si512(index[0]), i1 = _mm512_load_si512(index[1]), i2 = _mm512_load_si512(index[2]);
  int64_t x = x0;
  if (stream) {
    for (; x + 64 <= pixels; x += 64) {
      const __m512i g = _mm512_loadu_si512(src + x);
      __m512i* q = reinterpret_cast<__m512i*>(dst + 3 * x);
      _mm512_stream_si512(q, _mm512_permutexvar_epi8(i0, g));
      _mm512_stream_si512(q + 1, _mm512_permutexvar_epi8(i1, g));
      _mm512_stream_si512(q + 2, _mm512_permutexvar_epi8(i2, g));
    }
    _mm_sfence();
    return x;
  }
  for (; x + 64 <= pixels; x += 64) {
    const __m512i g = _mm512_loadu_si512(src + x);
    uint8_t* q = dst + 3 * x;
    _mm512_store_si512(q, _mm512_permutexvar_epi8(i0, g));
    _mm512_store_si512(q + 64, _mm512_permutexvar_epi8(i1, g));
    _mm512_store_si512(q + 128, _mm512_permutexvar_epi8(i2, g));
  }
  return x;
}

// Three-byte pixels to four-byte pixels, 16 a step: a masked 48-byte load (no byte past the 16th pixel is
// read) and one byte permute. With a 4-byte aligned destination the pixels before the first 64-byte line are
// done one by one and the steps store whole aligned lines. Returns the pixels done (0 when no step fits).
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) int64_t ThreeToFourAvx512(const uint8_t* src, uint8_t* dst,
                                                                                 int64_t pixels, bool swap,
                                                                                 uint8_t alpha, bool stream) {
  const bool aligned = (reinterpret_cast<uintptr_t>(dst) & 3) == 0;
  const int64_t x0 = aligned ? int64_t((uint64_t(-reinterpret_cast<uintptr_t>(dst)) % 64) / 4) : 0;
  if (pixels < x0 + 16) return 0;
  const int a = swap ? 2 : 0, c = swap ? 0 : 2;
  for (int64_t x = 0; x < x0; ++x) {
    dst[4 * x] = src[3 * x + a];
    dst[4 * x + 1] = src[3 * x + 1];
    dst[4 * x + 2] = src[3 * x + c];
    dst[4 * x + 3] = alpha;
  }
  alignas(64) uint8_t idx[64];
  for (int k = 0; k < 64; ++k) {
    const int pixel = k / 4, channel = k % 4;
    idx[k] = uint8_t(channel == 3 ? 0 : 3 * pixel + (channel == 0 ? a : channel == 1 ? 1 : c));
  }
  const __m512i index = _mm512_load_si512(idx);
  const __mmask64 colour = 0x7777777777777777ull;  // bytes 0-2 of every pixel; byte 3 takes alpha
  const __m512i alphas = _mm512_set1_epi8(char(alpha));
  const __mmask64 sourceBytes = (__mmask64(1) << 48) - 1;
  int64_t x = x0;
  if (stream && aligned) {
    for (; x + 16 <= pixels; x += 16) {
      const __m512i v = _mm512_maskz_loadu_epi8(sourceBytes, src + 3 * x);
      _mm512_stream_si512(reinterpret_cast<__m512i*>(dst + 4 * x),
                          _mm512_mask_permutexvar_epi8(alphas, colour, index, v));
    }
    _mm_sfence();
    return x;
  }
  for (; x + 16 <= pixels; x += 16) {
    const __m512i v = _mm512_maskz_loadu_epi8(sourceBytes, src + 3 * x);
    _mm512_storeu_si512(dst + 4 * x, _mm512_mask_permutexvar_epi8(alphas, colour, index, v));
  }
  return x;
}

// The streamed forms of the three shuffles for processors without AVX-512 VBMI: 32-byte streaming stores, two
// to each 64-byte destination line, after the pixels before the first aligned line were done one by one.
// Each returns the pixels done (0 when no step fits); the caller's 16-byte loop does the rest with cached
// stores.

// 64 grey bytes to 192 bytes, six 32-byte stores. Each 16-byte half of a store takes its 6 grey bytes from
// a 16-byte window of the 64 (no byte past them is read): window start min(first byte / 3, 48).
__attribute__((target("avx2"))) int64_t DuplicateGray3StreamAvx2(const uint8_t* src, uint8_t* dst, int64_t pixels) {
  const int64_t x0 = FirstAlignedPixel3(dst);
  if (pixels < x0 + 64) return 0;
  for (int64_t x = 0; x < x0; ++x) dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = src[x];
  constexpr int kStart[6][2] = {{0, 5}, {10, 16}, {21, 26}, {32, 37}, {42, 48}, {48, 48}};
  alignas(32) int8_t index[6][32];
  for (int k = 0; k < 6; ++k)
    for (int b = 0; b < 32; ++b) index[k][b] = int8_t((32 * k + b) / 3 - kStart[k][b / 16]);
  __m256i idx[6];
  for (int k = 0; k < 6; ++k) idx[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(index[k]));
  int64_t x = x0;
  for (; x + 64 <= pixels; x += 64) {
    const uint8_t* g = src + x;
    __m256i* q = reinterpret_cast<__m256i*>(dst + 3 * x);
    for (int k = 0; k < 6; ++k) {
      const __m256i window = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(g + kStart[k][0]))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + kStart[k][1])), 1);
      _mm256_stream_si256(q + k, _mm256_shuffle_epi8(window, idx[k]));
    }
  }
  _mm_sfence();
  return x;
}

// Bytes 0 and 2 of three-byte pixels exchanged, 64 pixels (six 32-byte stores) a step. Output byte o comes
// from source byte 3 (o / 3) + 2 - o % 3, within two bytes of o: each 16-byte half of a store shuffles two
// windows, 2 bytes before and 2 bytes after it. At least one pixel comes first, so that the first window
// stays in the row; the last reads 2 bytes past the block.
__attribute__((target("avx2"))) int64_t SwapRedBlue3StreamAvx2(const uint8_t* src, uint8_t* dst, int64_t pixels) {
  const int64_t x0 = SwapRedBlue3Head(src, dst, pixels);
  if (x0 == 0) return 0;
  alignas(32) int8_t before[6][32], after[6][32];
  for (int k = 0; k < 6; ++k)
    for (int b = 0; b < 32; ++b) {
      const int q = 32 * k + 16 * (b / 16), out = 32 * k + b, from = 3 * (out / 3) + 2 - out % 3;
      const bool early = from - (q - 2) <= 15;
      before[k][b] = int8_t(early ? from - (q - 2) : -128);
      after[k][b] = int8_t(early ? -128 : from - (q + 2));
    }
  int64_t x = x0;
  for (; 3 * x + 192 + 2 <= 3 * pixels; x += 64) {
    const uint8_t* p = src + 3 * x;
    __m256i* q = reinterpret_cast<__m256i*>(dst + 3 * x);
    for (int k = 0; k < 6; ++k) {
      const uint8_t* lane = p + 32 * k;
      const __m256i a =
          _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lane - 2))),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(lane + 14)), 1);
      const __m256i b =
          _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lane + 2))),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(lane + 18)), 1);
      const __m256i early = _mm256_shuffle_epi8(a, _mm256_load_si256(reinterpret_cast<const __m256i*>(before[k])));
      const __m256i late = _mm256_shuffle_epi8(b, _mm256_load_si256(reinterpret_cast<const __m256i*>(after[k])));
      _mm256_stream_si256(q + k, _mm256_or_si256(early, late));
    }
  }
  _mm_sfence();
  return x;
}

// Three-byte pixels to four-byte pixels, 16 a step (two 32-byte stores), on a 4-byte aligned destination;
// the same shuffle as the cached loop, which reads 4 bytes past each 8th pixel.
__attribute__((target("avx2"), always_inline)) inline __m256i ThreeToFourIndex(bool swap) {
  return swap ? _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1,  //
                                 2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1)
              : _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
}

__attribute__((target("avx2"))) int64_t ThreeToFourStreamAvx2(const uint8_t* src, uint8_t* dst, int64_t pixels,
                                                              bool swap, uint8_t alpha) {
  const __m256i index = ThreeToFourIndex(swap);
  const __m256i fourth = _mm256_set1_epi32(int32_t(uint32_t(alpha) << 24));
  const int a = swap ? 2 : 0, c = swap ? 0 : 2;
  if ((reinterpret_cast<uintptr_t>(dst) & 3) != 0) return 0;
  const int64_t x0 = int64_t((uint64_t(-reinterpret_cast<uintptr_t>(dst)) % 64) / 4);
  if (pixels < x0 + 18) return 0;
  for (int64_t x = 0; x < x0; ++x) {
    dst[4 * x] = src[3 * x + a];
    dst[4 * x + 1] = src[3 * x + 1];
    dst[4 * x + 2] = src[3 * x + c];
    dst[4 * x + 3] = alpha;
  }
  int64_t x = x0;
  for (; x + 18 <= pixels; x += 16) {
    for (int half = 0; half < 2; ++half) {
      const uint8_t* p = src + 3 * (x + 8 * half);
      const __m256i v =
          _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
      _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + 4 * (x + 8 * half)),
                          _mm256_or_si256(_mm256_shuffle_epi8(v, index), fourth));
    }
  }
  _mm_sfence();
  return x;
}

}  // namespace

const char* ShuffleLevel(StorePlan plan) {
  if (plan.wide && HasAvx512Vbmi()) return "AVX-512 VBMI";
  return HasAvx2() ? "AVX2" : "portable";
}

__attribute__((target("avx2"))) int64_t SwapRedBlue3Avx2(const uint8_t* src, uint8_t* dst, int64_t pixels,
                                                         StorePlan plan) {
  const int64_t done = plan.wide && HasAvx512Vbmi() ? SwapRedBlue3Avx512(src, dst, pixels, plan.stream)
                       : plan.stream                ? SwapRedBlue3StreamAvx2(src, dst, pixels)
                                                    : 0;
  return done + SwapRedBlue3Avx2Tail(src + 3 * done, dst + 3 * done, pixels - done);
}

__attribute__((target("avx2"))) int64_t SwapRedBlue3Avx2Tail(const uint8_t* src, uint8_t* dst, int64_t pixels) {
  // Per lane five pixels (15 bytes) and one byte of the next pixel, which the next store overwrites.
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15,  //
                                         2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  int64_t x = 0;
  for (; x + 11 <= pixels; x += 10) {
    const uint8_t* p = src + 3 * x;
    uint8_t* q = dst + 3 * x;
    const __m256i v =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 15)), 1);
    const __m256i swapped = _mm256_shuffle_epi8(v, order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm256_castsi256_si128(swapped));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 15), _mm256_extracti128_si256(swapped, 1));
  }
  return x;
}

__attribute__((target("avx2"))) int64_t DuplicateGray3Avx2(const uint8_t* src, uint8_t* dst, int64_t pixels,
                                                           StorePlan plan) {
  int64_t x = plan.wide && HasAvx512Vbmi() ? DuplicateGray3Avx512(src, dst, pixels, plan.stream)
              : plan.stream                ? DuplicateGray3StreamAvx2(src, dst, pixels)
                                           : 0;
  const __m128i a = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
  const __m128i b = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
  const __m128i c = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
  for (; x + 16 <= pixels; x += 16) {
    const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
    uint8_t* q = dst + 3 * x;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_shuffle_epi8(g, a));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 16), _mm_shuffle_epi8(g, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 32), _mm_shuffle_epi8(g, c));
  }
  return x;
}

__attribute__((target("avx2"))) int64_t ThreeToFourAvx2(const uint8_t* src, uint8_t* dst, int64_t pixels, bool swap,
                                                        uint8_t alpha, StorePlan plan) {
  const __m256i index = ThreeToFourIndex(swap);
  const __m256i fourth = _mm256_set1_epi32(int32_t(uint32_t(alpha) << 24));
  int64_t x = plan.wide && HasAvx512Vbmi() ? ThreeToFourAvx512(src, dst, pixels, swap, alpha, plan.stream)
              : plan.stream                ? ThreeToFourStreamAvx2(src, dst, pixels, swap, alpha)
                                           : 0;
  // 8 pixels per step; the second load reaches 4 bytes past the 8th pixel.
  for (; x + 10 <= pixels; x += 8) {
    const uint8_t* p = src + 3 * x;
    const __m256i v =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * x),
                        _mm256_or_si256(_mm256_shuffle_epi8(v, index), fourth));
  }
  return x;
}

__attribute__((target("avx2"))) int64_t UpperBitsAvx2(const uint8_t* src, int64_t srcBytes, uint8_t* dst,
                                                      int64_t pixels, int bits, int layout) {
  // Per 128-bit lane 8 pixels: each pixel's sample as a 16-bit word whose upper byte, after the multiply, is
  // the sample's upper 8 bits. Layout 1 (two samples in three bytes, upper bits in bytes 0 and 2) needs only the
  // byte gather; layout 2 (a bit stream) shifts each word left by (16 - bits) - its bit offset in the word.
  // A lane reads `span` bytes of a 16-byte load.
  int span;
  __m256i index, scale;
  if (layout == 0 || (bits != 10 && bits != 12)) return 0;
  if (layout == 1) {
    span = 12;
    index = _mm256_setr_epi8(-1, 0, -1, 2, -1, 3, -1, 5, -1, 6, -1, 8, -1, 9, -1, 11,  //
                             -1, 0, -1, 2, -1, 3, -1, 5, -1, 6, -1, 8, -1, 9, -1, 11);
    scale = _mm256_set1_epi16(1);
  } else if (bits == 12) {
    span = 12;
    index = _mm256_setr_epi8(0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11,  //
                             0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11);
    scale = _mm256_setr_epi16(16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1);
  } else {
    span = 10;
    index = _mm256_setr_epi8(0, 1, 1, 2, 2, 3, 3, 4, 5, 6, 6, 7, 7, 8, 8, 9,  //
                             0, 1, 1, 2, 2, 3, 3, 4, 5, 6, 6, 7, 7, 8, 8, 9);
    scale = _mm256_setr_epi16(64, 16, 4, 1, 64, 16, 4, 1, 64, 16, 4, 1, 64, 16, 4, 1);
  }
  int64_t x = 0;
  // 16 pixels per step; the second lane's load ends 16 bytes after the first lane's span.
  for (; x + 16 <= pixels && (x / 8) * span + span + 16 <= srcBytes; x += 16) {
    const uint8_t* p = src + (x / 8) * span;
    const __m256i v =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + span)), 1);
    const __m256i words = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_shuffle_epi8(v, index), scale), 8);
    const __m256i bytes = _mm256_packus_epi16(words, words);  // lane k: its 8 bytes twice
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x),
                     _mm256_castsi256_si128(_mm256_permute4x64_epi64(bytes, 0x08)));
  }
  return x;
}

__attribute__((target("avx2"))) int64_t YCbCr444ToColorAvx2(const uint8_t* src, uint8_t* dst, int64_t pixels, int y,
                                                            int cb, int cr, int red, int channels, uint8_t alpha) {
  // The 8 pixels' 24 bytes as bytes 0..15 in the low lane and 8..23 in the high one, so that one in-lane byte
  // shuffle per sample gathers pixels 0..3 and 4..7 straight into zero-extended 32-bit lanes.
  alignas(32) int8_t gather[3][32];
  const int positions[3] = {y, cb, cr};
  for (int k = 0; k < 3; ++k)
    for (int b = 0; b < 32; ++b) {
      const int lane = b / 16, pixel = (b % 16) / 4;
      gather[k][b] = static_cast<int8_t>(b % 4 == 0 ? 3 * pixel + positions[k] + 4 * lane : -128);
    }
  __m256i index[3];
  for (int k = 0; k < 3; ++k) index[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(gather[k]));
  // After the packs each 128-bit lane holds 4 pixels as c0 c0 c0 c0 c1 .. c2 .. a a a a; to pixel order.
  const __m256i order = channels == 4 ? _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,  //
                                                         0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15)
                                      : _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1,  //
                                                         0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
  const __m256i kY = _mm256_set1_epi32(76284), kCrR = _mm256_set1_epi32(104596), kCrG = _mm256_set1_epi32(53281),
                kCbG = _mm256_set1_epi32(25690), kCbB = _mm256_set1_epi32(132186);
  const __m256i sixteen = _mm256_set1_epi32(16), half = _mm256_set1_epi32(128), round = _mm256_set1_epi32(32768);
  const __m256i fourth = _mm256_set1_epi32(alpha);
  int64_t x = 0;
  for (; x + (channels == 4 ? 8 : 10) <= pixels; x += 8) {
    const uint8_t* p = src + 3 * x;
    const __m256i both =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), 1);
    __m256i v[3];
    for (int k = 0; k < 3; ++k) v[k] = _mm256_shuffle_epi8(both, index[k]);
    const __m256i l = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(v[0], sixteen), kY), round);
    const __m256i b = _mm256_sub_epi32(v[1], half), r = _mm256_sub_epi32(v[2], half);
    const __m256i R = _mm256_srai_epi32(_mm256_add_epi32(l, _mm256_mullo_epi32(r, kCrR)), 16);
    const __m256i G = _mm256_srai_epi32(
        _mm256_sub_epi32(_mm256_sub_epi32(l, _mm256_mullo_epi32(r, kCrG)), _mm256_mullo_epi32(b, kCbG)), 16);
    const __m256i B = _mm256_srai_epi32(_mm256_add_epi32(l, _mm256_mullo_epi32(b, kCbB)), 16);
    const __m256i first = red == 0 ? R : B, third = red == 0 ? B : R;
    // Saturating packs clamp to 0..255 as the portable loop does.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(first, G), _mm256_packs_epi32(third, fourth));
    const __m256i pixelsOut = _mm256_shuffle_epi8(bytes, order);
    uint8_t* o = dst + int64_t(channels) * x;
    if (channels == 4) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), pixelsOut);
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(pixelsOut));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 12), _mm256_extracti128_si256(pixelsOut, 1));
    }
  }
  return x;
}

#else

bool HasAvx2() { return false; }
const char* ShuffleLevel(StorePlan) { return "portable"; }
bool HasAvx512Vbmi() { return false; }
bool HasAvx512Bw() { return false; }
int64_t SetEveryFourthAvx512(uint8_t*, int64_t, uint8_t) { return 0; }
int64_t ReduceBits16To8Avx512(const uint16_t*, uint8_t*, int64_t, bool) { return 0; }
int64_t ReduceBits16To8Avx2(const uint16_t*, uint8_t*, int64_t, bool) { return 0; }
int64_t SwapRedBlue3Avx2(const uint8_t*, uint8_t*, int64_t, StorePlan) { return 0; }
int64_t DuplicateGray3Avx2(const uint8_t*, uint8_t*, int64_t, StorePlan) { return 0; }
int64_t ThreeToFourAvx2(const uint8_t*, uint8_t*, int64_t, bool, uint8_t, StorePlan) { return 0; }
int64_t YCbCr444ToColorAvx2(const uint8_t*, uint8_t*, int64_t, int, int, int, int, int, uint8_t) { return 0; }
int64_t UpperBitsAvx2(const uint8_t*, int64_t, uint8_t*, int64_t, int, int) { return 0; }
int64_t RgbToGrayAvx2(const uint8_t*, uint8_t*, int64_t, bool) { return 0; }
int64_t Packed422ToColorAvx2(const uint8_t*, uint8_t*, int64_t, bool, int, int, uint8_t) { return 0; }

#endif

}  // namespace detail
}  // namespace Primitives
}  // namespace Kelvorane
