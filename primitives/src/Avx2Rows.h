// Row kernels written with AVX2 intrinsics for the loops the vectoriser does not handle well (three-channel
// interleaving). Each processes a prefix of the row and returns how many pixels it did; the portable loop
// finishes the rest with the same arithmetic, so the results are identical on every processor.
#pragma once

#include <cstdint>

namespace Kelvorane {
namespace Primitives {
namespace detail {

bool HasAvx2();
// Byte permutes over whole 64-byte registers (AVX-512 VBMI); byte-masked stores (AVX-512BW).
bool HasAvx512Vbmi();
bool HasAvx512Bw();

// Whether a call that reads and writes `bytes` bytes in all should write its destination with streaming
// (non-temporal) stores: when source and destination together take more than half of the last-level cache,
// which the other cores share, the destination would be evicted before anyone reads it again, and streaming
// stores save the read of every destination line before it is written. The kernels below stream only where
// their stores fall on whole aligned 64-byte lines; the bytes written are the same either way.
bool StreamingStores(int64_t bytes);

// How the kernels of one call that reads and writes `bytes` bytes in all store. `wide`: 64-byte (AVX-512)
// registers where the processor has them, only for calls of at least 1 MiB: many processors run slower for a
// while after 512-bit instructions, so a caller that converts one row between stretches of its own work (a
// file encoder taking rows) keeps to 32-byte registers, and its own work runs at full speed. `stream`: as
// StreamingStores says; only the 64-byte kernels stream. The bytes written are the same in every plan.
struct StorePlan {
  bool wide = false;
  bool stream = false;
};
StorePlan PlanStores(int64_t bytes);

// R, G, B to grey with the 15-bit weights, over `pixels` pixels; reads up to 4 bytes past the last pixel
// it converts, so it stops early enough for that to stay inside the row. `bgr`: the pixels are B, G, R.
int64_t RgbToGrayAvx2(const uint8_t* src, uint8_t* dst, int64_t pixels, bool bgr);

// Packed 4:2:2 pairs to 3 or 4 channels; cbFirst selects Cb Y0 Cr Y1 over Y0 Cb Y1 Cr, red the position
// of red (0 or 2). Returns the pixels done (a multiple of 8), leaving the row's last pixels to the caller.
int64_t Packed422ToColorAvx2(const uint8_t* src, uint8_t* dst, int64_t pixels, bool cbFirst, int red, int channels,
                             uint8_t alpha);

// Exchanges bytes 0 and 2 of three-byte pixels, 10 pixels a step; returns the pixels done, leaving at least
// one pixel to the caller (each step writes one byte past its 10th pixel). With a wide plan and AVX-512 VBMI,
// blocks of 64 pixels on aligned destination lines, streamed when the plan streams.
int64_t SwapRedBlue3Avx2(const uint8_t* src, uint8_t* dst, int64_t pixels, StorePlan plan);

// One grey byte into three channels, 16 pixels a step; returns the pixels done. With a wide plan and AVX-512
// VBMI, blocks of 64 pixels on aligned destination lines, streamed when the plan streams.
int64_t DuplicateGray3Avx2(const uint8_t* src, uint8_t* dst, int64_t pixels, StorePlan plan);

// Three-byte pixels to four-byte pixels: channel k = source byte order[k] (order a permutation of 0..2 given
// as swap: false keeps the order, true exchanges bytes 0 and 2), channel 3 = alpha; 8 pixels a step, reading
// 4 bytes past the 8th pixel. With a wide plan and AVX-512 VBMI, 16 pixels a step on aligned destination lines
// (when the destination is 4-byte aligned), streamed when the plan streams, reading no byte past the pixels
// done. Returns the pixels done.
int64_t ThreeToFourAvx2(const uint8_t* src, uint8_t* dst, int64_t pixels, bool swap, uint8_t alpha, StorePlan plan);

// Sets every fourth byte from `channel` to `value`, `pixels` times, 16 pixels a step with AVX-512BW masked
// stores (no other byte is written); only where HasAvx512Bw(). Returns the pixels done.
int64_t SetEveryFourthAvx512(uint8_t* channel, int64_t pixels, uint8_t value);

// 16-bit samples to (s + 128) / 257, 64 a step with AVX-512BW on aligned destination lines (the samples before
// the first line are done one by one), streamed when `stream`; only where HasAvx512Bw(). Returns the samples
// done (0 when no step fits).
int64_t ReduceBits16To8Avx512(const uint16_t* src, uint8_t* dst, int64_t pixels, bool stream);

// Upper 8 bits of packed 10- or 12-bit samples, 16 pixels a step; reads stay below srcBytes. Returns the
// pixels done (the caller converts the rest). Layouts as UpperBitsTo8u's.
int64_t UpperBitsAvx2(const uint8_t* src, int64_t srcBytes, uint8_t* dst, int64_t pixels, int bits, int layout);

// Interleaved 4:4:4 (Y, Cb, Cr at byte positions y, cb, cr of each three-byte pixel) to 3 or 4 channels with
// red at position `red` (0 or 2), 8 pixels a step with the studio-range fixed-point formula. Reads no byte past
// the pixels it converts; a three-channel step writes 4 bytes past its 8th pixel, so it leaves at least two
// pixels to the caller. Returns the pixels done.
int64_t YCbCr444ToColorAvx2(const uint8_t* src, uint8_t* dst, int64_t pixels, int y, int cb, int cr, int red,
                            int channels, uint8_t alpha);

}  // namespace detail
}  // namespace Primitives
}  // namespace Kelvorane
