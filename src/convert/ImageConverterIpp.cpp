/*
 * Converts images between pixel formats by running strided primitives over source and destination,
 * and turns a failed status into a library error. A conversion picks its path by the source
 * format, and often by the colour processing or the destination format too: a primitive straight
 * into the destination, a chain through a temporary image, or the portable base class. Chains
 * re-enter Convert or call a sibling slot, so the channel order must agree between their steps.
 * One converter serves the whole process, and its 16-bit scratch image is kept between calls under
 * a mutex.
 */
#include "convert/ImageConverterIpp.h"

#include <climits>
#include <cstring>

#include "convert/ConvertSupport.h"
#include "convert/JpegPayloadDecoder.h"
#include "foundation/ThrowPath.h"
#include "kelvprim/Primitives.h"
#include "foundation/LockCheck.h"

KELV_SOURCE_UNIT("ImageConverterIpp");

namespace Kelvorane {
using namespace ConvertSupport;
namespace P = Primitives;

namespace {

// A primitive's failure: "Failed on IPP call to " + step + "status: " + the status text + ".".
void Check(P::Status status, const char* step, Error code, const char* function) {
  // The message is built on failure only. Code and function come from the caller, so the error
  // names the slot that ran the primitive and not this helper.
  if (status != P::kStatusOk)
    KELV_THROW(code, function, GetIppCallFailedMessage(std::string(step) + "status: " + P::StatusText(status)));
}

// Does not return, so the callers use their buffer after the null test without an else branch.
[[noreturn]] void AllocationFailed(Error code, const char* function) {
  KELV_THROW(code, function, GetIppCallFailedMessage("allocate temporary buffer"));
}

// The whole image as a region; images beyond the primitives' 32-bit sizes give an empty region (a size error).
P::Size SizeOf(const Image& image) {
  // A width of 3000000000 exceeds 2147483647 and gives {0, 0}; a plain cast would hand the
  // primitive a wrong or negative width.
  if (image.GetWidth() > INT32_MAX || image.GetHeight() > INT32_MAX) return {0, 0};
  return {int32_t(image.GetWidth()), int32_t(image.GetHeight())};
}
// Steps count bytes, also for 16-bit samples: a tightly packed RGB16 row of 640 pixels has a step
// of 640 * 3 * 2 = 3840, not 1920.
ptrdiff_t StepOf(const Image& image) { return ptrdiff_t(image.GetStride()); }
const uint16_t* In16(const Image& image) { return static_cast<const uint16_t*>(image.GetData()); }
// Takes a const image yet gives a writable pointer, so constness of the Image object does not
// protect its pixels; pass destinations only.
uint16_t* Out16(const Image& image) { return static_cast<uint16_t*>(image.GetData()); }

// Image memory of one call, released on every path.
struct Scratch8 {
  int32_t step = 0;  // before data: the allocation sets it
  uint8_t* data = nullptr;
  // Members are initialised in declaration order, so step already exists and holds 0 when the
  // allocation writes it. Declared after data, its own initialiser would reset the value to 0.
  Scratch8(P::Size size, int channels) : data(P::AllocImage8u(size, channels, &step)) {}
  ~Scratch8() { P::FreeImage(data); }
  // Not copyable, because two owners of the same data would each free it.
  Scratch8(const Scratch8&) = delete;
  Scratch8& operator=(const Scratch8&) = delete;
};

// Every format not listed counts as blue first. The Bayer slots pass the negated result as the
// last argument of the colour-filter primitives.
bool IsRGBOrder(int32_t format) {
  return format == PixelFormat_RGB8 || format == PixelFormat_RGB16 || format == PixelFormat_RGBa8;
}

// Exchanges the outer channels, so (10, 20, 30) becomes (30, 20, 10). The exchange is its own
// inverse, which is why one table serves RGB to BGR and BGR to RGB.
const int kSwap3[3] = {2, 1, 0};
const int kKeep3[3] = {0, 1, 2};
// Index 3 maps to itself, so the fourth channel stays in place while red and blue change places.
const int kSwap4[4] = {2, 1, 0, 3};

}  // namespace

// ---- JPEG payloads --------------------------------------------------------------------------------------

int32_t JPEGDecoder::Decode(const Image& source, Image& destination) const {
  using namespace JpegPayload;
  // Starts with no size, no colour and one byte per sample. The size follows only after the range
  // check, because it is narrowed to 32 bits; Mono16 and RGB16 also raise the sample to two bytes.
  JpegTarget target{Out(destination), destination.GetBufferSize(), 0, 0, JpegColour::None, 1};
  if (destination.GetWidth() > UINT32_MAX || destination.GetHeight() > UINT32_MAX) return kJpegParameters;
  target.width = uint32_t(destination.GetWidth());
  target.height = uint32_t(destination.GetHeight());
  switch (FormatOf(destination)) {
    case PixelFormat_Mono8:
      target.colour = JpegColour::Gray;
      break;
    case PixelFormat_Mono16:
      target.colour = JpegColour::Gray;
      target.bytesPerSample = 2;
      break;
    case PixelFormat_BGR8:
      target.colour = JpegColour::BGR;
      break;
    case PixelFormat_BGRa8:
      target.colour = JpegColour::BGRA;
      break;
    case PixelFormat_RGBa8:
      target.colour = JpegColour::RGBA;
      break;
    case PixelFormat_RGB8:
      target.colour = JpegColour::RGB;
      break;
    case PixelFormat_RGB16:
      target.colour = JpegColour::RGB;
      target.bytesPerSample = 2;
      break;
    // Any other destination keeps JpegColour::None, and the status of the payload decoder decides
    // what happens with it.
    default:
      break;
  }
  // The namespace must be spelled out: inside this member, a plain Decode would find
  // JPEGDecoder::Decode first, in spite of the using directive.
  return JpegPayload::Decode(In(source), source.GetBufferSize(), target);
}

void ImageConverterIpp::DecodeJpeg(const Image& src, Image& dst, const char* function) {
  // Decode reports by status and does not throw by itself for a bad payload; this wrapper is where
  // a nonzero status becomes a decompression error under the name of the calling slot.
  const int32_t status = m_jpegDecoder->Decode(src, dst);
  if (status != 0)
    KELV_THROW(KELVORANE_ERR_IM_DECOMPRESSION, function,
               TranslateText("Failed on JPEG decompression call. Status: ") + std::to_string(status));
}

// ---- Construction ---------------------------------------------------------------------------------------

ImageConverterIpp::ImageConverterIpp() : m_jpegDecoder(std::make_unique<JPEGDecoder>()) {
  // Set in the body because the flag is inherited, and a constructor's initialiser list can name
  // only the class's own members and its bases.
  m_refusalNamesFormats = true;
}

// The scratch is a raw pointer and must be freed by hand; the JPEG decoder goes with its
// unique_ptr.
ImageConverterIpp::~ImageConverterIpp() { P::FreeImage(m_scratch); }

// ---- Routing slots --------------------------------------------------------------------------------------

void ImageConverterIpp::ConvertToMono8(const Image& src, Image& dst) {
  // Grey sources go straight to grey: through RGB8 they would give three equal channels, and the grey of
  // three equal channels is the channel (the weights sum to one unit and 1/32768, too little to round up).
  const int32_t f = FormatOf(src);
  // For the largest grey, 255, the surplus of the weights is 255 / 32768, about 0.008, so the
  // detour through RGB8 would round to 255 again. The direct reduction gives the same grey without
  // a temporary image.
  if (f == PixelFormat_Mono16 || f == PixelFormat_Polarized16) {
    Check(P::ReduceBits16u8u(In16(src), StepOf(src), Out(dst), StepOf(dst), SizeOf(src)),
          "reduce the bit resolution of an image", KELVORANE_ERR_IM_CONVERT, "ConvertToMono8");
    return;
  }
  // The packed and the p variants share one helper and differ only in its last argument, so a
  // format put in the wrong list would be unpacked with the wrong bit layout.
  if (IsOneOf(f, {PixelFormat_Mono12Packed, PixelFormat_Mono12}))
    return ConvertMono12Helper(src, dst, PixelFormat_Mono8, false);
  if (IsOneOf(f, {PixelFormat_Mono12p, PixelFormat_Polarized12p}))
    return ConvertMono12Helper(src, dst, PixelFormat_Mono8, true);
  if (IsOneOf(f, {PixelFormat_Mono10Packed, PixelFormat_Mono10}))
    return ConvertMono10Helper(src, dst, PixelFormat_Mono8, false);
  if (IsOneOf(f, {PixelFormat_Mono10p, PixelFormat_Polarized10p}))
    return ConvertMono10Helper(src, dst, PixelFormat_Mono8, true);
  if (f == PixelFormat_BGR8) {  // the grey of the RGB8 the route would make, read in B, G, R order
    Check(P::BGRToGray8u(In(src), StepOf(src), Out(dst), StepOf(dst), SizeOf(src)), "convert to mono 8",
          KELVORANE_ERR_IM_CONVERT, "ConvertToMono8");
    return;
  }
  // Every other source goes through RGB8; an RGB8 source is read in place (its copy would hold the same bytes).
  std::shared_ptr<Image> rgb;
  // Stays null for RGB8, and colour then refers to src. Otherwise rgb owns the temporary and must
  // live until the grey primitive has read it.
  if (f != PixelFormat_RGB8) rgb = Convert(&src, PixelFormat_RGB8);
  const Image& colour = rgb ? *rgb : src;
  Check(P::RGBToGray8u(In(colour), StepOf(colour), Out(dst), StepOf(dst), SizeOf(src)), "convert to mono 8",
        KELVORANE_ERR_IM_CONVERT, "ConvertToMono8");
}

void ImageConverterIpp::ConvertToMono16(const Image& src, Image& dst) {
  // The Mono16 routes of the portable converter, with same-format copies by slot 30; colour sources
  // through RGB16 and the 16-bit grey weights.
  const int32_t f = FormatOf(src);
  // Unprocessed sources count as direct whatever their format, since without colour processing
  // there is no colour to weigh into grey.
  const bool direct = IsOneOf(f, {PixelFormat_Mono16, PixelFormat_Polarized16, PixelFormat_Mono12p,
                                  PixelFormat_Mono12Packed, PixelFormat_Mono12, PixelFormat_Mono10Packed,
                                  PixelFormat_Mono10, PixelFormat_Mono10p, PixelFormat_Mono14}) ||
                      IsJpeg12(f) || src.GetColorProcessing() == COLOR_PROCESSING_NONE;
  if (direct) {
    // These sources already hold one 16-bit sample per pixel, so their samples are copied as they
    // are. An unprocessed 16-bit Bayer image thus keeps its mosaic in the Mono16 result. The other
    // direct formats are left to the portable converter.
    if (f == PixelFormat_Mono16 || f == PixelFormat_Polarized16 ||
        (IsBayer16(f) && src.GetColorProcessing() == COLOR_PROCESSING_NONE))
      PerformDeepCopy(src, dst);
    else
      ImageConverter::ConvertToMono16(src, dst);
    return;
  }
  // The temporary keeps 16 bits per channel, so the grey is weighed at full depth; going through
  // RGB8 would lose the low bits first.
  const std::shared_ptr<Image> rgb = Convert(&src, PixelFormat_RGB16);
  Check(P::RGBToGray16u(In16(*rgb), StepOf(*rgb), Out16(dst), StepOf(dst), SizeOf(src)), "convert to mono 16",
        KELVORANE_ERR_IM_CONVERT, "ConvertToMono16");
}

void ImageConverterIpp::ConvertToRGB(const Image& src, Image& dst) {
  const int32_t f = FormatOf(src);
  if (f == PixelFormat_BGR8) {  // the copy and the in-place swap in one pass
    Check(P::SwapChannels8uC3(In(src), StepOf(src), Out(dst), StepOf(dst), SizeOf(src), kSwap3), "swap channels",
          KELVORANE_ERR_IM_CONVERT, "ConvertToRGB");
  } else if (IsYUV411(f) || f == PixelFormat_BGRa8) {
    // Between these two calls dst holds blue-first bytes although it is an RGB image. The swap
    // must follow exactly once, or red and blue stay exchanged.
    ConvertToBGR(src, dst);
    Check(P::SwapChannels8uC3InPlace(Out(dst), StepOf(dst), SizeOf(dst), kSwap3), "swap channels",
          KELVORANE_ERR_IM_CONVERT, "ConvertToRGB");
  } else if (f == PixelFormat_RGB8) {
    PerformDeepCopy(src, dst);
  } else if (f == PixelFormat_JPEGMono8) {
    // Both JPEG helpers read the format of dst to choose their output, so no swap follows them.
    ConvertJPEGMono8Helper(src, dst);
  } else if (f == PixelFormat_JPEGColor8) {
    ConvertJPEGColor8Helper(src, dst);
  } else {
    ImageConverter::ConvertToRGB(src, dst);
  }
}

void ImageConverterIpp::ConvertToRGBU(const Image& src, Image& dst) {
  const int32_t f = FormatOf(src);
  if (f == PixelFormat_BGR8) {  // the channel swap and alpha in one pass
    Check(P::ThreeToFourChannels8u(In(src), StepOf(src), Out(dst), StepOf(dst), SizeOf(src), kSwap3, 255),
          "copy pixel values", KELVORANE_ERR_IM_COPY, "ConvertToRGBU");
  } else if (IsYUV411(f) || IsYUV422(f) ||
             IsOneOf(f, {PixelFormat_BGR8, PixelFormat_BGRa8, PixelFormat_YCbCr8, PixelFormat_YCbCr422_8})) {
    // The 4:2:2 helpers below refuse RGBa8, so these sources are first written blue first into dst
    // and then swapped in place. The swap leaves the fourth channel alone, and alpha is set last.
    ConvertToBGRU(src, dst);
    Check(P::SwapChannels8uC4InPlace(Out(dst), StepOf(dst), SizeOf(dst), kSwap4), "swap channels",
          KELVORANE_ERR_IM_CONVERT, "ConvertToRGBU");
    m_alphaChannelSetter.SetAlphaChannel(dst);
  } else if (f == PixelFormat_RGBa8) {
    PerformDeepCopy(src, dst);
  } else if (f == PixelFormat_JPEGMono8) {
    ConvertJPEGMono8Helper(src, dst);
  } else if (f == PixelFormat_JPEGColor8) {
    ConvertJPEGColor8Helper(src, dst);
  } else if (IsOneOf(f, {PixelFormat_BayerRGPolarized8, PixelFormat_BayerRGPolarized16, PixelFormat_RGB16})) {
    // Refused here by name, before the final branch could pass them to the portable converter.
    KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, "ConvertToRGBU", ConversionFailed(f, PixelFormat_RGBa8));
  } else {
    ImageConverter::ConvertToRGBU(src, dst);
  }
}

