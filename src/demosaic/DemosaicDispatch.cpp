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

// The kernel tables of the methods, by format pair (FormatPairIndex) and, for the per-tile families, tile.
constexpr TileArgKernel kBlockKernels[kFormatPairCount] = {
    &CallErased<&BlockBayer8ToBGR8, int32_t>,   &CallErased<&BlockBayer8ToBGRa8, int32_t>,
    &CallErased<&BlockBayer16ToBGR8, int32_t>,  &CallErased<&BlockBayer16ToBGRa8, int32_t>,
    &CallErased<&BlockBayer16ToBGR16, int32_t>, &CallErased<&BlockBayer16ToBGRa16, int32_t>};
// Entries keep the pair order of kBlockKernels: 0 and 1 read 8-bit mosaics, 2 and 3 reduce 16-bit
// to 8-bit, 4 and 5 stay at 16 bits, and odd entries write the four-channel layout. Every table
// here must keep that order, because FormatPairIndex alone selects the entry and the erased types
// hide a misplaced kernel from the compiler.
constexpr TileArgKernel kBlockParallelKernels[kFormatPairCount] = {
    &CallErased<&BlockParallelBayer8ToBGR8, int32_t>,   &CallErased<&BlockParallelBayer8ToBGRa8, int32_t>,
    &CallErased<&BlockParallelBayer16ToBGR8, int32_t>,  &CallErased<&BlockParallelBayer16ToBGRa8, int32_t>,
    &CallErased<&BlockParallelBayer16ToBGR16, int32_t>, &CallErased<&BlockParallelBayer16ToBGRa16, int32_t>};
// One kernel per pair with the tile as argument, unlike kBilinearKernels, which has a kernel per
// tile. No shift is passed for pairs 2 and 3.
constexpr TileArgKernel kBilinearParallelKernels[kFormatPairCount] = {
    &CallErased<&BilinearParallelBayer8ToBGR8, int32_t>,   &CallErased<&BilinearParallelBayer8ToBGRa8, int32_t>,
    &CallErased<&BilinearParallelBayer16ToBGR8, int32_t>,  &CallErased<&BilinearParallelBayer16ToBGRa8, int32_t>,
    &CallErased<&BilinearParallelBayer16ToBGR16, int32_t>, &CallErased<&BilinearParallelBayer16ToBGRa16, int32_t>};
// Read through DispatchTileArg, so these kernels can receive a tile outside 0..3 and have to
// refuse it themselves.
constexpr TileArgKernel kEdgeSensingKernels[kFormatPairCount] = {
    &CallErased<&EdgeSensingBayer8ToBGR8, int32_t>,   &CallErased<&EdgeSensingBayer8ToBGRa8, int32_t>,
    &CallErased<&EdgeSensingBayer16ToBGR8, int32_t>,  &CallErased<&EdgeSensingBayer16ToBGRa8, int32_t>,
    &CallErased<&EdgeSensingBayer16ToBGR16, int32_t>, &CallErased<&EdgeSensingBayer16ToBGRa16, int32_t>};
// Six kernels that take the tile as an argument, where the serial table kHighQualityLinearKernels
// has one kernel per pair and tile. Only DemosaicHighQualityLinearParallel reads it, after testing
// buffers and tile.
constexpr TileArgKernel kHighQualityLinearParallelKernels[kFormatPairCount] = {
    &CallErased<&HighQualityLinearParallelBayer8ToBGR8, int32_t>,
    &CallErased<&HighQualityLinearParallelBayer8ToBGRa8, int32_t>,
    &CallErased<&HighQualityLinearParallelBayer16ToBGR8, int32_t>,
    &CallErased<&HighQualityLinearParallelBayer16ToBGRa8, int32_t>,
    &CallErased<&HighQualityLinearParallelBayer16ToBGR16, int32_t>,
    &CallErased<&HighQualityLinearParallelBayer16ToBGRa16, int32_t>};
// Shares its signature with the other per-pair tables, so handing a dispatcher the wrong one would
// still compile.
constexpr TileArgKernel kDirectionalKernels[kFormatPairCount] = {
    &CallErased<&DirectionalBayer8ToBGR8, int32_t>,   &CallErased<&DirectionalBayer8ToBGRa8, int32_t>,
    &CallErased<&DirectionalBayer16ToBGR8, int32_t>,  &CallErased<&DirectionalBayer16ToBGRa8, int32_t>,
    &CallErased<&DirectionalBayer16ToBGR16, int32_t>, &CallErased<&DirectionalBayer16ToBGRa16, int32_t>};
