// Scaling (whole-factor replication and decimation) and normalisation of images.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include <kelvorane/ImageUtility.h>
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"
#include "image/PixelFormatTranslator.h"
#include "imageutil/ImageValidation.h"

// Resizes images by whole-number steps and maps sample values linearly onto a wanted range. The
// public overloads come in two kinds: one makes and returns a new image, the other fills an image
// supplied by the caller, which must already fit the result and is not reset. Scaling validates
// the images, settles step and size in PlanScaling, then copies raw pixel bytes. Normalisation
// fixes the target range, checks formats and range, then picks a typed loop for the source and
// destination samples through WithSampleType. Refusals are thrown as exceptions, and no state in
// these functions outlives a call.
KELV_SOURCE_UNIT("ImageUtilityImpl");

namespace Kelvorane {
namespace {

using ImageUtil::ValidateDestImageNotNull;
using ImageUtil::ValidateSrcImageNotNull;

// The five sample types the utilities handle, by integer-type code.
enum SampleCode { kU8 = 0, kS8 = 1, kU16 = 9, kS16 = 10, kF32 = 11 };

// Calls f with a value of the sample type of code (uint8_t, int8_t, uint16_t, int16_t, float); false for
// any other code.
template <class F>
bool WithSampleType(int code, F&& f) {
  // The value handed to f is a type tag: callers take its type or size and ignore the number. f is
  // compiled for all five types whichever case runs, so its body must be valid for each of them.
  switch (code) {
    case kU8:
      f(uint8_t{});
      return true;
    case kS8:
      f(int8_t{});
      return true;
    case kU16:
      f(uint16_t{});
      return true;
    case kS16:
      f(int16_t{});
      return true;
    case kF32:
      f(float{});
      return true;
    default:
      return false;
  }
}

// ---- scaling ----

[[noreturn]] void RefuseScalingFactor(bool tooLarge) {
  KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "ValidateScaledHeightWidth", GetScalingFactorMessage(tooLarge));
}

// Copying or dropping single pixels would break the repeating 2 x 2 colour pattern of a mosaic; a
// step of 2, for instance, would keep one colour position alone. The search matches anywhere in
// the name, so BayerRGPolarized8 is refused too. The name is read through srcImage, so the null
// check has to come first.
void ValidateSrcPixelFormatNotBayer(const ImagePtr& srcImage) {
  if (srcImage->GetPixelFormatName().find("Bayer", 0) != GenICam::gcstring::_npos())
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "ValidateSrcPixelFormatNotBayer",
               GetInvalidParameterMessage(TranslateText("Raw bayer image scaling is not supported."), "srcImage"));
}

// The copy loops write the planned number of bytes with no further bounds check and no conversion,
// so size and format must match exactly. A larger destination is refused as well.
void ValidateDestImageToScale(const ImagePtr& destImage, PixelFormatEnums format, size_t height, size_t width) {
  if (destImage->GetHeight() != height || destImage->GetWidth() != width)
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "ValidateDestImageToScale",
               GetImageSizeMismatchMessage(TranslateText("Destination image dimensions cannot store scaled image."),
                                           destImage->GetWidth(), destImage->GetHeight(), width, height));
  if (destImage->GetPixelFormat() != format)
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "ValidateDestImageToScale",
               GetPixelFormatMismatchMessage(PixelFormatEnumToSymbolicName(destImage->GetPixelFormat()),
                                             PixelFormatEnumToSymbolicName(format)));
}

struct ScalingPlan {
  bool enlarge;
  uint64_t step;  // replication factor or decimation step, at least 1
  // Output size in pixels; neither is 0 in a plan that PlanScaling returns.
  size_t height, width;
};

