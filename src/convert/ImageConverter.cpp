// The portable converter: entry, routing by destination and source, unpacking of packed formats, the
// Bayer slots, decompression, and the portable pixel loops of every slot.
#include "convert/ImageConverter.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <system_error>

#include <kelvorane/Exception.h>
#include "convert/ConvertSupport.h"
#include "foundation/ThrowPath.h"
#include "kelvprim/Primitives.h"

// Turns a camera image of one pixel format into another with portable pixel loops, and expands
// lossless compressed payloads through the Huffman decoder. Convert checks its arguments, resets
// the destination to the new geometry and format, and switches on that format to a routing method,
// which then chooses a slot by source format. The slots read format and buffer size from the
// destination itself, so they must run after the reset. Packed 10- and 12-bit Bayer sources become
// an unpacked temporary mosaic before the colour step. Four-channel slots either write alpha in
// their loop or leave it to the shared alpha setter.
KELV_SOURCE_UNIT("ImageConverter");

namespace Kelvorane {
using namespace ConvertSupport;

namespace {

// The argument checks of Convert and of the element operations.
void CheckArguments(const Image* source, const Image* destination, const char* function) {
  // The source must already hold data, while the destination only has to exist. Its data pointer
  // is not looked at, because Convert and Decompress reset the destination to the new size and
  // format later, so a freshly constructed Image is a valid destination.
  if (source == nullptr || source->GetData() == nullptr)
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, function, GetParameterNotInitializedMessage("Input image"));
  if (destination == nullptr)
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, function, GetParameterNotInitializedMessage("Destination image"));
}

// A failure of a nested library call raised again under this operation's name.
template <class Fn>
void Rethrowing(const char* function, Fn fn) {
  // Only the library's own Exception is translated. It keeps its error code and text, and just the
  // reported function name changes. Other exceptions, such as std::bad_alloc, pass through as they
  // are.
  try {
    fn();
  } catch (const Exception& e) {
    KELV_THROW(e.GetError(), function, e.GetErrorMessage());
  }
}

// Runs fn(in, out) over the pixel count, never beyond either buffer.
template <int SB, int DB, class Fn>
void ForPixels(const Image& src, Image& dst, Fn fn) {
  // SB and DB are the bytes per pixel of source and destination. A buffer that is too short
  // shortens the loop instead of raising an error: with SB 2 and DB 3, ten pixels in 20 source
  // bytes and 27 destination bytes give nine converted pixels. Rows are not treated separately, so
  // the pixels are taken as one contiguous run.
  uint64_t n = PixelCount(src);
  n = std::min<uint64_t>(n, src.GetBufferSize() / SB);
  n = std::min<uint64_t>(n, dst.GetBufferSize() / DB);
  const uint8_t* s = In(src);
  uint8_t* d = Out(dst);
  if (s == nullptr || d == nullptr) return;
  for (uint64_t i = 0; i < n; ++i) fn(s + i * SB, d + i * DB);
}

