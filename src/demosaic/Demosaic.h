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

// The method number selects a dispatcher from a table of sixteen, and that dispatcher's status
// comes back unchanged. Number 9 and anything above 15 give kDemosaicUnusable before the other
// arguments are looked at. Pass the tile of the mosaic as it is: the dispatchers mirror it
// themselves for red-first destinations, so a caller that mirrors it too would exchange red and
// blue.
int32_t DemosaicImage(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                      int32_t destinationLayout, void* destination, uint32_t method, int32_t tile);

// Only the nearest and high-quality linear methods have a corrected form; other valid methods
// return kDemosaicNoCorrectedForm. kMethodNone and numbers above 15 give kDemosaicUnusable, as
// does a null settings pointer once one of the two forms is reached.
int32_t DemosaicImageColorCorrected(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                                    int32_t destinationLayout, void* destination, uint32_t method, int32_t tile,
                                    const ColorCorrectionSettings* settings);

// One dispatcher per method; arguments as DemosaicImage without the method.
int32_t DemosaicBlock(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                      int32_t destinationLayout, void* destination, int32_t tile);
// Tests the tile before a kernel is called and answers kDemosaicBadTile, whereas DemosaicBlock
// hands the code on to its kernel.
int32_t DemosaicBlockParallel(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                              int32_t destinationLayout, void* destination, int32_t tile);
// A 16-bit mosaic written to 8-bit channels is reduced by a shift of 8, so 0x1234 is stored as
// 0x12.
int32_t DemosaicNearest(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                        int32_t destinationLayout, void* destination, int32_t tile);
// Uses the same checks and depth reduction as DemosaicNearest.
int32_t DemosaicBilinear(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                         int32_t destinationLayout, void* destination, int32_t tile);
int32_t DemosaicBilinearEvenRows(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                                 int32_t destinationLayout, void* destination, int32_t tile);
int32_t DemosaicBilinearOddRows(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                                int32_t destinationLayout, void* destination, int32_t tile);
// Its kernels get the tile, not a shift, as their last argument.
int32_t DemosaicBilinearParallel(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                                 int32_t destinationLayout, void* destination, int32_t tile);
int32_t DemosaicEdgeSensing(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                            int32_t destinationLayout, void* destination, int32_t tile);
// Null buffers and a tile outside 0..3 both come back as kDemosaicUnusable here, not as
// kDemosaicBadTile.
int32_t DemosaicHighQualityLinear(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                                  int32_t destinationLayout, void* destination, int32_t tile);
// Refuses the same calls with the same status as the serial form.
int32_t DemosaicHighQualityLinearParallel(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                                          int32_t destinationLayout, void* destination, int32_t tile);
int32_t DemosaicDirectional(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                            int32_t destinationLayout, void* destination, int32_t tile);
int32_t DemosaicDirectionalParallel(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                                    int32_t destinationLayout, void* destination, int32_t tile);
int32_t DemosaicWeightedDirectional(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                                    int32_t destinationLayout, void* destination, int32_t tile);
int32_t DemosaicGradients(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                          int32_t destinationLayout, void* destination, int32_t tile);
int32_t DemosaicGradientsParallel(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                                  int32_t destinationLayout, void* destination, int32_t tile);

// The settings reach a kernel only for format pair 0, an 8-bit mosaic to three 8-bit channels. The
// other pairs run the plain DemosaicNearest kernels, yet still need a non-null settings pointer.
int32_t DemosaicNearestColorCorrected(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                                      int32_t destinationLayout, void* destination, int32_t tile,
                                      const ColorCorrectionSettings* settings);
// Passes the settings to the kernel for each format pair. A destination layout outside
// kLayoutBGR8..kLayoutRGBa16 gives kDemosaicBadLayout, and null buffers are refused before that
// test.
int32_t DemosaicHighQualityLinearColorCorrected(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                                                int32_t destinationLayout, void* destination, int32_t tile,
                                                const ColorCorrectionSettings* settings);

}  // namespace Demosaic
}  // namespace Kelvorane