// Factors of 1 or more enlarge by round(factor); smaller ones keep every round(1/factor)-th pixel. The
// scaled sizes are computed in integers, so a step never comes out one too small and no dimension is cut
// below a whole block; NaN, zero and negative factors are "too small".
ScalingPlan PlanScaling(size_t height, size_t width, size_t pixelBytes, double factor) {
  ScalingPlan plan{};
  constexpr double kLimit = 18446744073709551616.0;  // 2^64
  if (factor >= 1.0) {
    // std::round takes halves away from zero, so 2.5 replicates 3 times, while 1.4 gives 1 and a
    // plain copy at the source size.
    const double c = std::round(factor);
    // Tested as doubles before the cast, because converting a double of 2^64 or more to uint64_t
    // is undefined. The two products show in advance that the integer multiplications below cannot
    // wrap. An infinite factor fails the first test.
    if (!(c < kLimit) || static_cast<double>(height) * c >= kLimit || static_cast<double>(width) * c >= kLimit)
      RefuseScalingFactor(true);
    plan.enlarge = true;
    plan.step = static_cast<uint64_t>(c);
    if (plan.step > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) RefuseScalingFactor(true);
    plan.height = height * plan.step;
    plan.width = width * plan.step;
    // 128 bits hold height times width in full, where size_t could wrap. A pixel size of 0 counts
    // as 1 byte, so the pixel count is still bounded.
    const unsigned __int128 bytes =
        static_cast<unsigned __int128>(plan.height) * plan.width * (pixelBytes ? pixelBytes : 1);
    if (bytes > std::numeric_limits<size_t>::max() / 2) RefuseScalingFactor(true);
  } else {
    // Written as a negation because NaN makes both comparisons false: it fails factor >= 1.0,
    // lands in this branch and is refused together with zero and negative factors.
    if (!(factor > 0.0)) RefuseScalingFactor(false);
    // A factor of 0.3 gives 3.33, so step 3, and a width of 10 becomes 3. A factor of 0.7 gives
    // 1.43, so step 1 and an unchanged size. If 1 / factor overflows to infinity, the next test
    // refuses it before the cast.
    const double n = std::round(1.0 / factor);
    if (!(n < kLimit)) RefuseScalingFactor(false);
    plan.enlarge = false;
    plan.step = static_cast<uint64_t>(n);
    plan.height = height / plan.step;
    plan.width = width / plan.step;
  }
  // Integer division gives 0 when the step exceeds a side: width 5 with factor 0.1 has step 10. An
  // empty source ends here as well, even when enlarging.
  if (plan.height == 0 || plan.width == 0) RefuseScalingFactor(false);
  return plan;
}

// Widens one source row into the first output row of its block, then copies that finished row n -
// 1 times. With n = 3 and one-byte pixels, the row A B becomes AAABBB, rowBytes is 6, and dst
// moves on 18 bytes for the next source row. Both images are taken as packed, with no padding
// between rows.
void ReplicatePixels(const uint8_t* src, size_t height, size_t width, size_t pixelBytes, uint8_t* dst, uint64_t n) {
  const size_t rowBytes = width * n * pixelBytes;
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* in = src + y * width * pixelBytes;
    uint8_t* row = dst;
    for (size_t x = 0; x < width; ++x, in += pixelBytes)
      for (uint64_t k = 0; k < n; ++k, row += pixelBytes) std::memcpy(row, in, pixelBytes);
    // Starts at 1 because row 0 of the block is the one just built, and it serves as the source of
    // these copies.
    for (uint64_t k = 1; k < n; ++k) std::memcpy(dst + k * rowBytes, dst, rowBytes);
    dst += n * rowBytes;
  }
}

// Keeps the upper-left pixel of each n x n block, without averaging. Width 10 with step 3 gives 3
// output pixels, from columns 0, 3 and 6. Because the output sides are the source sides divided by
// n and rounded down, i * n and j * n stay inside the source.
void DecimatePixels(const uint8_t* src, size_t srcWidth, size_t pixelBytes, uint8_t* dst, size_t height, size_t width,
                    uint64_t n) {
  for (size_t i = 0; i < height; ++i) {
    const uint8_t* in = src + (i * n) * srcWidth * pixelBytes;
    // With step 1 the destination may be the source image itself, and memmove allows the two
    // addresses to coincide.
    for (size_t j = 0; j < width; ++j, dst += pixelBytes) std::memmove(dst, in + j * n * pixelBytes, pixelBytes);
  }
}

