/*
 * Decodes a JPEG payload into the caller's buffer. Decode looks up the sample precision in the
 * frame header, hands streams of more than 8 bits to Decode12 and takes the rest through
 * TurboJPEG. Header, colour, depth and size are checked before the pixel decode, so a stream
 * refused by a check leaves the destination untouched.
 */
#include "convert/JpegPayloadDecoder.h"

#include <turbojpeg.h>

#include <climits>

namespace Kelvorane {
namespace JpegPayload {
namespace {

// Owns the TurboJPEG handle, so every early return in Decode releases it.
struct Handle {
  tjhandle h = tjInitDecompress();
  ~Handle() {
    if (h) tjDestroy(h);
  }
};

int Channels(JpegColour c) {
  switch (c) {
    case JpegColour::Gray:
      return 1;
    case JpegColour::BGR:
    case JpegColour::RGB:
      return 3;
    case JpegColour::BGRA:
    case JpegColour::RGBA:
      return 4;
    default:
      return 0;
  }
}

int PixelFormatOf(JpegColour c) {
  switch (c) {
    case JpegColour::Gray:
      return TJPF_GRAY;
    case JpegColour::BGR:
      return TJPF_BGR;
    case JpegColour::RGB:
      return TJPF_RGB;
    case JpegColour::BGRA:
      return TJPF_BGRA;
    // Also catches None, which Decode refuses before it asks for a format.
    default:
      return TJPF_RGBA;
  }
}

}  // namespace

int32_t SamplePrecision(const uint8_t* p, uint64_t n) {
  if (p == nullptr || n < 4 || p[0] != 0xFF || p[1] != 0xD8) return 0;
  uint64_t i = 2;
  while (i + 4 <= n) {
    if (p[i] != 0xFF) return 0;
    const uint8_t marker = p[i + 1];
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    // Big-endian, counting its own two bytes but not the marker: 00 10 in a segment at offset 2
    // moves i to 20.
    const uint64_t length = uint64_t(p[i + 2]) << 8 | p[i + 3];
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    // The precision is the first byte after the frame header's length.
    if (frame) return i + 4 < n ? p[i + 4] : 0;
    if (marker == 0xDA || marker == 0xD9 || length < 2) return 0;
    i += 2 + length;
  }
  return 0;
}

int32_t Decode(const uint8_t* src, uint64_t srcBytes, const JpegTarget& target) {
  if (src == nullptr || srcBytes == 0) return kJpegStream;
  // unsigned long has only 32 bits on some platforms, so the size is capped, not wrapped.
  const unsigned long size = srcBytes > ULONG_MAX ? ULONG_MAX : static_cast<unsigned long>(srcBytes);
  // Streams of more than 8 bits go through the 12-bit codec, and only into 16-bit destinations.
  if (SamplePrecision(src, srcBytes) > 8) return Decode12(src, srcBytes, target);
  Handle codec;
  if (codec.h == nullptr) return kJpegCodec;
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(codec.h, src, size, &width, &height, &subsampling, &colourspace) != 0) return kJpegStream;
  if (colourspace == TJCS_CMYK || colourspace == TJCS_YCCK) return kJpegCodec;  // four components
  if (target.colour == JpegColour::None) return kJpegCodec;
  if (target.bytesPerSample != 1) return kJpegParameters;  // 8-bit samples into a 16-bit destination
  if (uint32_t(width) != target.width || uint32_t(height) != target.height) return kJpegParameters;
  const int channels = Channels(target.colour);
  const uint64_t pitch = uint64_t(width) * channels;
  // TurboJPEG takes the pitch as an int; the products are formed in 64 bits.
  if (target.data == nullptr || pitch > INT_MAX || pitch * uint64_t(height) > target.bytes) return kJpegParameters;
  if (tjDecompress2(codec.h, src, size, target.data, width, int(pitch), height, PixelFormatOf(target.colour),
                    TJFLAG_STOPONWARNING) != 0)
    return kJpegData;
  return kJpegOk;
}

}  // namespace JpegPayload
}  // namespace Kelvorane
