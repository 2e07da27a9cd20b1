// Planar-to-packed stores of the demosaic kernels, cloned per instruction set (the loader picks the clone the
// processor supports), since interleaving three planes vectorises well only with byte shuffles.
#include "demosaic/KernelParts.h"

namespace Kelvorane {
namespace Demosaic {

KELV_DEMOSAIC_CLONES void InterleaveBGR8(uint8_t* out, const uint16_t* blue,
                                                                       const uint16_t* green, const uint16_t* red,
                                                                       ptrdiff_t n, int shift) {
  for (ptrdiff_t i = 0; i < n; ++i) {
    out[3 * i] = static_cast<uint8_t>(blue[i] >> shift);
    out[3 * i + 1] = static_cast<uint8_t>(green[i] >> shift);
    out[3 * i + 2] = static_cast<uint8_t>(red[i] >> shift);
  }
}

KELV_DEMOSAIC_CLONES void InterleaveBGR16(uint16_t* out, const uint16_t* blue,
                                                                        const uint16_t* green, const uint16_t* red,
                                                                        ptrdiff_t n, int shift) {
  for (ptrdiff_t i = 0; i < n; ++i) {
    out[3 * i] = static_cast<uint16_t>(blue[i] >> shift);
    out[3 * i + 1] = static_cast<uint16_t>(green[i] >> shift);
    out[3 * i + 2] = static_cast<uint16_t>(red[i] >> shift);
  }
}

}  // namespace Demosaic
}  // namespace Kelvorane
