// Pixel formats the virtual cameras deliver and the predictable test pattern they draw.
//
// Every sample is  v(x, y, c, n) = (x + OffsetX) + 2 (y + OffsetY) + 3 c + n  masked to the
// format's bit depth, where n is the frame ID and c the colour component: 0 for mono and raw
// Bayer samples; R = 0, G = 1, B = 2; Y = 0, U/Cb = 1, V/Cr = 2 (chroma of a 4:2:2 pair taken at
// its even pixel). Packed formats ("p") are little-endian bit streams over the whole image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace norq::sim {

struct PixelLayout {
  enum class Family { Mono, Bayer, RGB, BGR, YUYV, UYVY, CbYCr };
  uint64_t pfnc;
  const char* name;
  Family family;
  uint32_t bits;          // bits per component sample
  uint32_t bitsPerPixel;  // bits per pixel in memory
  bool packed;
};

const PixelLayout* FindPixelFormat(uint64_t pfnc);
const PixelLayout* FindPixelFormat(std::string_view name);

// Bytes of one image of w x h pixels.
uint64_t ImageBytes(const PixelLayout& layout, uint64_t width, uint64_t height);

// The sample value the pattern puts at (x, y) for component c of frame n.
inline uint32_t PatternSample(uint64_t x, uint64_t y, uint32_t c, uint64_t n, uint32_t bits) {
  const uint64_t v = x + 2 * y + 3 * uint64_t{c} + n;
  return static_cast<uint32_t>(v & ((uint64_t{1} << bits) - 1));
}

struct ImageGeometry {
  uint32_t width = 0, height = 0, offsetX = 0, offsetY = 0;
};

// Draws frame n into dst (at most `capacity` bytes are written).
void FillPattern(const PixelLayout& layout, const ImageGeometry& g, uint64_t n, uint8_t* dst, size_t capacity);

// The colour scene, for looking at: over the top two thirds of the image eight colour bars (white,
// yellow, cyan, green, magenta, red, blue, black), below them a ramp through the hues, and at the
// bottom a grey ramp from black to white, laid out over the image (the offsets do not move it)
// and moved one column to the left per frame. The scene is 8-bit RGB; each format receives it as
// the camera would: mono as luma (77 R + 150 G + 29 B) / 256, Bayer formats the colour of their
// filter at each pixel (the filter pattern starting at the image's first pixel), YUV and YCbCr
// formats full-range BT.601. Wider samples repeat the 8 bits down to their depth.
void FillColourScene(const PixelLayout& layout, const ImageGeometry& g, uint64_t n, uint8_t* dst, size_t capacity);

}  // namespace norq::sim
