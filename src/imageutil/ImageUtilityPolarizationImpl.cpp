// Images derived from polarised sources: one angle, glare reduction, Stokes parameters, DoLP and AoLP.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include <kelvorane/ImageUtilityPolarization.h>
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"
#include "image/PixelFormatTranslator.h"
#include "imageutil/ImageValidation.h"

// Turns a polarised image, in which each 2 x 2 cell holds four polariser angles, into images of
// half its width and height. The public methods name an Operation and pass it to IntoNew or
// IntoGiven, which validate the images before RunKernel computes the result. RunKernel reads the
// four angles through AngleSamples, so one per-sample loop serves both raw mono cells and
// demosaiced colour. A single angle and the glare-reduced image stay 8-bit and, for colour
// sources, remain a mosaic; the Stokes, DoLP and AoLP images of colour sources are RGB.
KELV_SOURCE_UNIT("ImageUtilityPolarizationImpl");

namespace Kelvorane {
namespace {

using Quadrant = ImageUtilityPolarization::PolarizationQuadrant;

constexpr const char kFormatsText[] =
    "This function is currently implemented for image pixel formats Polarized8 and BayerRGPolarized8.";

// Cell position (column, row) of each quadrant's polariser angle.
struct CellOffset {
  size_t dx, dy;
};

// The cell reads 90, 45 on its upper row and 135, 0 on its lower row. The index counts angles in
// steps of 45 degrees, the order AngleSamples uses too. It arrives as a plain unsigned int, so a
// value cast from outside the enumeration reaches the default and is refused.
CellOffset DetermineOffsets(unsigned int quadrant) {
  switch (quadrant) {
    case 0:
      return {1, 1};  // 0 degrees
    case 1:
      return {1, 0};  // 45 degrees
    case 2:
      return {0, 0};  // 90 degrees
    case 3:
      return {0, 1};  // 135 degrees
    default:
      KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "DetermineOffsets",
                 GetInvalidParameterMessage(TranslateText("Specified polarization algorithm is not supported."),
                                            "desiredQuadrant"));
  }
}

// true for a colour source.
bool ValidateSrcImg(const ImagePtr& srcImage) {
  ImageUtil::ValidateImageHasData(kKelvSourceUnit, "ValidateSrcImg", srcImage, "srcImage");
  const GenICam::gcstring name = srcImage->GetPixelFormatName();
  // The two exact names are tested first, so that the search for "Polarized" below sees just the
  // remaining polarised formats. Those are reported as not implemented, while a name such as Mono8
  // is an invalid parameter.
  if (name == "Polarized8") return false;
  if (name == "BayerRGPolarized8") return true;
  if (name.find("Polarized", 0) != GenICam::gcstring::_npos())
    KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, "ValidateSrcImg",
               GetNotImplementedMessage() + " " + TranslateText(kFormatsText));
  KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "ValidateSrcImg",
             GetInvalidParameterMessage(TranslateText(kFormatsText), "srcImage"));
}

// Halves are rounded down, so a source 1025 wide needs a destination 512 wide. The format must
// match exactly because the loops write samples of a fixed type straight into the buffer.
void ValidateDestImg(const ImagePtr& srcImage, const ImagePtr& destImage, PixelFormatEnums expected) {
  ImageUtil::ValidateImageHasData(kKelvSourceUnit, "ValidateDestImg", destImage, "destImage");
  const size_t width = srcImage->GetWidth() / 2, height = srcImage->GetHeight() / 2;
  if (destImage->GetWidth() != width || destImage->GetHeight() != height)
    KELV_THROW(
        KELVORANE_ERR_INVALID_PARAMETER, "ValidateDestImg",
        GetImageSizeMismatchMessage(TranslateText("Desination image should be half the size of the source image."),
                                    destImage->GetWidth(), destImage->GetHeight(), width, height));
  if (destImage->GetPixelFormat() != expected)
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "ValidateDestImg",
               GetWrongImagePixelFormatMessage(TranslateText("destination"), PixelFormatEnumToSymbolicName(expected)));
}

