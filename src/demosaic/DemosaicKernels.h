// The named demosaic kernels, family by family: <Method>Bayer<pair> for the families that take the tile as an
// argument, <Method>Bayer<tile><pair> for those with one kernel per tile. Each is defined in its family's source
// as a call of the family's template; the dispatchers reach them through the tables in DemosaicDispatch.cpp.
// The endings Bayer8ToBGR8 … Bayer16ToBGRa16 name the format pairs of DemosaicFrame.h too; the per-tile kernels
// of methods 2 to 5 take the DepthReductionShift that the dispatcher chose for the pair as their last argument.
#pragma once

#include <cstdint>

#include "demosaic/ColorCorrectionKernel.h"

namespace Kelvorane {
namespace Demosaic {

// block, method 0
int32_t BlockBayer8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t tile);
// This is format pair 1: FormatPairIndex(kLayoutBayer8, kLayoutBGRa8) gives 3 - 2 = 1. Pixels lie
// four elements apart, and Pair::store writes channels 0 to 2 alone, so it leaves in channel 3
// whatever the destination already held.
int32_t BlockBayer8ToBGRa8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t tile);
// The two unnamed int32_t parameters are height and then width, the order in which CallErased
// passes them. They share a type, so a direct call that swaps them still compiles. For this pair
// kShift is 8, which brings a value of 43981 down to 171.
int32_t BlockBayer16ToBGR8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t tile);
// Pair index 3. For a 16-bit mosaic FormatPairIndex returns the destination code itself, which
// works because codes 2 to 5 equal indexes 2 to 5; renumbering ColorLayoutCode would break that.
int32_t BlockBayer16ToBGRa8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t tile);
// Nothing is shifted away here: kShift is 0 and kMax is 65535. Pair::pixel counts elements, not
// bytes, so pixel 10 starts at element 30, which is 60 bytes into the buffer.
int32_t BlockBayer16ToBGR16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t tile);
// A kLayoutRGBa16 destination (code 9) folds to code 5 and gets the same pair index as
// kLayoutBGRa16. The index therefore loses the channel order, and a caller that needs it must ask
// IsRedFirstLayout with the layout code as first given.
int32_t BlockBayer16ToBGRa16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t tile);

// block, the bodies of method 1
int32_t BlockParallelBayer8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t tile);
// The function type is the same as that of BlockBayer8ToBGRa8, so either kernel fits the same
// table slot. The compiler cannot tell methods 0 and 1 apart; a mixed-up entry shows up only at
// run time.
int32_t BlockParallelBayer8ToBGRa8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t tile);
// One function covers the four tiles, with the tile given at run time. For tile 2 TileGeometryOf
// yields red row 1, red column 0 and green parity 0: green at (0,0), blue at (0,1), red at (1,0).
int32_t BlockParallelBayer16ToBGR8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t tile);
// A loop body run through Team::Each must not read what another iteration of that loop writes,
// because the order of the runs is not fixed. With 4 threads and 1000 iterations the grain is
// (1000 + 31) / 32 = 32 iterations a run.
int32_t BlockParallelBayer16ToBGRa8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t tile);
int32_t BlockParallelBayer16ToBGR16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t tile);
// Team::Each returns after its last iteration has finished, so a later pass may read what an
// earlier one wrote. Merging two such passes into one loop would lose that guarantee.
int32_t BlockParallelBayer16ToBGRa16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t tile);

// bilinear, the bodies of method 6
int32_t BilinearParallelBayer8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t tile);
// The last argument is the tile, whereas the per-tile bilinear kernels of methods 3 to 5 take a
// shift in the same position and of the same type. A shift of 8 passed here would compile and be a
// tile for which IsTile is false.
int32_t BilinearParallelBayer8ToBGRa8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t tile);
// No shift is passed in, so the reduction to 8 bits has to follow from the types; Pair<uint16_t,
// uint8_t, 3>::kShift supplies 8.
int32_t BilinearParallelBayer16ToBGR8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t tile);
int32_t BilinearParallelBayer16ToBGRa8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t tile);
int32_t BilinearParallelBayer16ToBGR16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t tile);
int32_t BilinearParallelBayer16ToBGRa16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t tile);