// ---- Grey, channel layouts and bit depth ----------------------------------------------------------------

void ImageConverterIpp::ConvertMono8ToBGR(const Image& src, Image& dst) {
  Check(P::DuplicateGray8uC3(In(src), StepOf(src), Out(dst), StepOf(dst), SizeOf(src)),
        "copy a gray scale image to all channels of the color image", KELVORANE_ERR_IM_COPY, "ConvertMono8ToBGR");
}

void ImageConverterIpp::ConvertMono16ToBGR(const Image& src, Image& dst) {
  // Two passes: 16-bit grey to 8-bit grey in the scratch, then that one channel copied to all
  // three. The scratch has its own step, which may differ from the stride of either image.
  Scratch8 grey(SizeOf(src), 1);
  // The error code here is INVALID_BUFFER, while the four-channel twin ConvertMono16ToBGRU reports
  // IM_MALLOC; callers that test codes see the difference.
  if (grey.data == nullptr) AllocationFailed(KELVORANE_ERR_INVALID_BUFFER, "ConvertMono16ToBGR");
  Check(P::ReduceBits16u8u(In16(src), StepOf(src), grey.data, grey.step, SizeOf(src)),
        "reduce the bit resolution of an image", KELVORANE_ERR_IM_CONVERT, "ConvertMono16ToBGR");
  Check(P::DuplicateGray8uC3(grey.data, grey.step, Out(dst), StepOf(dst), SizeOf(src)), "duplicate call",
        KELVORANE_ERR_IM_COPY, "ConvertMono16ToBGR");
}

