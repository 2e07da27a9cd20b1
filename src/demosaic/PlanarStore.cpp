// Planar-to-packed stores of the demosaic kernels, built for several instruction sets (chosen at run time),
// since interleaving planes vectorises well only with byte shuffles.
#include "demosaic/KernelParts.h"

#include "demosaic/ShuffledStore.h"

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
// Planes of 8-bit samples to three- or four-byte pixels with byte shuffles, 32 pixels a step; the rest as the
// portable loop does it (four-byte pixels keep their fourth byte).
template <int Channels>
__attribute__((target("avx2"))) void Interleave8uAvx2(uint8_t* out, const uint8_t* blue, const uint8_t* green,
                                                      const uint8_t* red, ptrdiff_t n) {
  ptrdiff_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blue + i));
    const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(green + i));
    const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(red + i));
    if constexpr (Channels == 3)
      StoreThreeChannels32(out + 3 * i, b, g, r);
    else
      StoreFourChannels32(out + 4 * i, b, g, r);
  }
  for (; i < n; ++i) {
    out[Channels * i] = blue[i];
    out[Channels * i + 1] = green[i];
    out[Channels * i + 2] = red[i];
  }
}
#endif

template <class V, class D>
void Store(const PackedRow& row, ptrdiff_t x, const V* blue, const V* green, const V* red, ptrdiff_t n) {
  D* out = static_cast<D*>(row.pixels) + x * row.channels;
#ifdef KELV_DEMOSAIC_SHUFFLED_STORE
  if constexpr (std::is_same_v<V, uint8_t> && std::is_same_v<D, uint8_t>) {
    if (RunningIsaLevel() != IsaLevel::kBaseline)
      return row.channels == 3 ? Interleave8uAvx2<3>(out, blue, green, red, n)
                               : Interleave8uAvx2<4>(out, blue, green, red, n);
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
