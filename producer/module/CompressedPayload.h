// Compressed payloads the virtual cameras deliver when their pixel formats include them: the
// lossless "ZEMB" format (LLCMono8, LLCBayerRG8) and JPEG (JPEGMono8, JPEGColor8), each encoding
// the test pattern of an uncompressed format, and 12-bit JPEG (R12_Jpeg to B12_Jpeg), encoding the
// pattern's 12-bit samples: one grey component, or R, G and B with the option jpeg12_colour.
// Pixel-format codes are in the GigE Vision namespace.
#pragma once

#include "PixelPattern.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace norq::sim {

struct CompressedFormat {
  enum class Codec { Lossless, Jpeg, Jpeg12 };
  uint64_t pfnc;
  const char* name;
  uint64_t source;  // the uncompressed format whose pattern the payload encodes (0: 12-bit samples)
  Codec codec;
  uint64_t payloadType;        // GenTL payload type of the buffers (BUFFER_INFO_PAYLOADTYPE)
  uint64_t streamPayloadType;  // the producer's payload type of the buffers (information 1009)
};

const CompressedFormat* FindCompressedFormat(uint64_t pfnc);
const CompressedFormat* FindCompressedFormat(std::string_view name);

// Largest payload of a w x h image (the stream's payload size).
size_t CompressedPayloadBound(const CompressedFormat& format, uint64_t width, uint64_t height);

// Frame n of the pattern, encoded.
std::vector<uint8_t> EncodeFrame(const CompressedFormat& format, const ImageGeometry& geometry, uint64_t n);

}  // namespace norq::sim