// Words are put together from single bytes, low byte first, so the result depends neither on the
// host's byte order nor on the alignment of the pointer. PutWord is the inverse and drops whatever
// lies above bit 15.
inline uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline void PutWord(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// ---- Full-range YUV (portable equations) ---------------------------------------------------------------
struct FullRangeChroma {
  // Offsets that one chroma pair adds to the luma of each pixel in its group. The green offset dg
  // is subtracted, the other two are added.
  int dr, dg, db;
};
// Chroma is centred on 128, and each offset is cut toward zero before the luma is added, so the
// pixel sum is pure integer work. For u = 128 and v = 255, V is 127 and the offsets are dr = 178
// (from 178.054), dg = 90 (from 90.678) and db = 0.
FullRangeChroma FullRange(int u, int v) {
  const double U = u - 128, V = v - 128;
  return {int(1.402 * V), int(0.344 * U + 0.714 * V), int(1.772 * U)};
}
// The sum of luma and offset can leave the byte range on both sides: luma 255 with dr 178 gives
// 433 and is stored as 255, luma 50 with dg 90 gives -40 and is stored as 0. A plain cast would
// wrap instead.
inline uint8_t Clamp(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Packed YUV groups: pixels per group, bytes per group, the byte of each Y, of U and of V.
struct GroupLayout {
  // The array y has room for four pixels, and just its first `pixels` entries are meaningful; the
  // zeros that fill up the shorter layouts are not read.
  int pixels, bytes, y[4], u, v;
};
constexpr GroupLayout kYUV444{1, 3, {1, 0, 0, 0}, 0, 2};
constexpr GroupLayout kYUV422{2, 4, {1, 3, 0, 0}, 0, 2};
constexpr GroupLayout kYUV411{4, 6, {1, 2, 4, 5}, 0, 3};

// Writes the pixel count of the source as colour (red at byte `red`, alpha 255 for four channels). A last
// partial group takes its luma from the bytes it has and its chroma from them where present, else from the
// group before it (128 without one); nothing beyond the source's buffer is read.
void FullRangeGroups(const Image& src, Image& dst, const GroupLayout& l, int red, int channels) {
  // The pixel count is limited by the destination's buffer here, whereas a short source does not
  // reduce it. Missing source bytes are replaced one by one through byteAt below.
  const uint64_t n = std::min<uint64_t>(PixelCount(src), dst.GetBufferSize() / uint64_t(channels));
  const uint64_t have = src.GetBufferSize();
  const uint8_t* s = In(src);
  uint8_t* d = Out(dst);
  if (s == nullptr || d == nullptr) return;
  // The red position is 0 or 2, so 2 - red is the blue position and green stays at byte 1. This
  // one expression covers both the RGB and the BGR order.
  auto put = [&](uint64_t pixel, int y, FullRangeChroma c) {
    uint8_t* o = d + pixel * uint64_t(channels);
    o[red] = Clamp(y + c.dr);
    o[1] = Clamp(y - c.dg);
    o[2 - red] = Clamp(y + c.db);
    if (channels == 4) o[3] = 255;
  };
  // These carry the chroma from group to group. The start value 128 is neutral, so an image whose
  // first group lacks a chroma byte gets offsets of zero for that component.
  int lastU = 128, lastV = 128;
  for (uint64_t first = 0, g = 0; first < n; first += uint64_t(l.pixels), ++g) {
    const uint64_t base = g * uint64_t(l.bytes);
    // This is the single place where source bytes are read, and it compares the index with the
    // buffer size first. Luma falls back to 0, and chroma falls back to the value of the previous
    // group.
    auto byteAt = [&](int k, int fallback) { return base + uint64_t(k) < have ? int(s[base + k]) : fallback; };
    const uint64_t count = std::min<uint64_t>(uint64_t(l.pixels), n - first);
    // Bytes that a group of `count` pixels takes, rounded up. A 4:1:1 group has 4 pixels in 6
    // bytes, so one leftover pixel takes (1 * 6 + 3) / 4 = 2 bytes, and three take (18 + 3) / 4 =
    // 5.
    const uint64_t groupBytes = (count * uint64_t(l.bytes) + uint64_t(l.pixels) - 1) / uint64_t(l.pixels);
    const bool whole = count == uint64_t(l.pixels);
    // In a partial group a chroma byte counts only if it lies within groupBytes, even when the
    // buffer goes on after it. With one leftover 4:1:1 pixel there are 2 bytes: U at byte 0 is
    // used, while V at byte 3 is outside and keeps the previous group's value.
    lastU = whole || uint64_t(l.u) < groupBytes ? byteAt(l.u, lastU) : lastU;
    lastV = whole || uint64_t(l.v) < groupBytes ? byteAt(l.v, lastV) : lastV;
    const FullRangeChroma c = FullRange(lastU, lastV);
    for (uint64_t k = 0; k < count; ++k) put(first + k, byteAt(l.y[k], 0), c);
  }
}

// ---- Unpacking ----------------------------------------------------------------------------------------
enum class Packing { Unpacked, GigEVision, PFNC };

// What one pixel becomes in the target: 8-bit grey, 16-bit grey, or grey in channels 0-2 of 3 or 4.
struct OutputKind {
  // The size of one output pixel in bytes. The flag beside it selects words over bytes, and with
  // it the scaling of the sample.
  int bytes;
  bool sixteen;
};
bool OutputOf(PixelFormatEnums target, OutputKind* kind) {
  // Bayer and raw targets are handled like grey ones, because unpacking moves each sample to its
  // own position and leaves the mosaic pattern as it is. For a target outside the list the result
  // is false and `kind` stays unset, so the caller must not read it then.
  if (target == PixelFormat_Mono8 || IsBayer8(target) || target == PixelFormat_Raw8)
    *kind = {1, false};
  else if (target == PixelFormat_Mono16 || IsBayer16(target) || target == PixelFormat_Raw16)
    *kind = {2, true};
  else if (target == PixelFormat_BGR8 || target == PixelFormat_RGB8)
    *kind = {3, false};
  else if (IsFourChannel8(target))
    *kind = {4, false};
  else
    return false;
  return true;
}

// Sample i of a packed or unpacked 10/12/14-bit source; bytes past the buffer read as 0.
uint32_t SampleAt(const uint8_t* s, uint64_t size, uint64_t i, int bits, Packing packing) {
  // Reading through this lambda lets the last sample of a cut-off buffer be formed from the bytes
  // that exist, with zero bits for the rest.
  auto b = [&](uint64_t k) -> uint32_t { return k < size ? s[k] : 0; };
  switch (packing) {
    case Packing::Unpacked:
      return b(2 * i) | b(2 * i + 1) << 8;
    case Packing::GigEVision: {
      // Two samples share three bytes: the outer bytes hold the upper eight bits of each, the
      // middle one the low bits of both. At 12 bits the bytes AB 5C 12 (hex) give sample 0 = ABC
      // and sample 1 = 125. At 10 bits just bits 0-1 and 4-5 of the middle byte are used, so FF 21
      // 80 gives 3FD and 202.
      const uint64_t k = 3 * (i / 2);
      const uint32_t mid = b(k + 1);
      if (bits == 12) return (i & 1) ? (b(k + 2) << 4 | mid >> 4) : (b(k) << 4 | (mid & 0x0F));
      return (i & 1) ? (b(k + 2) << 2 | ((mid >> 4) & 0x03)) : (b(k) << 2 | (mid & 0x03));
    }
    case Packing::PFNC: {
      // Samples follow each other as a little-endian bit stream without padding. Sample 3 at 10
      // bits starts at bit 30, which is byte 3 with a shift of 6. A 14-bit sample can start at
      // shift 6 and end at bit 20, which is why the window spans three bytes.
      const uint64_t bit = i * uint64_t(bits);
      const uint64_t k = bit / 8;
      const uint32_t window = b(k) | b(k + 1) << 8 | b(k + 2) << 16;
      return (window >> (bit % 8)) & ((1u << bits) - 1);
    }
  }
  return 0;
}

}  // namespace

// ---- Construction ---------------------------------------------------------------------------------------

AlphaChannelSetter::Ticket AlphaChannelSetter::AddJob(const Image& image) {
  const uint64_t w = image.GetWidth(), h = image.GetHeight();
  // The job interface takes 32-bit dimensions. An image beyond them is handed over as an empty
  // job, because a cast would silently wrap: a width of 4294967297 would become 1. The caller
  // still receives a ticket in that case.
  if (w > UINT32_MAX || h > UINT32_MAX) return AddJob(nullptr, 0, 0, 0);
  return AddJob(Out(image), size_t(image.GetStride()), uint32_t(w), uint32_t(h));
}

ImageConverter::ImageConverter() = default;
ImageConverter::~ImageConverter() = default;

uint64_t ImageConverter::GetPixelCount(const Image& image) { return PixelCount(image); }

// The default setting is resolved at the moment of the call, so a changed library default applies
// to the next conversion. The request is read from the image passed in, which is why temporaries
// must be given the source's request first.
int32_t ImageConverter::ColorProcessingOf(const Image& src) {
  const int32_t requested = ImplOf(src).GetColorProcessingToApply();
  return requested == COLOR_PROCESSING_DEFAULT ? int32_t(Image::GetDefaultColorProcessing()) : requested;
}

// Only geometry and format are taken over. The pixels still have to be written, and the requested
// colour processing has to be set by the caller where a later step depends on it.
std::shared_ptr<Image> ImageConverter::MakeTemporary(const Image& src, PixelFormatEnums format) {
  auto temporary = std::make_shared<Image>();
  ImplOf(*temporary).ResetImage(src.GetWidth(), src.GetHeight(), src.GetXOffset(), src.GetYOffset(), format);
  return temporary;
}

void ImageConverter::CopyRawImageData(const Image& src, Image& dst) {
  // The smaller buffer decides how much is copied, and destination bytes past that length keep
  // their contents. The formats are not compared, so callers use this where both sides have the
  // same byte layout, for example RGB8 into RGB8 or a Bayer mosaic into Mono8.
  const uint64_t bytes = std::min<uint64_t>(dst.GetBufferSize(), src.GetBufferSize());
  if (bytes > 0 && In(src) && Out(dst)) std::memcpy(Out(dst), In(src), size_t(bytes));
}

// ---- Entry ----------------------------------------------------------------------------------------------

void ImageConverter::Convert(const Image* source, PixelFormatEnums format, Image* destination) {
  CheckArguments(source, destination, "Convert");
  // The implementation objects are compared, not the Image addresses, so the test looks at the
  // object that actually holds the buffer and its fields.
  if (&ImplOf(*source) == &ImplOf(*destination))
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "Convert", TranslateText("Destination image is same as source."));
  ImageImpl& target = ImplOf(*destination);
  // A stream buffer is refused before any of its fields changes.
  if (target.GetBufferOwner() == BufferManagedBySystem)
    KELV_THROW(KELVORANE_ERR_INVALID_BUFFER, "Convert", TranslateText("Buffer is in use by system."));
  // Never read beyond the source's buffer: the whole image must fit in it (the readers of packed formats
  // also stop at the buffer's end, where a last partial byte group may be cut off).
  if (!ImplOf(*source).IsCompressed() && ImplOf(*source).GetImageSize() > source->GetBufferSize())
    KELV_THROW(KELVORANE_ERR_INVALID_BUFFER, "Convert",
               TranslateText("The image buffer is smaller than its pixels need."));
  const PixelFormatEnums sourceFormat = GEVPixelFormatToEnum(source->GetTLPixelFormat());
  if (sourceFormat == format) {  // a copy moves overlapping bytes as a copy into memory of its own would
    // The copy runs before any field of the destination is changed here, and a failure inside it
    // is reported under the name Convert.
    Rethrowing("Convert", [&] { destination->DeepCopy(*source); });
    return;
  }
  // A destination over memory the source shows too would be written while the source is still read
  // (and an image's own buffer may be replaced under a source that lies inside it): the conversion then
  // runs into memory of its own, and its pixels go into the destination once the source is read.
  std::shared_ptr<Image> separate;
  // The nested call writes into a new image, which does not overlap the source, so the recursion
  // is one level deep. An exception in it leaves the destination as it was, since its fields are
  // first touched below.
  if (ImplOf(*source).SharesMemoryWith(target)) separate = Convert(source, format);
  target.CopyImageFields(&ImplOf(*source));
  if (target.GetBufferOwner() == BufferManagedByUser)
    Rethrowing("Convert", [&] { ValidateUserManagedImage(&ImplOf(*source), &target, format); });
  // This has to come before the routing. The slots take the output format, the channel count and
  // the buffer size from the destination, and would otherwise work with the values of its previous
  // picture.
  target.ResetImage(source->GetWidth(), source->GetHeight(), source->GetXOffset(), source->GetYOffset(), format);
  // All pixels were already computed in the separate image with the same geometry and format, so a
  // byte copy finishes the job. Running the slots now would read a source that the reset or the
  // copy may have overwritten.
  if (separate) {
    CopyRawImageData(*separate, *destination);
    return;
  }
  const Image& src = *source;
  Image& dst = *destination;
  // The four tiles of a Bayer depth share one method, because the source's mosaic is passed on
  // without rearranging it. A format that is not listed is refused at the end, by which time the
  // destination has already been reset to it; polarized destinations get their own error code
  // there.
  switch (format) {
    case PixelFormat_Mono8:
      ConvertToMono8(src, dst);
      return;
    case PixelFormat_Mono16:
      ConvertToMono16(src, dst);
      return;
    case PixelFormat_BayerGR8:
    case PixelFormat_BayerRG8:
    case PixelFormat_BayerGB8:
    case PixelFormat_BayerBG8:
      ConvertToRaw8(src, dst);
      return;
    case PixelFormat_BayerGR16:
    case PixelFormat_BayerRG16:
    case PixelFormat_BayerGB16:
    case PixelFormat_BayerBG16:
      ConvertToRaw16(src, dst);
      return;
    case PixelFormat_BGR8:
      ConvertToBGR(src, dst);
      return;
    case PixelFormat_BGRa8:
      ConvertToBGRU(src, dst);
      return;
    case PixelFormat_RGBa8:
      ConvertToRGBU(src, dst);
      return;
    case PixelFormat_RGB8:
      ConvertToRGB(src, dst);
      return;
    case PixelFormat_RGB16:
      ConvertToRGB16(src, dst);
      return;
    case PixelFormat_BGR16:
      ConvertToBGR16(src, dst);
      return;
    default:
      break;
  }
  KELV_THROW(IsPolarizedDestination(format) ? KELVORANE_ERR_IM_NOT_SUPPORTED : KELVORANE_ERR_NOT_IMPLEMENTED, "Convert",
             ConversionFailed(sourceFormat, format));
}

