// Encoders for the compressed image payloads the simulated camera delivers:
// the lossless "ZEMB" format (LLCMono8, LLCBayerRG8), JPEG (JPEGMono8, JPEGColor8) and 12-bit JPEG
// (R12_Jpeg, GR12_Jpeg, GB12_Jpeg, B12_Jpeg).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace norq::payload {

// Pixel-format codes of the compressed payloads, in the GigE Vision namespace.
inline constexpr uint32_t kPixelFormatNamespaceGEV = 1;
inline constexpr uint32_t kPixelFormatLLCMono8 = 0x81080070;
inline constexpr uint32_t kPixelFormatLLCBayerRG8 = 0x81080071;
inline constexpr uint32_t kPixelFormatJPEGMono8 = 0x81080080;
inline constexpr uint32_t kPixelFormatJPEGColor8 = 0x81080081;
inline constexpr uint32_t kPixelFormatR12Jpeg = 0x020C004A;  // GR12_Jpeg, GB12_Jpeg, B12_Jpeg follow

// GenTL payload types of the buffers that carry them. Lossless payloads use the producer's
// compressed-payload type; JPEG payloads use the standard GenTL JPEG type, which marks no
// compressed-payload flag (the pixel format alone identifies a JPEG payload).
inline constexpr uint64_t kPayloadTypeLossless = 1002;
inline constexpr uint64_t kPayloadTypeJpeg = 5;
// The producer's own payload type of a buffer (information 1009) is the stream protocol's: the
// GigE Vision stream protocol numbers JPEG 6; the other payloads keep their GenTL numbers there.
inline constexpr uint64_t kStreamPayloadTypeJpeg = 6;

// Thrown for invalid arguments and for encoder failures; what() says which.
class PayloadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kLosslessSymbolCount = 512;
inline constexpr uint8_t kLosslessUnusedLength = 15;

// Which of the symbols that decode alike stands for a difference d (sample − prediction mod 256).
// Symbol s means s − 255, so every d has two representatives.
enum class DifferenceSymbols {
  Signed,    // d in −128..127: symbols 127..382
  Unsigned,  // d in 0..255:    symbols 255..510
  Negative,  // d in −255..−1:  symbols 0..254, and 511 for d = 0
};

struct LosslessOptions {
  // Bytes per block, a multiple of 8 from 16 to 524280. 16 KiB keeps the per-block overhead
  // (two stored samples, trailer, padding) below 0.1% and still gives a decoder dozens of blocks
  // per megapixel to spread over threads.
  uint32_t blockBytes = 16384;
  // End every run at a row end (a row longer than a block still spans several runs).
  // Otherwise runs fill blocks and cross row ends wherever they happen to.
  bool runsEndAtRowEnds = false;
  DifferenceSymbols symbols = DifferenceSymbols::Signed;
  // Code lengths to use instead of the computed ones (0..14, 15 = no code). They must form a
  // complete code: Σ 2^(14−L) over L ≤ 14 equals 16384, so a single length 0 with all others 15
  // is the one-symbol zero-bit code. Every difference the image needs must have a code.
  std::optional<std::array<uint8_t, kLosslessSymbolCount>> codeLengths;
};

// Encodes width × height 8-bit samples (rows packed) as a lossless payload. Mono payloads predict
// each sample from the previous one, colour (Bayer) payloads from the one two before.
std::vector<uint8_t> EncodeLossless(const uint8_t* samples, uint32_t width, uint32_t height, bool mono,
                                    const LosslessOptions& options = {});

enum class JpegKind {
  Mono8,           // 1 byte per pixel → JPEGMono8 (grey JPEG)
  Color8FromRgb8,  // R, G, B per pixel → JPEGColor8 (YCbCr JPEG)
  Color8FromBgr8,  // B, G, R per pixel → JPEGColor8
};

// Chroma subsampling of colour JPEGs; grey JPEGs have no chroma and ignore it.
enum class Subsampling { Chroma444, Chroma422, Chroma420 };

// Encodes width × height pixels (rows packed) as a baseline JPEG; quality is 1..100.
std::vector<uint8_t> EncodeJpeg(const uint8_t* pixels, uint32_t width, uint32_t height, JpegKind kind, int quality = 90,
                                Subsampling subsampling = Subsampling::Chroma420);

// Encodes width × height pixels of 12-bit samples (0..4095, rows packed; 1 component grey or 3
// components R, G, B) as a 12-bit JPEG, 4:4:4; quality is 1..100.
std::vector<uint8_t> EncodeJpeg12(const uint16_t* samples, uint32_t width, uint32_t height, int components,
                                  int quality = 90);

}  // namespace norq::payload