void CreateScaledImage(const ImagePtr& srcImage, const ImagePtr& destImage, ImageUtility::ImageScalingAlgorithm alg,
                       double factor, bool createNewImage) {
  // The copying works on bytes, so the sample type matters just for its size; a type outside the
  // five is refused.
  size_t sampleBytes = 0;
  if (!WithSampleType(static_cast<int>(srcImage->GetPixelFormatIntType()),
                      [&](auto sample) { sampleBytes = sizeof(sample); }))
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "CreateScaledImage", GetUnsupportedImageDataMessage("srcImage"));
  if (alg != ImageUtility::NEAREST_NEIGHBOR)
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "CreateScaledImage",
               GetInvalidParameterMessage(TranslateText("The specified image scaling algorithm is not supported."),
                                          "scalingAlg"));
  // A pixel moves as one unit with all its channels: three channels of uint16_t make 6 bytes.
  const size_t pixelBytes = static_cast<size_t>(srcImage->GetNumChannels()) * sampleBytes;
  const size_t height = srcImage->GetHeight(), width = srcImage->GetWidth();
  // Planned before the destination is touched, so a refused factor leaves it as it was.
  const ScalingPlan plan = PlanScaling(height, width, pixelBytes, factor);
  const PixelFormatEnums format = srcImage->GetPixelFormat();
  if (createNewImage)
    destImage->ResetImage(plan.width, plan.height, 0, 0, format);
  else
    ValidateDestImageToScale(destImage, format, plan.height, plan.width);
  const auto* src = static_cast<const uint8_t*>(srcImage->GetData());
  auto* dst = static_cast<uint8_t*>(destImage->GetData());
  if (pixelBytes == 0) return;
  if (plan.enlarge)
    ReplicatePixels(src, height, width, pixelBytes, dst, plan.step);
  else
    DecimatePixels(src, width, pixelBytes, dst, plan.height, plan.width, plan.step);
}

// ---- normalisation ----

struct Bounds {
  // Inclusive range of a sample type, held as double, which represents the limits of all five
  // types exactly.
  double low, high;
};

// Uses lowest() because min() of float is the smallest positive normal value, not the most
// negative one. Returns false and leaves bounds alone when the format has none of the five sample
// types.
bool SampleBounds(PixelFormatEnums format, Bounds* bounds) {
  return WithSampleType(static_cast<int>(PixelFormatEnumToIntType(format)), [&](auto sample) {
    using S = decltype(sample);
    *bounds = {static_cast<double>(std::numeric_limits<S>::lowest()),
               static_cast<double>(std::numeric_limits<S>::max())};
  });
}

// Supplies the default target range, the full span of the sample type: 0 to 255 for uint8_t,
// -32768 to 32767 for int16_t.
Bounds DetermineMinMax(PixelFormatEnums format) {
  Bounds bounds{};
  if (!SampleBounds(format, &bounds))
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "DetermineMinMax", GetUnsupportedImageDataMessage("destImage"));
  return bounds;
}

// Both ends must fit the sample type and min must be strictly below max, so the output range is
// positive. For uint8_t, 0 to 255 passes while 0 to 256 fails. NaN at either end fails, as its
// comparisons are false.
bool CheckMinMax(PixelFormatEnums format, double min, double max) {
  Bounds bounds{};
  if (!SampleBounds(format, &bounds))
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "CheckMinMax", GetUnsupportedImageDataMessage("srcImage"));
  return min >= bounds.low && max <= bounds.high && min < max;
}

// Families of formats that normalise into each other (same channel layout, any of the five sample types).
int NormalizeFamily(PixelFormatEnums format) {
  switch (static_cast<int>(format)) {
    case 0:
    case 1:
    case 42:
    case 46:
    case 47:
      return 1;  // mono
    case 3:
    case 7:
      return 2;  // Bayer GR
    case 4:
    case 8:
      return 3;  // Bayer RG
    case 5:
    case 9:
      return 4;  // Bayer GB
    case 6:
    case 10:
      return 5;  // Bayer BG
    case 27:
    case 90:
      return 6;  // BGR
    case 28:
    case 83:
      return 7;  // BGRa
    case 56:
    case 62:
    case 84:
      return 8;  // RGBa
    case 63:
    case 73:
    case 74:
    case 75:
      return 9;  // RGB
    default:
      return 0;
  }
}

