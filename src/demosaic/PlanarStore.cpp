// Planar-to-packed stores of the demosaic kernels, built for several instruction sets (chosen at run time),
// since interleaving three planes vectorises well only with byte shuffles; and the choice of level itself.
#include "demosaic/KernelParts.h"

namespace Kelvorane {
namespace Demosaic {

IsaLevel RunningIsaLevel() {
  static const IsaLevel level = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
        __builtin_cpu_supports("bmi2"))
      return IsaLevel::kAvx512;
    return __builtin_cpu_supports("avx2") ? IsaLevel::kAvx2 : IsaLevel::kBaseline;
  }();
  return level;
}

namespace {

template <class D>
struct Interleave {
  static constexpr IsaLevel kWidest = IsaLevel::kAvx512;
  static KELV_DEMOSAIC_INLINE void Run(D* out, const D* blue, const D* green, const D* red, ptrdiff_t n) {
    for (ptrdiff_t i = 0; i < n; ++i) {
      out[3 * i] = blue[i];
      out[3 * i + 1] = green[i];
      out[3 * i + 2] = red[i];
    }
  }
};

}  // namespace

template <class D>
void InterleaveBGR(D* out, const D* blue, const D* green, const D* red, ptrdiff_t n) {
  RunWidest<Interleave<D>>(out, blue, green, red, n);
}

template void InterleaveBGR<uint8_t>(uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, ptrdiff_t);
template void InterleaveBGR<uint16_t>(uint16_t*, const uint16_t*, const uint16_t*, const uint16_t*, ptrdiff_t);

}  // namespace Demosaic
}  // namespace Kelvorane
