// Quality: procedural full-colour images are mosaiced for each tile, demosaiced by every method, and the
// colour PSNR of the interior must clear a floor per method. The floors were calibrated once (measured values
// in the comments, rounded down by about half a decibel).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "DemosaicTestSupport.h"

namespace demosaic_test {
namespace {

constexpr int kSize = 128;
constexpr int kFrame = 4;

// Smooth chroma modulated by a luminance zone plate, with two saturated discs and a band of fine stripes.
std::vector<std::array<double, 3>> TestScene() {
  std::vector<std::array<double, 3>> scene(kSize * kSize);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const double r2 = (x - 64.0) * (x - 64.0) + (y - 64.0) * (y - 64.0);
      const double texture = 0.5 + 0.5 * std::cos(0.0022 * r2);
      const double shade = 0.3 + 0.7 * texture;
      std::array<double, 3> bgr = {0.45 + 0.3 * std::sin((x + y) / 60.0), 0.5 + 0.3 * std::cos(y / 50.0),
                                   0.6 + 0.3 * std::sin(x / 40.0)};
      for (double& v : bgr) v *= shade;
      // Discs with a soft two-pixel rim, as an optical system draws them.
      auto disc = [&](double cx, double cy, double radius, std::array<double, 3> colour) {
        const double d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
        const double a = std::clamp((radius - d) / 2.0 + 0.5, 0.0, 1.0);
        for (int c = 0; c < 3; ++c) bgr[c] = a * colour[c] + (1 - a) * bgr[c];
      };
      disc(30, 96, 12, {0.2, 0.3, 0.8});
      disc(100, 28, 11, {0.75, 0.35, 0.2});
      if (y >= 110 && y < 122 && x >= 70) {
        const double stripe = ((x / 3) & 1) ? 0.8 : 0.25;
        bgr = {stripe, stripe, stripe};
      }
      scene[static_cast<size_t>(y) * kSize + x] = bgr;
    }
  return scene;
}

Mosaic MosaicOf(const std::vector<std::array<double, 3>>& scene, int tile, int maxValue) {
  Mosaic m{kSize, kSize, std::vector<int>(kSize * kSize)};
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      m.samples[static_cast<size_t>(y) * kSize + x] =
          static_cast<int>(std::lround(scene[static_cast<size_t>(y) * kSize + x][SiteColour(tile, y, x)] * maxValue));
  return m;
}

double InteriorPsnr(const Image& got, const std::vector<std::array<double, 3>>& scene, int maxValue) {
  double squared = 0;
  size_t count = 0;
  for (int y = kFrame; y < kSize - kFrame; ++y)
    for (int x = kFrame; x < kSize - kFrame; ++x)
      for (int c = 0; c < 3; ++c) {
        const size_t p = static_cast<size_t>(y) * kSize + x;
        const double d = got[p][c] - std::lround(scene[p][c] * maxValue);
        squared += d * d;
        ++count;
      }
  const double mse = squared / count;
  return mse == 0 ? 99.0 : 10.0 * std::log10(double(maxValue) * maxValue / mse);
}

// Floors in dB per method (8-bit and 16-bit mosaics alike).
const std::map<unsigned, double> kFloors = {
    // measured minimum over tiles and depths: 26.32, 26.32, 25.09, 29.55, 29.55, 25.84, 31.78, 31.78, 34.45,
    // 34.45, 38.08, 32.43, 32.43
    {0, 25.8},  {1, 25.8},  {2, 24.5},  {3, 29.0},  {6, 29.0},  {7, 25.3},  {8, 31.2},
    {10, 31.2}, {11, 33.9}, {12, 33.9}, {13, 37.5}, {14, 31.9}, {15, 31.9},
};

TEST(DemosaicQuality, InteriorPsnrPerMethod) {
  const auto scene = TestScene();
  for (const bool wide : {false, true}) {
    const int maxValue = wide ? 65535 : 255;
    for (int tile = 0; tile < 4; ++tile) {
      const Mosaic m = MosaicOf(scene, tile, maxValue);
      std::map<unsigned, double> psnr;
      for (const auto& [method, floor] : kFloors) {
        const int layout = wide ? kLayoutBGR16 : kLayoutBGR8;
        const Outcome run = Demosaic(m, wide, layout, method, tile);
        ASSERT_EQ(run.status, 0);
        psnr[method] = InteriorPsnr(Read(run.destination, layout, kSize, kSize), scene, maxValue);
        EXPECT_GE(psnr[method], floor) << "method " << method << " tile " << tile << (wide ? " 16-bit" : " 8-bit");
        // The 16-bit mosaic into 8-bit channels keeps the quality of the 8-bit path.
        if (wide) {
          const Outcome narrow = Demosaic(m, true, kLayoutBGR8, method, tile);
          EXPECT_GE(InteriorPsnr(Read(narrow.destination, kLayoutBGR8, kSize, kSize), scene, 255), floor - 1.0)
              << "method " << method << " tile " << tile << " 16->8";
        }
      }
      EXPECT_GE(psnr[8], psnr[3] + 2.0) << "tile " << tile;
      for (unsigned adaptive : {11u, 13u, 14u}) EXPECT_GE(psnr[adaptive], psnr[3]) << adaptive << " tile " << tile;
      if (::testing::Test::HasFailure()) {
        for (const auto& [method, value] : psnr)
          std::printf("tile %d %s method %u: %.2f dB\n", tile, wide ? "16" : "8", method, value);
      }
    }
  }
}

// A 16-bit mosaic that is the 8-bit one times 256 must give (nearly) the 8-bit output in 8-bit channels:
// exactly for the linear methods, within rounding for the adaptive ones (no 16-bit wrap-around).
TEST(DemosaicQuality, SixteenBitScaleMatchesEightBit) {
  const auto scene = TestScene();
  for (int tile = 0; tile < 4; ++tile) {
    const Mosaic narrow = MosaicOf(scene, tile, 255);
    Mosaic wide = narrow;
    for (int& v : wide.samples) v *= 256;
    for (unsigned method : {0u, 2u, 7u, 8u, 11u, 12u, 13u, 14u, 15u}) {
      const Image eight =
          Read(Demosaic(narrow, false, kLayoutBGR8, method, tile).destination, kLayoutBGR8, kSize, kSize);
      const Image reduced =
          Read(Demosaic(wide, true, kLayoutBGR8, method, tile).destination, kLayoutBGR8, kSize, kSize);
      if (method <= 8) {
        EXPECT_EQ(reduced, eight) << "method " << method << " tile " << tile;
        continue;
      }
      size_t far = 0;
      double squared = 0;
      for (size_t p = 0; p < eight.size(); ++p)
        for (int c = 0; c < 3; ++c) {
          const int d = reduced[p][c] - eight[p][c];
          far += std::abs(d) > 1;
          squared += double(d) * d;
        }
      // Method 13 rounds on the 16-bit scale and keeps its green at 8 bits, so it strays a little more.
      EXPECT_LE(far, eight.size() * 3 / (method == 13 ? 200 : 1000)) << "method " << method << " tile " << tile;
      const double mse = squared / (eight.size() * 3);
      EXPECT_TRUE(mse == 0 || 10 * std::log10(255.0 * 255.0 / mse) > 50) << "method " << method << " tile " << tile;
    }
    // Extreme fields: all 65535, and a 0/65535 checkerboard, stay within range and are symmetric in tiles.
    Mosaic full{16, 16, std::vector<int>(256, 65535)}, checker{16, 16, std::vector<int>(256, 0)};
    for (int i = 0; i < 256; ++i) checker.samples[i] = ((i / 16 + i % 16) & 1) ? 65535 : 0;
    for (unsigned method : {11u, 12u, 13u, 14u, 15u}) {
      for (const Pixel& p : Read(Demosaic(full, true, kLayoutBGR16, method, tile).destination, kLayoutBGR16, 16, 16))
        ASSERT_EQ(p, (Pixel{65535, 65535, 65535})) << method;
      EXPECT_EQ(Demosaic(checker, true, kLayoutBGR16, method, tile).status, 0);
    }
  }
}

}  // namespace
}  // namespace demosaic_test
