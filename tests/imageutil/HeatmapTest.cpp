// Heat maps: the default gradient's colours, the range, the gradient setters, 16-bit output, refusals.
// Runs in its own process: the gradient and range are process-wide.
#include <gtest/gtest.h>

#include "ImageUtilTestSupport.h"
#include <kelvorane/ImageUtilityHeatmap.h>
#include "imageutil/ImageValidation.h"

#include <vector>

using namespace Kelvorane;
using H = ImageUtilityHeatmap;
using kelvtest::ExpectRefusal;
using kelvtest::MakeImage;
using kelvtest::Samples;

namespace {

std::vector<uint8_t> ColoursOf(const std::vector<uint8_t>& values) {
  // The data range of a Mono8 image is its type's, 0..255.
  auto src = MakeImage<uint8_t>(values.size(), 1, PixelFormat_Mono8, values);
  // Each input pixel yields three output bytes, hence the count times 3. With a data range of
  // 0..255, a value's place on the gradient is value / 255.
  return Samples<uint8_t>(H::CreateHeatmap(src), values.size() * 3);
}

}  // namespace

// The steps share the process-wide gradient and range, so their order matters: the getter's
// refusals must be checked before the colours are set near the end.
TEST(Heatmap, DefaultGradientRangeAndSetters) {
  H::HeatmapColor low = H::HEATMAP_BLACK, high = H::HEATMAP_BLACK;
  ExpectRefusal([&] { H::GetHeatmapColorGradient(low, high); }, -1001, "The heatmap colors have not been defined.");

  // The colours fit six equal steps: black, blue, cyan, green, yellow, red, white. Value 43 lies
  // at 43 x 6 / 255 = 1.012, just past blue. Exact arithmetic would give it a green of 3, and
  // value 1 a blue of 6; the results pinned here are 2 and 5.
  EXPECT_EQ(ColoursOf({0, 255, 1, 43, 128, 200, 213}),
            (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 0, 0, 5, 0, 2, 255, 2, 255, 0, 255, 74, 0, 255, 3, 3}));
  // Drawing with the default gradient does not define the colours for the getter.
  ExpectRefusal([&] { H::GetHeatmapColorGradient(low, high); }, -1001, "not been defined");

  H::SetHeatmapRange(20, 80);
  // 20 and 80 percent of 255 are 51 and 204. Both ends belong to the range and get the gradient's
  // end colours, while 50 and 205 are drawn as their own grey.
  EXPECT_EQ(ColoursOf({50, 51, 204, 205}), (std::vector<uint8_t>{50, 50, 50, 0, 0, 0, 255, 255, 255, 205, 205, 205}));
  for (auto range : {std::pair<unsigned, unsigned>{50, 50}, {60, 40}, {10, 101}})
    ExpectRefusal([&] { H::SetHeatmapRange(range.first, range.second); }, -1009,
                  "ROI selection must be between 0 and 100.");
  unsigned int start = 0, end = 0;
  H::GetHeatmapRange(start, end);
  // The three refused calls above left the earlier range in force.
  EXPECT_EQ(start, 20u);
  EXPECT_EQ(end, 80u);
  H::SetHeatmapRange(53, 59);
  H::GetHeatmapRange(start, end);
  // A range does not have to read back as it was set: 53 and 59 come back as 52 and 58.
  EXPECT_EQ(start, 52u);
  EXPECT_EQ(end, 58u);
  H::SetHeatmapRange(0, 100);

  auto mono16 = MakeImage<uint16_t>(2, 1, PixelFormat_Mono16, {65535, 32768});
  // A full 16-bit channel is 255 x 255 = 65025, not 65535. Sample 32768 lies at 3.00005 of the six
  // steps, just past green, so red is 2.
  EXPECT_EQ(Samples<uint16_t>(H::CreateHeatmap(mono16), 6), (std::vector<uint16_t>{65025, 65025, 65025, 2, 65025, 0}));

  for (auto pair : {std::pair<int, int>{3, 3}, {0, 5}, {6, 8}})
    ExpectRefusal(
        [&] {
          H::SetHeatmapColorGradient(static_cast<H::HeatmapColor>(pair.first),
                                     static_cast<H::HeatmapColor>(pair.second));
        },
        -1009, "Desired color range is invalid.");
  H::SetHeatmapColorGradient(H::HEATMAP_BLUE, H::HEATMAP_RED);
  H::GetHeatmapColorGradient(low, high);
  EXPECT_EQ(low, H::HEATMAP_BLUE);
  EXPECT_EQ(high, H::HEATMAP_RED);
  EXPECT_EQ(ColoursOf({0, 255}), (std::vector<uint8_t>{0, 0, 255, 255, 0, 0}));
}