// Goes through DispatchTileArg like the serial table, not through DispatchParallelRegion, so the
// tile arrives here untested.
constexpr TileArgKernel kDirectionalParallelKernels[kFormatPairCount] = {
    &CallErased<&DirectionalParallelBayer8ToBGR8, int32_t>,
    &CallErased<&DirectionalParallelBayer8ToBGRa8, int32_t>,
    &CallErased<&DirectionalParallelBayer16ToBGR8, int32_t>,
    &CallErased<&DirectionalParallelBayer16ToBGRa8, int32_t>,
    &CallErased<&DirectionalParallelBayer16ToBGR16, int32_t>,
    &CallErased<&DirectionalParallelBayer16ToBGRa16, int32_t>};
// Indexed by pair only; the kernels receive the tile after any mirroring for red-first layouts.
constexpr TileArgKernel kWeightedDirectionalKernels[kFormatPairCount] = {
    &CallErased<&WeightedDirectionalBayer8ToBGR8, int32_t>,
    &CallErased<&WeightedDirectionalBayer8ToBGRa8, int32_t>,
    &CallErased<&WeightedDirectionalBayer16ToBGR8, int32_t>,
    &CallErased<&WeightedDirectionalBayer16ToBGRa8, int32_t>,
    &CallErased<&WeightedDirectionalBayer16ToBGR16, int32_t>,
    &CallErased<&WeightedDirectionalBayer16ToBGRa16, int32_t>};
// The entries name BGR kernels only. Red-first destinations use the same ones with a mirrored
// tile.
constexpr TileArgKernel kGradientsKernels[kFormatPairCount] = {
    &CallErased<&GradientsBayer8ToBGR8, int32_t>,   &CallErased<&GradientsBayer8ToBGRa8, int32_t>,
    &CallErased<&GradientsBayer16ToBGR8, int32_t>,  &CallErased<&GradientsBayer16ToBGRa8, int32_t>,
    &CallErased<&GradientsBayer16ToBGR16, int32_t>, &CallErased<&GradientsBayer16ToBGRa16, int32_t>};
// Like kDirectionalParallelKernels, reached without a tile test in the dispatcher.
constexpr TileArgKernel kGradientsParallelKernels[kFormatPairCount] = {
    &CallErased<&GradientsParallelBayer8ToBGR8, int32_t>,   &CallErased<&GradientsParallelBayer8ToBGRa8, int32_t>,
    &CallErased<&GradientsParallelBayer16ToBGR8, int32_t>,  &CallErased<&GradientsParallelBayer16ToBGRa8, int32_t>,
    &CallErased<&GradientsParallelBayer16ToBGR16, int32_t>, &CallErased<&GradientsParallelBayer16ToBGRa16, int32_t>};

// Adapts a typed kernel to the ShiftKernel signature, so that a table entry needs only the
// kernel's address. Each kernel gives its own instantiation, and therefore its own function
// pointer.
template <auto Fn>
int32_t EraseShift(const void* s, int32_t h, int32_t w, void* d, int32_t shift) {
  // ShiftKernel and TileArgKernel are the same function type, so the compiler cannot tell a shift
  // from a tile in the last position. What keeps them apart is the table shape: shift tables have
  // a second dimension for the tile.
  return CallErased<Fn, int32_t>(s, h, w, d, shift);
}
// Adapter for kernels that need neither tile nor shift: the tile is already fixed by the choice of
// kernel.
template <auto Fn>
int32_t ErasePlain(const void* s, int32_t h, int32_t w, void* d) {
  // With no extra type arguments, only the two buffers and the size are forwarded.
  return CallErased<Fn>(s, h, w, d);
}
// Adapter for the corrected kernels, which also take the settings and the positions of red in the
// source and destination pixel.
template <auto Fn>
int32_t EraseCorrected(const void* s, int32_t h, int32_t w, void* d, const ColorCorrectionSettings* settings,
                       uint32_t sourceRed, uint32_t destinationRed) {
  // The types listed after Fn must match the trailing arguments in number and order. The two red
  // positions have the same type, so exchanging them would compile unnoticed.
  return CallErased<Fn, const ColorCorrectionSettings*, uint32_t, uint32_t>(s, h, w, d, settings, sourceRed,
                                                                            destinationRed);
}