// The new image is the destination, so it can neither share memory with the source nor belong to a
// stream. If the conversion throws, nothing is returned and the image is released.
std::shared_ptr<Image> ImageConverter::Convert(const Image* source, PixelFormatEnums format) {
  auto result = std::make_shared<Image>();
  Convert(source, format, result.get());
  return result;
}

// A format other than the two compressed ones comes back unchanged. A result equal to the argument
// therefore means that there is no decompressed counterpart in this table.
PixelFormatEnums ImageConverter::GetDecompressedPixelFormat(PixelFormatEnums format) {
  if (format == PixelFormat_LLCMono8) return PixelFormat_Mono8;
  if (format == PixelFormat_LLCBayerRG8) return PixelFormat_BayerRG8;
  return format;
}

void ImageConverter::Decompress(const Image* source, Image* destination) {
  CheckArguments(source, destination, "Decompress");
  if (&ImplOf(*source) == &ImplOf(*destination))
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "Decompress", TranslateText("Destination image is same as source."));
  const PixelFormatEnums format = GetDecompressedPixelFormat(source->GetPixelFormat());
  // The payload must lie inside the source's buffer.
  const uint64_t length = ImplOf(*source).GetImageSize();
  if (length > source->GetBufferSize())
    KELV_THROW(KELVORANE_ERR_IM_DECOMPRESSION, "Decompress",
               GetImageDecodingFailedMessage("the compressed payload is larger than the image buffer"));
  ImageImpl& target = ImplOf(*destination);
  // A destination over the payload's memory is decoded into memory of its own first (as Convert does).
  std::shared_ptr<Image> separate;
  // The inner call decodes into a fresh image that shares nothing, so it takes the direct path
  // below. Without it the reset or the decoder's output could destroy payload bytes that have not
  // been read yet. A decoding error on this path is raised before the destination changes.
  if (ImplOf(*source).SharesMemoryWith(target)) {
    separate = std::make_shared<Image>();
    Decompress(source, separate.get());
  }
  target.ResetImage(source->GetWidth(), source->GetHeight(), source->GetXOffset(), source->GetYOffset(), format);
  // The request travels with the decompressed mosaic, so that a later colour conversion of the
  // result still uses the algorithm asked for on the compressed image.
  target.SetColorProcessingToApply(ImplOf(*source).GetColorProcessingToApply());
  // The decoder takes 32-bit dimensions and writes one byte per pixel, so both the range and the
  // room are checked before the casts and the call below. A width of 4000 and a height of 3000
  // need 12000000 bytes in the destination.
  if (source->GetWidth() > UINT32_MAX || source->GetHeight() > UINT32_MAX ||
      destination->GetBufferSize() < PixelCount(*source))
    KELV_THROW(KELVORANE_ERR_IM_DECOMPRESSION, "Decompress",
               GetImageDecodingFailedMessage("the image is too large to decompress"));
  if (separate) {
    CopyRawImageData(*separate, *destination);
    return;
  }
  // The decoder and its worker pool report problems with standard C++ exception types. They are
  // turned into the library's exception here, with running out of memory kept apart by its own
  // error code. On this direct path the destination already has its new size and format when a
  // failure is raised.
  try {
    m_decoder.DecompressImage(In(*source), length, Out(*destination), uint32_t(source->GetHeight()),
                              uint32_t(source->GetWidth()));
  } catch (const HuffmanDecoder::DecodeError& e) {
    KELV_THROW(KELVORANE_ERR_IM_DECOMPRESSION, "Decompress", GetImageDecodingFailedMessage(e.what()));
  } catch (const std::bad_alloc&) {
    KELV_THROW(KELVORANE_ERR_OUT_OF_MEMORY, "Decompress", GetImageDecodingFailedMessage("out of memory"));
  } catch (const std::system_error& e) {  // the pool's threads could not be started
    KELV_THROW(KELVORANE_ERR_IM_DECOMPRESSION, "Decompress", GetImageDecodingFailedMessage(e.what()));
  }
}

void ImageConverter::SetNumDecompressionThreads(uint32_t count) {
  // A refused count surfaces as an invalid parameter, with the decoder's own text translated. A
  // failure of the operating system's thread calls is reported with the out-of-memory code
  // instead.
  try {
    m_decoder.SetNumThreads(count);
  } catch (const HuffmanDecoder::DecodeError& e) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "SetNumDecompressionThreads", TranslateText(e.what()));
  } catch (const std::system_error& e) {
    KELV_THROW(KELVORANE_ERR_OUT_OF_MEMORY, "SetNumDecompressionThreads", e.what());
  }
}

uint32_t ImageConverter::GetNumDecompressionThreads() const { return m_decoder.GetNumThreads(); }

// ---- Routing by source ----------------------------------------------------------------------------------

void ImageConverter::ConvertToBGR(const Image& src, Image& dst) { RouteToBGR(src, dst, false); }
void ImageConverter::ConvertToBGRU(const Image& src, Image& dst) { RouteToBGR(src, dst, true); }

// The BGR8 and BGRa8 columns of the routing: one row per source family, the slot of each column.
void ImageConverter::RouteToBGR(const Image& src, Image& dst, bool four) {
  // The rows are tried from top to bottom and the first match ends the search, so a row for a
  // special format has to stand above a family that could also contain it.
  const int32_t f = FormatOf(src);
  const PixelFormatEnums target = four ? PixelFormat_BGRa8 : PixelFormat_BGR8;
  // The polarized Bayer formats are let in explicitly for four-channel output. For BGR8 this flag
  // is false, and the extra alternatives in the rows below have no effect.
  const bool polarizedBayer = four && IsOneOf(f, {PixelFormat_BayerRGPolarized8, PixelFormat_BayerRGPolarized16,
                                                  PixelFormat_BayerRGPolarized12p, PixelFormat_BayerRGPolarized10p});
  // Polarized grey formats follow the same path as the ordinary grey format of the same layout:
  // their samples are copied as brightness, without any calculation on the polarization angles.
  if (f == PixelFormat_Mono8 || f == PixelFormat_Polarized8)
    four ? ConvertMono8ToBGRU(src, dst) : ConvertMono8ToBGR(src, dst);
  else if (f == PixelFormat_Mono16 || f == PixelFormat_Polarized16)
    four ? ConvertMono16ToBGRU(src, dst) : ConvertMono16ToBGR(src, dst);
  else if (IsOneOf(f, {PixelFormat_Mono12Packed, PixelFormat_Mono12}))
    ConvertMono12Helper(src, dst, target, false);
  else if (IsOneOf(f, {PixelFormat_Mono12p, PixelFormat_Polarized12p}))
    ConvertMono12Helper(src, dst, target, true);
  else if (IsOneOf(f, {PixelFormat_Mono10Packed, PixelFormat_Mono10}))
    ConvertMono10Helper(src, dst, target, false);
  else if (IsOneOf(f, {PixelFormat_Mono10p, PixelFormat_Polarized10p}))
    ConvertMono10Helper(src, dst, target, true);
  else if (f == PixelFormat_Mono14)
    ConvertMono14ToBGRU(src, dst);
  else if (IsBayer8(f) || (polarizedBayer && f == PixelFormat_BayerRGPolarized8))
    four ? ConvertBayerImageToBGRU(src, dst) : ConvertBayerImageToBGR(src, dst);
  else if (IsBayer16(f) || (polarizedBayer && f == PixelFormat_BayerRGPolarized16))
    four ? ConvertBayer16ImageToBGRU(src, dst) : ConvertBayer16ImageToBGR(src, dst);
  else if (IsBayer12Packed(f) || IsBayer12(f))
    ConvertBayer12Helper(src, dst, target, false);
  else if (IsBayer12p(f) || (polarizedBayer && f == PixelFormat_BayerRGPolarized12p))
    ConvertBayer12Helper(src, dst, target, true);
  else if (IsBayer10Packed(f) || IsBayer10(f))
    ConvertBayer10Helper(src, dst, target, false);
  else if (IsBayer10p(f) || (polarizedBayer && f == PixelFormat_BayerRGPolarized10p))
    ConvertBayer10Helper(src, dst, target, true);
  else if (IsYUV411(f))
    four ? ConvertYUV411ToBGRU(src, dst) : ConvertYUV411ToBGR(src, dst);
  else if (IsYUV422(f))
    ConvertYUV422Helper(src, dst, target);
  else if (IsYUV444(f))
    ConvertYUV444Helper(src, dst, target);
  else if (f == PixelFormat_YCbCr8)
    ConvertYCbCr8Helper(src, dst, target);
  else if (f == PixelFormat_YCbCr422_8)
    ConvertYCbCr422Helper(src, dst, target);
  else if (f == PixelFormat_YCbCr411_8)
    ConvertYCbCr411Helper(src, dst, target);
  else if (f == PixelFormat_BGR8)
    four ? ConvertBGRToBGRU(src, dst) : CopyRawImageData(src, dst);
  else if (f == PixelFormat_BGRa8)
    four ? CopyRawImageData(src, dst) : ConvertBGRUToBGR(src, dst);
  else if (f == PixelFormat_RGB8)
    four ? ConvertRGB8ToBGRU(src, dst) : ConvertRGB8ToBGR(src, dst);
  else if (f == PixelFormat_BGR16 && !four)
    ConvertBGR16ToBGR(src, dst);
  else if (f == PixelFormat_JPEGMono8)
    ConvertJPEGMono8Helper(src, dst);
  else if (f == PixelFormat_JPEGColor8)
    ConvertJPEGColor8Helper(src, dst);
  else if (IsJpeg12(f))
    ConvertJPEGHelper(src, dst);
  else
    KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, four ? "ConvertToBGRU" : "ConvertToBGR", ConversionFailed(f, target));
}

