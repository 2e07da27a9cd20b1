// JPEG payload decoder: payloads from the producer's encoders, checked against TurboJPEG's own decode
// (8-bit streams) and against the encoded samples (12-bit streams).
#include "PayloadEncoders.h"
#include "convert/JpegPayloadDecoder.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace Kelvorane::JpegPayload;
using norq::payload::EncodeJpeg;
using norq::payload::EncodeJpeg12;
using norq::payload::JpegKind;
using norq::payload::Subsampling;
using Bytes = std::vector<uint8_t>;

// At 24 by 10 the picture does not fill whole 16 by 16 blocks of a 4:2:0 stream: two blocks cover
// 32 by 16, so a decode has to crop on the right and at the bottom.
constexpr uint32_t kW = 24, kH = 10;

// Samples are packed without row padding and wrap modulo 256. With three channels, byte 20 is 260
// + 6 * 20 = 380, stored as 124, and byte 21 is 273 + 0, stored as 17, so neighbouring pixels and
// channels differ.
Bytes Picture(int channels) {
  Bytes px(size_t(kW) * kH * channels);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 13 + (i / channels) % 7 * 20);
  return px;
}

// Pitch 0 means tightly packed rows and flags 0 keep TurboJPEG's default upsampling and transform,
// so exact equality holds only for a decoder that gives the same results as those defaults. A
// failed decode is recorded without leaving the function, since ASSERT macros cannot be used where
// a value is returned, and the handle is still destroyed.
Bytes Reference(const Bytes& jpeg, int pixelFormat) {
  tjhandle h = tjInitDecompress();
  Bytes out(size_t(kW) * kH * tjPixelSize[pixelFormat]);
  EXPECT_EQ(tjDecompress2(h, jpeg.data(), jpeg.size(), out.data(), kW, 0, kH, pixelFormat, 0), 0);
  tjDestroy(h);
  return out;
}

// The width and height describe the destination, not the stream, while the capacity is the real
// size of the vector. The three can therefore disagree, which the refusal tests rely on.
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
      // The filler makes bytes that the decoder leaves unwritten show up in the comparison,
      // instead of passing as zeros.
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
  // Blue and red are compared here; green is covered by the exact comparison with TurboJPEG above.
  for (size_t i = 0; i < mono.size(); ++i) ASSERT_TRUE(bgr[3 * i] == mono[i] && bgr[3 * i + 2] == mono[i]);
}

TEST(JpegDecoder, RefusesWhatDoesNotFitBeforeWriting) {
  const Bytes jpeg = EncodeJpeg(Picture(3).data(), kW, kH, JpegKind::Color8FromBgr8, 80, Subsampling::Chroma444);
  Bytes twelveBit = jpeg;  // the frame header's precision byte says 12
  // The search starts after the two-byte start marker. The frame marker takes two bytes and its
  // length two more, so precision sits at offset 4. Only the header changes; the scan still holds
  // 8-bit data.
  for (size_t i = 2; i + 4 < twelveBit.size(); ++i)
    if (twelveBit[i] == 0xFF && twelveBit[i + 1] == 0xC0) {
      twelveBit[i + 4] = 12;
      break;
    }
  // Stops the test if no such frame header was found, because the 12-bit case below would then be
  // an ordinary 8-bit stream.
  ASSERT_EQ(SamplePrecision(twelveBit.data(), twelveBit.size()), 12);
  // Cuts the end marker and the tail of the scan but leaves the headers whole, so the failure
  // appears during decoding and not while the header is checked.
  Bytes truncated(jpeg.begin(), jpeg.end() - 40);
  // Buffer size is set apart from the dimensions so that one cause can be tested at a time: the
  // 22-wide destination still has all 720 bytes, while BGRA needs 960 and gets 720. The 32-wide
  // case shows that dimensions must match exactly, not merely be large enough.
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
      {"no output colour", jpeg, JpegColour::None, kW, kH, 1, kW * kH * 3, kJpegCodec},
      {"not a JPEG", Bytes(100, 0x42), JpegColour::BGR, kW, kH, 1, kW * kH * 3, kJpegStream},
      {"empty", Bytes{}, JpegColour::BGR, kW, kH, 1, kW * kH * 3, kJpegStream},
      {"truncated data", truncated, JpegColour::BGR, kW, kH, 1, kW * kH * 3, kJpegData},
  };
  for (const auto& c : cases) {
    Bytes out(c.bufferBytes, 0x5A);
    EXPECT_EQ(DecodeInto(c.jpeg, out, c.colour, c.w, c.h, c.sampleBytes), c.status) << c.name;
    // Damaged scan data is noticed only once decoding is under way, so rows may already be
    // written. For the other statuses the buffer must be untouched.
    if (c.status != kJpegData) {
      EXPECT_EQ(out, Bytes(c.bufferBytes, 0x5A)) << c.name;
    }
  }
}