// The second index is the tile: 0 RG, 1 GR, 2 GB, 3 BG. That order makes 3 - t exchange RG with BG
// and GR with GB, which is what mirroring relies on; reordering the columns would break the
// red-first layouts. DemosaicNearestColorCorrected also reads this table, for pairs other than 0.
constexpr ShiftKernel kNearestKernels[kFormatPairCount][4] = {
    {&EraseShift<&NearestBayerRG8ToBGR8>, &EraseShift<&NearestBayerGR8ToBGR8>, &EraseShift<&NearestBayerGB8ToBGR8>,
     &EraseShift<&NearestBayerBG8ToBGR8>},
    {&EraseShift<&NearestBayerRG8ToBGRa8>, &EraseShift<&NearestBayerGR8ToBGRa8>, &EraseShift<&NearestBayerGB8ToBGRa8>,
     &EraseShift<&NearestBayerBG8ToBGRa8>},
    {&EraseShift<&NearestBayerRG16ToBGR8>, &EraseShift<&NearestBayerGR16ToBGR8>, &EraseShift<&NearestBayerGB16ToBGR8>,
     &EraseShift<&NearestBayerBG16ToBGR8>},
    {&EraseShift<&NearestBayerRG16ToBGRa8>, &EraseShift<&NearestBayerGR16ToBGRa8>,
     &EraseShift<&NearestBayerGB16ToBGRa8>, &EraseShift<&NearestBayerBG16ToBGRa8>},
    {&EraseShift<&NearestBayerRG16ToBGR16>, &EraseShift<&NearestBayerGR16ToBGR16>,
     &EraseShift<&NearestBayerGB16ToBGR16>, &EraseShift<&NearestBayerBG16ToBGR16>},
    {&EraseShift<&NearestBayerRG16ToBGRa16>, &EraseShift<&NearestBayerGR16ToBGRa16>,
     &EraseShift<&NearestBayerGB16ToBGRa16>, &EraseShift<&NearestBayerBG16ToBGRa16>}};
// Pair by row and tile by column as in kNearestKernels. The entry [2][1], for example, is the GR
// kernel from 16-bit to BGR8.
constexpr ShiftKernel kBilinearKernels[kFormatPairCount][4] = {
    {&EraseShift<&BilinearBayerRG8ToBGR8>, &EraseShift<&BilinearBayerGR8ToBGR8>, &EraseShift<&BilinearBayerGB8ToBGR8>,
     &EraseShift<&BilinearBayerBG8ToBGR8>},
    {&EraseShift<&BilinearBayerRG8ToBGRa8>, &EraseShift<&BilinearBayerGR8ToBGRa8>,
     &EraseShift<&BilinearBayerGB8ToBGRa8>, &EraseShift<&BilinearBayerBG8ToBGRa8>},
    {&EraseShift<&BilinearBayerRG16ToBGR8>, &EraseShift<&BilinearBayerGR16ToBGR8>,
     &EraseShift<&BilinearBayerGB16ToBGR8>, &EraseShift<&BilinearBayerBG16ToBGR8>},
    {&EraseShift<&BilinearBayerRG16ToBGRa8>, &EraseShift<&BilinearBayerGR16ToBGRa8>,
     &EraseShift<&BilinearBayerGB16ToBGRa8>, &EraseShift<&BilinearBayerBG16ToBGRa8>},
    {&EraseShift<&BilinearBayerRG16ToBGR16>, &EraseShift<&BilinearBayerGR16ToBGR16>,
     &EraseShift<&BilinearBayerGB16ToBGR16>, &EraseShift<&BilinearBayerBG16ToBGR16>},
    {&EraseShift<&BilinearBayerRG16ToBGRa16>, &EraseShift<&BilinearBayerGR16ToBGRa16>,
     &EraseShift<&BilinearBayerGB16ToBGRa16>, &EraseShift<&BilinearBayerBG16ToBGRa16>}};
// Same type and shape as kBilinearKernels, so the choice between the full, even-row and odd-row
// kernels rests only on which table a dispatcher passes on.
constexpr ShiftKernel kBilinearEvenRowsKernels[kFormatPairCount][4] = {
    {&EraseShift<&BilinearEvenRowsBayerRG8ToBGR8>, &EraseShift<&BilinearEvenRowsBayerGR8ToBGR8>,
     &EraseShift<&BilinearEvenRowsBayerGB8ToBGR8>, &EraseShift<&BilinearEvenRowsBayerBG8ToBGR8>},
    {&EraseShift<&BilinearEvenRowsBayerRG8ToBGRa8>, &EraseShift<&BilinearEvenRowsBayerGR8ToBGRa8>,
     &EraseShift<&BilinearEvenRowsBayerGB8ToBGRa8>, &EraseShift<&BilinearEvenRowsBayerBG8ToBGRa8>},
    {&EraseShift<&BilinearEvenRowsBayerRG16ToBGR8>, &EraseShift<&BilinearEvenRowsBayerGR16ToBGR8>,
     &EraseShift<&BilinearEvenRowsBayerGB16ToBGR8>, &EraseShift<&BilinearEvenRowsBayerBG16ToBGR8>},
    {&EraseShift<&BilinearEvenRowsBayerRG16ToBGRa8>, &EraseShift<&BilinearEvenRowsBayerGR16ToBGRa8>,
     &EraseShift<&BilinearEvenRowsBayerGB16ToBGRa8>, &EraseShift<&BilinearEvenRowsBayerBG16ToBGRa8>},
    {&EraseShift<&BilinearEvenRowsBayerRG16ToBGR16>, &EraseShift<&BilinearEvenRowsBayerGR16ToBGR16>,
     &EraseShift<&BilinearEvenRowsBayerGB16ToBGR16>, &EraseShift<&BilinearEvenRowsBayerBG16ToBGR16>},
    {&EraseShift<&BilinearEvenRowsBayerRG16ToBGRa16>, &EraseShift<&BilinearEvenRowsBayerGR16ToBGRa16>,
     &EraseShift<&BilinearEvenRowsBayerGB16ToBGRa16>, &EraseShift<&BilinearEvenRowsBayerBG16ToBGRa16>}};
