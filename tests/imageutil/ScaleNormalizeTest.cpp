// Scaling and normalisation: sizes and pixels for the factor table, sample mapping for the type pairs,
// and every refusal with its text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ImageUtilTestSupport.h"
#include <kelvorane/ImageUtility.h>
#include "imageutil/ImageValidation.h"

using namespace Kelvorane;
using kelvtest::ExpectRefusal;
using kelvtest::MakeImage;
using kelvtest::Samples;

namespace {

std::vector<uint8_t> Ramp(size_t n) {
  std::vector<uint8_t> v(n);
  // The cast wraps above 255, so larger images repeat the ramp; the expected pixels are cast the
  // same way.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i);
  return v;
}

}  // namespace

TEST(ImageScaling, FactorsGiveTheExpectedSizesAndPixels) {
  struct Case {
    size_t width, height;
    double factor;
    size_t scaledWidth, scaledHeight;
  };
  // The scale is a whole number of pixels: 2.5 enlarges by 3 and 1.4 by 1. A factor below 1 goes
  // through its reciprocal, so 0.4 gives 2.5 and a step of 3, and 0.75 gives a step of 1. Sizes
  // are divided rounding down: 5 / 2 = 2.
  const Case cases[] = {{4, 3, 2.0, 8, 6}, {4, 3, 2.5, 12, 9}, {4, 3, 1.4, 4, 3},        {5, 5, 0.5, 2, 2},
                        {9, 9, 0.4, 3, 3}, {4, 3, 0.75, 4, 3}, {98, 98, 1.0 / 49, 2, 2}, {186, 93, 1.0 / 93, 2, 1}};
  for (const Case& c : cases) {
    auto src = MakeImage(c.width, c.height, PixelFormat_Mono8, Ramp(c.width * c.height));
    auto dst = ImageUtility::CreateScaled(src, ImageUtility::NEAREST_NEIGHBOR, c.factor);
    // The sizes are asserted, not just expected, because the pixel loop reads as many samples as
    // the table promises.
    ASSERT_EQ(dst->GetWidth(), c.scaledWidth) << c.factor;
    ASSERT_EQ(dst->GetHeight(), c.scaledHeight) << c.factor;
    EXPECT_EQ(dst->GetPixelFormat(), PixelFormat_Mono8);
    const auto out = Samples<uint8_t>(dst, c.scaledWidth * c.scaledHeight);
    const bool enlarge = c.factor >= 1.0;
    // The whole step is recovered from the widths: 12 / 4 = 3 when enlarging, 5 / 2 = 2 when
    // reducing.
    const size_t n = enlarge ? c.scaledWidth / c.width : c.width / c.scaledWidth;
    for (size_t y = 0; y < c.scaledHeight; ++y)
      for (size_t x = 0; x < c.scaledWidth; ++x) {
        // Each output pixel takes the top left pixel of its block, not the middle one. For 5 x 5
        // at 0.5, output (1, 1) reads source (2, 2), which holds 2 x 5 + 2 = 12; the last source
        // row and column are not used.
        const size_t sy = enlarge ? y / n : y * n, sx = enlarge ? x / n : x * n;
        ASSERT_EQ(out[y * c.scaledWidth + x], static_cast<uint8_t>(sy * c.width + sx)) << c.factor;
      }
  }
}

TEST(ImageScaling, WideSamplesMoveAsBytes) {
  auto src = MakeImage<uint16_t>(2, 2, PixelFormat_RGB16, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 5, 7);
  auto dst = ImageUtility::CreateScaled(src, ImageUtility::NEAREST_NEIGHBOR, 3.0);
  ASSERT_EQ(dst->GetWidth(), 6u);
  // The source's offsets of 5 and 7 are not carried over to the scaled image.
  EXPECT_EQ(dst->GetXOffset(), 0u);
  const auto out = Samples<uint16_t>(dst, 6 * 6 * 3);
  // Pixel (5, 5) comes from source pixel (1, 1), whose third channel is 12. Pixel (4, 0) below
  // comes from (1, 0), whose first channel is 4, so whole pixels are repeated, not single samples.
  EXPECT_EQ(out[(5 * 6 + 5) * 3 + 2], 12);
  EXPECT_EQ(out[(0 * 6 + 4) * 3 + 0], 4);
}