TEST(Heatmap, Refusals) {
  ImagePtr empty;
  ExpectRefusal([&] { H::CreateHeatmap(empty); }, -1009, "srcImage is NULL.");
  auto mono12 = MakeImage<uint16_t>(2, 1, PixelFormat_Mono12, {1, 2});
  ExpectRefusal([&] { H::CreateHeatmap(mono12); }, -1009,
                "Heatmaps can only be created from an image with pixel format Mono8 or Mono16.");
  auto rgb = MakeImage(2, 1, PixelFormat_RGB8, std::vector<uint8_t>(6, 0));
  // The same Mono12 source gets another message here, because the overload with a destination
  // checks the two formats as a pair.
  ExpectRefusal(
      [&] { H::CreateHeatmap(mono12, rgb); }, -1009,
      "The source and destination image pixel formats must be Mono8 or Mono16 and RGB8 or RGB16 respectively.");
  auto mono8 = MakeImage<uint8_t>(2, 1, PixelFormat_Mono8, {1, 2});
  auto shifted = MakeImage(2, 1, PixelFormat_RGB8, std::vector<uint8_t>(6, 0), 1, 0);
  ExpectRefusal([&] { H::CreateHeatmap(mono8, shifted); }, -1009,
                "different width, height, x offset, and/or y offset.");
  ImagePtr noData = Image::Create();
  ExpectRefusal([&] { H::CreateHeatmap(mono8, noData); }, -1009, "The image is not initialized.");
}

// Values outside a recorded data range narrower than the data have fractions below 0 or above 1: outside
// the heat-map range, so they are drawn grey, with the fraction saturated to black or white (not wrapped).
TEST(Heatmap, ValuesOutsideTheRecordedRangeSaturate) {
  // The range is reset because it outlives a test. The gradient does too: the checks at the
  // range's ends need the blue to red one set earlier, since the default starts at black and ends
  // at white, like the saturated pixels.
  H::SetHeatmapRange(0, 100);
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "Mono16" : "Mono8");
    ImagePtr src = wide ? MakeImage<uint16_t>(5, 1, PixelFormat_Mono16, {0, 5000, 20000, 40000, 65535})
                        : MakeImage<uint8_t>(5, 1, PixelFormat_Mono8, {0, 20, 80, 160, 255});
    // The outer samples get fractions of -1/7 and about 1.7; the second and fourth lie exactly on
    // the recorded ends.
    ImageUtil::SetImageDataRange(src, wide ? 5000.0f : 20.0f, wide ? 40000.0f : 160.0f);
    const ImagePtr map = H::CreateHeatmap(src);
    std::vector<int> colours;
    for (size_t i = 0; i < 15; ++i)
      colours.push_back(wide ? static_cast<const uint16_t*>(map->GetData())[i]
                             : static_cast<const uint8_t*>(map->GetData())[i]);
    const auto pixel = [&](size_t p) { return std::vector<int>(colours.begin() + 3 * p, colours.begin() + 3 * p + 3); };
    const int white = wide ? 65025 : 255;
    EXPECT_EQ(pixel(0), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(pixel(4), (std::vector<int>{white, white, white}));
    // The ends of the range itself are coloured by the gradient.
    EXPECT_NE(pixel(1), pixel(0));
    EXPECT_NE(pixel(3), pixel(4));
  }
}
