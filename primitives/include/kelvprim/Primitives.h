// Image primitives: plain functions over interleaved or planar images that return a status instead of
// throwing. Every image is given by its first pixel and its row step in bytes; a region (Size) of
// width x height pixels at that pointer is processed. Samples are 8-bit (8u) or 16-bit (16u) in host order.
//
// Statuses: 0 is success, every other value a failure (StatusText describes it). A failing call writes
// nothing. Null pointers give kStatusNullPointer, an empty or too small region kStatusSizeError, a row step
// shorter than a row of the region kStatusStepError.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Kelvorane {
namespace Primitives {

using Status = int32_t;

inline constexpr Status kStatusOk = 0;
inline constexpr Status kStatusSizeError = -1;
inline constexpr Status kStatusNullPointer = -2;
inline constexpr Status kStatusNoMemory = -3;
inline constexpr Status kStatusStepError = -4;
inline constexpr Status kStatusBadArgument = -5;
inline constexpr Status kStatusUnknown = -216;

// Text of a status; a value not listed above gives the text of kStatusUnknown.
const char* StatusText(Status status);

struct Size {
  int32_t width;
  int32_t height;
};

// ---- Memory -------------------------------------------------------------------------------------------
// Image memory of width x height pixels of `channels` samples; *step receives the row step, the row
// rounded up to a multiple of 32 bytes. Null (and *step 0) for a width or height of 0 or below, a channel
// count outside 1..4, or when memory is short. Rows start on 64-byte boundaries.
uint8_t* AllocImage8u(Size size, int channels, int32_t* step);
uint16_t* AllocImage16u(Size size, int channels, int32_t* step);
// Memory of `count` 32-bit elements; null for a count of 0 or below or when memory is short.
int32_t* AllocSignal32s(int64_t count);
// Releases memory of the three functions above; accepts null.
void FreeImage(void* memory);

// ---- Channels -----------------------------------------------------------------------------------------
// Sets one channel of a four-channel 8-bit image: `channel` points at that channel's sample of the first
// pixel; every fourth byte from it is set, width times per row.
Status SetChannel8uC4(uint8_t value, uint8_t* channel, ptrdiff_t step, Size size);
// Row copies of pixels of `channels` samples (1 to 4).
Status Copy8u(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, Size size, int channels);
Status Copy16u(const uint16_t* src, ptrdiff_t srcStep, uint16_t* dst, ptrdiff_t dstStep, Size size, int channels);
// Channel k of a 3- or 4-channel image to planes[k]; all planes share one step.
Status SplitToPlanes8u(const uint8_t* src, ptrdiff_t srcStep, uint8_t* const planes[], ptrdiff_t planeStep, Size size,
                       int channels);
// planes[k] to channel k of a 4-channel image (a plane may be given more than once).
Status MergePlanes8uC4(const uint8_t* const planes[4], ptrdiff_t planeStep, uint8_t* dst, ptrdiff_t dstStep, Size size);
// Channels 0-2 of a 4-channel image to a 3-channel image.
Status DropFourthChannel8u(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, Size size);
Status DropFourthChannel16u(const uint16_t* src, ptrdiff_t srcStep, uint16_t* dst, ptrdiff_t dstStep, Size size);
// A 3-channel image into channels 0-2 of a 4-channel image; channel 3 is left as it is.
Status AddFourthChannel8u(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, Size size);
// dst channel k = src channel order[k]; orders are permutations of 0..2 (0..3).
// SwapChannels8uC3 with the red/blue exchange, ThreeToFourChannels8u and DuplicateGray8uC3 write images whose
// source and destination together would not stay in the last-level cache from one call to the next (what the
// processors of this machine can count on keeping of it) with streaming stores: the result goes to memory
// without first reading each destination line into the cache.
Status SwapChannels8uC3(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, Size size,
                        const int order[3]);
Status SwapChannels8uC3InPlace(uint8_t* image, ptrdiff_t step, Size size, const int order[3]);
Status SwapChannels8uC4InPlace(uint8_t* image, ptrdiff_t step, Size size, const int order[4]);
// A 3-channel image to a 4-channel one in one pass: dst channel k = src channel order[k] (a permutation of
// 0..2), channel 3 = alpha. A caller that converts one image band by band gives the source and destination
// bytes of the whole image as wholeBytes, so that each band is stored as one call over the image would be.
Status ThreeToFourChannels8u(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, Size size,
                             const int order[3], uint8_t alpha, int64_t wholeBytes = 0);
// One grey sample into all three channels.
Status DuplicateGray8uC3(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, Size size);

// ---- Bit depth and grey -------------------------------------------------------------------------------
// 16 to 8 bits on every sample of a 3- or 4-channel image: (s - floor(s / 256) + 128) >> 8.
Status Scale16u8u(const uint16_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, Size size, int channels);
// 16 to 8 bits on one channel: s * 255 / 65535 rounded to nearest, that is (s + 128) / 257. Streams its
// stores like the channel moves above.
Status ReduceBits16u8u(const uint16_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, Size size);
// R, G, B to grey: (9798 R + 19235 G + 3736 B + 16384) >> 15, saturated.
Status RGBToGray8u(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, Size size);
// The same grey from B, G, R pixels.
Status BGRToGray8u(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, Size size);
Status RGBToGray16u(const uint16_t* src, ptrdiff_t srcStep, uint16_t* dst, ptrdiff_t dstStep, Size size);
// 10- or 12-bit samples to their upper 8 bits, as one run of `pixels` samples: Words holds one little-endian
// word per sample (bits above `bits` are dropped by the narrowing), Pairs two samples in three bytes (the upper
// 8 bits of each in bytes 0 and 2, the low bits of both in byte 1), BitStream the samples back to back, least
// significant bit first. Bytes at or past srcBytes read as 0.
enum class SampleLayout : int32_t { Words = 0, Pairs = 1, BitStream = 2 };
Status UpperBitsTo8u(const uint8_t* src, size_t srcBytes, uint8_t* dst, int64_t pixels, int bits, SampleLayout layout);

// ---- Colour-filter-array interpolation ----------------------------------------------------------------
// Tile of the Bayer mosaic: the colours of the first two samples of the first two rows.
enum class BayerGrid : int32_t { RGGB = 0, GRBG = 1, GBRG = 2, BGGR = 3 };
// One-channel mosaic to three channels (R, G, B, or B, G, R when `bgr`). Width and height at least 2.
// Red/blue sites keep their value; green there follows the smaller of the vertical and horizontal
// differences two samples away (all four on a tie); the opposite colour is the mean of the diagonals.
// Green sites take the row's colour from left and right, the other from up and down. Means of two round as
// (a + b + 1) >> 1, of four as (a + b + c + d + 2) >> 2. The outer two rows and columns use the same rule
// over the mosaic mirrored at its edges (sample -1 is sample 1, sample n is sample n - 2).
Status ColorFilterToRGB8u(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, Size size,
                          BayerGrid grid, bool bgr);
Status ColorFilterToRGB16u(const uint16_t* src, ptrdiff_t srcStep, uint16_t* dst, ptrdiff_t dstStep, Size size,
                           BayerGrid grid, bool bgr);

// ---- Studio-range BT.601 YCbCr ------------------------------------------------------------------------
// R = 1.164 (Y - 16) + 1.596 (Cr - 128); G = 1.164 (Y - 16) - 0.813 (Cr - 128) - 0.392 (Cb - 128);
// B = 1.164 (Y - 16) + 2.017 (Cb - 128); 16-bit fixed point, rounded, clamped to 0..255.
// Output: `order` RGB or BGR, 3 channels, or 4 with `alpha` in channel 3.
enum class ColorOrder : int32_t { RGB = 0, BGR = 1 };
struct ColorOutput {
  ColorOrder order;
  int channels;  // 3 or 4
  uint8_t alpha;
};
// Interleaved 4:4:4, three bytes a pixel with Y, Cb and Cr at the byte positions y, cb and cr, to colour.
Status YCbCr444ToColor8u(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, Size size, int y,
                         int cb, int cr, ColorOutput out);
// Three planes Y, Cb, Cr (one step for all three) to colour.
Status YCbCrPlanarToColor8u(const uint8_t* const planes[3], ptrdiff_t planeStep, uint8_t* dst, ptrdiff_t dstStep,
                            Size size, ColorOutput out);
// Packed 4:2:2, Y0 Cb Y1 Cr (or Cb Y0 Cr Y1 for the CbYCr form). Width at least 2; an odd last pixel of a
// row keeps the chroma of the pair before it.
Status YCbCr422ToColor8u(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, Size size,
                         ColorOutput out);
Status CbYCr422ToColor8u(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, Size size,
                         ColorOutput out);
// Cb Y0 Cr Y1 to Y0 Cb Y1 Cr; the width is rounded down to an even number (at least 2).
Status CbYCr422ToYCbCr422_8u(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, Size size);
// 4:1:1 Y plane plus interleaved Cb, Cr plane (one pair per four pixels) to three planes (Cb and Cr with
// width / 4 samples per row). The width is rounded down to a multiple of 4 and must be at least 4.
Status YCbCr411TwoToThreePlanes8u(const uint8_t* y, ptrdiff_t yStep, const uint8_t* cbcr, ptrdiff_t cbcrStep,
                                  uint8_t* const dst[3], const ptrdiff_t dstSteps[3], Size size);
// 4:1:1 planes (Cb, Cr with one sample per four pixels) to colour; width at least 4. The last width % 4
// pixels of a row keep the chroma of the group before them.
Status YCbCr411PlanarToColor8u(const uint8_t* const planes[3], const ptrdiff_t steps[3], uint8_t* dst,
                               ptrdiff_t dstStep, Size size, ColorOutput out);
// Packed 4:1:1 groups of four pixels in six bytes, as one run of `pixels` pixels (rows back to back). The
// layout gives the byte of each of Y0..Y3, Cb and Cr inside the group. A last partial group takes its luma
// from the bytes it has and chroma from them where present, else from the group before (128 without one).
struct Packed411Layout {
  uint8_t y[4];
  uint8_t cb;
  uint8_t cr;
};
inline constexpr Packed411Layout kLayoutUYYVYY{{1, 2, 4, 5}, 0, 3};
inline constexpr Packed411Layout kLayoutYYCbYYCr{{0, 1, 3, 4}, 2, 5};
// srcBytes bounds the read: every whole group must be there; a luma sample past it is taken as black (16).
Status YCbCr411PackedToColor8u(const uint8_t* src, size_t srcBytes, uint8_t* dst, int64_t pixels,
                               const Packed411Layout& layout, ColorOutput out);
// Pair k of dst = (a[k], b[k]).
Status InterleaveWords16s(const int16_t* a, const int16_t* b, int16_t* dst, int32_t count);

// ---- Value counts and hue, lightness, saturation ------------------------------------------------------
// counts[k][v] grows by the number of pixels whose sample k is v: the one sample of a one-channel image
// (`channels` 1, counts[0] only) or the first three of a pixel of three or four samples (the fourth is not
// read). Every list has 256 entries; the counts are added to what the lists hold.
Status CountValues8u(const uint8_t* src, ptrdiff_t step, Size size, int channels, uint32_t* const counts[]);
// The same for a one-channel 16-bit image into one list of 65,536 entries.
Status CountValues16u(const uint16_t* src, ptrdiff_t step, Size size, uint32_t* counts);
// Hue, lightness and saturation of 8-bit colour, the full-circle HLS: components scaled to 0..1,
// l = (max + min) / 2, s = (max - min) / (max + min) below l = 0.5 and (max - min) / (2 - (max + min)) from
// there, 0 for both s and h where max - min is not above the single-precision epsilon; h in degrees from the
// largest component (red before green before blue on a tie), scaled by 256/360; each rounded to nearest even
// and saturated to 0..255. All in single precision, the operations in that order.
// Pixels of `channels` (3 or 4) samples, red first (RGB) or third (BGR), the fourth sample not read.
// CountHLS8u counts the hue, lightness and saturation of every pixel as CountValues8u counts samples:
// counts[0] hue, counts[1] lightness, counts[2] saturation.
Status CountHLS8u(const uint8_t* src, ptrdiff_t step, Size size, int channels, ColorOrder order,
                  uint32_t* const counts[3]);
// The same conversion into a three-channel image of hue, lightness, saturation.
Status ColorToHLS8u(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, Size size, int channels,
                    ColorOrder order);
// One pixel.
void RGBToHLS8u(uint8_t red, uint8_t green, uint8_t blue, uint8_t hls[3]);

}  // namespace Primitives
}  // namespace Kelvorane