// Where the four angle samples of output (row, column, channel) lie: angle a at
// base[a][row * rowStep[a] + column * columnStep + channel]. Angles in the order 0, 45, 90, 135 degrees.
struct AngleSamples {
  // Not owned: these point into the source image for mono access or into the keep images for
  // demosaiced colour, so those must outlive any use of them.
  const uint8_t* base[4];
  // In bytes and separate for each angle, since every demosaiced image brings its own stride.
  size_t rowStep[4];
  size_t columnStep;
  size_t channels;
  size_t width, height;  // output size in pixels
  // Holds the references that keep the buffers behind base alive; left unset by MonoSamples.
  ImagePtr keep[4];      // per-angle images of a colour source
};

// Views the source in place, without copying: each angle starts at its own cell position and then
// advances two rows or two columns at a time. With stride 8, the 0 degree base is byte 9, and
// output row 1, column 2 is byte 9 + 16 + 4 = 29, which is source row 3, column 5.
AngleSamples MonoSamples(const ImagePtr& src) {
  AngleSamples s{};
  const auto* data = static_cast<const uint8_t*>(src->GetData());
  const size_t stride = src->GetStride();
  for (unsigned int a = 0; a < 4; ++a) {
    const CellOffset cell = DetermineOffsets(a);
    s.base[a] = data + cell.dy * stride + cell.dx;
    s.rowStep[a] = 2 * stride;
  }
  s.columnStep = 2;
  s.channels = 1;
  s.width = src->GetWidth() / 2;
  s.height = src->GetHeight() / 2;
  return s;
}

// One angle of a colour source as its own Bayer RG mosaic: the cells of a colour polarisation sensor form
// a Bayer RG pattern, so each angle demosaics on its own, without seams between angles.
ImagePtr ExtractAngleMosaic(const ImagePtr& src, unsigned int quadrant) {
  // Takes one byte from each 2 x 2 cell. For quadrant 1, output row 2, column 3 comes from source
  // row 4, column 7. Both strides are used, so padding at the end of rows does no harm.
  const CellOffset cell = DetermineOffsets(quadrant);
  const size_t width = src->GetWidth() / 2, height = src->GetHeight() / 2, stride = src->GetStride();
  ImagePtr mosaic = Image::Create();
  mosaic->ResetImage(width, height, 0, 0, PixelFormat_BayerRG8);
  const auto* in = static_cast<const uint8_t*>(src->GetData());
  auto* out = static_cast<uint8_t*>(mosaic->GetData());
  const size_t outStride = mosaic->GetStride();
  for (size_t r = 0; r < height; ++r)
    for (size_t c = 0; c < width; ++c) out[r * outStride + c] = in[(2 * r + cell.dy) * stride + 2 * c + cell.dx];
  return mosaic;
}

AngleSamples ColourSamples(const ImagePtr& src, ColorProcessingAlgorithm colorAlg) {
  AngleSamples s{};
  for (unsigned int a = 0; a < 4; ++a) {
    // The converted image is stored in keep before its data pointer is taken; without that
    // reference the buffer could be released while base still points to it.
    s.keep[a] = ExtractAngleMosaic(src, a)->Convert(PixelFormat_RGB8, colorAlg);
    s.base[a] = static_cast<const uint8_t*>(s.keep[a]->GetData());
    s.rowStep[a] = s.keep[a]->GetStride();
  }
  // RGB8 stores three interleaved bytes per pixel, so the next pixel is 3 bytes on and the channel
  // index picks the byte within it.
  s.columnStep = 3;
  s.channels = 3;
  s.width = src->GetWidth() / 2;
  s.height = src->GetHeight() / 2;
  return s;
}

