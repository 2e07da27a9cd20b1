// Row kernels written with AVX2 intrinsics for the loops the vectoriser does not handle well (three-channel
// interleaving). Each processes a prefix of the row and returns how many pixels it did; the portable loop
// finishes the rest with the same arithmetic, so the results are identical on every processor.
#pragma once

#include <cstdint>

namespace Kelvorane {
namespace Primitives {
namespace detail {

// The hand-written kernels' instruction sets; KELV_PRIMITIVES_ISA=avx2 (or baseline) in the environment holds
// them to AVX2 (or to the portable loops).
bool HasAvx2();
// Byte permutes over whole 64-byte registers (AVX-512 VBMI); byte-masked stores (AVX-512BW).
bool HasAvx512Vbmi();
bool HasAvx512Bw();

// What the store plan knows of the machine: the last-level cache the calling core shares, how many
// processors share it, and whether they are the virtual processors of a virtual machine.
struct CacheFacts {
  int64_t lastLevelBytes;
  int sharers;
  bool virtualProcessors;
};
// As read once from the system (sysfs, else the C library, else 32 MiB for one processor).
const CacheFacts& MachineCaches();

// What one virtual processor is taken to own of the last-level cache it is shown. A virtual machine sees the
// whole cache of the processor package beside the few processors it was given, and shares that cache with
// processors it cannot see; a server's hardware thread owns 1 to 2.5 MiB of it. (On 16 virtual processors
// shown 300 MiB, the bytes of one call stayed in the cache from call to call up to 16 to 32 MiB, as other
// programs ran or not.)
inline constexpr int64_t kCachePerVirtualProcessor = int64_t(2) << 20;

// The bytes of one call (source and destination together) that can stay in the last-level cache from one
// call to the next: three quarters of the cache (of what the virtual processors own of it in a virtual
// machine). The other quarter holds the program's own data and what the cache's ways do not spread evenly.
int64_t KeptBytes(const CacheFacts& caches);

// How the kernels of one call that reads and writes `bytes` bytes in all store. The bytes written are the
// same in every plan.
// - `wide`: 64-byte (AVX-512) registers where the processor has them, only for calls of at least 1 MiB: many
//   processors run slower for a while after 512-bit instructions, so a caller that converts one row between
//   stretches of its own work (a file encoder taking rows) keeps to 32-byte registers, and its own work runs
//   at full speed.
// - `stream`: streaming (non-temporal) stores, when the call's bytes exceed KeptBytes. Bytes that fit stay in
//   the cache, and the next call (or the caller reading the result) finds them there at cache speed, which is
//   well above memory speed on most processors; bytes that do not fit would be evicted before anyone read them
//   again, and streaming them saves the read of every destination line before it is written (half the memory
//   traffic). The kernels stream only where their stores fall on whole aligned 64-byte lines.
struct StorePlan {
  bool wide = false;
  bool stream = false;
};
inline constexpr int64_t kWideBytes = int64_t(1) << 20;
StorePlan PlanStoresFor(int64_t bytes, const CacheFacts& caches);
// The plan on this machine.
StorePlan PlanStores(int64_t bytes);
// PlanStores(bytes).stream.
bool StreamingStores(int64_t bytes);
// The instruction set the three shuffles below run at under a plan: "AVX-512 VBMI", "AVX2" or "portable".
const char* ShuffleLevel(StorePlan plan);

// R, G, B to grey with the 15-bit weights, over `pixels` pixels; reads up to 4 bytes past the last pixel
// it converts, so it stops early enough for that to stay inside the row. `bgr`: the pixels are B, G, R.
int64_t RgbToGrayAvx2(const uint8_t* src, uint8_t* dst, int64_t pixels, bool bgr);

// Packed 4:2:2 pairs to 3 or 4 channels; cbFirst selects Cb Y0 Cr Y1 over Y0 Cb Y1 Cr, red the position
// of red (0 or 2). Returns the pixels done (a multiple of 8), leaving the row's last pixels to the caller.
int64_t Packed422ToColorAvx2(const uint8_t* src, uint8_t* dst, int64_t pixels, bool cbFirst, int red, int channels,
                             uint8_t alpha);

// The three shuffles stream where the plan says so: with a wide plan and AVX-512 VBMI in 64-byte stores,
// else in 32-byte ones, on aligned destination lines (the pixels before the first line done one by one).
//
// Exchanges bytes 0 and 2 of three-byte pixels, 10 pixels a step; returns the pixels done, leaving at least
// one pixel to the caller (each step writes one byte past its 10th pixel). With a wide plan and AVX-512 VBMI,
// and when streaming, blocks of 64 pixels on aligned destination lines.
int64_t SwapRedBlue3Avx2(const uint8_t* src, uint8_t* dst, int64_t pixels, StorePlan plan);

// One grey byte into three channels, 16 pixels a step; returns the pixels done. With a wide plan and AVX-512
// VBMI, and when streaming, blocks of 64 pixels on aligned destination lines.
int64_t DuplicateGray3Avx2(const uint8_t* src, uint8_t* dst, int64_t pixels, StorePlan plan);

// Three-byte pixels to four-byte pixels: channel k = source byte order[k] (order a permutation of 0..2 given
// as swap: false keeps the order, true exchanges bytes 0 and 2), channel 3 = alpha; 8 pixels a step, reading
// 4 bytes past the 8th pixel. With a wide plan and AVX-512 VBMI, 16 pixels a step on aligned destination lines
// (when the destination is 4-byte aligned), reading no byte past the pixels done; streamed without AVX-512
// VBMI, 16 pixels a step on aligned lines of a 4-byte aligned destination. Returns the pixels done.
int64_t ThreeToFourAvx2(const uint8_t* src, uint8_t* dst, int64_t pixels, bool swap, uint8_t alpha, StorePlan plan);

// Sets every fourth byte from `channel` to `value`, `pixels` times, 16 pixels a step with AVX-512BW masked
// stores (no other byte is written); only where HasAvx512Bw(). Returns the pixels done.
int64_t SetEveryFourthAvx512(uint8_t* channel, int64_t pixels, uint8_t value);

// 16-bit samples to (s + 128) / 257, 64 a step with AVX-512BW on aligned destination lines (the samples before
// the first line are done one by one), streamed when `stream`; only where HasAvx512Bw(). Returns the samples
// done (0 when no step fits).
int64_t ReduceBits16To8Avx512(const uint16_t* src, uint8_t* dst, int64_t pixels, bool stream);
// The same with 32-byte registers, 32 samples a step; streamed (64 a step, two stores to each aligned line
// after the samples before the first) when `stream`. Only where HasAvx2(). Returns the samples done.
int64_t ReduceBits16To8Avx2(const uint16_t* src, uint8_t* dst, int64_t pixels, bool stream);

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
