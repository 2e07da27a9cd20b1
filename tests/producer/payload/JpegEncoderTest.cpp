/*
 * Checks EncodeJpeg from the outside: synthetic images go in, and TurboJPEG reads the resulting
 * bytes back for their header fields and samples. JPEG is lossy, so decoded samples are compared
 * by signal-to-noise ratio in decibels instead of for equality. The two decoding tests each open a
 * decompressor handle, reuse it for their decodes and destroy it at the end. The last test needs
 * no handle, since its calls must end in a PayloadError.
 */
#include "ExpectPayloadError.h"
#include "PayloadEncoders.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

using norq::payload::EncodeJpeg;
using norq::payload::JpegKind;
using norq::payload::Subsampling;

int Channels(JpegKind kind) { return kind == JpegKind::Mono8 ? 1 : 3; }

// Smooth content whose channels differ, so that a swapped channel order shows.
std::vector<uint8_t> SmoothImage(uint32_t w, uint32_t h, int channels) {
  // Samples are interleaved, rows packed without padding. Channel 0 rises with x from 30 to at
  // most 179, channel 1 rises with y from 90 to at most 189, and channel 2 falls from 220 but
  // stays above 100, so no value wraps in uint8_t.
  std::vector<uint8_t> img(std::size_t(w) * h * channels);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c)
        img[(std::size_t(y) * w + x) * channels + c] = uint8_t(c == 0   ? 30 + x * 150 / w
                                                               : c == 1 ? 90 + y * 100 / h
                                                                        : 220 - (x + y) * 120 / (w + h));
  return img;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  // Identical images would divide by zero below, so they get a fixed high score. For scale, an
  // error of 1 in every sample gives about 48 dB, and the 30 dB used as a limit is a mean squared
  // error of about 65.
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * a.size() / sum);
}

struct Header {
  // The last two start at -1 because 0 is already a meaningful value for both: TJSAMP_444 and
  // TJCS_RGB.
  int width = 0, height = 0, subsampling = -1, colourspace = -1;
};

Header ReadHeader(tjhandle tj, std::vector<uint8_t>& jpeg) {
  Header h;
  // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function returning
  // Header can't do.
  EXPECT_EQ(tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &h.width, &h.height, &h.subsampling, &h.colourspace), 0)
      << tjGetErrorStr2(tj);
  return h;
}

TEST(JpegEncoder, RoundTripsThroughTurboJpegWithTheImageGeometry) {
  struct Kind {
    JpegKind kind;
    int decodeFormat;
  };
  const Kind kinds[] = {
      {JpegKind::Mono8, TJPF_GRAY}, {JpegKind::Color8FromRgb8, TJPF_RGB}, {JpegKind::Color8FromBgr8, TJPF_BGR}};
  const std::pair<Subsampling, int> samplings[] = {
      {Subsampling::Chroma444, TJSAMP_444}, {Subsampling::Chroma422, TJSAMP_422}, {Subsampling::Chroma420, TJSAMP_420}};
  // 64x48 divides into whole coding units at all three subsamplings (up to 16x16 pixels); the
  // other sizes leave partial units at the right and bottom edges.
  const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {17, 9}, {64, 48}, {333, 101}};

  tjhandle tj = tjInitDecompress();
  ASSERT_NE(tj, nullptr);
  for (const auto& k : kinds)
    for (const auto& [sub, tjSub] : samplings)
      for (const auto& [w, h] : sizes) {
        SCOPED_TRACE("kind " + std::to_string(int(k.kind)) + " subsampling " + std::to_string(tjSub) + " " +
                     std::to_string(w) + "x" + std::to_string(h));
        const int channels = Channels(k.kind);
        const auto img = SmoothImage(w, h, channels);
        auto jpeg = EncodeJpeg(img.data(), w, h, k.kind, 90, sub);
        const Header header = ReadHeader(tj, jpeg);
        EXPECT_EQ(header.width, int(w));
        EXPECT_EQ(header.height, int(h));
        // A grey image has no chroma to subsample, so the requested subsampling must leave no
        // trace in its header.
        EXPECT_EQ(header.subsampling, channels == 1 ? TJSAMP_GRAY : tjSub);
        EXPECT_EQ(header.colourspace, channels == 1 ? TJCS_GRAY : TJCS_YCbCr);

        std::vector<uint8_t> decoded(img.size());
        // Pitch 0 means tightly packed rows, the layout SmoothImage writes, so Psnr can compare
        // index by index.
        ASSERT_EQ(tjDecompress2(tj, jpeg.data(), jpeg.size(), decoded.data(), int(w), 0, int(h), k.decodeFormat, 0), 0)
            << tjGetErrorStr2(tj);
        EXPECT_GT(Psnr(img, decoded), 30.0);
      }
  tjDestroy(tj);
}

TEST(JpegEncoder, HigherQualityGivesLargerAndCloserPayloads) {
  const uint32_t w = 96, h = 64;
  std::vector<uint8_t> img = SmoothImage(w, h, 1);
  // Flipping bit 6 moves a sample by 64; the first goes from 30 to 94.
  for (std::size_t i = 0; i < img.size(); i += 7) img[i] ^= 0x40;  // detail that costs bits
  tjhandle tj = tjInitDecompress();
  ASSERT_NE(tj, nullptr);
  auto decodeAt = [&](int quality, std::size_t& size) {
    auto jpeg = EncodeJpeg(img.data(), w, h, JpegKind::Mono8, quality);
    size = jpeg.size();
    std::vector<uint8_t> out(img.size());
    EXPECT_EQ(tjDecompress2(tj, jpeg.data(), jpeg.size(), out.data(), int(w), 0, int(h), TJPF_GRAY, 0), 0);
    return Psnr(img, out);
  };
  std::size_t lowSize = 0, highSize = 0;
  const double low = decodeAt(10, lowSize);
  const double high = decodeAt(100, highSize);
  EXPECT_LT(lowSize, highSize);
  EXPECT_LT(low, high);
  tjDestroy(tj);
}

TEST(JpegEncoder, RefusesBadArguments) {
  const std::vector<uint8_t> img(3 * 16 * 16, 128);
  const uint8_t* p = img.data();
  ExpectPayloadError([&] { EncodeJpeg(nullptr, 16, 16, JpegKind::Mono8); }, "null");
  ExpectPayloadError([&] { EncodeJpeg(p, 0, 16, JpegKind::Mono8); }, "image size");
  ExpectPayloadError([&] { EncodeJpeg(p, 16, 0, JpegKind::Color8FromRgb8); }, "image size");
  // 65500 is libjpeg's largest dimension. The buffer holds only 768 bytes, so oversized images
  // must be refused before any sample is read.
  ExpectPayloadError([&] { EncodeJpeg(p, 65501, 1, JpegKind::Mono8); }, "image size");
  ExpectPayloadError([&] { EncodeJpeg(p, 1, 70000, JpegKind::Mono8); }, "image size");
  for (int q : {0, -5, 101}) ExpectPayloadError([&] { EncodeJpeg(p, 16, 16, JpegKind::Mono8, q); }, "quality");
  ExpectPayloadError([&] { EncodeJpeg(p, 16, 16, static_cast<JpegKind>(9)); }, "kind");
  ExpectPayloadError([&] { EncodeJpeg(p, 16, 16, JpegKind::Color8FromBgr8, 90, static_cast<Subsampling>(7)); },
                     "subsampling");
}

}  // namespace