TEST(ImageScaling, Refusals) {
  auto mono = MakeImage(4, 4, PixelFormat_Mono8, Ramp(16));
  ImagePtr empty;
  ExpectRefusal([&] { ImageUtility::CreateScaled(empty, ImageUtility::NEAREST_NEIGHBOR, 2.0); }, -1009,
                "Parameter is not initialized. srcImage is NULL.");
  ExpectRefusal([&] { ImageUtility::CreateScaled(Image::Create(), ImageUtility::NEAREST_NEIGHBOR, 2.0); }, -1009,
                "The image is not initialized.");
  ExpectRefusal(
      [&] {
        // The destination is null as well, yet the message is about the source: its format is
        // checked first.
        auto bayer = MakeImage(4, 4, PixelFormat_BayerRG8, Ramp(16));
        ImageUtility::CreateScaled(bayer, empty, ImageUtility::NEAREST_NEIGHBOR, 2.0);
      },
      -1009, "Raw bayer image scaling is not supported. Invalid parameter srcImage.");
  ExpectRefusal([&] { ImageUtility::CreateScaled(mono, empty, ImageUtility::NEAREST_NEIGHBOR, 2.0); }, -1009,
                "destImage is NULL.");
  ExpectRefusal(
      [&] {
        ImageUtility::CreateScaled(MakeImage<uint16_t>(2, 1, PixelFormat_Mono12, {1, 2}),
                                   ImageUtility::NEAREST_NEIGHBOR, 2.0);
      },
      -1009, "Please provide an image with data of type char, short or float.");
  // The factor of 0.0 would be refused too, so this also pins that the algorithm is checked before
  // the factor.
  ExpectRefusal([&] { ImageUtility::CreateScaled(mono, static_cast<ImageUtility::ImageScalingAlgorithm>(1), 0.0); },
                -1009, "The specified image scaling algorithm is not supported. Invalid parameter scalingAlg.");
  for (double factor : {0.0, -1.0, 0.25, std::nan("")})
    ExpectRefusal(
        [&] {
          // A 3 x 3 source makes 0.25 fail: the step is 4 and 3 / 4 rounds down to 0 pixels. The 4
          // x 4 image used elsewhere would still give one pixel.
          ImageUtility::CreateScaled(MakeImage(3, 3, PixelFormat_Mono8, Ramp(9)), ImageUtility::NEAREST_NEIGHBOR,
                                     factor);
        },
        -1009, "too small to store in an image");
  ExpectRefusal(
      [&] {
        ImageUtility::CreateScaled(mono, ImageUtility::NEAREST_NEIGHBOR, std::numeric_limits<double>::infinity());
      },
      -1009, "too large to store in an image");

  // 8 x 8 would suit a factor of 2; a factor of 3 needs exactly 12 x 12.
  auto wrongSize = MakeImage(8, 8, PixelFormat_Mono8, std::vector<uint8_t>(64, 1));
  ExpectRefusal([&] { ImageUtility::CreateScaled(mono, wrongSize, ImageUtility::NEAREST_NEIGHBOR, 3.0); }, -1009,
                "Destination image dimensions cannot store scaled image. Current image W x H = 8 x 8. Expected image "
                "W x H = 12 x 12.");
  // Size and bytes per sample both fit here, so only the signedness of the format can cause the
  // refusal.
  auto wrongFormat = MakeImage(8, 8, PixelFormat_Mono8s, std::vector<int8_t>(64, 1));
  ExpectRefusal([&] { ImageUtility::CreateScaled(mono, wrongFormat, ImageUtility::NEAREST_NEIGHBOR, 2.0); }, -1009,
                "Source: Mono8, Destination: Mono8s.");
  // The refused call wrote nothing to the destination.
  EXPECT_EQ(Samples<int8_t>(wrongFormat, 64), std::vector<int8_t>(64, 1));
}

