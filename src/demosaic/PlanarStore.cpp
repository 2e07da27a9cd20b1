// Planar-to-packed stores of the demosaic kernels, cloned per instruction set (the loader picks the clone the
// processor supports), since interleaving three planes vectorises well only with byte shuffles.
#include "demosaic/KernelParts.h"

namespace Kelvorane {
namespace Demosaic {

template <class D>
KELV_DEMOSAIC_CLONES void InterleaveBGR(D* out, const D* blue, const D* green, const D* red, ptrdiff_t n) {
  for (ptrdiff_t i = 0; i < n; ++i) {
    out[3 * i] = blue[i];
    out[3 * i + 1] = green[i];
    out[3 * i + 2] = red[i];
  }
}

template void InterleaveBGR<uint8_t>(uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, ptrdiff_t);
template void InterleaveBGR<uint16_t>(uint16_t*, const uint16_t*, const uint16_t*, const uint16_t*, ptrdiff_t);

}  // namespace Demosaic
}  // namespace Kelvorane