void ImageConverterIpp::ConvertRGB8ToBGR(const Image& src, Image& dst) {
  Check(P::SwapChannels8uC3(In(src), StepOf(src), Out(dst), StepOf(dst), SizeOf(src), kSwap3), "swap channels",
        KELVORANE_ERR_IM_COPY, "ConvertRGB8ToBGR");
}

void ImageConverterIpp::ConvertBGRUToBGR(const Image& src, Image& dst) {
  Check(P::DropFourthChannel8u(In(src), StepOf(src), Out(dst), StepOf(dst), SizeOf(src)), "copy pixel values",
        KELVORANE_ERR_IM_COPY, "ConvertBGRUToBGR");
}

void ImageConverterIpp::ConvertBGR16ToBGR(const Image& src, Image& dst) {
  Check(P::Scale16u8u(In16(src), StepOf(src), Out(dst), StepOf(dst), SizeOf(src), 3),
        "down-sample 16 bit RGB image to 8 bit RGB image", KELVORANE_ERR_IM_CONVERT, "ConvertBGR16ToBGR");
}

void ImageConverterIpp::ConvertMono8ToBGRU(const Image& src, Image& dst) {
  // The same plane is given four times, so a grey of 90 is written as (90, 90, 90, 90). The fourth
  // byte is still grey at that point, which is why the alpha setter must run after the merge.
  const uint8_t* planes[4] = {In(src), In(src), In(src), In(src)};
  Check(P::MergePlanes8uC4(planes, StepOf(src), Out(dst), StepOf(dst), SizeOf(src)), "copy pixel values",
        KELVORANE_ERR_IM_COPY, "ConvertMono8ToBGRU");
  m_alphaChannelSetter.SetAlphaChannel(dst);
}

