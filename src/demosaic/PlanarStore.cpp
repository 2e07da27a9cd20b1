// Planar-to-packed stores of the demosaic kernels, built for several instruction sets (chosen at run time),
// since interleaving planes vectorises well only with byte shuffles; and the choice of level itself.
#include <cstdlib>
#include <cstring>

#include "demosaic/KernelParts.h"

namespace Kelvorane {
namespace Demosaic {

// KELV_DEMOSAIC_ISA=baseline or avx2 in the environment caps the level (for measuring what a wider level
// gains, and for checking that every level gives the same bytes); any other value is ignored.
IsaLevel RunningIsaLevel() {
  static const IsaLevel level = [] {
    __builtin_cpu_init();
    IsaLevel running = IsaLevel::kBaseline;
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
        __builtin_cpu_supports("bmi2"))
      running = IsaLevel::kAvx512;
    else if (__builtin_cpu_supports("avx2"))
      running = IsaLevel::kAvx2;
    const char* cap = std::getenv("KELV_DEMOSAIC_ISA");
    if (cap != nullptr && std::strcmp(cap, "baseline") == 0) return IsaLevel::kBaseline;
    if (cap != nullptr && std::strcmp(cap, "avx2") == 0 && running == IsaLevel::kAvx512) return IsaLevel::kAvx2;
    return running;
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

// Channels 0..2 of four-channel pixels; channel 3 is never touched.
template <class D>
struct InterleaveSkipFourth {
  static constexpr IsaLevel kWidest = IsaLevel::kAvx512;
  static KELV_DEMOSAIC_INLINE void Run(D* out, const D* blue, const D* green, const D* red, ptrdiff_t n) {
    for (ptrdiff_t i = 0; i < n; ++i) {
      out[4 * i] = blue[i];
      out[4 * i + 1] = green[i];
      out[4 * i + 2] = red[i];
    }
  }
};

}  // namespace

template <class D>
void StorePacked(D* out, int channels, const D* blue, const D* green, const D* red, ptrdiff_t n) {
  if (channels == 3)
    RunWidest<Interleave<D>>(out, blue, green, red, n);
  else
    RunWidest<InterleaveSkipFourth<D>>(out, blue, green, red, n);
}

template void StorePacked<uint8_t>(uint8_t*, int, const uint8_t*, const uint8_t*, const uint8_t*, ptrdiff_t);
template void StorePacked<uint16_t>(uint16_t*, int, const uint16_t*, const uint16_t*, const uint16_t*, ptrdiff_t);

}  // namespace Demosaic
}  // namespace Kelvorane
