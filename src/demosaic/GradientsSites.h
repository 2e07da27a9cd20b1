// The per-pixel routines of the gradients method (methods 14 and 15): one site of the mosaic interpolated on
// its own, straight from the source by row and column. The kernels in GradientsKernels.cpp compute the same
// values row by row over lanes split by column parity, which the vectoriser takes; these routines are the plain
// form of that arithmetic, over the same gradient and sample tables, and the tests hold every kernel to them
// at every site.
#pragma once

#include <cstdint>

#include "demosaic/DemosaicFrame.h"
#include "demosaic/SharedPlane.h"

namespace Kelvorane {
namespace Demosaic {

// A green site at (row, column), at least two rows and columns from every edge: writes the first three samples
// of its destination pixel, the colour of its row's other samples first, green second, the colour of its
// column's third (blue, green, red for a green site in a row of blue samples), and returns the pixel. Without
// any direction under the threshold the two missing colours are the samples to the left and above.
template <class P>
typename P::Destination* InterpolateGreenSite(const PlaneView<typename P::Destination, P::kChannels>& destination,
                                              const PlaneView<const typename P::Source>& source, int32_t row,
                                              int32_t column);

// A red or blue site at (row, column), as above: the opposite colour first, green second, its own sample third
// (red, green, blue at a blue site). Without any direction under the threshold the missing colours are the
// samples above-left and above.
template <class P>
typename P::Destination* InterpolateColorSite(const PlaneView<typename P::Destination, P::kChannels>& destination,
                                              const PlaneView<const typename P::Source>& source, int32_t row,
                                              int32_t column);

// One instance per kernel of the method, built in GradientsKernels.cpp.
extern template uint8_t* InterpolateGreenSite<Bayer8ToBGR8>(const PlaneView<uint8_t, 3>&,
                                                            const PlaneView<const uint8_t>&, int32_t, int32_t);
extern template uint8_t* InterpolateColorSite<Bayer8ToBGR8>(const PlaneView<uint8_t, 3>&,
                                                            const PlaneView<const uint8_t>&, int32_t, int32_t);
extern template uint8_t* InterpolateGreenSite<Bayer8ToBGRa8>(const PlaneView<uint8_t, 4>&,
                                                             const PlaneView<const uint8_t>&, int32_t, int32_t);
extern template uint8_t* InterpolateColorSite<Bayer8ToBGRa8>(const PlaneView<uint8_t, 4>&,
                                                             const PlaneView<const uint8_t>&, int32_t, int32_t);
extern template uint8_t* InterpolateGreenSite<Bayer16ToBGR8>(const PlaneView<uint8_t, 3>&,
                                                             const PlaneView<const uint16_t>&, int32_t, int32_t);
extern template uint8_t* InterpolateColorSite<Bayer16ToBGR8>(const PlaneView<uint8_t, 3>&,
                                                             const PlaneView<const uint16_t>&, int32_t, int32_t);
extern template uint8_t* InterpolateGreenSite<Bayer16ToBGRa8>(const PlaneView<uint8_t, 4>&,
                                                              const PlaneView<const uint16_t>&, int32_t, int32_t);
extern template uint8_t* InterpolateColorSite<Bayer16ToBGRa8>(const PlaneView<uint8_t, 4>&,
                                                              const PlaneView<const uint16_t>&, int32_t, int32_t);
extern template uint16_t* InterpolateGreenSite<Bayer16ToBGR16>(const PlaneView<uint16_t, 3>&,
                                                               const PlaneView<const uint16_t>&, int32_t, int32_t);
extern template uint16_t* InterpolateColorSite<Bayer16ToBGR16>(const PlaneView<uint16_t, 3>&,
                                                               const PlaneView<const uint16_t>&, int32_t, int32_t);
extern template uint16_t* InterpolateGreenSite<Bayer16ToBGRa16>(const PlaneView<uint16_t, 4>&,
                                                                const PlaneView<const uint16_t>&, int32_t, int32_t);
extern template uint16_t* InterpolateColorSite<Bayer16ToBGRa16>(const PlaneView<uint16_t, 4>&,
                                                                const PlaneView<const uint16_t>&, int32_t, int32_t);

}  // namespace Demosaic
}  // namespace Kelvorane