void ImageConverterIpp::ConvertMono16ToBGRU(const Image& src, Image& dst) {
  Scratch8 grey(SizeOf(src), 1);
  if (grey.data == nullptr) AllocationFailed(KELVORANE_ERR_IM_MALLOC, "ConvertMono16ToBGRU");
  Check(P::ReduceBits16u8u(In16(src), StepOf(src), grey.data, grey.step, SizeOf(src)),
        "reduce the bit resolution of an image", KELVORANE_ERR_IM_CONVERT, "ConvertMono16ToBGRU");
  // The planes point into the scratch, so the merge must use grey.step and not the stride of src.
  const uint8_t* planes[4] = {grey.data, grey.data, grey.data, grey.data};
  Check(P::MergePlanes8uC4(planes, grey.step, Out(dst), StepOf(dst), SizeOf(src)), "copy pixel values",
        KELVORANE_ERR_IM_COPY, "ConvertMono16ToBGRU");
  m_alphaChannelSetter.SetAlphaChannel(dst);
}

void ImageConverterIpp::ConvertRGB8ToBGRU(const Image& src, Image& dst) {
  // Swap and alpha happen in one pass: (10, 20, 30) becomes (30, 20, 10, 255), so no alpha setter
  // is needed afterwards.
  Check(P::ThreeToFourChannels8u(In(src), StepOf(src), Out(dst), StepOf(dst), SizeOf(src), kSwap3, 255),
        "swap channels", KELVORANE_ERR_IM_CONVERT, "ConvertRGB8ToBGRU");
}

void ImageConverterIpp::ConvertBGRToBGRU(const Image& src, Image& dst) {
  // Keeps the channel order as it comes. The Bayer and JPEG slots rely on this and also pass RGB8
  // for an RGBa8 destination; a swap here would exchange their red and blue.
  Check(P::ThreeToFourChannels8u(In(src), StepOf(src), Out(dst), StepOf(dst), SizeOf(src), kKeep3, 255),
        "copy pixel values", KELVORANE_ERR_IM_COPY, "ConvertBGRToBGRU");
}

void ImageConverterIpp::ConvertBGRU16ToBGRU(const Image& src, Image& dst) {
  // All four channels are scaled, the fourth included, so alpha comes from the source and is not
  // set to 255.
  Check(P::Scale16u8u(In16(src), StepOf(src), Out(dst), StepOf(dst), SizeOf(src), 4), "copy pixel values",
        KELVORANE_ERR_IM_CONVERT, "ConvertBGRU16ToBGRU");
}

