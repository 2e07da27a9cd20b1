// Routing: which slot each (source, destination) pair reaches, recorded by a converter whose slots note
// their names before doing their work.
#include <kelvorane/Image.h>
#include <kelvorane/ImagePtr.h>
#include "convert/ImageConverterIpp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Kelvorane;

// Every override notes its name and then runs the real conversion of the base class, so a slot
// that the base reaches from inside another slot through virtual dispatch is recorded as well.
class RecordingConverter : public ImageConverterIpp {
 public:
  // Outer slots come before the ones they call, because each name is pushed before the work is
  // forwarded.
  std::vector<std::string> calls;

// The qualified call to ImageConverterIpp is what ends the chain: an unqualified one would
// dispatch back to this override and recurse without end. The recorded text is the method's exact
// spelling, so renaming a slot means changing the expected lists too.
#define KELV_RECORD(name)                        \
  void name(const Image& s, Image& d) override { \
    calls.push_back(#name);                      \
    ImageConverterIpp::name(s, d);               \
  }
// For slots that take a third argument. The format is passed on but not recorded, so the lists
// cannot show which format a helper was given.
#define KELV_RECORD_FORMAT(name)                                     \
  void name(const Image& s, Image& d, PixelFormatEnums f) override { \
    calls.push_back(#name);                                          \
    ImageConverterIpp::name(s, d, f);                                \
  }
  // A slot without a line here still runs but leaves no trace in calls, so a slot added to the
  // converter needs its own line.
  KELV_RECORD(ConvertToMono8)
  KELV_RECORD(ConvertToMono16)
  KELV_RECORD(ConvertToRGB)
  KELV_RECORD(ConvertToRGBU)
  KELV_RECORD(ConvertMono8ToBGR)
  KELV_RECORD(ConvertMono16ToBGR)
  KELV_RECORD(ConvertYUV411ToBGR)
  KELV_RECORD(ConvertRGB8ToBGR)
  KELV_RECORD(ConvertBayerImageToBGR)
  KELV_RECORD(ConvertBayer16ImageToBGR)
  KELV_RECORD(ConvertBGRUToBGR)
  KELV_RECORD(ConvertBGR16ToBGR)
  KELV_RECORD(ConvertMono8ToBGRU)
  KELV_RECORD(ConvertMono16ToBGRU)
  KELV_RECORD(ConvertYUV411ToBGRU)
  KELV_RECORD(ConvertRGB8ToBGRU)
  KELV_RECORD(ConvertBayerImageToBGRU)
  KELV_RECORD(ConvertBayer16ImageToBGRU)
  KELV_RECORD(ConvertBGRToBGRU)
  KELV_RECORD(ConvertBGRU16ToBGRU)
  KELV_RECORD(ConvertBayer16ImageToBGR16)
  KELV_RECORD(ConvertBGRU16ToBGR16)
  KELV_RECORD_FORMAT(ConvertYUV422Helper)
  KELV_RECORD_FORMAT(ConvertYUV444Helper)
  KELV_RECORD_FORMAT(ConvertYCbCr411Helper)
  KELV_RECORD_FORMAT(ConvertYCbCr422Helper)
  KELV_RECORD_FORMAT(ConvertYCbCr8Helper)
  KELV_RECORD(ConvertJPEGHelper)
  KELV_RECORD(ConvertJPEGMono8Helper)
  KELV_RECORD(ConvertJPEGColor8Helper)
  KELV_RECORD(PerformDeepCopy)
#undef KELV_RECORD
#undef KELV_RECORD_FORMAT
};

// The whole list is compared, so an extra, missing or reordered call fails the case just as a
// wrong slot does.
TEST(ConverterRouting, EachPairReachesItsSlot) {
  const struct {
    PixelFormatEnums source, destination;
    // Mono8 to RGB8 records ConvertToRGB and then the ConvertMono8ToBGR it runs inside. An empty
    // list, as for Mono16 to Mono16, means that no recorded slot ran, not even PerformDeepCopy.
    std::vector<std::string> calls;  // in call order (nested slots included)
  } cases[] = {
      {PixelFormat_Mono8, PixelFormat_BGR8, {"ConvertMono8ToBGR"}},
      {PixelFormat_Mono8, PixelFormat_BGRa8, {"ConvertMono8ToBGRU"}},
      {PixelFormat_Mono8, PixelFormat_RGB8, {"ConvertToRGB", "ConvertMono8ToBGR"}},
      {PixelFormat_Mono16, PixelFormat_RGBa8, {"ConvertToRGBU", "ConvertMono16ToBGRU"}},
      {PixelFormat_Mono16, PixelFormat_Mono16, {}},
      {PixelFormat_Mono12p, PixelFormat_Mono16, {"ConvertToMono16"}},
      {PixelFormat_RGB8, PixelFormat_Mono8, {"ConvertToMono8"}},
      {PixelFormat_RGB8, PixelFormat_BGR8, {"ConvertRGB8ToBGR"}},
      {PixelFormat_RGB8, PixelFormat_BGRa8, {"ConvertRGB8ToBGRU"}},
      {PixelFormat_RGB8, PixelFormat_RGBa8, {"ConvertToRGBU", "ConvertBGRToBGRU"}},
      {PixelFormat_BGR8, PixelFormat_BGRa8, {"ConvertBGRToBGRU"}},
      {PixelFormat_BGRa8, PixelFormat_BGR8, {"ConvertBGRUToBGR"}},
      {PixelFormat_BGRa8, PixelFormat_RGB8, {"ConvertToRGB", "ConvertBGRUToBGR"}},
      {PixelFormat_RGBa8, PixelFormat_RGB8, {"ConvertToRGB", "ConvertBGRUToBGR"}},
      {PixelFormat_BGR16, PixelFormat_BGR8, {"ConvertBGR16ToBGR"}},
      {PixelFormat_RGB16, PixelFormat_RGB8, {"ConvertToRGB", "ConvertBGR16ToBGR"}},
      {PixelFormat_BayerRG8, PixelFormat_BGR8, {"ConvertBayerImageToBGR"}},
      {PixelFormat_BayerRG8, PixelFormat_RGBa8, {"ConvertToRGBU", "ConvertBayerImageToBGRU"}},
      {PixelFormat_BayerGB16,
       PixelFormat_BGRa8,
       {"ConvertBayer16ImageToBGRU", "ConvertBayer16ImageToBGR", "ConvertBGRToBGRU"}},
      {PixelFormat_BayerGR12p, PixelFormat_BGR8, {"ConvertBayerImageToBGR"}},
      {PixelFormat_YUV411Packed, PixelFormat_BGR8, {"ConvertYUV411ToBGR"}},
      {PixelFormat_YUV411Packed, PixelFormat_BGRa8, {"ConvertYUV411ToBGRU"}},
      {PixelFormat_YUV411Packed, PixelFormat_RGB8, {"ConvertToRGB", "ConvertYUV411ToBGR"}},
      {PixelFormat_YUV422Packed, PixelFormat_BGR8, {"ConvertYUV422Helper"}},
      {PixelFormat_YUV422Packed, PixelFormat_RGBa8, {"ConvertToRGBU", "ConvertYUV422Helper"}},
      {PixelFormat_YUV444Packed, PixelFormat_RGBa8, {"ConvertToRGBU", "ConvertYUV444Helper"}},
      {PixelFormat_YCbCr411_8, PixelFormat_BGRa8, {"ConvertYCbCr411Helper"}},
      {PixelFormat_YCbCr422_8, PixelFormat_RGB8, {"ConvertToRGB", "ConvertYCbCr422Helper"}},
      {PixelFormat_YCbCr8, PixelFormat_RGBa8, {"ConvertToRGBU", "ConvertYCbCr8Helper"}},
  };
  for (const auto& c : cases) {
    // A fresh converter for each case starts with an empty list; a shared one would carry over the
    // names of earlier pairs.
    RecordingConverter converter;
    // Four pixels across fill one 4:1:1 chroma group, and two rows complete a 2 x 2 Bayer tile.
    ImagePtr src = Image::Create(4, 2, 0, 0, c.source, nullptr);
    // Gives the conversions defined bytes to read; the value itself is not checked.
    std::memset(src->GetData(), 0x40, src->GetBufferSize());
    ImagePtr dst = Image::Create();
    converter.Convert(static_cast<const Image*>(src.get()), c.destination, static_cast<Image*>(dst.get()));
    EXPECT_EQ(converter.calls, c.calls) << src->GetPixelFormatName() << " to " << int(c.destination);
    // The destination was created without a format, so this shows that the conversion set it, even
    // where no slot was recorded.
    EXPECT_EQ(dst->GetPixelFormat(), c.destination);
  }
}

// The pixel count of the conversions is width x height in 64 bits: 65536 x 65537 pixels (an image over
// caller memory whose compressed payload asks for no buffer of that size) do not wrap at 2^32.
TEST(Converter, PixelCountDoesNotWrap) {
  uint8_t payload[16] = {};
  Image small(640, 480, 0, 0, PixelFormat_Mono8, payload, PAYLOADTYPE_LOSSLESS_COMPRESSED, sizeof payload);
  EXPECT_EQ(ImageConverter::GetPixelCount(small), 307200u);
  // The product is 2^32 + 65536 = 4295032832, so a 32-bit count would come out as 65536. Only the
  // count may be asked of this image, as just 16 bytes stand behind it.
  Image large(65536, 65537, 0, 0, PixelFormat_Mono8, payload, PAYLOADTYPE_LOSSLESS_COMPRESSED, sizeof payload);
  // The uint64_t operand makes the expected product 64 bits wide; with plain int operands it would
  // overflow.
  EXPECT_EQ(ImageConverter::GetPixelCount(large), uint64_t{65536} * 65537);
}

}  // namespace
