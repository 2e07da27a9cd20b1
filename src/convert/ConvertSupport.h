// Pieces shared by the portable and the accelerated converter: pixel access of images, format groups, the
// argument checks and the failure messages.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>

#include <kelvorane/Image.h>
#include "foundation/MessageCatalogue.h"
#include "image/ImageData.h"
#include "image/PixelFormatTranslator.h"

namespace Kelvorane {
namespace ConvertSupport {

inline const uint8_t* In(const Image& image) { return static_cast<const uint8_t*>(image.GetData()); }
// Gives write access through a const Image: constness covers the image object, not the pixels
// GetData points at, so a caller holding only a const reference can still change them.
inline uint8_t* Out(const Image& image) { return static_cast<uint8_t*>(image.GetData()); }
inline PixelFormatEnums FormatOf(const Image& image) { return image.GetPixelFormat(); }
inline std::string NameOf(int32_t format) { return PixelFormatEnumToSymbolicName(format); }
// Arguments go source first, then destination; each number becomes its symbolic name before the
// message is built.
inline std::string ConversionFailed(int32_t source, int32_t destination) {
  return GetConversionFailedMessage(NameOf(source), NameOf(destination));
}

// Compares one by one, so the listed values need not be neighbours or sorted; an empty list gives
// false.
inline bool IsOneOf(int32_t format, std::initializer_list<int32_t> formats) {
  return std::find(formats.begin(), formats.end(), format) != formats.end();
}

// Format groups of the routing tables.
inline bool IsBayer8(int32_t f) { return f >= PixelFormat_BayerGR8 && f <= PixelFormat_BayerBG8; }
// Holds for 7 to 10. BayerRGPolarized16 (240) fails here, though PixelFormatToColorLayout gives it
// the same layout.
inline bool IsBayer16(int32_t f) { return f >= PixelFormat_BayerGR16 && f <= PixelFormat_BayerBG16; }
inline bool IsBayer12Packed(int32_t f) { return f >= PixelFormat_BayerGR12Packed && f <= PixelFormat_BayerBG12Packed; }
inline bool IsBayer12p(int32_t f) { return f >= PixelFormat_BayerGR12p && f <= PixelFormat_BayerBG12p; }
// Names the four formats instead of testing a range, so the result does not depend on their enum
// values being consecutive.
inline bool IsBayer12(int32_t f) {
  return IsOneOf(f, {PixelFormat_BayerGR12, PixelFormat_BayerRG12, PixelFormat_BayerGB12, PixelFormat_BayerBG12});
}
inline bool IsBayer10Packed(int32_t f) { return f >= PixelFormat_BayerGR10Packed && f <= PixelFormat_BayerBG10Packed; }
inline bool IsBayer10p(int32_t f) { return f >= PixelFormat_BayerGR10p && f <= PixelFormat_BayerBG10p; }
inline bool IsBayer10(int32_t f) {
  return IsOneOf(f, {PixelFormat_BayerGR10, PixelFormat_BayerRG10, PixelFormat_BayerGB10, PixelFormat_BayerBG10});
}
inline bool IsJpeg12(int32_t f) { return f >= PixelFormat_R12_Jpeg && f <= PixelFormat_B12_Jpeg; }
// Both ends are included, so the test rests on the enum's order: a value inserted between them
// would count as a polarized destination.
inline bool IsPolarizedDestination(int32_t f) {
  return f >= PixelFormat_Polarized8 && f <= PixelFormat_BayerRGPolarized16;
}
inline bool IsYUV411(int32_t f) { return f == PixelFormat_YUV411Packed || f == PixelFormat_YUV411_8_UYYVYY; }
inline bool IsYUV422(int32_t f) { return f == PixelFormat_YUV422Packed || f == PixelFormat_YUV422_8; }
inline bool IsYUV444(int32_t f) { return f == PixelFormat_YUV444Packed || f == PixelFormat_YUV8_UYV; }
// True for 28 and 56, the destinations whose fourth byte ProcessImage can fill with 255 itself
// when the block method runs in bands.
inline bool IsFourChannel8(int32_t f) { return f == PixelFormat_BGRa8 || f == PixelFormat_RGBa8; }

// Pixels of an image (64-bit: width x height never wraps).
inline uint64_t PixelCount(const Image& image) { return uint64_t(image.GetWidth()) * image.GetHeight(); }

}  // namespace ConvertSupport
}  // namespace Kelvorane