void ImageConverterIpp::ConvertBGRU16ToBGR16(const Image& src, Image& dst) {
  Check(P::DropFourthChannel16u(In16(src), StepOf(src), Out16(dst), StepOf(dst), SizeOf(src)), "copy pixel values",
        KELVORANE_ERR_IM_COPY, "ConvertBGRU16ToBGR16");
}

// ---- Bayer slots: colour processing 7 is the colour-filter interpolation, the rest the front end -------

void ImageConverterIpp::ConvertBayerImageToBGR(const Image& src, Image& dst) {
  // The qualified call runs the portable version directly; an unqualified one would dispatch back
  // to this override without end.
  if (ColorProcessingOf(src) != COLOR_PROCESSING_CFA_INTERPOLATION)
    return ImageConverter::ConvertBayerImageToBGR(src, dst);
  if (!IsBayer8(FormatOf(src)))
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "ConvertBayerImageToBGR", GetBayerTileNotRecognizedMessage());
  // The grid comes from the source format in three steps: colour filter, Bayer tile, primitive
  // grid. The format check above must come first, so that only 8-bit Bayer formats enter this
  // mapping.
  const auto grid = P::BayerGrid(BayerProcessor::ColorFilterToBayerTile(PixelFormatEnumToColorFilter(FormatOf(src))));
  Check(
      P::ColorFilterToRGB8u(In(src), StepOf(src), Out(dst), StepOf(dst), SizeOf(src), grid, !IsRGBOrder(FormatOf(dst))),
      "restore RGB image from a gray-scale CFA image", KELVORANE_ERR_IM_CONVERT, "ConvertBayerImageToBGR");
}

void ImageConverterIpp::ConvertBayer16ImageToBGR(const Image& src, Image& dst) {
  static constexpr char kFunction[] = "ConvertBayer16ImageToBGR";
  if (ColorProcessingOf(src) != COLOR_PROCESSING_CFA_INTERPOLATION)
    return ImageConverter::ConvertBayer16ImageToBGR(src, dst);
  if (!IsBayer16(FormatOf(src)))
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, kFunction, GetBayerTileNotRecognizedMessage());
  const auto grid = P::BayerGrid(BayerProcessor::ColorFilterToBayerTile(PixelFormatEnumToColorFilter(FormatOf(src))));
  const P::Size size = SizeOf(src);
  // Held until the function returns, because the second primitive still reads the scratch.
  // Released earlier, another thread could overwrite or replace the buffer between the two passes.
  detail::LockGuard<detail::LibraryMutex> lock(m_scratchMutex);
  // Width and height are tested separately: a row needs 3 channels * 2 bytes = 6 bytes per pixel.
  // A scratch made for 1920 x 1080 has rows of at least 11520 bytes, so 1280 x 1024 (7680 bytes,
  // 1024 rows) reuses it, while 1280 x 1200 does not, though it has fewer pixels.
  const bool fits = m_scratch != nullptr && uint64_t(m_scratchStep) >= uint64_t(size.width) * 6 &&
                    m_scratchRows >= uint64_t(size.height);
  if (!fits) {
    // The old buffer goes before the new one is requested, so the two never occupy memory
    // together.
    P::FreeImage(m_scratch);
    m_scratch = P::AllocImage16u(size, 3, &m_scratchStep);
    m_scratchCapacity = m_scratch ? uint64_t(size.width) * uint64_t(size.height) : 0;
    // Zero rows after a failed allocation keep the bookkeeping in line with the null pointer, and
    // the next call allocates again.
    m_scratchRows = m_scratch ? uint64_t(size.height) : 0;
  }
  // Drops the scratch and clears every field that describes it, so that the next call finds a null
  // pointer and allocates afresh.
  auto release = [&] {
    P::FreeImage(m_scratch);
    m_scratch = nullptr;
    m_scratchCapacity = 0;
    m_scratchStep = 0;
    m_scratchRows = 0;
  };
  P::Status s =
      P::ColorFilterToRGB16u(In16(src), StepOf(src), m_scratch, m_scratchStep, size, grid, !IsRGBOrder(FormatOf(dst)));
  if (s != P::kStatusOk) {
    // Must come before Check, which throws and would skip it.
    release();
    Check(s, "restore RGB image from gray-scale CFA image", KELVORANE_ERR_IM_CONVERT, kFunction);
  }
  // Reads with m_scratchStep, as the kept buffer may be wider than this image. On success the
  // scratch stays for the next call.
  s = P::Scale16u8u(m_scratch, m_scratchStep, Out(dst), StepOf(dst), size, 3);
  if (s != P::kStatusOk) {
    release();
    Check(s, "down-sample 16 bit RGB image to 8 bit RGB image", KELVORANE_ERR_IM_CONVERT, kFunction);
  }
}