// The test for 0 is needed because two unlisted formats both yield 0 and would otherwise count as
// one family.
bool IsNormalizeCompatibleFormat(PixelFormatEnums source, PixelFormatEnums destination) {
  const int family = NormalizeFamily(source);
  return family != 0 && family == NormalizeFamily(destination);
}

// The sample count is later taken from the source alone, so a destination of another size would be
// overrun or left partly filled. Offsets must agree too, although they do not enter the
// arithmetic.
void ValidateDestImageToNormalize(const ImagePtr& srcImage, const ImagePtr& destImage) {
  if (srcImage->GetHeight() != destImage->GetHeight() || srcImage->GetWidth() != destImage->GetWidth() ||
      srcImage->GetXOffset() != destImage->GetXOffset() || srcImage->GetYOffset() != destImage->GetYOffset())
    KELV_THROW(
        KELVORANE_ERR_INVALID_PARAMETER, "ValidateDestImageToNormalize",
        GetInvalidParameterMessage(
            TranslateText("The source and destination image have different width, height, x offset, and/or y offset."),
            "srcImage or destImage"));
}

[[noreturn]] void RefuseSourceData() {
  KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "GetSrcMinMax",
             GetInvalidParameterMessage(TranslateText("Invalid source image data. Cannot normalize."), "srcImage"));
}

// Smallest and largest sample (NaN samples pass over); refuses data of zero width.
template <class S>
void GetSrcMinMax(const S* data, size_t count, double* min, double* max) {
  // Both bounds start from the first sample, so count must be at least 1. As lo never exceeds hi,
  // a sample below lo cannot also be above hi, which is why one else-if is enough.
  S lo = data[0], hi = data[0];
  for (size_t i = 0; i < count; ++i) {
    if (data[i] < lo)
      lo = data[i];
    else if (data[i] > hi)
      hi = data[i];
  }
  *min = static_cast<double>(lo);
  *max = static_cast<double>(hi);
  // An image whose samples are all 7 has width 0 and is refused, since the mapping divides by the
  // range. The negated test also catches a NaN width, which arises when the first sample is NaN.
  const double width = *max - *min;
  if (!(width >= 2.220446049250313e-16 || width <= -2.220446049250313e-16)) RefuseSourceData();
}

// Stores v in D: integers truncated toward zero and saturated to D's range (NaN gives 0), floats rounded.
template <class D>
D StoreSample(double v) {
  if constexpr (std::is_floating_point_v<D>) {
    return static_cast<D>(v);
  } else {
    // NaN is the one value that differs from itself. It must go before the cast, as converting NaN
    // to an integer is undefined.
    if (!(v == v)) return 0;
    const double t = std::trunc(v);
    // The bounds are tested before the cast because an out-of-range conversion is undefined. For
    // uint8_t, 300.0 gives 255 and -5.0 gives 0.
    if (t <= static_cast<double>(std::numeric_limits<D>::lowest())) return std::numeric_limits<D>::lowest();
    if (t >= static_cast<double>(std::numeric_limits<D>::max())) return std::numeric_limits<D>::max();
    return static_cast<D>(t);
  }
}