// edge sensing, method 7
int32_t EdgeSensingBayer8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t tile);
// For a family that uses CheckEvenFrame the order of the tests decides the status: a 5 by 5 frame
// reports kDemosaicOddWidth, and kDemosaicOddHeight appears only once the width is even.
int32_t EdgeSensingBayer8ToBGRa8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t tile);
int32_t EdgeSensingBayer16ToBGR8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t tile);
// CheckEvenFrame looks at the buffers after the parities, so an odd-sized frame with a null buffer
// reports the odd size. A 0 by 0 frame passes both parity tests and is turned down as
// kDemosaicUnusable only if minSize is above zero.
int32_t EdgeSensingBayer16ToBGRa8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t tile);
int32_t EdgeSensingBayer16ToBGR16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t tile);
// KernelTypes reads the sample types from the two pointer parameters. The source must stay a
// pointer to const and the first four parameters must keep this order, or the specialization no
// longer matches and CallErased does not compile for the kernel.
int32_t EdgeSensingBayer16ToBGRa16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t tile);

// high-quality linear, method 10 (the tile variant chosen inside)
int32_t HighQualityLinearParallelBayer8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t tile);
// Method 8 declares one kernel for each tile and pair, 24 in all; this family needs six, since the
// tile is an argument. Choosing a kernel here takes the pair index alone, while method 8 takes
// pair and tile.
int32_t HighQualityLinearParallelBayer8ToBGRa8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t tile);
int32_t HighQualityLinearParallelBayer16ToBGR8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t tile);
int32_t HighQualityLinearParallelBayer16ToBGRa8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t tile);
// CallErased turns the void pointers into uint16_t pointers without any check. The caller must
// have matched the layout codes to the kernel, because an 8-bit buffer passed here would be read
// and written past its end.
int32_t HighQualityLinearParallelBayer16ToBGR16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t tile);
int32_t HighQualityLinearParallelBayer16ToBGRa16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t tile);

// directional filter, method 11
int32_t DirectionalBayer8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t tile);
// Methods 11 and 12 are separate families with equal signatures. Method codes are not contiguous
// over the kernels: code 9 is kMethodNone and has no kernel in this header, so a lookup by method
// must allow for that gap.
int32_t DirectionalBayer8ToBGRa8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t tile);
int32_t DirectionalBayer16ToBGR8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t tile);
int32_t DirectionalBayer16ToBGRa8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t tile);
// With kShift 0 a 16-bit result keeps its low byte: 43981 stays 43981, where the 8-bit
// destinations of the same mosaic receive 171.
int32_t DirectionalBayer16ToBGR16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t tile);
int32_t DirectionalBayer16ToBGRa16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t tile);

// directional filter, method 12
int32_t DirectionalParallelBayer8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t tile);
// The mosaic comes in through a pointer to const and the colours go to a separate buffer. One
// mosaic sample becomes four destination elements here, so the two buffers cannot share an index;
// Pair::pixel does the scaling.
int32_t DirectionalParallelBayer8ToBGRa8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t tile);
int32_t DirectionalParallelBayer16ToBGR8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t tile);
int32_t DirectionalParallelBayer16ToBGRa8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t tile);
// Three elements a pixel means that neighbouring pixels touch without a gap. Writing a fourth
// element would overwrite channel 0 of the next pixel, or run past the buffer at the last one.
int32_t DirectionalParallelBayer16ToBGR16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t tile);
int32_t DirectionalParallelBayer16ToBGRa16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t tile);

// weighted directional filter, method 13
int32_t WeightedDirectionalBayer8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t tile);
// Method 13 has no parallel counterpart in DemosaicMethod, unlike methods 11 and 14, whose
// counterparts are 12 and 15. Adding one to the method code is therefore no general way to reach a
// parallel form.
int32_t WeightedDirectionalBayer8ToBGRa8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t tile);
int32_t WeightedDirectionalBayer16ToBGR8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t tile);
int32_t WeightedDirectionalBayer16ToBGRa8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t tile);
// Sums of 16-bit samples need a wider type: two samples of 65535 make 131070, which fits the int
// that Pair::store takes but not a uint16_t.
int32_t WeightedDirectionalBayer16ToBGR16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t tile);
int32_t WeightedDirectionalBayer16ToBGRa16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t tile);

