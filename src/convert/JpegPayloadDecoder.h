// Decoder of the cameras' JPEG payloads (JPEGMono8, JPEGColor8, and the 12-bit R12_Jpeg to B12_Jpeg) over a
// raw destination buffer. It never throws and never logs: the result is a status value that the converter
// turns into its error. Streams of 8-bit samples go through TurboJPEG, streams of more bits through the
// 12-bit build of the IJG library; their samples are written unscaled as 16-bit values (at most
// 1 << precision) and fit only 16-bit grey and red-green-blue destinations.
#pragma once

#include <cstdint>

namespace Kelvorane {
namespace JpegPayload {

// Statuses of a decode.
enum JpegStatus : int32_t {
  kJpegOk = 0,
  kJpegCodec = -2,       // codec set-up failed, component count or output colour not decodable
  kJpegParameters = -3,  // the stream's geometry or sample depth does not fit the destination
  kJpegStream = -4,      // no data, or the header cannot be read
  kJpegData = -7,        // the image data is corrupt or truncated
};

// Output colour chosen by the destination's pixel format.
enum class JpegColour { None, Gray, BGR, BGRA, RGBA, RGB };

struct JpegTarget {
  uint8_t* data;
  uint64_t bytes;  // size of the destination buffer
  uint32_t width;  // the stream must have exactly this geometry
  uint32_t height;
  JpegColour colour;
  uint32_t bytesPerSample;  // 1, or 2 for 16-bit destinations
};

// Decodes the stream in src[0 .. srcBytes) (bytes after its end marker are ignored) into the target.
// Nothing is written unless the header matches the target. A one-component stream fills every colour
// channel with its grey value.
int32_t Decode(const uint8_t* src, uint64_t srcBytes, const JpegTarget& target);

// The same for streams of more than 8 bits per sample (Decode chooses it by the frame header).
int32_t Decode12(const uint8_t* src, uint64_t srcBytes, const JpegTarget& target);

// Sample precision of the first frame header, 0 when there is none before the scan.
int32_t SamplePrecision(const uint8_t* src, uint64_t srcBytes);

}  // namespace JpegPayload
}  // namespace Kelvorane