template <class S, class D>
void NormalizeSamples(const ImagePtr& srcImage, void* destData, size_t count, ImageUtility::SourceDataRange range,
                      double min, double max) {
  const S* src = static_cast<const S*>(srcImage->GetData());
  D* dst = static_cast<D*>(destData);
  double srcMin = 0.0, srcMax = 0.0;
  // With both ends taken from the image's declared limits, the samples are not scanned, so an
  // image of one constant value can still be mapped.
  if (range == ImageUtility::LIMIT_MIN_LIMIT_MAX) {
    srcMin = static_cast<double>(srcImage->GetDataAbsoluteMin());
    srcMax = static_cast<double>(srcImage->GetDataAbsoluteMax());
  } else {
    // The scan runs for the mixed modes too, so constant data is refused there even though one end
    // is then replaced by a declared limit.
    GetSrcMinMax(src, count, &srcMin, &srcMax);
    if (range == ImageUtility::DATA_MIN_LIMIT_MAX) srcMax = static_cast<double>(srcImage->GetDataAbsoluteMax());
    if (range == ImageUtility::LIMIT_MIN_DATA_MAX) srcMin = static_cast<double>(srcImage->GetDataAbsoluteMin());
  }
  // A declared limit of 254.9 becomes 254, and for uint8_t a limit of 256 wraps to 0. Ends found
  // by the scan come from samples and pass through unchanged.
  if (std::is_integral_v<S>) {
    // Integer limits are taken as the sample type holds them.
    srcMin = static_cast<double>(static_cast<S>(static_cast<int32_t>(srcMin)));
    srcMax = static_cast<double>(static_cast<S>(static_cast<int32_t>(srcMax)));
  }
  const double srcRange = srcMax - srcMin;
  // Repeated after the limits are in place, because they can be reversed or equal, or infinite for
  // float samples. Nothing has been written yet, so a refusal leaves the destination samples as
  // they were.
  if (!(srcRange > 0.0) || !std::isfinite(srcRange)) RefuseSourceData();
  const double outRange = max - min;
  for (size_t i = 0; i < count; ++i) {
    // Maps srcMin to min and srcMax to max. With samples from 50 to 100 and a target of 0 to 255,
    // 75 gives 25 * 255 / 50 = 127.5, stored as 127 in an integer type.
    double v = static_cast<double>(src[i]) - srcMin;
    // Multiplying before dividing matters because integers are truncated: 29 * 100 / 100 is
    // exactly 29, while 29 / 100 * 100 comes out just under 29 in double and would be stored as
    // 28.
    v = v * outRange;
    v = v / srcRange;
    v = v + min;
    // Samples outside declared limits are held to the range of D, not to min and max: with limits
    // 0 to 100 and a target of 0 to 200, a uint8_t sample of 120 is stored as 240.
    dst[i] = StoreSample<D>(v);
  }
}

void CreateNormalized(const ImagePtr& srcImage, const ImagePtr& destImage, PixelFormatEnums destFormat,
                      bool createNewImage, ImageUtility::SourceDataRange range, double min, double max) {
  const PixelFormatEnums srcFormat = srcImage->GetPixelFormat();
  // Equal formats skip the family test, so a format in no family can still be normalised into
  // itself.
  if (srcFormat != destFormat && !IsNormalizeCompatibleFormat(srcFormat, destFormat))
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "CreateNormalized", GetNormalizeFormatMessage());
  if (!CheckMinMax(destFormat, min, max))
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "CreateNormalized", GetNormalizeRangeMessage());
  const size_t channels = PixelFormatEnumToNumChannels(destFormat);
  if (channels == 0)
    KELV_THROW(
        KELVORANE_ERR_INVALID_PARAMETER, "CreateNormalized",
        GetInvalidParameterMessage(TranslateText("Could not determine number of channels in image."), "destImage"));
  // NormalizeSamples would treat an unknown value as data minimum to data maximum, so it is
  // refused here.
  if (range < ImageUtility::DATA_MIN_DATA_MAX || range > ImageUtility::LIMIT_MIN_DATA_MAX)
    KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, "CreateNormalized", GetUnsupportedDataRangeMessage());
  // The destination's channel count serves for the source as well, because the formats are equal
  // or share a channel layout.
  const size_t count = srcImage->GetHeight() * srcImage->GetWidth() * channels;

  // Everything is checked before the destination is reset or written; the pass reads each sample before
  // it writes the same position, so source and destination may be one image.
  ImagePtr target = destImage;
  if (createNewImage) target->ResetImage(srcImage->GetWidth(), srcImage->GetHeight(), 0, 0, destFormat);
  const int srcCode = static_cast<int>(PixelFormatEnumToIntType(srcFormat));
  const int dstCode = static_cast<int>(PixelFormatEnumToIntType(destFormat));
  void* destData = target->GetData();
  // Two nested calls choose one of 25 versions of the loop. The inner result can be ignored
  // because CheckMinMax has already refused a destination with any other sample type; the source
  // type is judged by the outer result.
  const bool handled = WithSampleType(srcCode, [&](auto s) {
    WithSampleType(dstCode, [&](auto d) {
      NormalizeSamples<decltype(s), decltype(d)>(srcImage, destData, count, range, min, max);
    });
  });
  if (!handled)
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "CreateNormalized", GetUnsupportedImageDataMessage("srcImage"));
}