namespace {
// Exchanges bytes 0 and 2 of every pixel of `channels` bytes.
void SwapRedBlue(Image& dst, int channels) {
  // The swap is done in place and the count comes from the destination, limited to whole pixels
  // that fit in its buffer. Applying it twice restores the original order, so it must run exactly
  // once after a BGR-ordered step.
  uint8_t* d = Out(dst);
  const uint64_t n = std::min<uint64_t>(PixelCount(dst), dst.GetBufferSize() / uint64_t(channels));
  for (uint64_t i = 0; i < n; ++i) std::swap(d[i * channels], d[i * channels + 2]);
}
}  // namespace

void ImageConverter::ConvertToRGB(const Image& src, Image& dst) {
  const int32_t f = FormatOf(src);
  // The destination is already labelled RGB8 at this point, but for grey sources the channel order
  // makes no difference, so the BGR routing can fill it directly.
  if (IsOneOf(f, {PixelFormat_Mono8, PixelFormat_Polarized8, PixelFormat_Mono16, PixelFormat_Polarized16,
                  PixelFormat_Mono12Packed, PixelFormat_Mono12, PixelFormat_Mono12p, PixelFormat_Polarized12p,
                  PixelFormat_Mono10Packed, PixelFormat_Mono10, PixelFormat_Mono10p, PixelFormat_Polarized10p,
                  PixelFormat_Mono14}))
    ConvertToBGR(src, dst);  // grey has equal channels
  else if (IsBayer8(f))
    ConvertBayerImageToBGR(src, dst);
  else if (IsBayer16(f))
    ConvertBayer16ImageToBGR(src, dst);
  else if (IsBayer12Packed(f) || IsBayer12(f))
    ConvertBayer12Helper(src, dst, PixelFormat_BGR8, false);
  else if (IsBayer12p(f))
    ConvertBayer12Helper(src, dst, PixelFormat_BGR8, true);
  else if (IsBayer10Packed(f) || IsBayer10(f))
    ConvertBayer10Helper(src, dst, PixelFormat_BGR8, false);
  else if (IsBayer10p(f))
    ConvertBayer10Helper(src, dst, PixelFormat_BGR8, true);
  else if (IsYUV411(f))
    ConvertYUV411ToRGBHelper(src, dst);
  else if (IsYUV422(f))
    ConvertYUV422Helper(src, dst, PixelFormat_RGB8);
  else if (IsYUV444(f))
    ConvertYUV444Helper(src, dst, PixelFormat_RGB8);
  else if (f == PixelFormat_YCbCr8)
    ConvertYCbCr8Helper(src, dst, PixelFormat_RGB8);
  else if (f == PixelFormat_YCbCr422_8)
    ConvertYCbCr422Helper(src, dst, PixelFormat_RGB8);
  else if (f == PixelFormat_BGR8 || f == PixelFormat_BGRa8) {
    // The first call leaves the bytes in BGR order although the destination is labelled RGB8. The
    // swap right after it makes contents and label agree, and its 3 is the size of the output
    // pixel, also for a four-channel source.
    ConvertToBGR(src, dst);
    SwapRedBlue(dst, 3);
  } else if (f == PixelFormat_RGB8)
    CopyRawImageData(src, dst);
  else if (f == PixelFormat_RGBa8)
    ConvertBGRUToBGR(src, dst);
  else if (f == PixelFormat_RGB16)
    ConvertBGR16ToBGR(src, dst);
  else if (IsJpeg12(f))
    ConvertJPEGHelper(src, dst);
  else
    KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, "ConvertToRGB",
               m_refusalNamesFormats ? ConversionFailed(f, PixelFormat_RGB8) : GetConversionNotSupportedMessage());
}

void ImageConverter::ConvertToRGBU(const Image& src, Image& dst) {
  // The Bayer helpers below are given BGRa8 although the output is RGBa8. They use that value to
  // choose the four-channel path, while the colour step receives the destination's actual format
  // from ProcessBayer.
  const int32_t f = FormatOf(src);
  if (IsOneOf(f, {PixelFormat_Mono8, PixelFormat_Polarized8, PixelFormat_Mono16, PixelFormat_Polarized16,
                  PixelFormat_Mono12, PixelFormat_Polarized12p, PixelFormat_Mono10, PixelFormat_Polarized10p,
                  PixelFormat_Mono14}))
    ConvertToBGRU(src, dst);
  else if (IsBayer8(f) || f == PixelFormat_BayerRGPolarized8)
    ConvertBayerImageToBGRU(src, dst);
  else if (IsBayer16(f))
    ConvertBayer16ImageToBGRU(src, dst);
  else if (IsBayer12Packed(f) || IsBayer12(f))
    ConvertBayer12Helper(src, dst, PixelFormat_BGRa8, false);
  else if (IsBayer12p(f))
    ConvertBayer12Helper(src, dst, PixelFormat_BGRa8, true);
  else if (IsBayer10Packed(f) || IsBayer10(f))
    ConvertBayer10Helper(src, dst, PixelFormat_BGRa8, false);
  else if (IsBayer10p(f))
    ConvertBayer10Helper(src, dst, PixelFormat_BGRa8, true);
  else if (IsYUV411(f))
    ConvertYUV411ToRGBUHelper(src, dst);
  else if (IsYUV422(f))
    ConvertYUV422Helper(src, dst, PixelFormat_RGBa8);
  else if (IsYUV444(f))
    ConvertYUV444Helper(src, dst, PixelFormat_RGBa8);
  else if (IsOneOf(f, {PixelFormat_YCbCr8, PixelFormat_YCbCr422_8, PixelFormat_BGR8, PixelFormat_BGRa8})) {
    // The swap leaves bytes 1 and 3 alone, so green and the alpha value written by the first step
    // survive it.
    ConvertToBGRU(src, dst);
    SwapRedBlue(dst, 4);
  } else if (f == PixelFormat_RGB8)
    ConvertBGRToBGRU(src, dst);
  else if (f == PixelFormat_RGBa8)
    CopyRawImageData(src, dst);
  else if (IsJpeg12(f))
    ConvertJPEGHelper(src, dst);
  else
    KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, "ConvertToRGBU",
               m_refusalNamesFormats ? ConversionFailed(f, PixelFormat_RGBa8) : GetConversionNotSupportedMessage());
}

namespace {
// Being a template, it calls the slots on the converter type it is given. Both 16-bit colour
// outputs make the same calls: BGR16 is what tells the Bayer helper to keep 16 bits per sample.
// The `destination` argument is used only in the text of the refusal.
template <class Self>
void Route16(Self& self, const Image& src, Image& dst, PixelFormatEnums destination, const char* function) {
  const int32_t f = FormatOf(src);
  if (IsBayer16(f))
    self.ConvertBayer16ImageToBGR16(src, dst);
  else if (IsBayer12Packed(f) || IsBayer12(f))
    self.ConvertBayer12Helper(src, dst, PixelFormat_BGR16, false);
  else if (IsBayer12p(f))
    self.ConvertBayer12Helper(src, dst, PixelFormat_BGR16, true);
  else if (IsBayer10Packed(f) || IsBayer10(f))
    self.ConvertBayer10Helper(src, dst, PixelFormat_BGR16, false);
  else if (IsBayer10p(f))
    self.ConvertBayer10Helper(src, dst, PixelFormat_BGR16, true);
  else if (IsJpeg12(f))
    self.ConvertJPEGHelper(src, dst);
  else
    KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, function, ConversionFailed(f, destination));
}