// Counterpart of kBilinearEvenRowsKernels; the two must stay aligned in pair and tile, or the two
// halves of one image would be made by mismatched kernels.
constexpr ShiftKernel kBilinearOddRowsKernels[kFormatPairCount][4] = {
    {&EraseShift<&BilinearOddRowsBayerRG8ToBGR8>, &EraseShift<&BilinearOddRowsBayerGR8ToBGR8>,
     &EraseShift<&BilinearOddRowsBayerGB8ToBGR8>, &EraseShift<&BilinearOddRowsBayerBG8ToBGR8>},
    {&EraseShift<&BilinearOddRowsBayerRG8ToBGRa8>, &EraseShift<&BilinearOddRowsBayerGR8ToBGRa8>,
     &EraseShift<&BilinearOddRowsBayerGB8ToBGRa8>, &EraseShift<&BilinearOddRowsBayerBG8ToBGRa8>},
    {&EraseShift<&BilinearOddRowsBayerRG16ToBGR8>, &EraseShift<&BilinearOddRowsBayerGR16ToBGR8>,
     &EraseShift<&BilinearOddRowsBayerGB16ToBGR8>, &EraseShift<&BilinearOddRowsBayerBG16ToBGR8>},
    {&EraseShift<&BilinearOddRowsBayerRG16ToBGRa8>, &EraseShift<&BilinearOddRowsBayerGR16ToBGRa8>,
     &EraseShift<&BilinearOddRowsBayerGB16ToBGRa8>, &EraseShift<&BilinearOddRowsBayerBG16ToBGRa8>},
    {&EraseShift<&BilinearOddRowsBayerRG16ToBGR16>, &EraseShift<&BilinearOddRowsBayerGR16ToBGR16>,
     &EraseShift<&BilinearOddRowsBayerGB16ToBGR16>, &EraseShift<&BilinearOddRowsBayerBG16ToBGR16>},
    {&EraseShift<&BilinearOddRowsBayerRG16ToBGRa16>, &EraseShift<&BilinearOddRowsBayerGR16ToBGRa16>,
     &EraseShift<&BilinearOddRowsBayerGB16ToBGRa16>, &EraseShift<&BilinearOddRowsBayerBG16ToBGRa16>}};
// These kernels take no shift argument, although rows 2 and 3 go from 16-bit to 8-bit, so
// DepthReductionShift plays no part for this method.
constexpr PlainKernel kHighQualityLinearKernels[kFormatPairCount][4] = {
    {&ErasePlain<&HighQualityLinearBayerRG8ToBGR8>, &ErasePlain<&HighQualityLinearBayerGR8ToBGR8>,
     &ErasePlain<&HighQualityLinearBayerGB8ToBGR8>, &ErasePlain<&HighQualityLinearBayerBG8ToBGR8>},
    {&ErasePlain<&HighQualityLinearBayerRG8ToBGRa8>, &ErasePlain<&HighQualityLinearBayerGR8ToBGRa8>,
     &ErasePlain<&HighQualityLinearBayerGB8ToBGRa8>, &ErasePlain<&HighQualityLinearBayerBG8ToBGRa8>},
    {&ErasePlain<&HighQualityLinearBayerRG16ToBGR8>, &ErasePlain<&HighQualityLinearBayerGR16ToBGR8>,
     &ErasePlain<&HighQualityLinearBayerGB16ToBGR8>, &ErasePlain<&HighQualityLinearBayerBG16ToBGR8>},
    {&ErasePlain<&HighQualityLinearBayerRG16ToBGRa8>, &ErasePlain<&HighQualityLinearBayerGR16ToBGRa8>,
     &ErasePlain<&HighQualityLinearBayerGB16ToBGRa8>, &ErasePlain<&HighQualityLinearBayerBG16ToBGRa8>},
    {&ErasePlain<&HighQualityLinearBayerRG16ToBGR16>, &ErasePlain<&HighQualityLinearBayerGR16ToBGR16>,
     &ErasePlain<&HighQualityLinearBayerGB16ToBGR16>, &ErasePlain<&HighQualityLinearBayerBG16ToBGR16>},
    {&ErasePlain<&HighQualityLinearBayerRG16ToBGRa16>, &ErasePlain<&HighQualityLinearBayerGR16ToBGRa16>,
     &ErasePlain<&HighQualityLinearBayerGB16ToBGRa16>, &ErasePlain<&HighQualityLinearBayerBG16ToBGRa16>}};