TEST(ImageNormalization, SampleMappingForTypePairs) {
  auto mono8 = MakeImage<uint8_t>(3, 1, PixelFormat_Mono8, {10, 15, 20});
  // The samples' own minimum and maximum, 10 and 20, are the source range: 15 maps to 5 x 255 / 10
  // = 127.5, truncated to 127.
  EXPECT_EQ(Samples<uint8_t>(ImageUtility::CreateNormalized(mono8, PixelFormat_Mono8), 3),
            (std::vector<uint8_t>{0, 127, 255}));

  auto small = MakeImage<uint8_t>(3, 1, PixelFormat_Mono8, {0, 1, 2});
  // Truncation is toward zero for negative results too: 1 maps to 255 / 2 - 128 = -0.5, which
  // becomes 0 and not -1.
  EXPECT_EQ(Samples<int8_t>(ImageUtility::CreateNormalized(small, PixelFormat_Mono8s), 3),
            (std::vector<int8_t>{-128, 0, 127}));

  auto limits = ImageUtility::CreateNormalized(mono8, PixelFormat_Mono16, ImageUtility::LIMIT_MIN_LIMIT_MAX);
  // The source range is now the type's 0..255 instead of the data's, so each sample is multiplied
  // by 65535 / 255 = 257.
  EXPECT_EQ(Samples<uint16_t>(limits, 3), (std::vector<uint16_t>{2570, 3855, 5140}));

  auto toFloat = ImageUtility::CreateNormalized(mono8, 0.0, 1.0, PixelFormat_Mono32f);
  EXPECT_EQ(Samples<float>(toFloat, 3), (std::vector<float>{0.0f, 0.5f, 1.0f}));

  // Float limits of the whole float range no longer overflow the source range.
  const float big = std::numeric_limits<float>::max();
  auto floats = MakeImage<float>(3, 1, PixelFormat_Mono32f, {-big, 0.0f, big});
  auto mapped =
      ImageUtility::CreateNormalized(floats, 0.0, 255.0, PixelFormat_Mono8, ImageUtility::LIMIT_MIN_LIMIT_MAX);
  EXPECT_EQ(Samples<uint8_t>(mapped, 3), (std::vector<uint8_t>{0, 127, 255}));

  // Equal samples: refused from the data, mapped from the limits.
  auto flat = MakeImage<uint8_t>(2, 1, PixelFormat_Mono8, {9, 9});
  // The source range would be 9 - 9 = 0 wide, which leaves nothing to divide by.
  ExpectRefusal([&] { ImageUtility::CreateNormalized(flat, PixelFormat_Mono8); }, -1009,
                "Invalid source image data. Cannot normalize. Invalid parameter srcImage.");
  EXPECT_EQ(
      Samples<uint8_t>(ImageUtility::CreateNormalized(flat, PixelFormat_Mono8, ImageUtility::LIMIT_MIN_LIMIT_MAX), 2),
      (std::vector<uint8_t>{9, 9}));

  // In place.
  ImageUtility::CreateNormalized(mono8, mono8, 0.0, 100.0);
  // This overwrites the source used by the checks above, so it has to stay last.
  EXPECT_EQ(Samples<uint8_t>(mono8, 3), (std::vector<uint8_t>{0, 50, 100}));
}