// The Mono helpers are used on purpose, since extracting a Bayer mosaic is plain unpacking without
// colour calculation. A BayerRG12p source converted to BayerGB8 therefore keeps its RG pattern in
// memory and only carries the GB label.
template <class Self>
void RouteRaw(Self& self, const Image& src, Image& dst, bool sixteen, const char* function) {
  const PixelFormatEnums f = FormatOf(src);
  // The destination receives the source's own mosaic, labelled as requested.
  auto target = [&](bool fromTwelve) {
    // The value found here decides whether bytes or words are written. The lookups also throw for
    // a source whose format has no counterpart of that depth, so such a source fails before any
    // sample is written.
    return sixteen ? (fromTwelve ? self.GetBayer16FromBayer12(f) : self.GetBayer16FromBayer10(f))
                   : (fromTwelve ? self.GetBayer8FromBayer12(f) : self.GetBayer8FromBayer10(f));
  };
  if (IsBayer12Packed(f) || IsBayer12(f))
    self.ConvertMono12Helper(src, dst, target(true), false);
  else if (IsBayer12p(f))
    self.ConvertMono12Helper(src, dst, target(true), true);
  else if (IsBayer10Packed(f) || IsBayer10(f))
    self.ConvertMono10Helper(src, dst, target(false), false);
  else if (IsBayer10p(f))
    self.ConvertMono10Helper(src, dst, target(false), true);
  else if (IsJpeg12(f))
    self.ConvertJPEGHelper(src, dst);
  else
    KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, function, GetConversionNotSupportedMessage());
}
}  // namespace

void ImageConverter::ConvertToBGR16(const Image& src, Image& dst) {
  Route16(*this, src, dst, PixelFormat_BGR16, "ConvertToBGR16");
}
void ImageConverter::ConvertToRGB16(const Image& src, Image& dst) {
  Route16(*this, src, dst, PixelFormat_RGB16, "ConvertToRGB16");
}
void ImageConverter::ConvertToRaw8(const Image& src, Image& dst) { RouteRaw(*this, src, dst, false, "ConvertToRaw8"); }
void ImageConverter::ConvertToRaw16(const Image& src, Image& dst) { RouteRaw(*this, src, dst, true, "ConvertToRaw16"); }

// ---- Grey destinations ----------------------------------------------------------------------------------

void ImageConverter::ConvertToMono8(const Image& src, Image& dst) {
  const int32_t f = FormatOf(src);
  // With colour processing switched off, a mosaic is passed through as grey: an 8-bit one byte by
  // byte, deeper ones reduced to their upper eight bits. No neighbouring samples are combined.
  if (src.GetColorProcessing() == COLOR_PROCESSING_NONE) {
    if (IsBayer8(f))
      CopyRawImageData(src, dst);
    else if (IsOneOf(f, {PixelFormat_Mono12Packed, PixelFormat_Mono12}) || IsBayer12Packed(f))
      ConvertMono12Helper(src, dst, PixelFormat_Mono8, false);
    else if (f == PixelFormat_Mono12p || IsBayer12p(f))
      ConvertMono12Helper(src, dst, PixelFormat_Mono8, true);
    else if (IsOneOf(f, {PixelFormat_Mono10Packed, PixelFormat_Mono10}) || IsBayer10Packed(f))
      ConvertMono10Helper(src, dst, PixelFormat_Mono8, false);
    else if (f == PixelFormat_Mono10p || IsBayer10p(f))
      ConvertMono10Helper(src, dst, PixelFormat_Mono8, true);
    else
      KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, "ConvertToMono8", GetConversionNotSupportedMessage());
    return;
  }
  // Other sources take a detour through a full RGB8 image, which costs three extra bytes per pixel
  // while it lasts. The nested Convert performs its own checks and uses the source's requested
  // algorithm for Bayer data, and the result is then weighted down to grey.
  const std::shared_ptr<Image> rgb = Convert(&src, PixelFormat_RGB8);
  ConvertRGB8ToMono8(*rgb, dst);
}

namespace {
// The Mono16 routes shared by both converters; false when the source is not one of them.
template <class Self>
bool RouteMono16(Self& self, const Image& src, Image& dst, bool copyBySlot) {
  // Sources that are grey already are handled before the colour processing setting is looked at,
  // as it has no meaning for them. What follows that test are the mosaics, which are copied or
  // unpacked as they are only when processing is off; otherwise false hands the decision back to
  // the caller.
  const int32_t f = FormatOf(src);
  if (f == PixelFormat_Mono16 || f == PixelFormat_Polarized16) {
    if (copyBySlot)
      self.PerformDeepCopy(src, dst);
    else
      self.CopyRawImageData(src, dst);
  } else if (f == PixelFormat_Mono12p)
    self.ConvertMono12Helper(src, dst, PixelFormat_Mono16, true);
  else if (IsOneOf(f, {PixelFormat_Mono12Packed, PixelFormat_Mono12}))
    self.ConvertMono12Helper(src, dst, PixelFormat_Mono16, false);
  else if (IsOneOf(f, {PixelFormat_Mono10Packed, PixelFormat_Mono10}))
    self.ConvertMono10Helper(src, dst, PixelFormat_Mono16, false);
  else if (f == PixelFormat_Mono10p)
    self.ConvertMono10Helper(src, dst, PixelFormat_Mono16, true);
  else if (f == PixelFormat_Mono14)
    self.ConvertMono14ToMono16(src, dst);
  else if (IsJpeg12(f))
    self.ConvertJPEGHelper(src, dst);
  else if (src.GetColorProcessing() != COLOR_PROCESSING_NONE)
    return false;
  else if (IsBayer16(f)) {
    if (copyBySlot)
      self.PerformDeepCopy(src, dst);
    else
      self.CopyRawImageData(src, dst);
  } else if (IsBayer12Packed(f))
    self.ConvertMono12Helper(src, dst, PixelFormat_Mono16, false);
  else if (IsBayer12p(f))
    self.ConvertMono12Helper(src, dst, PixelFormat_Mono16, true);
  else if (IsBayer10Packed(f))
    self.ConvertMono10Helper(src, dst, PixelFormat_Mono16, false);
  else if (IsBayer10p(f))
    self.ConvertMono10Helper(src, dst, PixelFormat_Mono16, true);
  else
    KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, "ConvertToMono16", GetConversionNotSupportedMessage());
  return true;
}
}  // namespace

void ImageConverter::ConvertToMono16(const Image& src, Image& dst) {
  // In this converter a source that would need colour processing on the way to Mono16 is refused,
  // so false becomes an exception here.
  if (!RouteMono16(*this, src, dst, false))
    KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, "ConvertToMono16", GetConversionNotSupportedMessage());
}

// ---- Unpacking ------------------------------------------------------------------------------------------