// Filled for all six pairs, unlike the corrected nearest table, so the settings are passed on
// whatever the format pair.
constexpr CorrectedKernel kHighQualityLinearColorCorrectedKernels[kFormatPairCount][4] = {
    {&EraseCorrected<&HighQualityLinearColorCorrectedBayerRG8ToBGR8>,
     &EraseCorrected<&HighQualityLinearColorCorrectedBayerGR8ToBGR8>,
     &EraseCorrected<&HighQualityLinearColorCorrectedBayerGB8ToBGR8>,
     &EraseCorrected<&HighQualityLinearColorCorrectedBayerBG8ToBGR8>},
    {&EraseCorrected<&HighQualityLinearColorCorrectedBayerRG8ToBGRa8>,
     &EraseCorrected<&HighQualityLinearColorCorrectedBayerGR8ToBGRa8>,
     &EraseCorrected<&HighQualityLinearColorCorrectedBayerGB8ToBGRa8>,
     &EraseCorrected<&HighQualityLinearColorCorrectedBayerBG8ToBGRa8>},
    {&EraseCorrected<&HighQualityLinearColorCorrectedBayerRG16ToBGR8>,
     &EraseCorrected<&HighQualityLinearColorCorrectedBayerGR16ToBGR8>,
     &EraseCorrected<&HighQualityLinearColorCorrectedBayerGB16ToBGR8>,
     &EraseCorrected<&HighQualityLinearColorCorrectedBayerBG16ToBGR8>},
    {&EraseCorrected<&HighQualityLinearColorCorrectedBayerRG16ToBGRa8>,
     &EraseCorrected<&HighQualityLinearColorCorrectedBayerGR16ToBGRa8>,
     &EraseCorrected<&HighQualityLinearColorCorrectedBayerGB16ToBGRa8>,
     &EraseCorrected<&HighQualityLinearColorCorrectedBayerBG16ToBGRa8>},
    {&EraseCorrected<&HighQualityLinearColorCorrectedBayerRG16ToBGR16>,
     &EraseCorrected<&HighQualityLinearColorCorrectedBayerGR16ToBGR16>,
     &EraseCorrected<&HighQualityLinearColorCorrectedBayerGB16ToBGR16>,
     &EraseCorrected<&HighQualityLinearColorCorrectedBayerBG16ToBGR16>},
    {&EraseCorrected<&HighQualityLinearColorCorrectedBayerRG16ToBGRa16>,
     &EraseCorrected<&HighQualityLinearColorCorrectedBayerGR16ToBGRa16>,
     &EraseCorrected<&HighQualityLinearColorCorrectedBayerGB16ToBGRa16>,
     &EraseCorrected<&HighQualityLinearColorCorrectedBayerBG16ToBGRa16>}};

// Covers format pair 0 only, hence a single index, the tile, and typed uint8_t pointers in place
// of void. The signature has one int32_t more than CorrectedKernel, so these entries cannot share
// that type.
constexpr int32_t (*kNearestCorrectedKernels[4])(const uint8_t*, int32_t, int32_t, uint8_t*,
                                                 const ColorCorrectionSettings*, uint32_t, uint32_t, int32_t) = {
    &NearestColorCorrectedBayerRG8ToBGR8, &NearestColorCorrectedBayerGR8ToBGR8, &NearestColorCorrectedBayerGB8ToBGR8,
    &NearestColorCorrectedBayerBG8ToBGR8};

// The shift that the kernels of methods 2 to 5 apply to every value they store: 8 when a 16-bit mosaic goes to
// 8-bit channels, else 0. It travels with each call.
constexpr int32_t DepthReductionShift(int pair) { return (pair == 2 || pair == 3) ? 8 : 0; }

// Only BGR kernels exist, so a red-first output is made by telling the kernel that red and blue
// sites are exchanged. An RG mosaic (tile 0) going to a red-first layout is run as BG (tile 3):
// the kernel takes the red samples for blue and stores them in channel 0, where that layout wants
// red.
int32_t EffectiveTile(int32_t destinationLayout, int32_t tile) {
  // A bad tile stays bad on both paths: 7 becomes -1 for a red-first layout and remains 7
  // otherwise, and neither passes IsTile. Mirroring twice would give back the first tile, so this
  // must run once per call.
  return IsRedFirstLayout(destinationLayout) ? MirrorBayerTile(tile) : tile;
}