void ImageConverterIpp::ConvertBayer16ImageToBGR16(const Image& src, Image& dst) {
  if (ColorProcessingOf(src) != COLOR_PROCESSING_CFA_INTERPOLATION)
    return ImageConverter::ConvertBayer16ImageToBGR16(src, dst);
  if (!IsBayer16(FormatOf(src)))
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "ConvertBayer16ImageToBGR16", GetBayerTileNotRecognizedMessage());
  const auto grid = P::BayerGrid(BayerProcessor::ColorFilterToBayerTile(PixelFormatEnumToColorFilter(FormatOf(src))));
  // The destination is 16-bit itself, so the interpolation writes straight into it and needs
  // neither the scratch nor its lock.
  Check(P::ColorFilterToRGB16u(In16(src), StepOf(src), Out16(dst), StepOf(dst), SizeOf(src), grid,
                               !IsRGBOrder(FormatOf(dst))),
        "restore RGB16 image from a gray-scale CFA image", KELVORANE_ERR_IM_CONVERT, "ConvertBayer16ImageToBGR16");
}

// Four-channel Bayer results: three-channel colour in a temporary (every routing step applies), then the
// fourth channel and alpha.
void ImageConverterIpp::ConvertBayerImageToBGRU(const Image& src, Image& dst) {
  if (ColorProcessingOf(src) != COLOR_PROCESSING_CFA_INTERPOLATION)
    return ImageConverter::ConvertBayerImageToBGRU(src, dst);
  // The polarized format is let through here although ConvertBayerImageToBGR tests for plain 8-bit
  // Bayer, because the colour is made by a full Convert and not by a direct call of that slot.
  if (!IsBayer8(FormatOf(src)) && FormatOf(src) != PixelFormat_BayerRGPolarized8)
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "ConvertBayerImageToBGRU", GetBayerTileNotRecognizedMessage());
  // The temporary takes the channel order of dst, RGB8 for RGBa8 and BGR8 otherwise, since
  // ConvertBGRToBGRU only appends alpha and does not reorder.
  const std::shared_ptr<Image> colour =
      Convert(&src, FormatOf(dst) == PixelFormat_RGBa8 ? PixelFormat_RGB8 : PixelFormat_BGR8);
  ConvertBGRToBGRU(*colour, dst);
}

void ImageConverterIpp::ConvertBayer16ImageToBGRU(const Image& src, Image& dst) {
  // Unlike the 8-bit slot, this one has no branch on the colour processing: every accepted source
  // goes through Convert, which makes an 8-bit three-channel image. The scratch lock is not held
  // here, so a nested slot can take it.
  if (!IsBayer16(FormatOf(src)) && FormatOf(src) != PixelFormat_BayerRGPolarized16)
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "ConvertBayer16ImageToBGRU", GetBayerTileNotRecognizedMessage());
  const std::shared_ptr<Image> colour =
      Convert(&src, FormatOf(dst) == PixelFormat_RGBa8 ? PixelFormat_RGB8 : PixelFormat_BGR8);
  ConvertBGRToBGRU(*colour, dst);
}

// ---- Studio-range YUV and YCbCr -------------------------------------------------------------------------

namespace {
// Describes a destination as channel order, channel count and alpha value. For other formats it
// returns false and leaves *out as it was, so callers must test the result before reading it.
bool OutputFor(PixelFormatEnums format, P::ColorOutput* out) {
  switch (format) {
    case PixelFormat_BGR8:
      *out = {P::ColorOrder::BGR, 3, 0};
      return true;
    case PixelFormat_RGB8:
      *out = {P::ColorOrder::RGB, 3, 0};
      return true;
    case PixelFormat_BGRa8:
      *out = {P::ColorOrder::BGR, 4, 255};
      return true;
    case PixelFormat_RGBa8:
      *out = {P::ColorOrder::RGB, 4, 255};
      return true;
    default:
      return false;
  }
}

// Packed 4:1:1 straight to colour (one pass: the luma order Y0..Y3 and the chroma pair of each group).
void Packed411(const Image& src, Image& dst, const P::Packed411Layout& layout, P::ColorOutput out, const char* step,
               const char* function) {
  // Four pixels share one chroma pair in 4:1:1, so a narrower image has no complete group in a
  // row. The fixed status makes Check throw as if a primitive had refused the size.
  if (src.GetWidth() < 4)
    Check(P::kStatusSizeError, "convert planar YCbCr image with 4:1:1 sampling from two-plane to three-plane format",
          KELVORANE_ERR_IM_CONVERT, function);
  // Limits the work to what dst can hold: a buffer of 3000 bytes takes 1000 pixels with three
  // channels or 750 with four, even if the source has 1200.
  const uint64_t pixels = std::min<uint64_t>(PixelCount(src), dst.GetBufferSize() / uint64_t(out.channels));
  // Gets a buffer size and a pixel count but no steps, so the pixels are read and written as one
  // continuous run and row padding is not skipped.
  Check(P::YCbCr411PackedToColor8u(In(src), src.GetBufferSize(), Out(dst), int64_t(pixels), layout, out), step,
        KELVORANE_ERR_IM_CONVERT, function);
}
}  // namespace

void ImageConverterIpp::ConvertYUV411ToBGR(const Image& src, Image& dst) {
  // A group is six bytes for four pixels, here U Y Y V Y Y. The YCbCr411 helper uses the same
  // routine with the chroma in the third and sixth byte.
  Packed411(src, dst, P::kLayoutUYYVYY, {P::ColorOrder::BGR, 3, 0},
            "convert planar YCbCr image with 4:1:1 sampling to BGR format", "ConvertYUV411ToBGR");
}