// gradients, method 14
int32_t GradientsBayer8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t tile);
// The pair set is closed by the static_asserts in Pair: an 8-bit mosaic has 8-bit destinations
// only, and FormatPairIndex returns -1 for Bayer8 with a 16-bit layout. That result must be caught
// before it is used as an index.
int32_t GradientsBayer8ToBGRa8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t tile);
int32_t GradientsBayer16ToBGR8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t tile);
int32_t GradientsBayer16ToBGRa8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t tile);
int32_t GradientsBayer16ToBGR16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t tile);
int32_t GradientsBayer16ToBGRa16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t tile);

// gradients, method 15
int32_t GradientsParallelBayer8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t tile);
// The order of the six kernels in each of these groups follows the pair index, so this one is
// entry 1. Keeping the order the same in every group makes a table easy to check against this
// list.
int32_t GradientsParallelBayer8ToBGRa8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t tile);
int32_t GradientsParallelBayer16ToBGR8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t tile);
int32_t GradientsParallelBayer16ToBGRa8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t tile);
int32_t GradientsParallelBayer16ToBGR16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t tile);
int32_t GradientsParallelBayer16ToBGRa16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t tile);

// nearest neighbour, method 2
int32_t NearestBayerRG8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
// The two letters before the depth are the start of the top row, so GR stands for kTileGRBG, code
// 1: red in even rows and odd columns, green where row plus column is even.
int32_t NearestBayerGR8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t NearestBayerGB8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t NearestBayerBG8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
// The per-tile kernels are listed by pair and then by tile, so the position is pair * 4 + tile.
// This one is 1 * 4 + 0 = 4.
int32_t NearestBayerRG8ToBGRa8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t NearestBayerGR8ToBGRa8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t NearestBayerGB8ToBGRa8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t NearestBayerBG8ToBGRa8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
// The amount of the shift comes from the caller and decides the brightness of the 8-bit result:
// 4095 shifted right by 4 gives 255, shifted right by 8 only 15.
int32_t NearestBayerRG16ToBGR8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t NearestBayerGR16ToBGR8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t NearestBayerGB16ToBGR8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t NearestBayerBG16ToBGR8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t NearestBayerRG16ToBGRa8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t NearestBayerGR16ToBGRa8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t NearestBayerGB16ToBGRa8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t NearestBayerBG16ToBGRa8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
// The shift parameter stays in the signature even though source and destination have the same
// depth. All 24 kernels of the method then have the same extra argument, and CallErased can be
// used with one Extra list, int32_t.
int32_t NearestBayerRG16ToBGR16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t depthReductionShift);
int32_t NearestBayerGR16ToBGR16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t depthReductionShift);
// Position 18 of the list: pair 4, tile 2, hence 4 * 4 + 2.
int32_t NearestBayerGB16ToBGR16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t depthReductionShift);
int32_t NearestBayerBG16ToBGR16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t depthReductionShift);
int32_t NearestBayerRG16ToBGRa16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t depthReductionShift);
int32_t NearestBayerGR16ToBGRa16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t depthReductionShift);
int32_t NearestBayerGB16ToBGRa16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t depthReductionShift);
int32_t NearestBayerBG16ToBGRa16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t depthReductionShift);

// bilinear, method 3
int32_t BilinearBayerRG8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
// At green site (2,2) of this tile the red neighbours are left and right, at (2,1) and (2,3), and
// the blue ones above and below, at (1,2) and (3,2). Taking them the other way round would swap
// red and blue at the green sites.
int32_t BilinearBayerGR8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
// GB has its green sites where GR has them, but red and blue change places: around (2,2) blue is
// left and right, red above and below. Green parity alone cannot tell the two tiles apart; redRow
// does.
int32_t BilinearBayerGB8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
// In BG the site (0,0) is blue and (1,1) is red, the reverse of RG, while green parity is 1 in
// both. At a red or blue site the other of these two colours lies on the diagonals.
int32_t BilinearBayerBG8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearBayerRG8ToBGRa8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearBayerGR8ToBGRa8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearBayerGB8ToBGRa8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearBayerBG8ToBGRa8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
// Reducing a mean after summing keeps more than reducing each sample first: 255 and 257 average to
// 256, which shifts by 8 to 1, while the samples shifted singly give 0 and 1, whose integer mean
// is 0.
int32_t BilinearBayerRG16ToBGR8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearBayerGR16ToBGR8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearBayerGB16ToBGR8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearBayerBG16ToBGR8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearBayerRG16ToBGRa8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearBayerGR16ToBGRa8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearBayerGB16ToBGRa8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearBayerBG16ToBGRa8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearBayerRG16ToBGR16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t depthReductionShift);
int32_t BilinearBayerGR16ToBGR16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t depthReductionShift);
int32_t BilinearBayerGB16ToBGR16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t depthReductionShift);
int32_t BilinearBayerBG16ToBGR16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t depthReductionShift);
int32_t BilinearBayerRG16ToBGRa16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t depthReductionShift);
int32_t BilinearBayerGR16ToBGRa16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t depthReductionShift);
int32_t BilinearBayerGB16ToBGRa16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t depthReductionShift);
int32_t BilinearBayerBG16ToBGRa16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t depthReductionShift);