// Mirrors the tile for the red-first layouts and finds the format pair; a status when the pair has no kernel
// or (when badTile is not 0) the tile is outside 0..3.
int32_t ResolvePairAndTile(int32_t sourceLayout, int32_t destinationLayout, int32_t& tile, int& pair, int32_t badTile) {
  // The tile is a reference: the caller's copy is overwritten with the mirrored code, even when a
  // status other than kDemosaicOk follows, and it is this value that later indexes the tables.
  tile = EffectiveTile(destinationLayout, tile);
  pair = FormatPairIndex(sourceLayout, destinationLayout);
  // Tested before the tile, so a call with both a bad pair and a bad tile reports
  // kDemosaicUnusable. It also keeps a negative pair from being used as an index.
  if (pair < 0) return kDemosaicUnusable;
  // The caller chooses the status for a bad tile; 0 turns the test off for the kernels that test
  // the tile themselves.
  if (badTile != 0 && !IsTile(tile)) return badTile;
  // The callers treat any non-zero result as a refusal, so kDemosaicOk has to be 0.
  return kDemosaicOk;
}

// Methods whose kernels take the tile code as an argument (and test it themselves).
int32_t DispatchTileArg(const TileArgKernel (&table)[kFormatPairCount], int32_t sourceLayout, const void* source,
                        int32_t height, int32_t width, int32_t destinationLayout, void* destination, int32_t tile) {
  // Left unset here because ResolvePairAndTile assigns it before each of its returns.
  int pair;
  // The final 0 lets a bad tile through. For a red-first layout the kernel then sees -1, not the
  // code that the caller gave.
  if (const int32_t status = ResolvePairAndTile(sourceLayout, destinationLayout, tile, pair, 0)) return status;
  // The pair is the only index here, so an out-of-range tile cannot reach past the table.
  return table[pair](source, height, width, destination, tile);
}

// Methods 2 to 5: one kernel per tile, with the shift of the pair.
int32_t DispatchShift(const ShiftKernel (&table)[kFormatPairCount][4], int32_t sourceLayout, const void* source,
                      int32_t height, int32_t width, int32_t destinationLayout, void* destination, int32_t tile) {
  // Stays below kFormatPairCount only on the path that gets past the status test.
  int pair;
  // The tile must be tested here and not in the kernel, because it is the second table index
  // below.
  if (const int32_t status = ResolvePairAndTile(sourceLayout, destinationLayout, tile, pair, kDemosaicBadTile))
    return status;
  // Example: a 16-bit GR mosaic going to a red-first 8-bit, three-channel layout has pair 2, and
  // its tile 1 is mirrored to 2. The call runs NearestBayerGB16ToBGR8, when the nearest table was
  // passed, with a shift of 8, so a sample of 0xAB12 is stored as 0xAB.
  return table[pair][tile](source, height, width, destination, DepthReductionShift(pair));
}

// Methods 1 and 6: the region bodies take the tile; the dispatcher tests it first.
int32_t DispatchParallelRegion(const TileArgKernel (&table)[kFormatPairCount], int32_t sourceLayout, const void* source,
                               int32_t height, int32_t width, int32_t destinationLayout, void* destination,
                               int32_t tile) {
  // Filled by the same resolving step as in the other two forms; this form differs from
  // DispatchTileArg only in the tile test.
  int pair;
  // Unlike in DispatchShift, the tile is no table index here; the test makes sure that a region
  // body starts with a tile in 0..3.
  if (const int32_t status = ResolvePairAndTile(sourceLayout, destinationLayout, tile, pair, kDemosaicBadTile))
    return status;
  // The last argument is the tile after mirroring, and no depth shift is sent.
  return table[pair](source, height, width, destination, tile);
}

using Dispatcher = int32_t (*)(int32_t, const void*, int32_t, int32_t, int32_t, void*, int32_t);

}  // namespace

// The range test comes first, since 3 - t would turn 4 into -1 but 5 into -2; every invalid code
// gives the single value -1.
int32_t MirrorBayerTile(int32_t tile) { return IsTile(tile) ? 3 - tile : -1; }

