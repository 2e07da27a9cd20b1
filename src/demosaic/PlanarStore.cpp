// Planar-to-packed stores of the demosaic kernels, cloned per instruction set (the loader picks the clone the
// processor supports), since interleaving three planes vectorises well only with byte shuffles.
#include "demosaic/KernelParts.h"

namespace Kelvorane {
namespace Demosaic {

template <class D>
KELV_DEMOSAIC_CLONES void InterleaveBGR(D* out, const uint16_t* blue, const uint16_t* green, const uint16_t* red,
                                        ptrdiff_t n, int shift) {
  for (ptrdiff_t i = 0; i < n; ++i) {
    out[3 * i] = static_cast<D>(blue[i] >> shift);
    out[3 * i + 1] = static_cast<D>(green[i] >> shift);
    out[3 * i + 2] = static_cast<D>(red[i] >> shift);
  }
}

template void InterleaveBGR<uint8_t>(uint8_t*, const uint16_t*, const uint16_t*, const uint16_t*, ptrdiff_t, int);
template void InterleaveBGR<uint16_t>(uint16_t*, const uint16_t*, const uint16_t*, const uint16_t*, ptrdiff_t, int);

}  // namespace Demosaic
}  // namespace Kelvorane