// Runs f(i0, i45, i90, i135) for every output sample, writing the result into the packed destination rows.
template <class D, class F>
void ForEachSample(const AngleSamples& s, void* destData, F&& f) {
  // D must be the sample type of the destination format chosen by OutputFormat; the cast does not
  // check it.
  D* out = static_cast<D*>(destData);
  for (size_t r = 0; r < s.height; ++r)
    for (size_t c = 0; c < s.width; ++c)
      for (size_t ch = 0; ch < s.channels; ++ch) {
        // The output position simply runs on through rows, columns and channels, while each
        // angle's input position is worked out afresh because the row steps may differ.
        const size_t k[4] = {r * s.rowStep[0] + c * s.columnStep + ch, r * s.rowStep[1] + c * s.columnStep + ch,
                             r * s.rowStep[2] + c * s.columnStep + ch, r * s.rowStep[3] + c * s.columnStep + ch};
        *out++ = f(s.base[0][k[0]], s.base[1][k[1]], s.base[2][k[2]], s.base[3][k[3]]);
      }
}

// An operation without its own cases would fall into the defaults further down: a 32-bit float
// format and the AoLP formula.
enum class Operation { Quadrant, Glare, S0, S1, S2, Dolp, Aolp };

// The formats follow from the reach of the results. Sums up to 510 and negative differences do not
// fit 8 unsigned bits, so Stokes images use int16_t; a ratio and an angle in radians need float.
// IntoGiven uses the same function to check the caller's image, which keeps check and computation
// in step.
PixelFormatEnums OutputFormat(Operation op, bool colour) {
  switch (op) {
    case Operation::Quadrant:
    case Operation::Glare:
      return colour ? PixelFormat_BayerRG8 : PixelFormat_Mono8;
    case Operation::S0:
    case Operation::S1:
    case Operation::S2:
      return colour ? PixelFormat_RGB16s : PixelFormat_Mono16s;
    default:
      return colour ? PixelFormat_RGB32f : PixelFormat_Mono32f;
  }
}

// Gives the function name reported in the channel-count error of RunKernel.
const char* KernelName(Operation op) {
  switch (op) {
    case Operation::Dolp:
      return "ApplyDolpAlg";
    case Operation::Aolp:
      return "ApplyAolpAlg";
    default:
      return "ApplyStokesAlg";
  }
}