// The dispatchers: each hands its arguments to one of the dispatch forms above with its method's table.
int32_t DemosaicBlock(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                      int32_t destinationLayout, void* destination, int32_t tile) {
  // A tile outside 0..3 is not refused on this path before the kernel runs.
  return DispatchTileArg(kBlockKernels, sourceLayout, source, height, width, destinationLayout, destination, tile);
}
// Takes the same route as DemosaicBlock, so the status for a bad tile is whatever the kernel
// returns.
int32_t DemosaicEdgeSensing(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                            int32_t destinationLayout, void* destination, int32_t tile) {
  // Each wrapper binds exactly one table; as the tables of one form have equal types, the table
  // name is the only thing that selects the method.
  return DispatchTileArg(kEdgeSensingKernels, sourceLayout, source, height, width, destinationLayout, destination,
                         tile);
}
// Differs from DemosaicDirectionalParallel only in its table, so the checks made before the kernel
// are the same.
int32_t DemosaicDirectional(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                            int32_t destinationLayout, void* destination, int32_t tile) {
  return DispatchTileArg(kDirectionalKernels, sourceLayout, source, height, width, destinationLayout, destination,
                         tile);
}
int32_t DemosaicDirectionalParallel(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                                    int32_t destinationLayout, void* destination, int32_t tile) {
  // Although a parallel method, it uses the tile-argument form; the region form is used by the
  // block and bilinear methods only.
  return DispatchTileArg(kDirectionalParallelKernels, sourceLayout, source, height, width, destinationLayout,
                         destination, tile);
}
int32_t DemosaicWeightedDirectional(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                                    int32_t destinationLayout, void* destination, int32_t tile) {
  // The layouts are used up by the dispatch: the kernel sees only buffers, size and tile.
  return DispatchTileArg(kWeightedDirectionalKernels, sourceLayout, source, height, width, destinationLayout,
                         destination, tile);
}
// The destination layout matters twice, once for the mirroring and once for the format pair.
int32_t DemosaicGradients(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                          int32_t destinationLayout, void* destination, int32_t tile) {
  return DispatchTileArg(kGradientsKernels, sourceLayout, source, height, width, destinationLayout, destination, tile);
}
int32_t DemosaicGradientsParallel(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                                  int32_t destinationLayout, void* destination, int32_t tile) {
  // Leaves the tile to the kernel, as the serial form does.
  return DispatchTileArg(kGradientsParallelKernels, sourceLayout, source, height, width, destinationLayout, destination,
                         tile);
}
int32_t DemosaicNearest(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                        int32_t destinationLayout, void* destination, int32_t tile) {
  // The shift form both tests the tile and adds the depth shift that these kernels expect.
  return DispatchShift(kNearestKernels, sourceLayout, source, height, width, destinationLayout, destination, tile);
}
int32_t DemosaicBilinear(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                         int32_t destinationLayout, void* destination, int32_t tile) {
  // For pairs 0, 1, 4 and 5 the shift is 0 and the samples keep their depth.
  return DispatchShift(kBilinearKernels, sourceLayout, source, height, width, destinationLayout, destination, tile);
}
// Takes the arguments of a whole image, not a row range; the choice of rows lies in the kernels of
// its table.
int32_t DemosaicBilinearEvenRows(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                                 int32_t destinationLayout, void* destination, int32_t tile) {
  return DispatchShift(kBilinearEvenRowsKernels, sourceLayout, source, height, width, destinationLayout, destination,
                       tile);
}
// Must be called with the same layouts and tile as DemosaicBilinearEvenRows when both fill one
// image, as each call resolves them on its own.
int32_t DemosaicBilinearOddRows(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                                int32_t destinationLayout, void* destination, int32_t tile) {
  return DispatchShift(kBilinearOddRowsKernels, sourceLayout, source, height, width, destinationLayout, destination,
                       tile);
}
// Returns kDemosaicBadTile for a bad tile whatever the kernel would do, so its status can differ
// from that of DemosaicBlock.
int32_t DemosaicBlockParallel(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                              int32_t destinationLayout, void* destination, int32_t tile) {
  return DispatchParallelRegion(kBlockParallelKernels, sourceLayout, source, height, width, destinationLayout,
                                destination, tile);
}
int32_t DemosaicBilinearParallel(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                                 int32_t destinationLayout, void* destination, int32_t tile) {
  // The region form is needed because these kernels take the tile. The shift form would look for a
  // kernel per tile, and this table has none.
  return DispatchParallelRegion(kBilinearParallelKernels, sourceLayout, source, height, width, destinationLayout,
                                destination, tile);
}

int32_t DemosaicHighQualityLinear(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                                  int32_t destinationLayout, void* destination, int32_t tile) {
  // Null buffers are refused before layouts and tile are resolved, a test that the shared dispatch
  // forms do not make.
  if (source == nullptr || destination == nullptr) return kDemosaicUnusable;
  int pair;
  // Passing kDemosaicUnusable as the tile status gives this method a single answer for null
  // buffers, a bad pair and a bad tile. Being non-zero, it also turns the tile test on, which the
  // index below depends on.
  if (const int32_t status = ResolvePairAndTile(sourceLayout, destinationLayout, tile, pair, kDemosaicUnusable))
    return status;
  // Depth reduction for pairs 2 and 3 is left to the chosen kernel, so no shift is passed.
  return kHighQualityLinearKernels[pair][tile](source, height, width, destination);
}

int32_t DemosaicHighQualityLinearParallel(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                                          int32_t destinationLayout, void* destination, int32_t tile) {
  // Same order of tests as in the serial form, so both answer a refused call alike.
  if (source == nullptr || destination == nullptr) return kDemosaicUnusable;
  int pair;
  if (const int32_t status = ResolvePairAndTile(sourceLayout, destinationLayout, tile, pair, kDemosaicUnusable))
    return status;
  // The tile is passed as an argument and not used as an index, and it has already been mirrored
  // for red-first layouts.
  return kHighQualityLinearParallelKernels[pair](source, height, width, destination, tile);
}

