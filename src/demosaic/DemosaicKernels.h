// The named demosaic kernels. Each is a thin instance of its family's template (see the family sources);
// the dispatchers reach them through the tables in DemosaicDispatch.cpp.
#pragma once

#include <cstdint>

#include "demosaic/ColorCorrectionKernel.h"

// X(suffix, source sample, destination channel, channels) for the six format pairs.
#define KELV_DEMOSAIC_FOR_EACH_PAIR(X) \
  X(8ToBGR8, uint8_t, uint8_t, 3)      \
  X(8ToBGRa8, uint8_t, uint8_t, 4)     \
  X(16ToBGR8, uint16_t, uint8_t, 3)    \
  X(16ToBGRa8, uint16_t, uint8_t, 4)   \
  X(16ToBGR16, uint16_t, uint16_t, 3)  \
  X(16ToBGRa16, uint16_t, uint16_t, 4)

// X(tile letters, tile code, suffix, source sample, destination channel, channels) for the 24 members of a
// per-tile family.
#define KELV_DEMOSAIC_TILES_OF(X, suffix, S, D, C) \
  X(RG, 0, suffix, S, D, C) X(GR, 1, suffix, S, D, C) X(GB, 2, suffix, S, D, C) X(BG, 3, suffix, S, D, C)
#define KELV_DEMOSAIC_FOR_EACH_TILE_PAIR(X)                   \
  KELV_DEMOSAIC_TILES_OF(X, 8ToBGR8, uint8_t, uint8_t, 3)     \
  KELV_DEMOSAIC_TILES_OF(X, 8ToBGRa8, uint8_t, uint8_t, 4)    \
  KELV_DEMOSAIC_TILES_OF(X, 16ToBGR8, uint16_t, uint8_t, 3)   \
  KELV_DEMOSAIC_TILES_OF(X, 16ToBGRa8, uint16_t, uint8_t, 4)  \
  KELV_DEMOSAIC_TILES_OF(X, 16ToBGR16, uint16_t, uint16_t, 3) \
  KELV_DEMOSAIC_TILES_OF(X, 16ToBGRa16, uint16_t, uint16_t, 4)

namespace Kelvorane {
namespace Demosaic {

// Families with the tile code as last argument.
#define KELV_DEMOSAIC_DECLARE_TILE_ARG(Method)                                           \
  int32_t Method##Bayer8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t);     \
  int32_t Method##Bayer8ToBGRa8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t);    \
  int32_t Method##Bayer16ToBGR8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t);   \
  int32_t Method##Bayer16ToBGRa8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t);  \
  int32_t Method##Bayer16ToBGR16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t); \
  int32_t Method##Bayer16ToBGRa16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t);

KELV_DEMOSAIC_DECLARE_TILE_ARG(Block)                      // method 0
KELV_DEMOSAIC_DECLARE_TILE_ARG(BlockParallel)              // method 1 region bodies
KELV_DEMOSAIC_DECLARE_TILE_ARG(BilinearParallel)           // method 6 region bodies
KELV_DEMOSAIC_DECLARE_TILE_ARG(EdgeSensing)                // method 7
KELV_DEMOSAIC_DECLARE_TILE_ARG(HighQualityLinearParallel)  // method 10 (tile variant chosen inside)
KELV_DEMOSAIC_DECLARE_TILE_ARG(Directional)                // method 11
KELV_DEMOSAIC_DECLARE_TILE_ARG(DirectionalParallel)        // method 12
KELV_DEMOSAIC_DECLARE_TILE_ARG(WeightedDirectional)        // method 13
KELV_DEMOSAIC_DECLARE_TILE_ARG(Gradients)                  // method 14
KELV_DEMOSAIC_DECLARE_TILE_ARG(GradientsParallel)          // method 15
#undef KELV_DEMOSAIC_DECLARE_TILE_ARG

// Per-tile families with a DepthReductionShift (methods 2 to 5).
#define KELV_DEMOSAIC_DECLARE_SHIFT(letters, tile, suffix, S, D, C)                                            \
  int32_t NearestBayer##letters##suffix(const S*, int32_t, int32_t, D*, int32_t depthReductionShift);          \
  int32_t BilinearBayer##letters##suffix(const S*, int32_t, int32_t, D*, int32_t depthReductionShift);         \
  int32_t BilinearEvenRowsBayer##letters##suffix(const S*, int32_t, int32_t, D*, int32_t depthReductionShift); \
  int32_t BilinearOddRowsBayer##letters##suffix(const S*, int32_t, int32_t, D*, int32_t depthReductionShift);  \
  int32_t HighQualityLinearBayer##letters##suffix(const S*, int32_t, int32_t, D*);                             \
  int32_t HighQualityLinearColorCorrectedBayer##letters##suffix(                                               \
      const S*, int32_t, int32_t, D*, const ColorCorrectionSettings*, uint32_t sourceRedIndex,                 \
      uint32_t destinationRedIndex);
KELV_DEMOSAIC_FOR_EACH_TILE_PAIR(KELV_DEMOSAIC_DECLARE_SHIFT)
#undef KELV_DEMOSAIC_DECLARE_SHIFT

// Colour-corrected nearest neighbour: 8-bit mosaic to three 8-bit channels only.
#define KELV_DEMOSAIC_DECLARE_NEAREST_CC(letters)                                                               \
  int32_t NearestColorCorrectedBayer##letters##8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*,              \
                                                       const ColorCorrectionSettings*, uint32_t sourceRedIndex, \
                                                       uint32_t destinationRedIndex, int32_t depthReductionShift);
KELV_DEMOSAIC_DECLARE_NEAREST_CC(RG)
KELV_DEMOSAIC_DECLARE_NEAREST_CC(GR)
KELV_DEMOSAIC_DECLARE_NEAREST_CC(GB)
KELV_DEMOSAIC_DECLARE_NEAREST_CC(BG)
#undef KELV_DEMOSAIC_DECLARE_NEAREST_CC

}  // namespace Demosaic
}  // namespace Kelvorane