// bilinear rows 0, 2, 4 ... and the last, method 4
int32_t BilinearEvenRowsBayerRG8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
// Methods 4 and 5 split the rows between them. For height 6 this method has rows 0, 2, 4 and 5,
// and method 5 has rows 1 and 3. A full picture needs both calls with the same buffers, sizes,
// tile and shift.
int32_t BilinearEvenRowsBayerGR8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearEvenRowsBayerGB8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearEvenRowsBayerBG8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearEvenRowsBayerRG8ToBGRa8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearEvenRowsBayerGR8ToBGRa8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearEvenRowsBayerGB8ToBGRa8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearEvenRowsBayerBG8ToBGRa8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
// Both halves must receive the same shift, or alternate rows of the 8-bit picture would differ in
// brightness.
int32_t BilinearEvenRowsBayerRG16ToBGR8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearEvenRowsBayerGR16ToBGR8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearEvenRowsBayerGB16ToBGR8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearEvenRowsBayerBG16ToBGR8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearEvenRowsBayerRG16ToBGRa8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearEvenRowsBayerGR16ToBGRa8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearEvenRowsBayerGB16ToBGRa8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearEvenRowsBayerBG16ToBGRa8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
// When the height is odd, the last row is itself even and is no extra case: height 5 gives rows 0,
// 2 and 4 here and leaves 1 and 3 to method 5.
int32_t BilinearEvenRowsBayerRG16ToBGR16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t depthReductionShift);
int32_t BilinearEvenRowsBayerGR16ToBGR16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t depthReductionShift);
int32_t BilinearEvenRowsBayerGB16ToBGR16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t depthReductionShift);
int32_t BilinearEvenRowsBayerBG16ToBGR16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t depthReductionShift);
int32_t BilinearEvenRowsBayerRG16ToBGRa16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t depthReductionShift);
int32_t BilinearEvenRowsBayerGR16ToBGRa16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t depthReductionShift);
int32_t BilinearEvenRowsBayerGB16ToBGRa16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t depthReductionShift);
int32_t BilinearEvenRowsBayerBG16ToBGRa16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t depthReductionShift);

// bilinear odd inner rows, method 5
int32_t BilinearOddRowsBayerRG8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
// Row 0 and the last row belong to method 4, so each row handled here has a neighbour above and
// below. With height 2 no such row exists and method 4 covers the whole frame.
int32_t BilinearOddRowsBayerGR8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearOddRowsBayerGB8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearOddRowsBayerBG8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearOddRowsBayerRG8ToBGRa8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearOddRowsBayerGR8ToBGRa8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearOddRowsBayerGB8ToBGRa8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearOddRowsBayerBG8ToBGRa8(const uint8_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
// The row number, not a count of the rows handled, has to go into the tile parity. For RG the rows
// of this method are the blue ones, as redRow is 0 and the rows are odd.
int32_t BilinearOddRowsBayerRG16ToBGR8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearOddRowsBayerGR16ToBGR8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearOddRowsBayerGB16ToBGR8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearOddRowsBayerBG16ToBGR8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearOddRowsBayerRG16ToBGRa8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearOddRowsBayerGR16ToBGRa8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearOddRowsBayerGB16ToBGRa8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearOddRowsBayerBG16ToBGRa8(const uint16_t*, int32_t, int32_t, uint8_t*, int32_t depthReductionShift);
int32_t BilinearOddRowsBayerRG16ToBGR16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t depthReductionShift);
int32_t BilinearOddRowsBayerGR16ToBGR16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t depthReductionShift);
int32_t BilinearOddRowsBayerGB16ToBGR16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t depthReductionShift);
int32_t BilinearOddRowsBayerBG16ToBGR16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t depthReductionShift);
int32_t BilinearOddRowsBayerRG16ToBGRa16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t depthReductionShift);
int32_t BilinearOddRowsBayerGR16ToBGRa16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t depthReductionShift);
int32_t BilinearOddRowsBayerGB16ToBGRa16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t depthReductionShift);
int32_t BilinearOddRowsBayerBG16ToBGRa16(const uint16_t*, int32_t, int32_t, uint16_t*, int32_t depthReductionShift);