void ImageConverterIpp::ConvertYUV411ToBGRU(const Image& src, Image& dst) {
  Packed411(src, dst, P::kLayoutUYYVYY, {P::ColorOrder::BGR, 4, 255},
            "convert planar YCbCr image with 4:1:1 sampling to BGR format", "ConvertYUV411ToBGRU");
}

void ImageConverterIpp::ConvertYCbCr411Helper(const Image& src, Image& dst, PixelFormatEnums format) {
  static constexpr char kFunction[] = "ConvertYCbCr411Helper";
  // Only blue-first output is produced here; the two red-first formats end in an error.
  if (format == PixelFormat_BGR8)
    Packed411(src, dst, P::kLayoutYYCbYYCr, {P::ColorOrder::BGR, 3, 0},
              "convert planar YCbCr image with 4:1:1 sampling to BGR format", kFunction);
  else if (format == PixelFormat_BGRa8)
    Packed411(src, dst, P::kLayoutYYCbYYCr, {P::ColorOrder::BGR, 4, 255},
              "convert planar YCbCr image with 4:1:1 sampling to BGRA format", kFunction);
  else if (format == PixelFormat_RGB8 || format == PixelFormat_RGBa8)
    KELV_THROW(KELVORANE_ERR_IM_NOT_SUPPORTED, kFunction,
               TranslateText("Unsupported image conversion from YCbCr image with 4:1:1 sampling to RGB format."));
}

void ImageConverterIpp::ConvertYUV422Helper(const Image& src, Image& dst, PixelFormatEnums format) {
  static constexpr char kFunction[] = "ConvertYUV422Helper";
  P::ColorOutput out;
  // A format outside the four leaves the function without an error and without writing dst.
  if (!OutputFor(format, &out)) return;
  // Refused although OutputFor accepts it: the fixed status always throws. ConvertToRGBU gets its
  // RGBa8 by way of a blue-first result and a swap.
  if (format == PixelFormat_RGBa8) Check(P::kStatusUnknown, "convert image", KELVORANE_ERR_IM_CONVERT, kFunction);
  Check(P::CbYCr422ToColor8u(In(src), StepOf(src), Out(dst), StepOf(dst), SizeOf(src), out),
        out.channels == 4 ? "convert image" : "convert planar YCbCr image with 4:2:2 sampling to RGB format",
        KELVORANE_ERR_IM_CONVERT, kFunction);
}

void ImageConverterIpp::ConvertYCbCr422Helper(const Image& src, Image& dst, PixelFormatEnums format) {
  static constexpr char kFunction[] = "ConvertYCbCr422Helper";
  P::ColorOutput out;
  if (!OutputFor(format, &out)) return;
  if (format == PixelFormat_RGBa8)
    Check(P::kStatusUnknown, "convert planar YCbCr image with 4:2:2 sampling to RGBA format",
          KELVORANE_ERR_IM_NOT_SUPPORTED, kFunction);
  // The last text stands for BGRa8 alone, because RGBa8 has thrown above and other formats have
  // returned.
  const char* step = format == PixelFormat_BGR8   ? "convert planar YCbCr image with 4:2:2 sampling to BGR format"
                     : format == PixelFormat_RGB8 ? "convert planar YCbCr image with 4:2:2 sampling to RGB format"
                                                  : "convert planar YCbCr image with 4:2:2 sampling to BGRA format";
  Check(P::YCbCr422ToColor8u(In(src), StepOf(src), Out(dst), StepOf(dst), SizeOf(src), out), step,
        KELVORANE_ERR_IM_CONVERT, kFunction);
}

// Shared by both 4:4:4 layouts; uyv only moves the byte offsets. For the bytes (100, 50, 200) it
// reads Y = 50, Cb = 100 when true and Y = 100, Cb = 50 when false; Cr is 200 both times.
void ImageConverterIpp::Planar444(const Image& src, Image& dst, PixelFormatEnums format, bool uyv,
                                  const char* function) {
  P::ColorOutput out;
  if (!OutputFor(format, &out)) return;
  const P::Size size = SizeOf(src);
  // Catches empty images and also those beyond the 32-bit limit, which SizeOf turns into {0, 0}.
  // Both are reported as a buffer error.
  if (size.width <= 0 || size.height <= 0) AllocationFailed(KELVORANE_ERR_INVALID_BUFFER, function);
  const char* step = format == PixelFormat_BGR8    ? "convert planar YCbCr image to BGR format"
                     : format == PixelFormat_RGB8  ? "convert planar YCbCr image to RBG format"
                     : format == PixelFormat_BGRa8 ? "convert planar YCbCr image to BGRA format"
                     : uyv                         ? "convert planar YCbCr image to RBGA format"
                                                   : "convert planar YCbCr image to RGBA format";
  // Y, Cb, Cr of each pixel straight from the interleaved source (U Y V or Y Cb Cr).
  Check(P::YCbCr444ToColor8u(In(src), StepOf(src), Out(dst), StepOf(dst), size, uyv ? 1 : 0, uyv ? 0 : 1, 2, out), step,
        KELVORANE_ERR_IM_CONVERT, function);
}

void ImageConverterIpp::ConvertYUV444Helper(const Image& src, Image& dst, PixelFormatEnums format) {
  Planar444(src, dst, format, true, "ConvertYUV444Helper");
}

