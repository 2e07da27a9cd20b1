#pragma once
// The pixel-format translator: GenTL pixel-format codes (GigE Vision namespace 1 and PFNC 32-bit
// namespace 4) to PixelFormatEnums and names and back, and what each pixel format is made of.
// Plain functions over tables that are built once and never change.

#include <cstdint>
#include <string>

#include <kelvorane/ImageDefs.h>

namespace Kelvorane {

constexpr uint64_t kPixelFormatNamespaceGEV = 1;
constexpr uint64_t kPixelFormatNamespacePFNC = 4;

// Namespace 1 or 4; any other namespace raises -1009.
PixelFormatEnums TLPixelFormatToEnum(uint64_t code, uint64_t pixelFormatNamespace);
std::string TLPixelFormatToSymbolicName(uint64_t code, uint64_t pixelFormatNamespace);

// PixelFormat_Unknown (251) and "UNKNOWN_PIXELFORMAT_<hex>" for codes the namespace lacks.
PixelFormatEnums GEVPixelFormatToEnum(uint64_t code);
PixelFormatEnums PFNCPixelFormatToEnum(uint64_t code);
std::string GEVPixelFormatToSymbolicName(uint64_t code);
std::string PFNCPixelFormatToSymbolicName(uint64_t code);

// The GigE Vision code of a pixel format; 0 when it has none.
uint64_t PixelFormatEnumToTLPixelFormat(int32_t pixelFormat);
uint64_t PixelFormatEnumToBitsPerPixel(int32_t pixelFormat);
uint64_t TLPixelFormatToBitsPerPixel(uint64_t code);
// GEV name of the pixel format's code ("UNKNOWN_PIXELFORMAT_0" without a code).
std::string PixelFormatEnumToSymbolicName(int32_t pixelFormat);

uint32_t PixelFormatEnumToNumChannels(int32_t pixelFormat);
PixelFormatIntType PixelFormatEnumToIntType(int32_t pixelFormat);
PixelColorFilterEnums PixelFormatEnumToColorFilter(int32_t pixelFormat);
// Value range of the pixel format's integer class; -1003 for UNKNOWN and values above 246.
float GetPixelFormatMax(int32_t pixelFormat);
float GetPixelFormatMin(int32_t pixelFormat);

// Bytes that a width x height image of so many bits a pixel occupies: its pixels lie back to back,
// row after row with no padding, so a format whose rows end inside a byte makes one bit stream,
// rounded up to a whole byte at its end only; in checked 64-bit arithmetic. False when the size does
// not fit in 64 bits. The image size of every uncompressed image, and the bytes its buffer holds.
bool BitStreamBytes(uint64_t bitsPerPixel, uint64_t width, uint64_t height, uint64_t* bytes);
// The same for a pixel format; also false when the format has no bit size.
bool PixelFormatImageBytes(int32_t pixelFormat, uint64_t width, uint64_t height, uint64_t* bytes);

}  // namespace Kelvorane
