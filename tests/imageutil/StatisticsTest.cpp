// Statistics through Image::CalculateStatistics: formulas on tiny images, channel selection, sharing
// between copies, and refusals.
#include <gtest/gtest.h>

#include <numeric>

#include <kelvorane/ImageStatistics.h>
#include "ImageUtilTestSupport.h"
#include "imageutil/ImageStatsCalculator.h"

using namespace Kelvorane;
using kelvtest::MakeImage;

namespace {

struct Figures {
  unsigned int rangeMin, rangeMax, valueMin, valueMax, numValues;
  float mean;
  int* histogram;
};

Figures Read(const ImageStatistics& s, StatisticsChannel c) {
  Figures f{};
  s.GetStatistics(c, &f.rangeMin, &f.rangeMax, &f.valueMin, &f.valueMax, &f.numValues, &f.mean, &f.histogram);
  return f;
}

}  // namespace

TEST(ImageStatistics, Mono8AndMono16) {
  ImageStatistics stats;
  stats.EnableGreyOnly();
  auto mono8 = MakeImage<uint8_t>(3, 2, PixelFormat_Mono8, {7, 7, 7, 7, 7, 7});
  mono8->CalculateStatistics(stats);
  Figures f = Read(stats, GREY);
  EXPECT_EQ(f.rangeMax, 255u);
  EXPECT_EQ(f.valueMin, 7u);
  EXPECT_EQ(f.valueMax, 7u);
  EXPECT_EQ(f.numValues, 256u);
  EXPECT_FLOAT_EQ(f.mean, 7.0f);
  EXPECT_EQ(f.histogram[7], 6);
  EXPECT_EQ(std::accumulate(f.histogram, f.histogram + 65536, 0), 6);

  auto mono16 = MakeImage<uint16_t>(2, 2, PixelFormat_Mono16, {1000, 3000, 65535, 0});
  mono16->CalculateStatistics(stats);
  f = Read(stats, GREY);
  EXPECT_EQ(f.rangeMax, 65535u);
  EXPECT_EQ(f.numValues, 65536u);
  EXPECT_EQ(f.valueMin, 0u);
  EXPECT_EQ(f.valueMax, 65535u);
  EXPECT_FLOAT_EQ(f.mean, 69535.0f / 4);
  EXPECT_EQ(f.histogram[65535], 1);

  // A Mono8 calculation afterwards rewrites only the first 256 bins.
  mono8->CalculateStatistics(stats);
  f = Read(stats, GREY);
  EXPECT_EQ(f.histogram[7], 6);
  EXPECT_EQ(f.histogram[1000], 1);
}

TEST(ImageStatistics, ColourChannelsAreTheSameForEitherSampleOrder) {
  const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 10, 20, 30, 200, 100, 50};
  std::vector<uint8_t> bgr = rgb, rgba, bgra;
  for (size_t i = 0; i < 12; i += 3) std::swap(bgr[i], bgr[i + 2]);
  for (size_t i = 0; i < 12; i += 3) {
    rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], static_cast<uint8_t>(i * 20)});
    bgra.insert(bgra.end(), {bgr[i], bgr[i + 1], bgr[i + 2], 255});
  }
  const ImagePtr images[] = {MakeImage(2, 2, PixelFormat_RGB8, rgb), MakeImage(2, 2, PixelFormat_BGR8, bgr),
                             MakeImage(2, 2, PixelFormat_RGBa8, rgba), MakeImage(2, 2, PixelFormat_BGRa8, bgra)};
  std::vector<std::vector<float>> means;
  for (const auto& image : images) {
    ImageStatistics stats;
    stats.EnableAll();
    image->CalculateStatistics(stats);
    std::vector<float> m;
    for (int c = RED; c <= LIGHTNESS; ++c) m.push_back(Read(stats, static_cast<StatisticsChannel>(c)).mean);
    means.push_back(m);
    const Figures red = Read(stats, RED);
    EXPECT_EQ(red.valueMin, 0u);
    EXPECT_EQ(red.valueMax, 255u);
    EXPECT_FLOAT_EQ(red.mean, (255 + 0 + 10 + 200) / 4.0f);
    EXPECT_EQ(red.histogram[255], 1);
    const Figures grey = Read(stats, GREY);
    EXPECT_EQ(grey.numValues, 0u);
    EXPECT_EQ(grey.rangeMax, 0u);
  }
  for (const auto& m : means) EXPECT_EQ(m, means[0]);
}

TEST(ImageStatistics, HlsOfKnownColours) {
  struct Row {
    uint8_t r, g, b, h, l, s;
  };
  // Hue on the full circle (0..255 for 0..360 degrees), lightness and saturation 0..255.
  const Row rows[] = {{255, 0, 0, 0, 128, 255},   {0, 255, 0, 85, 128, 255},  {0, 0, 255, 171, 128, 255},
                      {128, 128, 128, 0, 128, 0}, {255, 255, 255, 0, 255, 0}, {0, 0, 0, 0, 0, 0}};
  for (const Row& row : rows) {
    uint8_t hls[3];
    RgbToHls(row.r, row.g, row.b, hls);
    EXPECT_EQ(hls[0], row.h) << int(row.r) << "," << int(row.g) << "," << int(row.b);
    EXPECT_EQ(hls[1], row.l);
    EXPECT_EQ(hls[2], row.s);
  }
}

TEST(ImageStatistics, DisabledChannelsAreResetAndCopiesShareRecords) {
  ImageStatistics a;
  a.EnableAll();
  MakeImage<uint8_t>(2, 1, PixelFormat_RGB8, {1, 2, 3, 4, 5, 6})->CalculateStatistics(a);
  ImageStatistics b(a);
  b.SetChannelStatus(RED, false);
  bool enabled = true;
  a.GetChannelStatus(RED, &enabled);
  EXPECT_FALSE(enabled);
  MakeImage<uint8_t>(2, 1, PixelFormat_RGB8, {1, 2, 3, 4, 5, 6})->CalculateStatistics(b);
  EXPECT_EQ(Read(a, RED).numValues, 0u);
  EXPECT_EQ(Read(a, RED).histogram[1], 0);
  EXPECT_FLOAT_EQ(Read(a, GREEN).mean, 3.5f);

  ImageStatistics c;
  c = b;
  c.DisableAll();
  b.GetChannelStatus(BLUE, &enabled);
  EXPECT_FALSE(enabled);

  // Channels above 6 are ignored, null outputs are skipped.
  unsigned int untouched = 99;
  a.GetRange(static_cast<StatisticsChannel>(7), &untouched, nullptr);
  EXPECT_EQ(untouched, 99u);
  a.SetChannelStatus(static_cast<StatisticsChannel>(9), true);
  a.GetStatistics(GREEN, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST(ImageStatistics, OtherFormatsRefusedAfterResettingDisabledChannels) {
  ImageStatistics stats;
  stats.EnableGreyOnly();
  MakeImage<uint8_t>(2, 1, PixelFormat_Mono8, {9, 9})->CalculateStatistics(stats);
  stats.DisableAll();
  kelvtest::ExpectRefusal(
      [&] {
        MakeImage<uint8_t>(2, 2, PixelFormat_BayerRG8, {1, 2, 3, 4})->CalculateStatistics(stats);
      },
      -1003, "Unsupported pixel format namespace.");
  EXPECT_EQ(Read(stats, GREY).histogram[9], 0);
}