namespace {

void Unpack(const Image& src, Image& dst, PixelFormatEnums target, int bits, Packing packing, const char* function,
            AlphaChannelSetter& alpha) {
  // The target argument sets the output layout and may differ from the destination's label. Raw
  // conversions rely on this: they pass the source's own tile, while the destination carries the
  // requested one.
  OutputKind kind;
  if (!OutputOf(target, &kind))
    KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, function, ConversionFailed(FormatOf(src), target));
  std::unique_ptr<AlphaChannelSetter::Guard> guard;
  // The loop below writes three bytes of each four-byte pixel, so the fourth is left to the alpha
  // setter. The guard is held in a pointer to live until the function ends, and is created only
  // when there is an alpha channel.
  if (kind.bytes == 4) guard = std::make_unique<AlphaChannelSetter::Guard>(alpha, dst);
  const uint64_t n = PixelCount(src);
  if (n == 0 || In(src) == nullptr) return;
  // The room is checked for the whole image at once, because neither the primitive nor the loop
  // tests the destination again. Four-channel output of 100 pixels needs 400 bytes.
  if (Out(dst) == nullptr || dst.GetBufferSize() < n * uint64_t(kind.bytes))
    KELV_THROW(KELVORANE_ERR_BUFFER_TOO_SMALL, function, ConversionFailed(FormatOf(src), FormatOf(dst)));
  const uint8_t* s = In(src);
  const uint64_t size = src.GetBufferSize();
  uint8_t* d = Out(dst);
  if (kind.bytes == 1 && !kind.sixteen) {  // grey: the upper bits of each sample in one pass
    // The array is indexed by the Packing value, so its order must follow that enumeration:
    // Unpacked, GigEVision, PFNC. A new packing has to be added at the same position in both.
    static constexpr Primitives::SampleLayout kLayouts[] = {
        Primitives::SampleLayout::Words, Primitives::SampleLayout::Pairs, Primitives::SampleLayout::BitStream};
    const Primitives::Status status =
        Primitives::UpperBitsTo8u(s, size_t(size), d, int64_t(n), bits, kLayouts[int(packing)]);
    if (status != Primitives::kStatusOk)
      KELV_THROW(KELVORANE_ERR_IM_CONVERT, function, ConversionFailed(FormatOf(src), FormatOf(dst)));
    return;
  }
  // Samples are aligned to the top of the output. A 12-bit sample ABC (hex) becomes the byte AB
  // with down = 4, or the word ABC0 with up = 4. A 10-bit 3FF becomes FF with down = 2, or FFC0
  // with up = 6.
  const int down = bits - 8, up = 16 - bits;
  for (uint64_t i = 0; i < n; ++i) {
    const uint32_t v = SampleAt(s, size, i, bits, packing);
    if (kind.sixteen) {
      // The mask matters for unpacked sources, whose 16-bit words can have bits set above the
      // nominal depth. Those are shifted out of the word, and the cast to a byte in the other
      // branch drops them too.
      PutWord(d + 2 * i, (v << up) & 0xFFFF);
    } else {
      const uint8_t g = uint8_t(v >> down);
      uint8_t* o = d + i * uint64_t(kind.bytes);
      o[0] = g;
      if (kind.bytes >= 3) o[1] = o[2] = g;
    }
  }
}

Packing PackingOf(int32_t format, bool twelve, bool pLayout) {
  // The format itself is tested first and overrides pLayout. Callers pass false for Mono12 and
  // Mono12Packed alike, and this test is what separates plain words from the packed pairs.
  const bool unpacked = twelve ? (format == PixelFormat_Mono12 || IsBayer12(format))
                               : (format == PixelFormat_Mono10 || IsBayer10(format));
  return unpacked ? Packing::Unpacked : pLayout ? Packing::PFNC : Packing::GigEVision;
}

}  // namespace

void ImageConverter::ConvertMono12Helper(const Image& src, Image& dst, PixelFormatEnums target, bool pLayout) {
  Unpack(src, dst, target, 12, PackingOf(FormatOf(src), true, pLayout), "ConvertMono12Helper", m_alphaChannelSetter);
}

void ImageConverter::ConvertMono10Helper(const Image& src, Image& dst, PixelFormatEnums target, bool pLayout) {
  Unpack(src, dst, target, 10, PackingOf(FormatOf(src), false, pLayout), "ConvertMono10Helper", m_alphaChannelSetter);
}

void ImageConverter::ConvertMono14ToMono16(const Image& src, Image& dst) {
  // Moves 14 bits to the top of the word: 3FFF (hex) becomes FFFC, so full scale stays slightly
  // below FFFF.
  ForPixels<2, 2>(src, dst, [](const uint8_t* s, uint8_t* d) { PutWord(d, (uint32_t(Word(s)) << 2) & 0xFFFF); });
}

void ImageConverter::ConvertMono14ToBGRU(const Image& src, Image& dst) {
  // Shifting by 6 keeps the upper eight of 14 bits, so 3FFF (hex) gives 255. The lambda does not
  // write a fourth byte, hence the guard in the four-channel branch. The routing calls this slot
  // for both channel counts, and the destination's own format decides between them.
  auto fill = [](const uint8_t* s, uint8_t* d) { d[0] = d[1] = d[2] = uint8_t(Word(s) >> 6); };
  if (PixelFormatEnumToNumChannels(FormatOf(dst)) == 4) {
    AlphaChannelSetter::Guard guard(m_alphaChannelSetter, dst);
    ForPixels<2, 4>(src, dst, fill);
  } else {
    ForPixels<2, 3>(src, dst, fill);
  }
}

namespace {
// Tile of a 10- or 12-bit Bayer format: 0 GR, 1 RG, 2 GB, 3 BG (each packed family lists its four tiles in
// that order), -1 for any other format.
int TileOf(int32_t f) {
  // Relies on the four enumerators of each packed family having consecutive values in the order
  // GR, RG, GB, BG. BayerGB12p is two above BayerGR12p and yields 2. The unpacked and polarized
  // formats are listed one by one below instead.
  for (int32_t first :
       {PixelFormat_BayerGR12Packed, PixelFormat_BayerGR12p, PixelFormat_BayerGR10Packed, PixelFormat_BayerGR10p})
    if (f >= first && f < first + 4) return f - first;
  switch (f) {
    case PixelFormat_BayerGR10:
    case PixelFormat_BayerGR12:
      return 0;
    case PixelFormat_BayerRG10:
    case PixelFormat_BayerRG12:
    case PixelFormat_BayerRGPolarized10p:
    case PixelFormat_BayerRGPolarized12p:
      return 1;
    case PixelFormat_BayerGB10:
    case PixelFormat_BayerGB12:
      return 2;
    case PixelFormat_BayerBG10:
    case PixelFormat_BayerBG12:
      return 3;
    default:
      return -1;
  }
}

// The 8- or 16-bit Bayer format of the same tile.
PixelFormatEnums BayerOfTile(PixelFormatEnums format, bool sixteen, bool allowPolarized, const char* function) {
  const bool polarized = format == PixelFormat_BayerRGPolarized10p || format == PixelFormat_BayerRGPolarized12p;
  const int tile = TileOf(format);
  // The polarized formats do have a tile, so they pass the first test and need a permission of
  // their own. The lookups for 8-bit mosaics grant it, those for 16-bit mosaics do not.
  if (tile < 0 || (polarized && !allowPolarized))
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, function, GetConversionNotSupportedMessage());
  // The tile number is added to the GR member of the target depth, which requires the 8- and
  // 16-bit enumerators to follow the same order as TileOf. Tile 2 from BayerGB12p gives BayerGR8 +
  // 2, which is BayerGB8.
  return PixelFormatEnums((sixteen ? PixelFormat_BayerGR16 : PixelFormat_BayerGR8) + tile);
}
bool IsTenBitBayer(int32_t f) {
  return IsBayer10(f) || IsBayer10Packed(f) || IsBayer10p(f) || f == PixelFormat_BayerRGPolarized10p;
}
bool IsTwelveBitBayer(int32_t f) {
  return IsBayer12(f) || IsBayer12Packed(f) || IsBayer12p(f) || f == PixelFormat_BayerRGPolarized12p;
}
}  // namespace

PixelFormatEnums ImageConverter::GetBayer8FromBayer10(PixelFormatEnums f) {
  // TileOf accepts both depths, so without this test a 12-bit format would be answered here as if
  // it had 10 bits. The three lookups below check their depth for the same reason.
  if (!IsTenBitBayer(f))
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "GetBayer8FromBayer10", GetConversionNotSupportedMessage());
  return BayerOfTile(f, false, true, "GetBayer8FromBayer10");
}
PixelFormatEnums ImageConverter::GetBayer16FromBayer10(PixelFormatEnums f) {
  if (!IsTenBitBayer(f))
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "GetBayer16FromBayer10", GetConversionNotSupportedMessage());
  return BayerOfTile(f, true, false, "GetBayer16FromBayer10");
}
PixelFormatEnums ImageConverter::GetBayer8FromBayer12(PixelFormatEnums f) {
  if (!IsTwelveBitBayer(f))
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "GetBayer8FromBayer12", GetConversionNotSupportedMessage());
  return BayerOfTile(f, false, true, "GetBayer8FromBayer12");
}
PixelFormatEnums ImageConverter::GetBayer16FromBayer12(PixelFormatEnums f) {
  if (!IsTwelveBitBayer(f))
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "GetBayer16FromBayer12", GetConversionNotSupportedMessage());
  return BayerOfTile(f, true, false, "GetBayer16FromBayer12");
}