// With reset true the destination takes its size and format here; with reset false both must
// already have been checked. The quadrant is read for Operation::Quadrant alone, and colorAlg
// matters just when a colour source is demosaiced.
void RunKernel(Operation op, const ImagePtr& srcImage, bool colour, ColorProcessingAlgorithm colorAlg,
               unsigned int quadrant, const ImagePtr& destImage, bool reset) {
  const PixelFormatEnums format = OutputFormat(op, colour);
  const size_t width = srcImage->GetWidth() / 2, height = srcImage->GetHeight() / 2;
  // Colour sources are demosaiced per angle for the derived images; a quadrant or the glare-reduced
  // image of a colour source stays a raw mosaic.
  const bool demosaic = colour && op != Operation::Quadrant && op != Operation::Glare;
  const AngleSamples samples = demosaic ? ColourSamples(srcImage, colorAlg) : MonoSamples(srcImage);
  if (reset) destImage->ResetImage(width, height, 0, 0, format);
  // Fetched after the reset, which gives the image its final size and so its buffer.
  void* out = destImage->GetData();
  switch (op) {
    case Operation::Quadrant: {
      const CellOffset cell = DetermineOffsets(quadrant);
      const auto* in = static_cast<const uint8_t*>(srcImage->GetData());
      auto* dst = static_cast<uint8_t*>(out);
      const size_t stride = srcImage->GetStride();
      // All the pixels of one angle are copied unchanged. In a colour source neighbouring cells
      // follow the Bayer RG pattern, so the result is again such a mosaic.
      for (size_t r = 0; r < height; ++r)
        for (size_t c = 0; c < width; ++c) *dst++ = in[(2 * r + cell.dy) * stride + 2 * c + cell.dx];
      return;
    }
    case Operation::Glare:
      ForEachSample<uint8_t>(samples, out, [](int i0, int i45, int i90, int i135) {
        // Polarised reflections are weakest at one of the angles, so the darkest of the four is
        // kept: 200, 120, 40 and 120 give 40. In a colour source the four samples of a cell share
        // one colour, so taking their minimum does not mix colours.
        return static_cast<uint8_t>(std::min(std::min(i0, i45), std::min(i90, i135)));
      });
      return;
    default:
      break;
  }
  if (PixelFormatEnumToNumChannels(format) == 0)
    KELV_THROW(
        KELVORANE_ERR_INVALID_PARAMETER, KernelName(op),
        GetInvalidParameterMessage(TranslateText("Could not determine number of channels in image."), "destImage"));
  // The 8-bit operations have returned by now, which leaves the default of this switch to AoLP.
  switch (op) {
    case Operation::S0:
      // S0 is the total intensity, taken from the 0 and 90 degree samples: two 8-bit values add up
      // to at most 255 + 255 = 510.
      ImageUtil::SetImageDataRange(destImage, 0.0f, 510.0f);
      ForEachSample<int16_t>(samples, out, [](int i0, int, int i90, int) { return static_cast<int16_t>(i0 + i90); });
      return;
    case Operation::S1:
      ImageUtil::SetImageDataRange(destImage, -255.0f, 255.0f);
      // The bytes arrive as int, so the difference can go negative: 40 - 200 gives -160, which
      // int16_t holds.
      ForEachSample<int16_t>(samples, out, [](int i0, int, int i90, int) { return static_cast<int16_t>(i0 - i90); });
      return;
    case Operation::S2:
      ImageUtil::SetImageDataRange(destImage, -255.0f, 255.0f);
      ForEachSample<int16_t>(samples, out,
                             [](int, int i45, int, int i135) { return static_cast<int16_t>(i45 - i135); });
      return;
    case Operation::Dolp:
      ImageUtil::SetImageDataRange(destImage, 0.0f, 1.0f);
      ForEachSample<float>(samples, out, [](int i0, int i45, int i90, int i135) {
        const float s0 = static_cast<float>(i0) + static_cast<float>(i90);
        // Avoids a division by zero. The sum is 0 just when both samples are 0, and whole numbers
        // this small are exact in float, so comparing for equality works. The result is then 0
        // whatever the diagonal samples hold.
        if (s0 == 0.0f) return 0.0f;
        const float s1 = static_cast<float>(i0) - static_cast<float>(i90);
        const float s2 = static_cast<float>(i45) - static_cast<float>(i135);
        // Samples 200, 120, 40 and 120 give S0 = 240, S1 = 160 and S2 = 0, so 0.667. Measured
        // angles need not agree with each other: 10, 255, 10 and 0 would give 255 / 20 = 12.75, so
        // the ratio is capped at 1.
        return std::min(std::sqrt(s1 * s1 + s2 * s2) / s0, 1.0f);
      });
      return;
    default:
      // Angles lie in [0, pi).
      ImageUtil::SetImageDataRange(destImage, 0.0f, 3.1415927f);
      ForEachSample<float>(samples, out, [](int i0, int i45, int i90, int i135) {
        const float s2 = static_cast<float>(i45) - static_cast<float>(i135);
        const float s1 = static_cast<float>(i0) - static_cast<float>(i90);
        // Half of atan2 lies between -pi/2 and pi/2. A negative S2 marks the lower half, and
        // adding pi moves it up: S1 = 0 and S2 = -100 give -0.785, then 2.356, which is 135
        // degrees. Equal diagonal samples give 0 when the 0 degree sample is at least the 90
        // degree one, and pi/2 otherwise.
        float value = 0.5f * std::atan2(s2, s1);
        if (s2 < 0.0f) value += 3.1415927f;
        return value;
      });
      return;
  }
}

// The derived images of a colour source demosaic every angle as a Bayer mosaic of (W / 2) x (H / 2) pixels,
// which needs even sides: refused here, before anything is made, with the rule in the text.
void ValidateColourHalves(Operation op, const ImagePtr& srcImage, bool colour) {
  if (!colour || op == Operation::Quadrant || op == Operation::Glare) return;
  const size_t width = srcImage->GetWidth(), height = srcImage->GetHeight();
  // A width of 1028 gives 514 and passes; 1026 gives 513 and is refused. Since the half is rounded
  // down first, 1029 passes as well.
  if ((width / 2) % 2 == 0 && (height / 2) % 2 == 0) return;
  KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "ValidateSrcImg",
             GetInvalidParameterMessage(
                 TranslateText("A color polarized image is demosaiced per angle as a Bayer mosaic of half its width "
                               "by half its height (rounded down); both halves must be even.") +
                     " Current image W x H = " + std::to_string(width) + " x " + std::to_string(height) + ".",
                 "srcImage"));
}

