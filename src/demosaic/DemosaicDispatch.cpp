// Demosaic entries and method dispatchers: mirror the tile for the red-first layouts, pick the kernel of the
// format pair (and tile) from a table, and return its status unchanged.
#include "demosaic/Demosaic.h"
#include "demosaic/DemosaicKernels.h"

namespace Kelvorane {
namespace Demosaic {
namespace {

using TileArgKernel = int32_t (*)(const void*, int32_t, int32_t, void*, int32_t);
using ShiftKernel = int32_t (*)(const void*, int32_t, int32_t, void*, int32_t);
using PlainKernel = int32_t (*)(const void*, int32_t, int32_t, void*);
using CorrectedKernel = int32_t (*)(const void*, int32_t, int32_t, void*, const ColorCorrectionSettings*, uint32_t,
                                    uint32_t);

#define KELV_TILE_ARG_TABLE(Method)                                                                 \
  constexpr TileArgKernel k##Method##Kernels[kFormatPairCount] = {                                  \
      &CallErased<&Method##Bayer8ToBGR8, int32_t>,   &CallErased<&Method##Bayer8ToBGRa8, int32_t>,  \
      &CallErased<&Method##Bayer16ToBGR8, int32_t>,  &CallErased<&Method##Bayer16ToBGRa8, int32_t>, \
      &CallErased<&Method##Bayer16ToBGR16, int32_t>, &CallErased<&Method##Bayer16ToBGRa16, int32_t>};
KELV_TILE_ARG_TABLE(Block)
KELV_TILE_ARG_TABLE(BlockParallel)
KELV_TILE_ARG_TABLE(BilinearParallel)
KELV_TILE_ARG_TABLE(EdgeSensing)
KELV_TILE_ARG_TABLE(HighQualityLinearParallel)
KELV_TILE_ARG_TABLE(Directional)
KELV_TILE_ARG_TABLE(DirectionalParallel)
KELV_TILE_ARG_TABLE(WeightedDirectional)
KELV_TILE_ARG_TABLE(Gradients)
KELV_TILE_ARG_TABLE(GradientsParallel)
#undef KELV_TILE_ARG_TABLE

#define KELV_TILE_ROW(Method, suffix, Erase)                                                              \
  {                                                                                                       \
    &Erase<&Method##BayerRG##suffix>, &Erase<&Method##BayerGR##suffix>, &Erase<&Method##BayerGB##suffix>, \
        &Erase<&Method##BayerBG##suffix>                                                                  \
  }
#define KELV_PER_TILE_TABLE(Type, Method, Erase)                                        \
  constexpr Type k##Method##Kernels[kFormatPairCount][4] = {                            \
      KELV_TILE_ROW(Method, 8ToBGR8, Erase),   KELV_TILE_ROW(Method, 8ToBGRa8, Erase),  \
      KELV_TILE_ROW(Method, 16ToBGR8, Erase),  KELV_TILE_ROW(Method, 16ToBGRa8, Erase), \
      KELV_TILE_ROW(Method, 16ToBGR16, Erase), KELV_TILE_ROW(Method, 16ToBGRa16, Erase)};

template <auto Fn>
int32_t EraseShift(const void* s, int32_t h, int32_t w, void* d, int32_t shift) {
  return CallErased<Fn, int32_t>(s, h, w, d, shift);
}
template <auto Fn>
int32_t ErasePlain(const void* s, int32_t h, int32_t w, void* d) {
  return CallErased<Fn>(s, h, w, d);
}
template <auto Fn>
int32_t EraseCorrected(const void* s, int32_t h, int32_t w, void* d, const ColorCorrectionSettings* settings,
                       uint32_t sourceRed, uint32_t destinationRed) {
  return CallErased<Fn, const ColorCorrectionSettings*, uint32_t, uint32_t>(s, h, w, d, settings, sourceRed,
                                                                            destinationRed);
}

KELV_PER_TILE_TABLE(ShiftKernel, Nearest, EraseShift)
KELV_PER_TILE_TABLE(ShiftKernel, Bilinear, EraseShift)
KELV_PER_TILE_TABLE(ShiftKernel, BilinearEvenRows, EraseShift)
KELV_PER_TILE_TABLE(ShiftKernel, BilinearOddRows, EraseShift)
KELV_PER_TILE_TABLE(PlainKernel, HighQualityLinear, ErasePlain)
KELV_PER_TILE_TABLE(CorrectedKernel, HighQualityLinearColorCorrected, EraseCorrected)
#undef KELV_PER_TILE_TABLE
#undef KELV_TILE_ROW

constexpr int32_t (*kNearestCorrectedKernels[4])(const uint8_t*, int32_t, int32_t, uint8_t*,
                                                 const ColorCorrectionSettings*, uint32_t, uint32_t, int32_t) = {
    &NearestColorCorrectedBayerRG8ToBGR8, &NearestColorCorrectedBayerGR8ToBGR8, &NearestColorCorrectedBayerGB8ToBGR8,
    &NearestColorCorrectedBayerBG8ToBGR8};

// 8 when a 16-bit mosaic goes to 8-bit channels, else 0.
constexpr int32_t ShiftOfPair(int pair) { return (pair == 2 || pair == 3) ? 8 : 0; }

int32_t EffectiveTile(int32_t destinationLayout, int32_t tile) {
  return IsRedFirstLayout(destinationLayout) ? MirrorBayerTile(tile) : tile;
}

// Mirrors the tile for the red-first layouts and finds the format pair; a status when the pair has no kernel
// or (when badTile is not 0) the tile is outside 0..3.
int32_t ResolvePairAndTile(int32_t sourceLayout, int32_t destinationLayout, int32_t& tile, int& pair, int32_t badTile) {
  tile = EffectiveTile(destinationLayout, tile);
  pair = FormatPairIndex(sourceLayout, destinationLayout);
  if (pair < 0) return kDemosaicUnusable;
  if (badTile != 0 && !IsTile(tile)) return badTile;
  return kDemosaicOk;
}

// Methods whose kernels take the tile code as an argument (and test it themselves).
int32_t DispatchTileArg(const TileArgKernel (&table)[kFormatPairCount], int32_t sourceLayout, const void* source,
                        int32_t height, int32_t width, int32_t destinationLayout, void* destination, int32_t tile) {
  int pair;
  if (const int32_t status = ResolvePairAndTile(sourceLayout, destinationLayout, tile, pair, 0)) return status;
  return table[pair](source, height, width, destination, tile);
}

// Methods 2 to 5: one kernel per tile, with the shift of the pair.
int32_t DispatchShift(const ShiftKernel (&table)[kFormatPairCount][4], int32_t sourceLayout, const void* source,
                      int32_t height, int32_t width, int32_t destinationLayout, void* destination, int32_t tile) {
  int pair;
  if (const int32_t status = ResolvePairAndTile(sourceLayout, destinationLayout, tile, pair, kDemosaicBadTile))
    return status;
  return table[pair][tile](source, height, width, destination, ShiftOfPair(pair));
}

// Methods 1 and 6: the region bodies take the tile; the dispatcher tests it first.
int32_t DispatchParallelRegion(const TileArgKernel (&table)[kFormatPairCount], int32_t sourceLayout, const void* source,
                               int32_t height, int32_t width, int32_t destinationLayout, void* destination,
                               int32_t tile) {
  int pair;
  if (const int32_t status = ResolvePairAndTile(sourceLayout, destinationLayout, tile, pair, kDemosaicBadTile))
    return status;
  return table[pair](source, height, width, destination, tile);
}

using Dispatcher = int32_t (*)(int32_t, const void*, int32_t, int32_t, int32_t, void*, int32_t);

}  // namespace

int32_t MirrorBayerTile(int32_t tile) { return IsTile(tile) ? 3 - tile : -1; }

// A dispatcher that hands its arguments to one of the dispatch forms above with the method's table.
#define KELV_DEFINE_DISPATCHER(Name, Form, Method)                                                                 \
  int32_t Name(int32_t sourceLayout, const void* source, int32_t height, int32_t width, int32_t destinationLayout, \
               void* destination, int32_t tile) {                                                                  \
    return Form(k##Method##Kernels, sourceLayout, source, height, width, destinationLayout, destination, tile);    \
  }
KELV_DEFINE_DISPATCHER(DemosaicBlock, DispatchTileArg, Block)
KELV_DEFINE_DISPATCHER(DemosaicEdgeSensing, DispatchTileArg, EdgeSensing)
KELV_DEFINE_DISPATCHER(DemosaicDirectional, DispatchTileArg, Directional)
KELV_DEFINE_DISPATCHER(DemosaicDirectionalParallel, DispatchTileArg, DirectionalParallel)
KELV_DEFINE_DISPATCHER(DemosaicWeightedDirectional, DispatchTileArg, WeightedDirectional)
KELV_DEFINE_DISPATCHER(DemosaicGradients, DispatchTileArg, Gradients)
KELV_DEFINE_DISPATCHER(DemosaicGradientsParallel, DispatchTileArg, GradientsParallel)
KELV_DEFINE_DISPATCHER(DemosaicNearest, DispatchShift, Nearest)
KELV_DEFINE_DISPATCHER(DemosaicBilinear, DispatchShift, Bilinear)
KELV_DEFINE_DISPATCHER(DemosaicBilinearEvenRows, DispatchShift, BilinearEvenRows)
KELV_DEFINE_DISPATCHER(DemosaicBilinearOddRows, DispatchShift, BilinearOddRows)
KELV_DEFINE_DISPATCHER(DemosaicBlockParallel, DispatchParallelRegion, BlockParallel)
KELV_DEFINE_DISPATCHER(DemosaicBilinearParallel, DispatchParallelRegion, BilinearParallel)
#undef KELV_DEFINE_DISPATCHER

int32_t DemosaicHighQualityLinear(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                                  int32_t destinationLayout, void* destination, int32_t tile) {
  if (source == nullptr || destination == nullptr) return kDemosaicUnusable;
  int pair;
  if (const int32_t status = ResolvePairAndTile(sourceLayout, destinationLayout, tile, pair, kDemosaicUnusable))
    return status;
  return kHighQualityLinearKernels[pair][tile](source, height, width, destination);
}

int32_t DemosaicHighQualityLinearParallel(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                                          int32_t destinationLayout, void* destination, int32_t tile) {
  if (source == nullptr || destination == nullptr) return kDemosaicUnusable;
  int pair;
  if (const int32_t status = ResolvePairAndTile(sourceLayout, destinationLayout, tile, pair, kDemosaicUnusable))
    return status;
  return kHighQualityLinearParallelKernels[pair](source, height, width, destination, tile);
}

int32_t DemosaicNearestColorCorrected(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                                      int32_t destinationLayout, void* destination, int32_t tile,
                                      const ColorCorrectionSettings* settings) {
  tile = EffectiveTile(destinationLayout, tile);
  if (destinationLayout < kLayoutBGR8 || destinationLayout > kLayoutRGBa16) return kDemosaicBadLayout;
  const uint32_t red = IsRedFirstLayout(destinationLayout) ? 0 : 2;
  const int pair = FormatPairIndex(sourceLayout, destinationLayout);
  if (pair < 0) return kDemosaicUnusable;
  if (!IsTile(tile)) return kDemosaicBadTile;
  if (settings == nullptr) return kDemosaicUnusable;
  if (pair == 0)
    return kNearestCorrectedKernels[tile](static_cast<const uint8_t*>(source), height, width,
                                          static_cast<uint8_t*>(destination), settings, red, red, 0);
  return kNearestKernels[pair][tile](source, height, width, destination, ShiftOfPair(pair));
}

int32_t DemosaicHighQualityLinearColorCorrected(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                                                int32_t destinationLayout, void* destination, int32_t tile,
                                                const ColorCorrectionSettings* settings) {
  if (source == nullptr || destination == nullptr) return kDemosaicUnusable;
  if (destinationLayout < kLayoutBGR8 || destinationLayout > kLayoutRGBa16) return kDemosaicBadLayout;
  tile = EffectiveTile(destinationLayout, tile);
  const uint32_t red = IsRedFirstLayout(destinationLayout) ? 0 : 2;
  const int pair = FormatPairIndex(sourceLayout, destinationLayout);
  if (pair < 0 || !IsTile(tile) || settings == nullptr) return kDemosaicUnusable;
  return kHighQualityLinearColorCorrectedKernels[pair][tile](source, height, width, destination, settings, red, red);
}

int32_t DemosaicImage(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                      int32_t destinationLayout, void* destination, uint32_t method, int32_t tile) {
  static constexpr Dispatcher kDispatchers[16] = {&DemosaicBlock,
                                                  &DemosaicBlockParallel,
                                                  &DemosaicNearest,
                                                  &DemosaicBilinear,
                                                  &DemosaicBilinearEvenRows,
                                                  &DemosaicBilinearOddRows,
                                                  &DemosaicBilinearParallel,
                                                  &DemosaicEdgeSensing,
                                                  &DemosaicHighQualityLinear,
                                                  nullptr,
                                                  &DemosaicHighQualityLinearParallel,
                                                  &DemosaicDirectional,
                                                  &DemosaicDirectionalParallel,
                                                  &DemosaicWeightedDirectional,
                                                  &DemosaicGradients,
                                                  &DemosaicGradientsParallel};
  if (method > 15 || kDispatchers[method] == nullptr) return kDemosaicUnusable;
  return kDispatchers[method](sourceLayout, source, height, width, destinationLayout, destination, tile);
}

int32_t DemosaicImageColorCorrected(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                                    int32_t destinationLayout, void* destination, uint32_t method, int32_t tile,
                                    const ColorCorrectionSettings* settings) {
  if (method > 15 || method == kMethodNone) return kDemosaicUnusable;
  if (method == kMethodNearest)
    return DemosaicNearestColorCorrected(sourceLayout, source, height, width, destinationLayout, destination, tile,
                                         settings);
  if (method == kMethodHighQualityLinear)
    return DemosaicHighQualityLinearColorCorrected(sourceLayout, source, height, width, destinationLayout, destination,
                                                   tile, settings);
  return kDemosaicNoCorrectedForm;
}

}  // namespace Demosaic
}  // namespace Kelvorane
