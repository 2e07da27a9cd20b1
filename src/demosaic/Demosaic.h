// Entries and method dispatchers of the demosaic library: plain functions over packed buffers that turn a
// Bayer mosaic into a BGR/RGB image and report a DemosaicStatus.
#pragma once

#include <cstdint>

#include "demosaic/ColorCorrectionKernel.h"
#include "demosaic/DemosaicFrame.h"

namespace Kelvorane {
namespace Demosaic {

// 3 - t for t in 0..3 (red and blue sites exchange), -1 for any other value.
int32_t MirrorBayerTile(int32_t tile);

int32_t DemosaicImage(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                      int32_t destinationLayout, void* destination, uint32_t method, int32_t tile);

int32_t DemosaicImageColorCorrected(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                                    int32_t destinationLayout, void* destination, uint32_t method, int32_t tile,
                                    const ColorCorrectionSettings* settings);

// One dispatcher per method; arguments as DemosaicImage without the method.
#define KELV_DEMOSAIC_DECLARE_DISPATCHER(Name)                                                                     \
  int32_t Name(int32_t sourceLayout, const void* source, int32_t height, int32_t width, int32_t destinationLayout, \
               void* destination, int32_t tile);
KELV_DEMOSAIC_DECLARE_DISPATCHER(DemosaicBlock)
KELV_DEMOSAIC_DECLARE_DISPATCHER(DemosaicBlockParallel)
KELV_DEMOSAIC_DECLARE_DISPATCHER(DemosaicNearest)
KELV_DEMOSAIC_DECLARE_DISPATCHER(DemosaicBilinear)
KELV_DEMOSAIC_DECLARE_DISPATCHER(DemosaicBilinearEvenRows)
KELV_DEMOSAIC_DECLARE_DISPATCHER(DemosaicBilinearOddRows)
KELV_DEMOSAIC_DECLARE_DISPATCHER(DemosaicBilinearParallel)
KELV_DEMOSAIC_DECLARE_DISPATCHER(DemosaicEdgeSensing)
KELV_DEMOSAIC_DECLARE_DISPATCHER(DemosaicHighQualityLinear)
KELV_DEMOSAIC_DECLARE_DISPATCHER(DemosaicHighQualityLinearParallel)
KELV_DEMOSAIC_DECLARE_DISPATCHER(DemosaicDirectional)
KELV_DEMOSAIC_DECLARE_DISPATCHER(DemosaicDirectionalParallel)
KELV_DEMOSAIC_DECLARE_DISPATCHER(DemosaicWeightedDirectional)
KELV_DEMOSAIC_DECLARE_DISPATCHER(DemosaicGradients)
KELV_DEMOSAIC_DECLARE_DISPATCHER(DemosaicGradientsParallel)
#undef KELV_DEMOSAIC_DECLARE_DISPATCHER

int32_t DemosaicNearestColorCorrected(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                                      int32_t destinationLayout, void* destination, int32_t tile,
                                      const ColorCorrectionSettings* settings);
int32_t DemosaicHighQualityLinearColorCorrected(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                                                int32_t destinationLayout, void* destination, int32_t tile,
                                                const ColorCorrectionSettings* settings);

}  // namespace Demosaic
}  // namespace Kelvorane
