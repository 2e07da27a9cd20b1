/*
 * Renders the test pattern for a frame number and compresses it into a payload. A constant table
 * ties each compressed pixel format to a codec and an uncompressed source format; the lookups hand
 * out its rows, and a row then steers both the size bound and the encoding. No state is kept
 * between calls.
 */
#include "CompressedPayload.h"

#include "Config.h"
#include "PayloadEncoders.h"

namespace norq::sim {
namespace {

namespace pl = norq::payload;

using Codec = CompressedFormat::Codec;

// Jpeg12 rows have source 0 because their samples are generated directly, so code must test the
// codec before it looks up the source. Other rows need a source that FindPixelFormat knows, as its
// result is dereferenced unchecked.
constexpr CompressedFormat kFormats[] = {
    {pl::kPixelFormatLLCMono8, "LLCMono8", 0x01080001 /*Mono8*/, Codec::Lossless, pl::kPayloadTypeLossless,
     pl::kPayloadTypeLossless},
    {pl::kPixelFormatLLCBayerRG8, "LLCBayerRG8", 0x01080009 /*BayerRG8*/, Codec::Lossless, pl::kPayloadTypeLossless,
     pl::kPayloadTypeLossless},
    {pl::kPixelFormatJPEGMono8, "JPEGMono8", 0x01080001 /*Mono8*/, Codec::Jpeg, pl::kPayloadTypeJpeg,
     pl::kStreamPayloadTypeJpeg},
    {pl::kPixelFormatJPEGColor8, "JPEGColor8", 0x02180014 /*RGB8*/, Codec::Jpeg, pl::kPayloadTypeJpeg,
     pl::kStreamPayloadTypeJpeg},
    {pl::kPixelFormatR12Jpeg, "R12_Jpeg", 0, Codec::Jpeg12, pl::kPayloadTypeJpeg, pl::kStreamPayloadTypeJpeg},
    {pl::kPixelFormatR12Jpeg + 1, "GR12_Jpeg", 0, Codec::Jpeg12, pl::kPayloadTypeJpeg, pl::kStreamPayloadTypeJpeg},
    {pl::kPixelFormatR12Jpeg + 2, "GB12_Jpeg", 0, Codec::Jpeg12, pl::kPayloadTypeJpeg, pl::kStreamPayloadTypeJpeg},
    {pl::kPixelFormatR12Jpeg + 3, "B12_Jpeg", 0, Codec::Jpeg12, pl::kPayloadTypeJpeg, pl::kStreamPayloadTypeJpeg},
};

constexpr int kJpegQuality = 95;

}  // namespace

// Returns null for a code not in the table; a found row is static, so the pointer stays valid.
const CompressedFormat* FindCompressedFormat(uint64_t pfnc) {
  for (const CompressedFormat& f : kFormats) {
    if (f.pfnc == pfnc) return &f;
  }
  return nullptr;
}

const CompressedFormat* FindCompressedFormat(std::string_view name) {
  for (const CompressedFormat& f : kFormats) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

// Jpeg12 counts 6 bytes per pixel, three 16-bit components, even when one is encoded: 640x480
// gives 1843200 bytes, so a bound of 3751936.
size_t CompressedPayloadBound(const CompressedFormat& format, uint64_t width, uint64_t height) {
  // Twice the uncompressed size plus room for headers covers every encoder, whatever the pattern.
  const uint64_t bytes =
      format.codec == Codec::Jpeg12 ? width * height * 6 : ImageBytes(*FindPixelFormat(format.source), width, height);
  return static_cast<size_t>(2 * bytes + 65536);
}

std::vector<uint8_t> EncodeFrame(const CompressedFormat& format, const ImageGeometry& g, uint64_t n) {
  if (format.codec == Codec::Jpeg12) {
    const uint32_t components = GlobalOptions().jpeg12Colour ? 3 : 1;
    std::vector<uint16_t> samples(size_t{g.width} * g.height * components);
    size_t i = 0;
    // Components are interleaved: with width 4 and 3 components, x 1, y 2, c 1 lands at index
    // (2*4+1)*3+1 = 28. Adding the offsets keeps the pattern fixed to sensor coordinates when the
    // region moves.
    for (uint32_t y = 0; y < g.height; ++y)
      for (uint32_t x = 0; x < g.width; ++x)
        for (uint32_t c = 0; c < components; ++c)
          samples[i++] =
              static_cast<uint16_t>(PatternSample(uint64_t{x} + g.offsetX, uint64_t{y} + g.offsetY, c, n, 12));
    return pl::EncodeJpeg12(samples.data(), g.width, g.height, static_cast<int>(components), kJpegQuality);
  }
  const PixelLayout& source = *FindPixelFormat(format.source);
  std::vector<uint8_t> pixels(ImageBytes(source, g.width, g.height));
  FillPattern(source, g, n, pixels.data(), pixels.size());
  if (format.codec == Codec::Lossless)
    return pl::EncodeLossless(pixels.data(), g.width, g.height, source.family == PixelLayout::Family::Mono);
  const pl::JpegKind kind =
      source.family == PixelLayout::Family::Mono ? pl::JpegKind::Mono8 : pl::JpegKind::Color8FromRgb8;
  return pl::EncodeJpeg(pixels.data(), g.width, g.height, kind, kJpegQuality, pl::Subsampling::Chroma444);
}

}  // namespace norq::sim