ImagePtr NormalizeIntoNew(const ImagePtr& srcImage, PixelFormatEnums destFormat, bool defaultRange, double min,
                          double max, ImageUtility::SourceDataRange range) {
  ValidateSrcImageNotNull(kKelvSourceUnit, srcImage);
  ImagePtr result = Image::Create();
  // The min and max passed in are ignored here and replaced by the full range of the destination's
  // sample type.
  if (defaultRange) {
    const Bounds bounds = DetermineMinMax(destFormat);
    min = bounds.low;
    max = bounds.high;
  }
  CreateNormalized(srcImage, result, destFormat, true, range, min, max);
  return result;
}

void NormalizeIntoGiven(const ImagePtr& srcImage, ImagePtr& destImage, bool defaultRange, double min, double max,
                        ImageUtility::SourceDataRange range) {
  ValidateSrcImageNotNull(kKelvSourceUnit, srcImage);
  ValidateDestImageNotNull(kKelvSourceUnit, destImage);
  ValidateDestImageToNormalize(srcImage, destImage);
  // The caller's image decides the output format, and it keeps that format because it is not
  // reset.
  const PixelFormatEnums destFormat = destImage->GetPixelFormat();
  if (defaultRange) {
    const Bounds bounds = DetermineMinMax(destFormat);
    min = bounds.low;
    max = bounds.high;
  }
  CreateNormalized(srcImage, destImage, destFormat, false, range, min, max);
}

}  // namespace

ImagePtr ImageUtility::CreateScaled(const ImagePtr& srcImage, ImageScalingAlgorithm scalingAlg, double scalingFactor) {
  ValidateSrcImageNotNull(kKelvSourceUnit, srcImage);
  // Must follow the null check, since it reads the format name through the pointer.
  ValidateSrcPixelFormatNotBayer(srcImage);
  ImagePtr result = Image::Create();
  CreateScaledImage(srcImage, result, scalingAlg, scalingFactor, true);
  return result;
}

// The destination must already have the source's format and the scaled size: a 64 x 48 source at
// factor 0.5 needs a 32 x 24 image.
void ImageUtility::CreateScaled(const ImagePtr& srcImage, ImagePtr& destImage, ImageScalingAlgorithm scalingAlg,
                                double scalingFactor) {
  ValidateSrcImageNotNull(kKelvSourceUnit, srcImage);
  ValidateSrcPixelFormatNotBayer(srcImage);
  ValidateDestImageNotNull(kKelvSourceUnit, destImage);
  CreateScaledImage(srcImage, destImage, scalingAlg, scalingFactor, false);
}

ImagePtr ImageUtility::CreateNormalized(const ImagePtr& srcImage, PixelFormatEnums destFormat, SourceDataRange range) {
  // The two zeros are placeholders, as the true flag asks for the destination type's full range.
  return NormalizeIntoNew(srcImage, destFormat, true, 0.0, 0.0, range);
}

ImagePtr ImageUtility::CreateNormalized(const ImagePtr& srcImage, double min, double max, SourceDataRange range) {
  // Checked here as well as in NormalizeIntoNew, because the pixel format is read from srcImage
  // while the arguments are being built.
  ValidateSrcImageNotNull(kKelvSourceUnit, srcImage);
  return NormalizeIntoNew(srcImage, srcImage->GetPixelFormat(), false, min, max, range);
}

ImagePtr ImageUtility::CreateNormalized(const ImagePtr& srcImage, double min, double max, PixelFormatEnums destFormat,
                                        SourceDataRange range) {
  return NormalizeIntoNew(srcImage, destFormat, false, min, max, range);
}

void ImageUtility::CreateNormalized(const ImagePtr& srcImage, ImagePtr& destImage, SourceDataRange range) {
  NormalizeIntoGiven(srcImage, destImage, true, 0.0, 0.0, range);
}

void ImageUtility::CreateNormalized(const ImagePtr& srcImage, ImagePtr& destImage, double min, double max,
                                    SourceDataRange range) {
  NormalizeIntoGiven(srcImage, destImage, false, min, max, range);
}

}  // namespace Kelvorane