// high-quality linear, method 8
int32_t HighQualityLinearBayerRG8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*);
// These kernels have no argument after the destination, so KernelTypes matches with an empty Rest
// and CallErased is used with no Extra types. Their pointer type differs from that of methods 2 to
// 5, and the two cannot share a table.
int32_t HighQualityLinearBayerGR8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*);
int32_t HighQualityLinearBayerGB8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*);
int32_t HighQualityLinearBayerBG8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*);
// Pair::store casts without limiting the value, so 256 would end up as 0 in an 8-bit channel. A
// result that can leave the range has to pass through Clamp first; Clamp(256, 255) gives 255 and
// Clamp(-5, 255) gives 0.
int32_t HighQualityLinearBayerRG8ToBGRa8(const uint8_t*, int32_t, int32_t, uint8_t*);
int32_t HighQualityLinearBayerGR8ToBGRa8(const uint8_t*, int32_t, int32_t, uint8_t*);
int32_t HighQualityLinearBayerGB8ToBGRa8(const uint8_t*, int32_t, int32_t, uint8_t*);
int32_t HighQualityLinearBayerBG8ToBGRa8(const uint8_t*, int32_t, int32_t, uint8_t*);
// For a 16-bit mosaic the limit belongs before the shift. A value of 70000 clamped to kMax is
// 65535 and shifts to 255; shifted first it is 273, which the cast to uint8_t turns into 17.
int32_t HighQualityLinearBayerRG16ToBGR8(const uint16_t*, int32_t, int32_t, uint8_t*);
int32_t HighQualityLinearBayerGR16ToBGR8(const uint16_t*, int32_t, int32_t, uint8_t*);
int32_t HighQualityLinearBayerGB16ToBGR8(const uint16_t*, int32_t, int32_t, uint8_t*);
int32_t HighQualityLinearBayerBG16ToBGR8(const uint16_t*, int32_t, int32_t, uint8_t*);
int32_t HighQualityLinearBayerRG16ToBGRa8(const uint16_t*, int32_t, int32_t, uint8_t*);
int32_t HighQualityLinearBayerGR16ToBGRa8(const uint16_t*, int32_t, int32_t, uint8_t*);
int32_t HighQualityLinearBayerGB16ToBGRa8(const uint16_t*, int32_t, int32_t, uint8_t*);
int32_t HighQualityLinearBayerBG16ToBGRa8(const uint16_t*, int32_t, int32_t, uint8_t*);
// Here kMax is also the largest value of the channel, so clamping to it is enough for the cast in
// Pair::store to keep the value.
int32_t HighQualityLinearBayerRG16ToBGR16(const uint16_t*, int32_t, int32_t, uint16_t*);
int32_t HighQualityLinearBayerGR16ToBGR16(const uint16_t*, int32_t, int32_t, uint16_t*);
int32_t HighQualityLinearBayerGB16ToBGR16(const uint16_t*, int32_t, int32_t, uint16_t*);
int32_t HighQualityLinearBayerBG16ToBGR16(const uint16_t*, int32_t, int32_t, uint16_t*);
int32_t HighQualityLinearBayerRG16ToBGRa16(const uint16_t*, int32_t, int32_t, uint16_t*);
int32_t HighQualityLinearBayerGR16ToBGRa16(const uint16_t*, int32_t, int32_t, uint16_t*);
int32_t HighQualityLinearBayerGB16ToBGRa16(const uint16_t*, int32_t, int32_t, uint16_t*);
int32_t HighQualityLinearBayerBG16ToBGRa16(const uint16_t*, int32_t, int32_t, uint16_t*);