// 12-bit samples: 0..4095 with a ramp, a few extremes and a colour cast per channel.
std::vector<uint16_t> Picture12(int channels) {
  std::vector<uint16_t> px(size_t(kW) * kH * channels);
  for (size_t i = 0; i < px.size(); ++i) {
    const size_t pixel = i / channels, c = i % channels;
    // The largest value is 23 * 120 + 9 * 40 + 2 * 400 = 3920, so the ramp stays within 12 bits
    // without clamping.
    px[i] = uint16_t((pixel % kW) * 120 + (pixel / kW) * 40 + c * 400);
  }
  px[0] = 0;
  px[channels] = 4095;
  return px;
}

// Reads the bytes in the machine's own order, so the decoder is expected to write native 16-bit
// samples. Copying avoids alignment trouble, and an odd last byte would be dropped.
std::vector<uint16_t> Words(const Bytes& b) {
  std::vector<uint16_t> w(b.size() / 2);
  std::memcpy(w.data(), b.data(), w.size() * 2);
  return w;
}

// Walks the length of the first vector, so the second must be at least as long. Widening to int
// keeps negative differences from wrapping.
int MaxDifference(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

// Streams of 12-bit samples decode into 16-bit grey or red-green-blue samples that keep their 12-bit
// values (at most 4095); a grey stream repeats its value in every channel and a colour stream gives its
// luminance in a grey destination.
TEST(JpegDecoder, TwelveBitStreamsIntoSixteenBitDestinations) {
  const std::vector<uint16_t> grey = Picture12(1), rgb = Picture12(3);
  const Bytes greyJpeg = EncodeJpeg12(grey.data(), kW, kH, 1, 100);
  const Bytes rgbJpeg = EncodeJpeg12(rgb.data(), kW, kH, 3, 100);
  ASSERT_EQ(SamplePrecision(greyJpeg.data(), greyJpeg.size()), 12);
  ASSERT_EQ(SamplePrecision(rgbJpeg.data(), rgbJpeg.size()), 12);

  Bytes mono(size_t(kW) * kH * 2), colour(size_t(kW) * kH * 6), greyColour(size_t(kW) * kH * 6),
      colourMono(size_t(kW) * kH * 2);
  ASSERT_EQ(DecodeInto(greyJpeg, mono, JpegColour::Gray, kW, kH, 2), kJpegOk);
  ASSERT_EQ(DecodeInto(rgbJpeg, colour, JpegColour::RGB, kW, kH, 2), kJpegOk);
  ASSERT_EQ(DecodeInto(greyJpeg, greyColour, JpegColour::RGB, kW, kH, 2), kJpegOk);
  ASSERT_EQ(DecodeInto(rgbJpeg, colourMono, JpegColour::Gray, kW, kH, 2), kJpegOk);

  // Even at quality 100 the transform and quantising round the samples, so they are compared
  // within a small tolerance.
  EXPECT_LE(MaxDifference(Words(mono), grey), 2);
  EXPECT_LE(MaxDifference(Words(colour), rgb), 4);
  // Next to the 4095 extreme the inverse transform can overshoot, and a 16-bit sample would hold
  // the excess. This requires limiting to the 12-bit range.
  for (uint16_t v : Words(colour)) ASSERT_LE(v, 4095);
  const std::vector<uint16_t> g = Words(mono), gc = Words(greyColour), cm = Words(colourMono);
  std::vector<uint16_t> luminance(g.size());
  for (size_t i = 0; i < g.size(); ++i) {
    ASSERT_TRUE(gc[3 * i] == g[i] && gc[3 * i + 1] == g[i] && gc[3 * i + 2] == g[i]) << i;
    // Computed from the samples before encoding, not from the decoded colour. Pixel 1 is 4095,
    // 520, 920, giving 1224.405 + 305.24 + 104.88 = 1634.525, rounded to 1635.
    luminance[i] = uint16_t(std::lround(0.299 * rgb[3 * i] + 0.587 * rgb[3 * i + 1] + 0.114 * rgb[3 * i + 2]));
  }
  EXPECT_LE(MaxDifference(cm, luminance), 4);
}

TEST(JpegDecoder, TwelveBitStreamsRefuseWhatDoesNotFit) {
  const std::vector<uint16_t> rgb = Picture12(3);
  const Bytes jpeg = EncodeJpeg12(rgb.data(), kW, kH, 3, 90);
  const Bytes truncated(jpeg.begin(), jpeg.end() - 60);
  Bytes headerOnly;  // up to the frame header: no Huffman tables, no scan
  // Either a baseline or an extended sequential frame marker is accepted, and the loop ends at the
  // first match. The big-endian length counts itself but not the marker: three components give 17,
  // so the copy ends 19 bytes after the marker starts.
  for (size_t i = 2; i + 4 < jpeg.size() && headerOnly.empty(); ++i)
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC1))
      headerOnly.assign(jpeg.begin(), jpeg.begin() + long(i + 2 + (jpeg[i + 2] << 8 | jpeg[i + 3])));
  // Precision can be read from the frame header alone, so the cut stream passes here and yet must
  // be refused as a stream error below.
  ASSERT_EQ(SamplePrecision(headerOnly.data(), headerOnly.size()), 12);
  // Blue-green-red order is accepted for 8-bit output but refused for 16-bit. The small buffer is
  // a single byte short, 1439 of 1440, which pins the exact limit.
  const struct {
    const char* name;
    const Bytes* jpeg;
    JpegColour colour;
    uint32_t w, h, sampleBytes, bufferBytes;
    int32_t status;
  } cases[] = {
      {"8-bit destination", &jpeg, JpegColour::RGB, kW, kH, 1, kW * kH * 3, kJpegParameters},
      {"8-bit grey destination", &jpeg, JpegColour::Gray, kW, kH, 1, kW * kH, kJpegParameters},
      {"16-bit destination without output colour", &jpeg, JpegColour::None, kW, kH, 2, kW * kH * 6, kJpegCodec},
      {"16-bit destination in blue-green-red order", &jpeg, JpegColour::BGR, kW, kH, 2, kW * kH * 6, kJpegParameters},
      {"wider than the destination", &jpeg, JpegColour::RGB, kW - 1, kH, 2, kW * kH * 6, kJpegParameters},
      {"buffer too small", &jpeg, JpegColour::RGB, kW, kH, 2, kW * kH * 6 - 1, kJpegParameters},
      {"header cut short", &headerOnly, JpegColour::RGB, kW, kH, 2, kW * kH * 6, kJpegStream},
      {"truncated data", &truncated, JpegColour::RGB, kW, kH, 2, kW * kH * 6, kJpegData},
  };
  for (const auto& c : cases) {
    Bytes out(c.bufferBytes, 0x5A);
    EXPECT_EQ(DecodeInto(*c.jpeg, out, c.colour, c.w, c.h, c.sampleBytes), c.status) << c.name;
    // As with 8-bit streams, only a failure inside the scan data may leave partial output.
    if (c.status != kJpegData) {
      EXPECT_EQ(out, Bytes(c.bufferBytes, 0x5A)) << c.name;
    }
  }
}

TEST(JpegDecoder, IgnoresBytesAfterTheEndOfTheStream) {
  Bytes jpeg = EncodeJpeg(Picture(1).data(), kW, kH, JpegKind::Mono8, 95);
  const Bytes expected = Reference(jpeg, TJPF_GRAY);
  // The reference was decoded before this padding, and the decoder is given the full padded size,
  // so it has to stop at the end marker by itself and still report success.
  jpeg.resize(jpeg.size() + 4096, 0xEE);  // the buffer is larger than the valid payload
  Bytes out(size_t(kW) * kH);
  ASSERT_EQ(DecodeInto(jpeg, out, JpegColour::Gray), kJpegOk);
  EXPECT_EQ(out, expected);
}

}  // namespace