TEST(ImageNormalization, Refusals) {
  auto mono8 = MakeImage<uint8_t>(3, 1, PixelFormat_Mono8, {10, 15, 20});
  const char* family = "Source and destination pixel format must be of the same type";
  ExpectRefusal([&] { ImageUtility::CreateNormalized(mono8, PixelFormat_RGB8); }, -1009, family);
  ExpectRefusal(
      [&] {
        // The same channels in another order still count as a different type.
        ImageUtility::CreateNormalized(MakeImage<uint8_t>(1, 1, PixelFormat_RGB8, {1, 2, 3}), PixelFormat_BGR8);
      },
      -1009, family);
  auto mono10 = MakeImage<uint16_t>(2, 1, PixelFormat_Mono10, {1, 2});
  // Mono10 is on both sides in this call and the next. Without an explicit output range the
  // message names the destination, with one it names the source.
  ExpectRefusal([&] { ImageUtility::CreateNormalized(mono10, PixelFormat_Mono10); }, -1009,
                "Invalid parameter destImage. Please provide");
  ExpectRefusal([&] { ImageUtility::CreateNormalized(mono10, 0.0, 5.0, PixelFormat_Mono10); }, -1009,
                "Invalid parameter srcImage. Please provide");
  // In turn: below the type's minimum, above its maximum, empty, reversed, and not a number.
  for (auto range : {std::pair<double, double>{-1, 200}, {0, 256}, {5, 5}, {6, 5}, {std::nan(""), 5}})
    ExpectRefusal([&] { ImageUtility::CreateNormalized(mono8, range.first, range.second); }, -1009,
                  "The min and max must be in the value range");
  // An unknown data range has its own error code, -1003, unlike the other refusals in this test.
  ExpectRefusal(
      [&] { ImageUtility::CreateNormalized(mono8, PixelFormat_Mono8, static_cast<ImageUtility::SourceDataRange>(4)); },
      -1003, "Unsupported source data range provided.");
  // Only the y offset differs, and that alone is enough for a refusal; the samples are then
  // checked to be untouched.
  auto shifted = MakeImage<uint8_t>(3, 1, PixelFormat_Mono8, {1, 1, 1}, 0, 2);
  ExpectRefusal([&] { ImageUtility::CreateNormalized(mono8, shifted); }, -1009,
                "different width, height, x offset, and/or y offset. Invalid parameter srcImage or destImage.");
  EXPECT_EQ(Samples<uint8_t>(shifted, 3), (std::vector<uint8_t>{1, 1, 1}));
}

// Samples outside a recorded data range narrower than the data map beyond the output range; they are
// saturated to the destination type's bounds instead of keeping the low bits of the integer.
TEST(ImageNormalization, OutOfRangeSamplesSaturate) {
  auto src = MakeImage<uint8_t>(5, 1, PixelFormat_Mono8, {0, 50, 100, 200, 255});
  ImageUtil::SetImageDataRange(src, 50.0f, 200.0f);
  // d = sample - 50; v = d x outRange / 150 + min, truncated toward zero, then saturated.
  EXPECT_EQ(
      Samples<uint8_t>(ImageUtility::CreateNormalized(src, PixelFormat_Mono8, ImageUtility::LIMIT_MIN_LIMIT_MAX), 5),
      (std::vector<uint8_t>{0, 0, 85, 255, 255}));  // without saturation: 171, 0, 85, 255, 92
  // The slope is 255 / 150 = 1.7, so 100 maps to 50 x 1.7 - 128 = -43. Sample 0 would reach -213
  // and sample 255 about 220, so they stop at the type's bounds.
  EXPECT_EQ(
      Samples<int8_t>(ImageUtility::CreateNormalized(src, PixelFormat_Mono8s, ImageUtility::LIMIT_MIN_LIMIT_MAX), 5),
      (std::vector<int8_t>{-128, -128, -43, 127, 127}));
  // 100 maps to 50 x 65535 / 150 = 21845.
  EXPECT_EQ(
      Samples<uint16_t>(ImageUtility::CreateNormalized(src, PixelFormat_Mono16, ImageUtility::LIMIT_MIN_LIMIT_MAX), 5),
      (std::vector<uint16_t>{0, 0, 21845, 65535, 65535}));
  // The requested 10..20 does not clamp the output: 0 maps to -50 x 10 / 150 + 10 = 6.67, stored
  // as 6, and 255 maps to 23.67, stored as 23.
  EXPECT_EQ(Samples<uint8_t>(ImageUtility::CreateNormalized(src, 10.0, 20.0, ImageUtility::LIMIT_MIN_LIMIT_MAX), 5),
            (std::vector<uint8_t>{6, 10, 13, 20, 23}));  // inside the type's range nothing is saturated
}