// The source check comes first because its answer, colour or mono, steers both the evenness rule
// and the output format. The new image is empty until RunKernel resets it, hence the true flag.
ImagePtr IntoNew(Operation op, const ImagePtr& srcImage, ColorProcessingAlgorithm colorAlg, unsigned int quadrant) {
  const bool colour = ValidateSrcImg(srcImage);
  ValidateColourHalves(op, srcImage, colour);
  ImagePtr result = Image::Create();
  RunKernel(op, srcImage, colour, colorAlg, quadrant, result, true);
  return result;
}

void IntoGiven(Operation op, const ImagePtr& srcImage, ImagePtr& destImage, ColorProcessingAlgorithm colorAlg,
               unsigned int quadrant) {
  const bool colour = ValidateSrcImg(srcImage);
  ValidateColourHalves(op, srcImage, colour);
  // Needs the colour flag to know which format to expect, so it follows the source checks. After
  // it passes, RunKernel can fill the image without resetting it.
  ValidateDestImg(srcImage, destImage, OutputFormat(op, colour));
  RunKernel(op, srcImage, colour, colorAlg, quadrant, destImage, false);
}

}  // namespace

ImagePtr ImageUtilityPolarization::ExtractPolarQuadrant(const ImagePtr& srcImage, PolarizationQuadrant quadrant) {
  // The colour algorithm is a filler argument, as a single angle is not demosaiced. The cast keeps
  // the enumeration's number, which DetermineOffsets reads as the angle index.
  return IntoNew(Operation::Quadrant, srcImage, COLOR_PROCESSING_DEFAULT, static_cast<unsigned int>(quadrant));
}
void ImageUtilityPolarization::ExtractPolarQuadrant(const ImagePtr& srcImage, ImagePtr& destImage,
                                                    PolarizationQuadrant quadrant) {
  IntoGiven(Operation::Quadrant, srcImage, destImage, COLOR_PROCESSING_DEFAULT, static_cast<unsigned int>(quadrant));
}
ImagePtr ImageUtilityPolarization::CreateGlareReduced(const ImagePtr& srcImage) {
  // Both trailing arguments are fillers: glare reduction combines all four angles and does no
  // demosaicing.
  return IntoNew(Operation::Glare, srcImage, COLOR_PROCESSING_DEFAULT, 0);
}
void ImageUtilityPolarization::CreateGlareReduced(const ImagePtr& srcImage, ImagePtr& destImage) {
  IntoGiven(Operation::Glare, srcImage, destImage, COLOR_PROCESSING_DEFAULT, 0);
}

// Defines both overloads of one derived image, the returning one and the filling one, so the two
// cannot drift apart. The trailing 0 is a quadrant that these operations do not read.
#define KELV_POLARIZATION_PAIR(Name, Op)                                                                 \
  ImagePtr ImageUtilityPolarization::Name(const ImagePtr& srcImage, ColorProcessingAlgorithm colorAlg) { \
    return IntoNew(Op, srcImage, colorAlg, 0);                                                           \
  }                                                                                                      \
  void ImageUtilityPolarization::Name(const ImagePtr& srcImage, ImagePtr& destImage,                     \
                                      ColorProcessingAlgorithm colorAlg) {                               \
    IntoGiven(Op, srcImage, destImage, colorAlg, 0);                                                     \
  }
KELV_POLARIZATION_PAIR(CreateStokesS0, Operation::S0)
KELV_POLARIZATION_PAIR(CreateStokesS1, Operation::S1)
KELV_POLARIZATION_PAIR(CreateStokesS2, Operation::S2)
KELV_POLARIZATION_PAIR(CreateDolp, Operation::Dolp)
KELV_POLARIZATION_PAIR(CreateAolp, Operation::Aolp)
#undef KELV_POLARIZATION_PAIR

}  // namespace Kelvorane