namespace {
template <class Self>
void BayerHelper(Self& self, const Image& src, Image& dst, PixelFormatEnums target, bool pLayout, bool twelve,
                 const char* function) {
  // Decides the depth of the intermediate mosaic. For 8-bit colour the samples are cut to eight
  // bits before the colour step, which makes the temporary half as large as a 16-bit one.
  const bool sixteen = target == PixelFormat_BGR16 || target == PixelFormat_RGB16;
  const PixelFormatEnums f = FormatOf(src);
  const PixelFormatEnums mosaic = twelve ? (sixteen ? self.GetBayer16FromBayer12(f) : self.GetBayer8FromBayer12(f))
                                         : (sixteen ? self.GetBayer16FromBayer10(f) : self.GetBayer8FromBayer10(f));
  if (!sixteen && !IsOneOf(target, {PixelFormat_BGR8, PixelFormat_RGB8, PixelFormat_BGRa8, PixelFormat_RGBa8}))
    KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, function, ConversionFailed(f, target));
  // Two stages: the packed samples are unpacked into a mosaic of the same tile, then the matching
  // Bayer slot turns that into colour in the destination. The temporary lives until the function
  // returns, so the slot can read it throughout.
  const std::shared_ptr<Image> temporary = ImageConverter::MakeTemporary(src, mosaic);
  if (twelve)
    self.ConvertMono12Helper(src, *temporary, mosaic, pLayout);
  else
    self.ConvertMono10Helper(src, *temporary, mosaic, pLayout);
  // The Bayer slots ask the image they are given for its colour processing. Without this line they
  // would see the temporary's own setting and ignore the algorithm requested for the source.
  ImplOf(*temporary).SetColorProcessingToApply(ImplOf(src).GetColorProcessingToApply());
  if (sixteen)
    self.ConvertBayer16ImageToBGR16(*temporary, dst);
  else if (IsFourChannel8(target))
    (IsBayer16(mosaic) ? self.ConvertBayer16ImageToBGRU(*temporary, dst)
                       : self.ConvertBayerImageToBGRU(*temporary, dst));
  else
    self.ConvertBayerImageToBGR(*temporary, dst);
}
}  // namespace

void ImageConverter::ConvertBayer10Helper(const Image& src, Image& dst, PixelFormatEnums target, bool pLayout) {
  BayerHelper(*this, src, dst, target, pLayout, false, "ConvertBayer10Helper");
}
void ImageConverter::ConvertBayer12Helper(const Image& src, Image& dst, PixelFormatEnums target, bool pLayout) {
  BayerHelper(*this, src, dst, target, pLayout, true, "ConvertBayer12Helper");
}

// ---- Bayer slots ----------------------------------------------------------------------------------------

void ImageConverter::ProcessBayer(const Image& src, Image& dst, int32_t colorProcessing, bool setAlpha) {
  // The processor takes signed 32-bit dimensions, so larger values are refused before the casts,
  // which would otherwise produce a wrong or negative size.
  if (src.GetWidth() > INT32_MAX || src.GetHeight() > INT32_MAX)
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "ProcessImage",
               GetConversionFailedMessage(NameOf(FormatOf(src)), NameOf(FormatOf(dst))));
  // The destination's format is passed along instead of being implied by the slot's name. RGB8 and
  // RGBa8 conversions depend on that, as they reach this point through the slots named after BGR
  // and BGRU.
  m_bayerProcessor.ProcessImage(FormatOf(src), src.GetData(), int32_t(src.GetHeight()), int32_t(src.GetWidth()),
                                FormatOf(dst), dst.GetData(), colorProcessing,
                                PixelFormatEnumToColorFilter(FormatOf(src)), setAlpha);
}

namespace {
enum class BayerSlot { Bayer8ToBGR, Bayer16ToBGR, Bayer8ToBGRU, Bayer16ToBGRU };
}

// Common body of the four slots. The default algorithm is resolved first, then the source tile is
// checked. Without colour processing the mosaic is shown as grey through greySlot; a value between
// the block and the weighted directional algorithm goes to the Bayer processor. For four channels
// the processor fills alpha itself if FillsAlpha says it can, otherwise a guard covers the fourth
// byte during the call. The range test depends on the numeric order of the algorithm enumerators.
#define KELV_BAYER_SLOT_BODY(slot, name, accepts, greySlot)                                              \
  const int32_t c = ColorProcessingOf(src);                                                              \
  if (!(accepts)) KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, name, GetBayerTileNotRecognizedMessage()); \
  const bool fourChannels = slot == BayerSlot::Bayer8ToBGRU || slot == BayerSlot::Bayer16ToBGRU;         \
  if (c == COLOR_PROCESSING_CFA_INTERPOLATION)                                                           \
    KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, name, GetColorProcessingNotRecognizedMessage());           \
  if (c == COLOR_PROCESSING_NONE) {                                                                      \
    greySlot(src, dst);                                                                                  \
  } else if (c >= COLOR_PROCESSING_BLOCK && c <= COLOR_PROCESSING_WEIGHTED_DIRECTIONAL_FILTER) {         \
    if (fourChannels && BayerProcessor::FillsAlpha(c, FormatOf(dst), src.GetHeight(), src.GetWidth())) { \
      ProcessBayer(src, dst, c, true);                                                                   \
    } else if (fourChannels) {                                                                           \
      AlphaChannelSetter::Guard guard(m_alphaChannelSetter, dst);                                        \
      ProcessBayer(src, dst, c);                                                                         \
    } else {                                                                                             \
      ProcessBayer(src, dst, c);                                                                         \
    }                                                                                                    \
  } else {                                                                                               \
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, name, GetColorProcessingNotRecognizedMessage());         \
  }

void ImageConverter::ConvertBayerImageToBGR(const Image& src, Image& dst) {
  KELV_BAYER_SLOT_BODY(BayerSlot::Bayer8ToBGR, "ConvertBayerImageToBGR", IsBayer8(FormatOf(src)), ConvertMono8ToBGR)
}
void ImageConverter::ConvertBayer16ImageToBGR(const Image& src, Image& dst) {
  KELV_BAYER_SLOT_BODY(BayerSlot::Bayer16ToBGR, "ConvertBayer16ImageToBGR", IsBayer16(FormatOf(src)),
                       ConvertMono16ToBGR)
}
void ImageConverter::ConvertBayerImageToBGRU(const Image& src, Image& dst) {
  KELV_BAYER_SLOT_BODY(BayerSlot::Bayer8ToBGRU, "ConvertBayerImageToBGRU",
                       IsBayer8(FormatOf(src)) || FormatOf(src) == PixelFormat_BayerRGPolarized8, ConvertMono8ToBGRU)
}
void ImageConverter::ConvertBayer16ImageToBGRU(const Image& src, Image& dst) {
  KELV_BAYER_SLOT_BODY(BayerSlot::Bayer16ToBGRU, "ConvertBayer16ImageToBGRU",
                       IsBayer16(FormatOf(src)) || FormatOf(src) == PixelFormat_BayerRGPolarized16, ConvertMono16ToBGRU)
}
#undef KELV_BAYER_SLOT_BODY

void ImageConverter::ConvertBayer16ImageToBGR16(const Image&, Image&) {
  KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, "ConvertBayer16ImageToBGR16", GetNotImplementedMessage());
}

// ---- Channel layouts, alpha, bit depth (portable loops) -------------------------------------------------

void ImageConverter::ConvertRGB8ToMono8(const Image& src, Image& dst) {
  CheckArguments(&src, &dst, "ConvertRGB8ToMono8");
  // The weights apply to red, green and blue in this order, so the source must really be RGB; BGR
  // data would swap the weights of red and blue. The sum is cut, not rounded: (10, 20, 30) gives
  // 2.99 + 11.74 + 3.42 = 18.15 and is stored as 18.
  ForPixels<3, 1>(src, dst,
                  [](const uint8_t* s, uint8_t* d) { *d = uint8_t((s[0] * 0.299 + s[1] * 0.587) + s[2] * 0.114); });
}

void ImageConverter::ConvertMono8ToBGR(const Image& src, Image& dst) {
  CheckArguments(&src, &dst, "ConvertMono8ToBGR");
  ForPixels<1, 3>(src, dst, [](const uint8_t* s, uint8_t* d) { d[0] = d[1] = d[2] = *s; });
}

void ImageConverter::ConvertMono16ToBGR(const Image& src, Image& dst) {
  CheckArguments(&src, &dst, "ConvertMono16ToBGR");
  // Byte 1 is the upper half of the little-endian sample, so AB12 (hex) becomes AB in the three
  // channels and the lower half is dropped without rounding.
  ForPixels<2, 3>(src, dst, [](const uint8_t* s, uint8_t* d) { d[0] = d[1] = d[2] = s[1]; });
}

