#include "CompressedPayload.h"

#include "PayloadEncoders.h"

namespace norq::sim {
namespace {

namespace pl = norq::payload;

constexpr CompressedFormat kFormats[] = {
    {pl::kPixelFormatLLCMono8, "LLCMono8", 0x01080001 /*Mono8*/, false, pl::kPayloadTypeLossless},
    {pl::kPixelFormatLLCBayerRG8, "LLCBayerRG8", 0x01080009 /*BayerRG8*/, false, pl::kPayloadTypeLossless},
    {pl::kPixelFormatJPEGMono8, "JPEGMono8", 0x01080001 /*Mono8*/, true, pl::kPayloadTypeJpeg},
    {pl::kPixelFormatJPEGColor8, "JPEGColor8", 0x02180014 /*RGB8*/, true, pl::kPayloadTypeJpeg},
};

constexpr int kJpegQuality = 95;

}  // namespace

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

size_t CompressedPayloadBound(const CompressedFormat& format, uint64_t width, uint64_t height) {
  // Twice the uncompressed size plus room for headers covers both encoders, whatever the pattern.
  return static_cast<size_t>(2 * ImageBytes(*FindPixelFormat(format.source), width, height) + 65536);
}

std::vector<uint8_t> EncodeFrame(const CompressedFormat& format, const ImageGeometry& g, uint64_t n) {
  const PixelLayout& source = *FindPixelFormat(format.source);
  std::vector<uint8_t> pixels(ImageBytes(source, g.width, g.height));
  FillPattern(source, g, n, pixels.data(), pixels.size());
  if (!format.jpeg)
    return pl::EncodeLossless(pixels.data(), g.width, g.height, source.family == PixelLayout::Family::Mono);
  const pl::JpegKind kind =
      source.family == PixelLayout::Family::Mono ? pl::JpegKind::Mono8 : pl::JpegKind::Color8FromRgb8;
  return pl::EncodeJpeg(pixels.data(), g.width, g.height, kind, kJpegQuality, pl::Subsampling::Chroma444);
}

}  // namespace norq::sim
