// The instruction-set level the demosaic hot loops run at (see RunWidest in KernelParts.h).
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
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx2") &&
        __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi2"))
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

}  // namespace Demosaic
}  // namespace Kelvorane
