// JPEG payload decoder: payloads from the producer's encoder, checked against TurboJPEG's own decode.
#include "PayloadEncoders.h"
#include "convert/JpegPayloadDecoder.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <vector>

namespace {

using namespace Kelvorane::JpegPayload;
using norq::payload::EncodeJpeg;
using norq::payload::JpegKind;
using norq::payload::Subsampling;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kW = 24, kH = 10;

Bytes Picture(int channels) {
  Bytes px(size_t(kW) * kH * channels);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 13 + (i / channels) % 7 * 20);
  return px;
}

Bytes Reference(const Bytes& jpeg, int pixelFormat) {
  tjhandle h = tjInitDecompress();
  Bytes out(size_t(kW) * kH * tjPixelSize[pixelFormat]);
  EXPECT_EQ(tjDecompress2(h, jpeg.data(), jpeg.size(), out.data(), kW, 0, kH, pixelFormat, 0), 0);
  tjDestroy(h);
  return out;
}

int32_t DecodeInto(const Bytes& jpeg, Bytes& out, JpegColour colour, uint32_t w = kW, uint32_t h = kH,
                   uint32_t sampleBytes = 1) {
  return Decode(jpeg.data(), jpeg.size(), {out.data(), out.size(), w, h, colour, sampleBytes});
}

TEST(JpegDecoder, DecodesGreyAndColourInTheDestinationsOrder) {
  const Bytes colour = EncodeJpeg(Picture(3).data(), kW, kH, JpegKind::Color8FromRgb8, 90, Subsampling::Chroma420);
  const Bytes grey = EncodeJpeg(Picture(1).data(), kW, kH, JpegKind::Mono8, 90);
  const struct {
    JpegColour colour;
    int pixelFormat;
  } outputs[] = {{JpegColour::Gray, TJPF_GRAY},
                 {JpegColour::BGR, TJPF_BGR},
                 {JpegColour::RGB, TJPF_RGB},
                 {JpegColour::BGRA, TJPF_BGRA},
                 {JpegColour::RGBA, TJPF_RGBA}};
  for (const auto& o : outputs) {
    for (const Bytes* jpeg : {&colour, &grey}) {
      Bytes out(size_t(kW) * kH * tjPixelSize[o.pixelFormat], 0x55);
      ASSERT_EQ(DecodeInto(*jpeg, out, o.colour), kJpegOk) << o.pixelFormat;
      EXPECT_EQ(out, Reference(*jpeg, o.pixelFormat)) << o.pixelFormat;
      if (o.colour == JpegColour::BGRA) {
        for (size_t i = 3; i < out.size(); i += 4) ASSERT_EQ(out[i], 255);
      }
    }
  }
  // A grey stream in a colour destination repeats its grey value in every channel.
  Bytes bgr(size_t(kW) * kH * 3), mono(size_t(kW) * kH);
  ASSERT_EQ(DecodeInto(grey, bgr, JpegColour::BGR), kJpegOk);
  ASSERT_EQ(DecodeInto(grey, mono, JpegColour::Gray), kJpegOk);
  for (size_t i = 0; i < mono.size(); ++i) ASSERT_TRUE(bgr[3 * i] == mono[i] && bgr[3 * i + 2] == mono[i]);
}

TEST(JpegDecoder, RefusesWhatDoesNotFitBeforeWriting) {
  const Bytes jpeg = EncodeJpeg(Picture(3).data(), kW, kH, JpegKind::Color8FromBgr8, 80, Subsampling::Chroma444);
  Bytes twelveBit = jpeg;  // the frame header's precision byte says 12
  for (size_t i = 2; i + 4 < twelveBit.size(); ++i)
    if (twelveBit[i] == 0xFF && twelveBit[i + 1] == 0xC0) {
      twelveBit[i + 4] = 12;
      break;
    }
  ASSERT_EQ(SamplePrecision(twelveBit.data(), twelveBit.size()), 12);
  Bytes truncated(jpeg.begin(), jpeg.end() - 40);
  const struct {
    const char* name;
    Bytes jpeg;
    JpegColour colour;
    uint32_t w, h, sampleBytes, bufferBytes;
    int32_t status;
  } cases[] = {
      {"wider than the destination", jpeg, JpegColour::BGR, kW - 2, kH, 1, kW * kH * 3, kJpegParameters},
      {"taller than the destination", jpeg, JpegColour::BGR, kW, kH - 1, 1, kW * kH * 3, kJpegParameters},
      {"smaller than the destination", jpeg, JpegColour::BGR, kW + 8, kH, 1, (kW + 8) * kH * 3, kJpegParameters},
      {"buffer too small", jpeg, JpegColour::BGRA, kW, kH, 1, kW * kH * 3, kJpegParameters},
      {"8-bit stream, 16-bit destination", jpeg, JpegColour::RGB, kW, kH, 2, kW * kH * 6, kJpegParameters},
      {"12-bit stream, 8-bit destination", twelveBit, JpegColour::Gray, kW, kH, 1, kW * kH, kJpegParameters},
      {"12-bit stream, 16-bit destination (8-bit codec)", twelveBit, JpegColour::Gray, kW, kH, 2, kW * kH * 2,
       kJpegCodec},
      {"no output colour", jpeg, JpegColour::None, kW, kH, 1, kW * kH * 3, kJpegCodec},
      {"not a JPEG", Bytes(100, 0x42), JpegColour::BGR, kW, kH, 1, kW * kH * 3, kJpegStream},
      {"empty", Bytes{}, JpegColour::BGR, kW, kH, 1, kW * kH * 3, kJpegStream},
      {"truncated data", truncated, JpegColour::BGR, kW, kH, 1, kW * kH * 3, kJpegData},
  };
  for (const auto& c : cases) {
    Bytes out(c.bufferBytes, 0x5A);
    EXPECT_EQ(DecodeInto(c.jpeg, out, c.colour, c.w, c.h, c.sampleBytes), c.status) << c.name;
    if (c.status != kJpegData) {
      EXPECT_EQ(out, Bytes(c.bufferBytes, 0x5A)) << c.name;
    }
  }
}

TEST(JpegDecoder, IgnoresBytesAfterTheEndOfTheStream) {
  Bytes jpeg = EncodeJpeg(Picture(1).data(), kW, kH, JpegKind::Mono8, 95);
  const Bytes expected = Reference(jpeg, TJPF_GRAY);
  jpeg.resize(jpeg.size() + 4096, 0xEE);  // the buffer is larger than the valid payload
  Bytes out(size_t(kW) * kH);
  ASSERT_EQ(DecodeInto(jpeg, out, JpegColour::Gray), kJpegOk);
  EXPECT_EQ(out, expected);
}

}  // namespace