void ImageConverter::ConvertBGRUToBGR(const Image& src, Image& dst) {
  CheckArguments(&src, &dst, "ConvertBGRUToBGR");
  // The first three bytes keep their order and the fourth is dropped. That is why the RGB routing
  // can use this slot for RGBa8 to RGB8 as well.
  ForPixels<4, 3>(src, dst, [](const uint8_t* s, uint8_t* d) { std::memcpy(d, s, 3); });
}

void ImageConverter::ConvertBGR16ToBGR(const Image& src, Image& dst) {
  CheckArguments(&src, &dst, "ConvertBGR16ToBGR");
  // Bytes 1, 3 and 5 are the upper halves of the three words. The channel order is not changed, so
  // the same loop also turns RGB16 into RGB8.
  ForPixels<6, 3>(src, dst, [](const uint8_t* s, uint8_t* d) {
    d[0] = s[1];
    d[1] = s[3];
    d[2] = s[5];
  });
}

void ImageConverter::ConvertMono8ToBGRU(const Image& src, Image& dst) {
  CheckArguments(&src, &dst, "ConvertMono8ToBGRU");
  // Alpha is written in the same pass as the colour, so this slot needs no guard of the alpha
  // setter.
  ForPixels<1, 4>(src, dst, [](const uint8_t* s, uint8_t* d) {
    d[0] = d[1] = d[2] = *s;
    d[3] = 255;
  });
}

void ImageConverter::ConvertMono16ToBGRU(const Image& src, Image& dst) {
  CheckArguments(&src, &dst, "ConvertMono16ToBGRU");
  ForPixels<2, 4>(src, dst, [](const uint8_t* s, uint8_t* d) {
    d[0] = d[1] = d[2] = s[1];
    d[3] = 255;
  });
}

void ImageConverter::ConvertRGB8ToBGRU(const Image& src, Image& dst) {
  CheckArguments(&src, &dst, "ConvertRGB8ToBGRU");
  // Red and blue change places while the pixel widens from three bytes to four, so (1, 2, 3)
  // becomes (3, 2, 1, 255).
  ForPixels<3, 4>(src, dst, [](const uint8_t* s, uint8_t* d) {
    d[0] = s[2];
    d[1] = s[1];
    d[2] = s[0];
    d[3] = 255;
  });
}

void ImageConverter::ConvertBGRToBGRU(const Image& src, Image& dst) {
  CheckArguments(&src, &dst, "ConvertBGRToBGRU");
  // The channel order is kept, so the RGBU routing can use this slot to widen RGB8 to RGBa8.
  ForPixels<3, 4>(src, dst, [](const uint8_t* s, uint8_t* d) {
    std::memcpy(d, s, 3);
    d[3] = 255;
  });
}

void ImageConverter::ConvertBGRU16ToBGRU(const Image& src, Image& dst) {
  CheckArguments(&src, &dst, "ConvertBGRU16ToBGRU");
  // Here alpha comes from the source: the upper byte of the fourth word is taken like those of the
  // colours, and no constant is written.
  ForPixels<8, 4>(src, dst, [](const uint8_t* s, uint8_t* d) {
    for (int k = 0; k < 4; ++k) d[k] = s[2 * k + 1];
  });
}

void ImageConverter::ConvertBGRU16ToBGR16(const Image& src, Image& dst) {
  CheckArguments(&src, &dst, "ConvertBGRU16ToBGR16");
  // Copies the three colour words at full depth and leaves out the fourth.
  ForPixels<8, 6>(src, dst, [](const uint8_t* s, uint8_t* d) { std::memcpy(d, s, 6); });
}

void ImageConverter::ConvertRGB8ToBGR(const Image& src, Image& dst) {
  CheckArguments(&src, &dst, "ConvertRGB8ToBGR");
  ForPixels<3, 3>(src, dst, [](const uint8_t* s, uint8_t* d) {
    d[0] = s[2];
    d[1] = s[1];
    d[2] = s[0];
  });
}

// ---- YUV (full range) -----------------------------------------------------------------------------------
// The composed forms (through RGB8 and RGB16 temporaries) give exactly the pixels of one direct pass, which
// is what runs here.

namespace {
// Red position and channel count of the four colour destinations; false for any other.
bool ColourOutput(PixelFormatEnums format, int* red, int* channels) {
  // When the result is false, neither output has been set, so a caller has to return before using
  // them, as the two YUV helpers do.
  switch (format) {
    case PixelFormat_BGR8:
      *red = 2;
      *channels = 3;
      return true;
    case PixelFormat_BGRa8:
      *red = 2;
      *channels = 4;
      return true;
    case PixelFormat_RGBa8:
      *red = 0;
      *channels = 4;
      return true;
    case PixelFormat_RGB8:
      *red = 0;
      *channels = 3;
      return true;
    default:
      return false;
  }
}
}  // namespace

void ImageConverter::ConvertYUV411ToRGBHelper(const Image& src, Image& dst) {
  CheckArguments(&src, &dst, "ConvertYUV411ToRGBHelper");
  // The last two arguments are the byte position of red and the channel count: 0 and 3 stand for
  // RGB8. The three functions below differ just in this pair, with red at 2 for the BGR orders and
  // 4 channels where alpha is written as 255.
  FullRangeGroups(src, dst, kYUV411, 0, 3);
}

void ImageConverter::ConvertYUV411ToRGBUHelper(const Image& src, Image& dst) {
  CheckArguments(&src, &dst, "ConvertYUV411ToRGBUHelper");
  FullRangeGroups(src, dst, kYUV411, 0, 4);
}

void ImageConverter::ConvertYUV411ToBGR(const Image& src, Image& dst) {
  CheckArguments(&src, &dst, "ConvertYUV411ToBGR");
  FullRangeGroups(src, dst, kYUV411, 2, 3);
}

void ImageConverter::ConvertYUV411ToBGRU(const Image& src, Image& dst) {
  CheckArguments(&src, &dst, "ConvertYUV411ToBGRU");
  FullRangeGroups(src, dst, kYUV411, 2, 4);
}

void ImageConverter::ConvertYUV422Helper(const Image& src, Image& dst, PixelFormatEnums format) {
  int red, channels;
  // The format parameter selects the channel layout, not the destination's own label. Any other
  // format ends the call here, before the arguments are checked and with no pixel written.
  if (!ColourOutput(format, &red, &channels)) return;
  CheckArguments(&src, &dst, "ConvertYUV422Helper");
  FullRangeGroups(src, dst, kYUV422, red, channels);
}

void ImageConverter::ConvertYUV444Helper(const Image& src, Image& dst, PixelFormatEnums format) {
  int red, channels;
  if (!ColourOutput(format, &red, &channels)) return;
  CheckArguments(&src, &dst, "ConvertYUV444Helper");
  FullRangeGroups(src, dst, kYUV444, red, channels);
}

void ImageConverter::ConvertYCbCr411Helper(const Image& src, Image& dst, PixelFormatEnums format) {
  // Only dispatches on the requested format; argument checks and pixel work happen in the 4:1:1
  // functions, so these sources get the same full-range equations as YUV411.
  switch (format) {
    case PixelFormat_BGR8:
      ConvertYUV411ToBGR(src, dst);
      return;
    case PixelFormat_BGRa8:
      ConvertYUV411ToBGRU(src, dst);
      return;
    case PixelFormat_RGBa8:
      ConvertYUV411ToRGBUHelper(src, dst);
      return;
    case PixelFormat_RGB8:
      ConvertYUV411ToRGBHelper(src, dst);
      return;
    default:
      return;
  }
}

void ImageConverter::ConvertYCbCr422Helper(const Image& src, Image& dst, PixelFormatEnums format) {
  ConvertYUV422Helper(src, dst, format);
}

void ImageConverter::ConvertYCbCr8Helper(const Image&, Image&, PixelFormatEnums) {
  KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, "ConvertYCbCr8Helper", GetNotImplementedMessage());
}
void ImageConverter::ConvertJPEGHelper(const Image&, Image&) {
  KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, "ConvertJPEGHelper", GetNotImplementedMessage());
}
void ImageConverter::ConvertJPEGMono8Helper(const Image&, Image&) {
  KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, "ConvertJPEGMono8Helper", GetNotImplementedMessage());
}
void ImageConverter::ConvertJPEGColor8Helper(const Image&, Image&) {
  KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, "ConvertJPEGColor8Helper", GetNotImplementedMessage());
}

void ImageConverter::PerformDeepCopy(const Image& src, Image& dst) {
  // The copy is wrapped so that a failure inside DeepCopy is reported under the name of this slot,
  // with its original error code and message.
  Rethrowing("PerformDeepCopy", [&] { dst.DeepCopy(src); });
}

}  // namespace Kelvorane