void ImageConverterIpp::ConvertYCbCr8Helper(const Image& src, Image& dst, PixelFormatEnums format) {
  Planar444(src, dst, format, false, "ConvertYCbCr8Helper");
}

// ---- JPEG slots -----------------------------------------------------------------------------------------

void ImageConverterIpp::ConvertJPEGHelper(const Image& src, Image& dst) { DecodeJpeg(src, dst, "ConvertJPEGHelper"); }

namespace {
// Makes the temporary that a JPEG is decoded into. The fields of src are copied first and the
// reset comes last, so that the image ends with the geometry of src but the requested uncompressed
// format.
std::shared_ptr<Image> DecodeTarget(const Image& src, PixelFormatEnums format) {
  auto temporary = std::make_shared<Image>();
  ImageImpl& impl = ImplOf(*temporary);
  impl.CopyImageFields(&ImplOf(src));
  impl.ResetImage(src.GetWidth(), src.GetHeight(), src.GetXOffset(), src.GetYOffset(), format);
  return temporary;
}
}  // namespace

void ImageConverterIpp::ConvertJPEGMono8Helper(const Image& src, Image& dst) {
  static constexpr char kFunction[] = "ConvertJPEGMono8Helper";
  const int32_t d = FormatOf(dst);
  const bool three = d == PixelFormat_BGR8 || d == PixelFormat_RGB8, four = IsFourChannel8(d);
  // Tested before the temporary is made, so a refused destination costs no decoding.
  if (!three && !four) KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, kFunction, ConversionFailed(PixelFormat_Mono8, d));
  const std::shared_ptr<Image> grey = DecodeTarget(src, PixelFormat_Mono8);
  DecodeJpeg(src, *grey, kFunction);
  // Grey gives equal channels, so the blue-first slots serve RGB8 and RGBa8 too, without a swap.
  if (three)
    ConvertMono8ToBGR(*grey, dst);
  else
    ConvertMono8ToBGRU(*grey, dst);
}

void ImageConverterIpp::ConvertJPEGColor8Helper(const Image& src, Image& dst) {
  static constexpr char kFunction[] = "ConvertJPEGColor8Helper";
  const int32_t d = FormatOf(dst);
  if (d == PixelFormat_BGR8 || d == PixelFormat_RGB8) {
    // Decoded straight into dst, since the decoder takes the channel order from the destination
    // format.
    DecodeJpeg(src, dst, kFunction);
  } else if (IsFourChannel8(d)) {
    const std::shared_ptr<Image> colour =
        DecodeTarget(src, d == PixelFormat_RGBa8 ? PixelFormat_RGB8 : PixelFormat_BGR8);
    DecodeJpeg(src, *colour, kFunction);
    // Adds alpha 255 without reordering, which is why the temporary above already has the order of
    // dst.
    ConvertBGRToBGRU(*colour, dst);
  } else {
    KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, kFunction, ConversionFailed(PixelFormat_JPEGColor8, d));
  }
}

// ---- Same-format copy -----------------------------------------------------------------------------------

void ImageConverterIpp::PerformDeepCopy(const Image& src, Image& dst) {
  // Only the source format is examined. The caller must supply a destination with the same sample
  // size and channel count, as ConvertToMono16 does when it copies 16-bit Bayer samples into a
  // Mono16 image.
  const int32_t f = FormatOf(src);
  int channels = 0;
  bool sixteen = false;
  if (f == PixelFormat_Mono8 || IsBayer8(f))
    channels = 1;
  else if (f == PixelFormat_Mono16 || IsBayer16(f) || f == PixelFormat_Polarized16)
    channels = 1, sixteen = true;
  else if (f == PixelFormat_BGR8 || f == PixelFormat_RGB8)
    channels = 3;
  else if (IsFourChannel8(f))
    channels = 4;
  else
    KELV_THROW(KELVORANE_ERR_IM_NOT_SUPPORTED, "PerformDeepCopy", GetConversionNotSupportedMessage());
  // The channel count scales the copied row: 100 pixels are 100 bytes of Mono8, 300 of RGB8 and
  // 400 of RGBa8, and 200 of Mono16 through the 16-bit copy.
  const P::Status s = sixteen ? P::Copy16u(In16(src), StepOf(src), Out16(dst), StepOf(dst), SizeOf(src), channels)
                              : P::Copy8u(In(src), StepOf(src), Out(dst), StepOf(dst), SizeOf(src), channels);
  Check(s, "copy pixel values", KELVORANE_ERR_ERROR, "PerformDeepCopy");
}

// ---- The process-wide converter -------------------------------------------------------------------------

ImageConverter& ProcessConverter() {
  // A function-local static is built once, on the first call, even if threads race for it, and
  // destroyed at exit. Callers get the base class, so its virtual slots lead to the overrides
  // here.
  static ImageConverterIpp converter;
  return converter;
}

namespace {
// Built while the library loads, before any caller can convert; it starts no thread (parallel work goes to
// the worker pool, which starts its workers on first use, in a forked child too).
[[maybe_unused]] ImageConverter& g_loadedConverter = ProcessConverter();
}  // namespace

}  // namespace Kelvorane