int32_t DemosaicNearestColorCorrected(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                                      int32_t destinationLayout, void* destination, int32_t tile,
                                      const ColorCorrectionSettings* settings) {
  // Harmless ahead of the layout test, because the tile is not used until IsTile has accepted it.
  tile = EffectiveTile(destinationLayout, tile);
  // Comes before the pair lookup so that a destination outside the colour layouts gets
  // kDemosaicBadLayout and not the general kDemosaicUnusable.
  if (destinationLayout < kLayoutBGR8 || destinationLayout > kLayoutRGBa16) return kDemosaicBadLayout;
  // Position of red in the pixel: channel 0 for red-first layouts, channel 2 for blue-first ones.
  // It must follow the real layout and not the mirrored tile, or the matrix rows would be applied
  // to the wrong channels.
  const uint32_t red = IsRedFirstLayout(destinationLayout) ? 0 : 2;
  const int pair = FormatPairIndex(sourceLayout, destinationLayout);
  if (pair < 0) return kDemosaicUnusable;
  // A bad tile has its own status here, while the corrected high-quality method folds it into
  // kDemosaicUnusable.
  if (!IsTile(tile)) return kDemosaicBadTile;
  // Applies to every pair, including those whose kernel is not given the settings.
  if (settings == nullptr) return kDemosaicUnusable;
  // Source and destination use the same red position because the mirrored tile has already put red
  // where the destination layout wants it. For RGB, for example, the kernel writes red to channel
  // 0 and both positions are 0.
  if (pair == 0)
    return kNearestCorrectedKernels[tile](static_cast<const uint8_t*>(source), height, width,
                                          static_cast<uint8_t*>(destination), settings, red, red, 0);
  // Pairs 1 to 5 run the plain kernels with the same shift as DemosaicNearest, 8 for pairs 2 and
  // 3.
  return kNearestKernels[pair][tile](source, height, width, destination, DepthReductionShift(pair));
}

int32_t DemosaicHighQualityLinearColorCorrected(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                                                int32_t destinationLayout, void* destination, int32_t tile,
                                                const ColorCorrectionSettings* settings) {
  // Goes ahead of the layout test, so null buffers together with a bad layout report
  // kDemosaicUnusable.
  if (source == nullptr || destination == nullptr) return kDemosaicUnusable;
  if (destinationLayout < kLayoutBGR8 || destinationLayout > kLayoutRGBa16) return kDemosaicBadLayout;
  tile = EffectiveTile(destinationLayout, tile);
  // Derived from the layout as in DemosaicNearestColorCorrected, and passed twice since the
  // kernel's interpolated pixel and the stored pixel have the same channel order.
  const uint32_t red = IsRedFirstLayout(destinationLayout) ? 0 : 2;
  const int pair = FormatPairIndex(sourceLayout, destinationLayout);
  // These tests guard both table indices and the settings pointer, and must all pass before the
  // lookup below.
  if (pair < 0 || !IsTile(tile) || settings == nullptr) return kDemosaicUnusable;
  return kHighQualityLinearColorCorrectedKernels[pair][tile](source, height, width, destination, settings, red, red);
}

int32_t DemosaicImage(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                      int32_t destinationLayout, void* destination, uint32_t method, int32_t tile) {
  // The position in this list is the public method number, so entries must not be moved or closed
  // up. The null at 9 holds the place of a number without a method: 8 is the serial high-quality
  // method and 10 its parallel form.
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
  // The range test must come first, since the second condition indexes the table. The number is
  // unsigned, so a -1 converted by a caller becomes 4294967295 and is refused as well.
  if (method > 15 || kDispatchers[method] == nullptr) return kDemosaicUnusable;
  return kDispatchers[method](sourceLayout, source, height, width, destinationLayout, destination, tile);
}

int32_t DemosaicImageColorCorrected(int32_t sourceLayout, const void* source, int32_t height, int32_t width,
                                    int32_t destinationLayout, void* destination, uint32_t method, int32_t tile,
                                    const ColorCorrectionSettings* settings) {
  // Turns away numbers that name no method, so that the last return below is left for real methods
  // without a corrected form.
  if (method > 15 || method == kMethodNone) return kDemosaicUnusable;
  // Compared by name and not looked up in a table, as only two methods take settings; a further
  // corrected method needs its own branch here.
  if (method == kMethodNearest)
    return DemosaicNearestColorCorrected(sourceLayout, source, height, width, destinationLayout, destination, tile,
                                         settings);
  if (method == kMethodHighQualityLinear)
    return DemosaicHighQualityLinearColorCorrected(sourceLayout, source, height, width, destinationLayout, destination,
                                                   tile, settings);
  // Returned without looking at buffers, layouts, tile or settings, so the caller learns that the
  // method itself is the obstacle. It could then run DemosaicImage and ApplyColorCorrection as two
  // steps.
  return kDemosaicNoCorrectedForm;
}

}  // namespace Demosaic
}  // namespace Kelvorane