// high-quality linear with colour correction, method 8
int32_t HighQualityLinearColorCorrectedBayerRG8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*,
                                                      const ColorCorrectionSettings*, uint32_t sourceRedIndex,
                                                      uint32_t destinationRedIndex);
// The corrected kernels add three arguments, so they need a CallErased instance of their own with
// Extra as settings pointer, uint32_t, uint32_t. The two red indexes have the same type, and
// swapping them compiles without a complaint.
int32_t HighQualityLinearColorCorrectedBayerGR8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*,
                                                      const ColorCorrectionSettings*, uint32_t sourceRedIndex,
                                                      uint32_t destinationRedIndex);
int32_t HighQualityLinearColorCorrectedBayerGB8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*,
                                                      const ColorCorrectionSettings*, uint32_t sourceRedIndex,
                                                      uint32_t destinationRedIndex);
int32_t HighQualityLinearColorCorrectedBayerBG8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*,
                                                      const ColorCorrectionSettings*, uint32_t sourceRedIndex,
                                                      uint32_t destinationRedIndex);
// RGB and BGR destinations reach the same kernel through FormatPairIndex, so the position of red
// must travel separately. Pair::store puts red in channel 2, while a red-first layout has it in
// channel 0.
int32_t HighQualityLinearColorCorrectedBayerRG8ToBGRa8(const uint8_t*, int32_t, int32_t, uint8_t*,
                                                       const ColorCorrectionSettings*, uint32_t sourceRedIndex,
                                                       uint32_t destinationRedIndex);
int32_t HighQualityLinearColorCorrectedBayerGR8ToBGRa8(const uint8_t*, int32_t, int32_t, uint8_t*,
                                                       const ColorCorrectionSettings*, uint32_t sourceRedIndex,
                                                       uint32_t destinationRedIndex);
int32_t HighQualityLinearColorCorrectedBayerGB8ToBGRa8(const uint8_t*, int32_t, int32_t, uint8_t*,
                                                       const ColorCorrectionSettings*, uint32_t sourceRedIndex,
                                                       uint32_t destinationRedIndex);
int32_t HighQualityLinearColorCorrectedBayerBG8ToBGRa8(const uint8_t*, int32_t, int32_t, uint8_t*,
                                                       const ColorCorrectionSettings*, uint32_t sourceRedIndex,
                                                       uint32_t destinationRedIndex);
// No depth shift is passed, as in the plain kernels of method 8; the corrected nearest kernels do
// take one, after the red indexes.
int32_t HighQualityLinearColorCorrectedBayerRG16ToBGR8(const uint16_t*, int32_t, int32_t, uint8_t*,
                                                       const ColorCorrectionSettings*, uint32_t sourceRedIndex,
                                                       uint32_t destinationRedIndex);
int32_t HighQualityLinearColorCorrectedBayerGR16ToBGR8(const uint16_t*, int32_t, int32_t, uint8_t*,
                                                       const ColorCorrectionSettings*, uint32_t sourceRedIndex,
                                                       uint32_t destinationRedIndex);
int32_t HighQualityLinearColorCorrectedBayerGB16ToBGR8(const uint16_t*, int32_t, int32_t, uint8_t*,
                                                       const ColorCorrectionSettings*, uint32_t sourceRedIndex,
                                                       uint32_t destinationRedIndex);
int32_t HighQualityLinearColorCorrectedBayerBG16ToBGR8(const uint16_t*, int32_t, int32_t, uint8_t*,
                                                       const ColorCorrectionSettings*, uint32_t sourceRedIndex,
                                                       uint32_t destinationRedIndex);
int32_t HighQualityLinearColorCorrectedBayerRG16ToBGRa8(const uint16_t*, int32_t, int32_t, uint8_t*,
                                                        const ColorCorrectionSettings*, uint32_t sourceRedIndex,
                                                        uint32_t destinationRedIndex);
int32_t HighQualityLinearColorCorrectedBayerGR16ToBGRa8(const uint16_t*, int32_t, int32_t, uint8_t*,
                                                        const ColorCorrectionSettings*, uint32_t sourceRedIndex,
                                                        uint32_t destinationRedIndex);
int32_t HighQualityLinearColorCorrectedBayerGB16ToBGRa8(const uint16_t*, int32_t, int32_t, uint8_t*,
                                                        const ColorCorrectionSettings*, uint32_t sourceRedIndex,
                                                        uint32_t destinationRedIndex);
int32_t HighQualityLinearColorCorrectedBayerBG16ToBGRa8(const uint16_t*, int32_t, int32_t, uint8_t*,
                                                        const ColorCorrectionSettings*, uint32_t sourceRedIndex,
                                                        uint32_t destinationRedIndex);
// The list keeps the order pair * 4 + tile of the plain kernels, so one index can serve both: this
// is position 16 in either.
int32_t HighQualityLinearColorCorrectedBayerRG16ToBGR16(const uint16_t*, int32_t, int32_t, uint16_t*,
                                                        const ColorCorrectionSettings*, uint32_t sourceRedIndex,
                                                        uint32_t destinationRedIndex);
int32_t HighQualityLinearColorCorrectedBayerGR16ToBGR16(const uint16_t*, int32_t, int32_t, uint16_t*,
                                                        const ColorCorrectionSettings*, uint32_t sourceRedIndex,
                                                        uint32_t destinationRedIndex);
int32_t HighQualityLinearColorCorrectedBayerGB16ToBGR16(const uint16_t*, int32_t, int32_t, uint16_t*,
                                                        const ColorCorrectionSettings*, uint32_t sourceRedIndex,
                                                        uint32_t destinationRedIndex);
int32_t HighQualityLinearColorCorrectedBayerBG16ToBGR16(const uint16_t*, int32_t, int32_t, uint16_t*,
                                                        const ColorCorrectionSettings*, uint32_t sourceRedIndex,
                                                        uint32_t destinationRedIndex);
int32_t HighQualityLinearColorCorrectedBayerRG16ToBGRa16(const uint16_t*, int32_t, int32_t, uint16_t*,
                                                         const ColorCorrectionSettings*, uint32_t sourceRedIndex,
                                                         uint32_t destinationRedIndex);
int32_t HighQualityLinearColorCorrectedBayerGR16ToBGRa16(const uint16_t*, int32_t, int32_t, uint16_t*,
                                                         const ColorCorrectionSettings*, uint32_t sourceRedIndex,
                                                         uint32_t destinationRedIndex);
int32_t HighQualityLinearColorCorrectedBayerGB16ToBGRa16(const uint16_t*, int32_t, int32_t, uint16_t*,
                                                         const ColorCorrectionSettings*, uint32_t sourceRedIndex,
                                                         uint32_t destinationRedIndex);
int32_t HighQualityLinearColorCorrectedBayerBG16ToBGRa16(const uint16_t*, int32_t, int32_t, uint16_t*,
                                                         const ColorCorrectionSettings*, uint32_t sourceRedIndex,
                                                         uint32_t destinationRedIndex);

// nearest neighbour with colour correction, method 2, 8-bit mosaic to three 8-bit channels only
int32_t NearestColorCorrectedBayerRG8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*, const ColorCorrectionSettings*,
                                            uint32_t sourceRedIndex, uint32_t destinationRedIndex,
                                            int32_t depthReductionShift);
// Extra here ends with an int32_t shift after the two uint32_t indexes. Since integers convert
// silently, a direct call with the shift in the place of an index still compiles.
int32_t NearestColorCorrectedBayerGR8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*, const ColorCorrectionSettings*,
                                            uint32_t sourceRedIndex, uint32_t destinationRedIndex,
                                            int32_t depthReductionShift);
// Only pair 0 has corrected nearest kernels, so the tile alone selects one of the four. Using pair
// * 4 + tile would run past them from pair 1 on, which is why the pair must be checked first.
int32_t NearestColorCorrectedBayerGB8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*, const ColorCorrectionSettings*,
                                            uint32_t sourceRedIndex, uint32_t destinationRedIndex,
                                            int32_t depthReductionShift);
// An RGB8 destination also folds to pair 0 and can use these four; RGBa8 folds to pair 1 and
// cannot. DemosaicStatus has kDemosaicNoCorrectedForm for combinations without a corrected kernel.
int32_t NearestColorCorrectedBayerBG8ToBGR8(const uint8_t*, int32_t, int32_t, uint8_t*, const ColorCorrectionSettings*,
                                            uint32_t sourceRedIndex, uint32_t destinationRedIndex,
                                            int32_t depthReductionShift);

}  // namespace Demosaic
}  // namespace Kelvorane
