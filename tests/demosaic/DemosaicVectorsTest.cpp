// Worked examples of the methods, and the refusals of entries, dispatchers and kernels (nothing written).
#include <gtest/gtest.h>

#include <string>

#include "DemosaicTestSupport.h"

namespace demosaic_test {
namespace {

Mosaic FromRows(int height, int width, std::vector<int> samples) { return Mosaic{height, width, std::move(samples)}; }

Pixel At(const Outcome& run, int layout, int width, int r, int c) {
  const size_t p = static_cast<size_t>(r) * width + c;
  return {Channel(run.destination, layout, p, 0), Channel(run.destination, layout, p, 1),
          Channel(run.destination, layout, p, 2)};
}

TEST(DemosaicVectors, Block) {
  const Mosaic m = FromRows(2, 2, {200, 10, 21, 50});
  const Outcome bgr = Demosaic(m, false, kLayoutBGR8, 0, kTileRGGB);
  EXPECT_EQ(At(bgr, kLayoutBGR8, 2, 0, 0), (Pixel{50, 15, 200}));
  EXPECT_EQ(At(bgr, kLayoutBGR8, 2, 0, 1), (Pixel{50, 10, 200}));
  EXPECT_EQ(At(bgr, kLayoutBGR8, 2, 1, 0), (Pixel{50, 21, 200}));
  EXPECT_EQ(At(bgr, kLayoutBGR8, 2, 1, 1), (Pixel{50, 15, 200}));
  const Outcome rgb = Demosaic(m, false, kLayoutRGB8, 0, kTileRGGB);
  EXPECT_EQ(At(rgb, kLayoutRGB8, 2, 0, 0), (Pixel{200, 15, 50}));  // memory order
  EXPECT_EQ(At(rgb, kLayoutRGB8, 2, 0, 1), (Pixel{200, 10, 50}));
  // 16-bit greens 0x01FF and 0x0001: mean 0x0100 keeps its upper byte 1; the greens arrive as 1 and 0.
  const Mosaic wide = FromRows(2, 2, {0x1234, 0x01FF, 0x0001, 0xABCD});
  const Outcome narrow = Demosaic(wide, true, kLayoutBGR8, 0, kTileRGGB);
  EXPECT_EQ(At(narrow, kLayoutBGR8, 2, 0, 0), (Pixel{0xAB, 0x01, 0x12}));
  EXPECT_EQ(At(narrow, kLayoutBGR8, 2, 0, 1), (Pixel{0xAB, 0x01, 0x12}));
  EXPECT_EQ(At(narrow, kLayoutBGR8, 2, 1, 0), (Pixel{0xAB, 0x00, 0x12}));
  const Outcome saturated = Demosaic(FromRows(2, 2, {0, 65535, 65535, 0}), true, kLayoutBGR16, 0, kTileRGGB);
  EXPECT_EQ(At(saturated, kLayoutBGR16, 2, 0, 0)[1], 65535);
}

TEST(DemosaicVectors, Nearest) {
  const Mosaic m = FromRows(4, 4, {200, 10, 180, 30, 21, 50, 41, 70, 160, 11, 140, 31, 23, 90, 43, 110});
  const Outcome run = Demosaic(m, false, kLayoutBGR8, 2, kTileRGGB);
  const Pixel expected[4][4] = {{{50, 15, 200}, {50, 25, 180}, {70, 35, 180}, {70, 35, 180}},
                                {{50, 16, 160}, {50, 26, 140}, {70, 36, 140}, {70, 36, 140}},
                                {{90, 17, 160}, {90, 27, 140}, {110, 37, 140}, {110, 37, 140}},
                                {{90, 17, 160}, {90, 27, 140}, {110, 37, 140}, {110, 37, 140}}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(At(run, kLayoutBGR8, 4, r, c), expected[r][c]) << r << "," << c;
  const Mosaic wide = FromRows(2, 2, {0x1234, 0x01FF, 0x0001, 0xABCD});
  EXPECT_EQ(At(Demosaic(wide, true, kLayoutBGRa8, 2, 0), kLayoutBGRa8, 2, 1, 1), (Pixel{0xAB, 0x01, 0x12}));
  EXPECT_EQ(At(Demosaic(wide, true, kLayoutBGR16, 2, 0), kLayoutBGR16, 2, 1, 1), (Pixel{0xABCD, 0x0100, 0x1234}));
}

// An inner red or blue site of a 4x4 mosaic of the tile, with the given axis neighbours.
Mosaic InnerSite(int tile, int up, int down, int left, int right, int& r, int& c) {
  Mosaic m{4, 4, std::vector<int>(16, 0)};
  r = 1;
  c = SiteColour(tile, 1, 1) == kGreen ? 2 : 1;
  m.samples[(r - 1) * 4 + c] = up;
  m.samples[(r + 1) * 4 + c] = down;
  m.samples[r * 4 + c - 1] = left;
  m.samples[r * 4 + c + 1] = right;
  return m;
}

TEST(DemosaicVectors, Bilinear) {
  const Outcome run = Demosaic(FromRows(2, 2, {10, 20, 30, 40}), false, kLayoutBGR8, 3, kTileRGGB);
  EXPECT_EQ(At(run, kLayoutBGR8, 2, 0, 0), (Pixel{40, 25, 10}));
  EXPECT_EQ(At(run, kLayoutBGR8, 2, 0, 1), (Pixel{40, 20, 10}));
  EXPECT_EQ(At(run, kLayoutBGR8, 2, 1, 0), (Pixel{40, 30, 10}));
  EXPECT_EQ(At(run, kLayoutBGR8, 2, 1, 1), (Pixel{40, 25, 10}));
  // The two green forms at an inner red or blue site: up 1, down 0, left 1, right 2.
  for (int tile = 0; tile < 4; ++tile) {
    int r, c;
    const Mosaic m = InnerSite(tile, 1, 0, 1, 2, r, c);
    const int expected = (tile == 0 || tile == 3) ? 0 : 1;
    EXPECT_EQ(At(Demosaic(m, false, kLayoutBGR8, 3, tile), kLayoutBGR8, 4, r, c)[1], expected) << tile;
    EXPECT_EQ(At(Demosaic(m, false, kLayoutBGR8, 6, tile), kLayoutBGR8, 4, r, c)[1], 0) << tile;  // half-pair
  }
  // Edge division truncates: a red site in row 0 with left 255, right 255 and down 254.
  Mosaic edge{2, 4, {0, 255, 0, 255, 0, 0, 254, 0}};
  EXPECT_EQ(At(Demosaic(edge, false, kLayoutBGR8, 3, kTileRGGB), kLayoutBGR8, 4, 0, 2)[1], 254);
  // 16-bit row colour: 0x01FF and 0x0001 give 0x01 in 8 bits, 0x0100 in 16 bits.
  Mosaic wide{2, 4, {0x01FF, 0, 0x0001, 0, 0, 0, 0, 0}};
  EXPECT_EQ(At(Demosaic(wide, true, kLayoutBGR8, 3, kTileRGGB), kLayoutBGR8, 4, 0, 1)[2], 0x01);
  EXPECT_EQ(At(Demosaic(wide, true, kLayoutBGR16, 3, kTileRGGB), kLayoutBGR16, 4, 0, 1)[2], 0x0100);
}

TEST(DemosaicVectors, HighQualityLinearImpulse) {
  for (const bool wide : {false, true}) {
    Mosaic m{8, 8, std::vector<int>(64, 0)};
    m.samples[4 * 8 + 4] = wide ? 65535 : 255;
    for (unsigned method : {8u, 10u}) {
      const Outcome narrow = Demosaic(m, wide, kLayoutBGR8, method, kTileRGGB);
      EXPECT_EQ(At(narrow, kLayoutBGR8, 8, 4, 4), (Pixel{191, 127, 255}));
      EXPECT_EQ(At(narrow, kLayoutBGR8, 8, 4, 5)[2], 127);
      EXPECT_EQ(At(narrow, kLayoutBGR8, 8, 5, 4)[2], 127);
      EXPECT_EQ(At(narrow, kLayoutBGR8, 8, 4, 3)[2], 127);
      EXPECT_EQ(At(narrow, kLayoutBGR8, 8, 5, 5)[2], 63);
      EXPECT_EQ(At(narrow, kLayoutBGR8, 8, 4, 6)[1], 0);
      if (wide) {
        EXPECT_EQ(At(Demosaic(m, true, kLayoutBGR16, method, 0), kLayoutBGR16, 8, 4, 4), (Pixel{49151, 32767, 65535}));
      }
    }
  }
  // Every green 255 and the red site (4, 4) 255: green there is 382 before the clamp.
  Mosaic greens{8, 8, std::vector<int>(64, 0)};
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c)
      if (SiteColour(0, r, c) == kGreen) greens.samples[r * 8 + c] = 255;
  greens.samples[4 * 8 + 4] = 255;
  EXPECT_EQ(At(Demosaic(greens, false, kLayoutBGR8, 8, 0), kLayoutBGR8, 8, 4, 4)[1], 255);
}

TEST(DemosaicVectors, EdgeSensing) {
  // A blue site (1, 1) of tile 0 in a 4x4 mosaic with its axis neighbours set.
  auto green = [](int up, int down, int left, int right, bool wide) {
    int r, c;
    const Mosaic m = InnerSite(0, up, down, left, right, r, c);
    return At(Demosaic(m, wide, kLayoutBGR8, 7, 0), kLayoutBGR8, 4, r, c)[1];
  };
  EXPECT_EQ(green(30, 40, 10, 20, false), 35);  // equal differences: vertical
  EXPECT_EQ(green(0, 200, 10, 13, false), 11);  // horizontal, remainder dropped
  EXPECT_EQ(green(0, 60000, 511, 1, true), 1);  // 16-bit horizontal mean 256 keeps its upper byte
  const Outcome h2 = Demosaic(FromRows(2, 4, {1, 2, 3, 4, 5, 6, 7, 8}), false, kLayoutBGR8, 7, kTileRGGB);
  EXPECT_EQ(At(h2, kLayoutBGR8, 4, 0, 0), (Pixel{6, 2, 1}));
  EXPECT_EQ(At(h2, kLayoutBGR8, 4, 1, 0), (Pixel{6, 5, 1}));
}

TEST(DemosaicVectors, GradientsVerticalEdgeGreenSite) {
  // Tile 2 puts a green site of a blue row at (4, 4); columns 0-3 are 0, columns 4-9 are 200.
  Mosaic m{10, 10, std::vector<int>(100, 0)};
  for (int r = 0; r < 10; ++r)
    for (int c = 4; c < 10; ++c) m.samples[r * 10 + c] = 200;
  for (unsigned method : {14u, 15u})
    EXPECT_EQ(At(Demosaic(m, false, kLayoutBGR8, method, kTileGBRG), kLayoutBGR8, 10, 4, 4), (Pixel{123, 200, 200}));
}

TEST(DemosaicVectors, WeightedDirectionalRoundsToEight) {
  // 65535 at every site reaches 8 bits as 255, not 256.
  const Mosaic m{6, 6, std::vector<int>(36, 65535)};
  for (const Pixel& p : Read(Demosaic(m, true, kLayoutBGR8, 13, 0).destination, kLayoutBGR8, 6, 6))
    EXPECT_EQ(p, (Pixel{255, 255, 255}));
}

// 16-bit flat fields into 8-bit channels: the directional filter and the gradients methods truncate
// (v >> 8), the weighted directional filter rounds ((v + 128) >> 8, at most 255).
TEST(DemosaicVectors, AdaptiveMethodsReduceSixteenBitFlatFields) {
  const struct {
    unsigned method;
    int value, expected;
  } rows[] = {{11, 511, 1},     {11, 65535, 255}, {12, 511, 1},     {12, 65535, 255}, {13, 383, 1},    {13, 384, 2},
              {13, 65535, 255}, {14, 511, 1},     {14, 65535, 255}, {15, 511, 1},     {15, 65535, 255}};
  for (const auto& row : rows) {
    const Mosaic m{12, 12, std::vector<int>(144, row.value)};
    for (int tile = 0; tile < 4; ++tile)
      for (const Pixel& p : Read(Demosaic(m, true, kLayoutBGR8, row.method, tile).destination, kLayoutBGR8, 12, 12))
        ASSERT_EQ(p, (Pixel{row.expected, row.expected, row.expected}))
            << "method " << row.method << " value " << row.value << " tile " << tile;
  }
}

// The weighted directional filter on a mosaic that repeats every two rows and columns gives the same pixel at
// every site of one colour, the reflected border rows and columns included.
TEST(DemosaicVectors, WeightedDirectionalPeriodicMosaicIsUniformPerSite) {
  const int cell[2][2] = {{200, 50}, {90, 10}};
  Mosaic m{10, 12, std::vector<int>(120)};
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 12; ++c) m.samples[r * 12 + c] = cell[r & 1][c & 1];
  for (int tile = 0; tile < 4; ++tile) {
    const Image out = Read(Demosaic(m, false, kLayoutBGR8, 13, tile).destination, kLayoutBGR8, 10, 12);
    for (int r = 0; r < 10; ++r)
      for (int c = 0; c < 12; ++c) ASSERT_EQ(out[r * 12 + c], out[(r & 1) * 12 + (c & 1)]) << r << "," << c;
  }
}

// The gradients method fills pixels closer than four rows or columns to an edge by the block rule: a 10 x 10
// image has only the four pixels of rows 4 and 5, columns 4 and 5 from the gradient rule, an 8 x 8 one none.
TEST(DemosaicVectors, GradientsBorderPixelsComeFromTheBlockRule) {
  for (const int size : {8, 10}) {
    const Mosaic m = RandomMosaic(size, size, 255, 77u + size);
    for (int tile = 0; tile < 4; ++tile) {
      const Image gradients = Read(Demosaic(m, false, kLayoutBGR8, 14, tile).destination, kLayoutBGR8, size, size);
      const Image block = Read(Demosaic(m, false, kLayoutBGR8, 0, tile).destination, kLayoutBGR8, size, size);
      for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c) {
          const bool inner = size == 10 && (r == 4 || r == 5) && (c == 4 || c == 5);
          if (!inner) {
            ASSERT_EQ(gradients[r * size + c], block[r * size + c]) << size << ": " << r << "," << c;
          }
        }
    }
  }
}

TEST(DemosaicEntry, MirrorBayerTile) {
  EXPECT_EQ(MirrorBayerTile(0), 3);
  EXPECT_EQ(MirrorBayerTile(1), 2);
  EXPECT_EQ(MirrorBayerTile(2), 1);
  EXPECT_EQ(MirrorBayerTile(3), 0);
  EXPECT_EQ(MirrorBayerTile(4), -1);
  EXPECT_EQ(MirrorBayerTile(-1), -1);
}

// A refused call returns its status and leaves the destination and its guards untouched.
struct Refusal {
  unsigned method;
  int height, width;
  int sourceLayout, destinationLayout, tile;
  bool nullSource, nullDestination;
  int status;
};

std::string Describe(const Refusal& c) {
  return "method " + std::to_string(c.method) + " " + std::to_string(c.height) + "x" + std::to_string(c.width) +
         " layouts " + std::to_string(c.sourceLayout) + "->" + std::to_string(c.destinationLayout) + " tile " +
         std::to_string(c.tile) + (c.nullSource ? " null source" : "") + (c.nullDestination ? " null dest" : "");
}

TEST(DemosaicEntry, RefusalsWriteNothing) {
  std::vector<Refusal> cases = {
      {9, 4, 4, 0, 2, 0, false, false, 6},
      {16, 4, 4, 0, 2, 0, false, false, 6},
      {0xFFFFFFFFu, 4, 4, 0, 2, 0, false, false, 6},
      {2, 4, 4, 2, 2, 0, false, false, 6},
      {2, 4, 4, 0, 10, 0, false, false, 6},
      {2, 4, 4, 0, 2, -1, false, false, 1},
      {2, 4, 4, 0, 2, 5, false, false, 1},
      {8, 4, 4, 0, 2, 5, false, false, 6},
      {8, 4, 4, 0, 6, 7, false, false, 6},
      {8, 4, 4, 0, 10, 0, false, true, 6},
      {0, 4, 4, 0, 2, 4, false, false, 1},
      {1, 4, 4, 0, 7, 4, false, false, 1},
      {6, 4, 4, 0, 3, 4, false, false, 1},
      {6, 4, 4, 0, 4, 4, false, false, 6},  // the pair is tested before the tile
      {10, 4, 4, 0, 3, 4, false, false, 6},
      {7, 4, 4, 0, 2, 4, false, false, 1},
      {14, 8, 8, 0, 2, 4, false, false, 1},
      {15, 8, 8, 0, 6, 5, false, false, 1},
      {11, 8, 8, 0, 2, 4, false, false, 1},
      {12, 8, 8, 0, 2, -1, false, false, 1},
      {13, 8, 8, 0, 2, 4, false, false, 4},
      {13, 8, 8, 0, 6, 9, false, false, 4},
      // Odd, tiny and empty sizes and null buffers.
      {0, 3, 4, 0, 2, 0, false, false, 2},
      {0, 4, 3, 0, 2, 0, false, false, 3},
      {0, 4, 4, 0, 2, 0, true, false, 6},
      {1, 5, 4, 1, 5, 0, false, false, 2},
      {2, 3, 4, 0, 2, 0, false, false, 2},
      {2, 4, 5, 1, 4, 0, false, false, 3},
      {2, 0, 4, 0, 2, 0, false, false, 6},
      {2, 4, 4, 0, 2, 0, false, true, 6},
      {3, 1, 4, 0, 2, 0, false, false, 2},
      {3, 4, 4, 0, 2, 0, true, false, 6},
      {4, 3, 6, 1, 3, 2, false, false, 2},
      {5, 5, 3, 0, 2, 0, false, false, 3},
      {5, 4, 0, 0, 2, 0, false, false, 6},
      {5, 2, 4, 0, 2, 0, false, false, 0},  // no odd inner row: nothing to write
      {6, 1, 4, 0, 2, 0, false, false, 6},
      {6, 4, 4, 0, 2, 0, false, true, 6},
      {7, 3, 4, 0, 2, 0, false, false, 2},
      {7, 4, 4, 0, 2, 0, true, false, 6},
      {8, 5, 5, 0, 2, 0, false, false, 3},
      {8, 5, 4, 0, 2, 0, false, false, 2},
      {8, 4, 0, 0, 2, 0, false, false, 6},
      {8, -2, 4, 0, 2, 0, false, false, 6},
      {10, 5, 4, 1, 9, 0, false, false, 2},
      {11, 3, 8, 0, 2, 0, false, false, 6},
      {12, 8, 2, 1, 4, 0, false, false, 6},
      {11, 8, 8, 0, 2, 0, true, false, 6},
      {13, 2, 8, 0, 2, 0, false, false, 6},
      {13, 8, 8, 0, 2, 0, false, true, 6},
      {14, 5, 8, 0, 2, 0, false, false, 2},
      {14, 8, 5, 0, 2, 0, false, false, 3},
      {15, 2, 8, 0, 2, 0, false, false, 6},
      {15, 8, 8, 1, 4, 0, true, false, 6},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(Describe(c));
    const int h = c.height > 0 ? c.height : 0, w = c.width > 0 ? c.width : 0;
    const int destinationLayout = c.destinationLayout >= 2 && c.destinationLayout <= 9 ? c.destinationLayout : 2;
    Guarded source(static_cast<size_t>(h) * w * 2 + 16, 0x33);
    Guarded destination(static_cast<size_t>(h) * w * 8 + 16, 0x77);
    const std::vector<uint8_t> before = destination.bytes();
    const int status =
        DemosaicImage(c.sourceLayout, c.nullSource ? nullptr : source.data(), c.height, c.width, c.destinationLayout,
                      c.nullDestination ? nullptr : destination.data(), c.method, c.tile);
    (void)destinationLayout;
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(destination.bytes(), before);
    EXPECT_TRUE(destination.guardsIntact());
    EXPECT_TRUE(source.guardsIntact());
  }
}

TEST(DemosaicEntry, EmptyImagesOfTheBlockMethodsSucceed) {
  Guarded destination(16, 0x77);
  for (unsigned method : {0u, 1u, 6u})
    EXPECT_EQ(DemosaicImage(0, nullptr, 0, 4, 2, destination.data(), method, 0), 0) << method;
  EXPECT_EQ(destination.bytes(), std::vector<uint8_t>(16, 0x77));
}

TEST(DemosaicEntry, ColorCorrectedRouting) {
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  ColorCorrectionSettings settings;
  settings.matrix.coefficients = identity;
  Guarded source(16 * 2, 9);
  Guarded destination(16 * 8, 0x77);
  const std::vector<uint8_t> before = destination.bytes();
  auto call = [&](unsigned method, int sourceLayout, int destinationLayout, int tile,
                  const ColorCorrectionSettings* s) {
    return DemosaicImageColorCorrected(sourceLayout, source.data(), 4, 4, destinationLayout, destination.data(), method,
                                       tile, s);
  };
  EXPECT_EQ(call(3, 0, 2, 0, &settings), 5);
  EXPECT_EQ(call(9, 0, 2, 0, &settings), 6);
  EXPECT_EQ(call(16, 0, 2, 0, &settings), 6);
  EXPECT_EQ(call(2, 0, 10, 0, &settings), 4);
  EXPECT_EQ(call(8, 0, 1, 0, &settings), 4);
  EXPECT_EQ(call(2, 0, 4, 0, &settings), 6);
  EXPECT_EQ(call(2, 0, 2, 4, &settings), 1);
  EXPECT_EQ(call(8, 0, 2, 4, &settings), 6);
  EXPECT_EQ(call(2, 0, 2, 0, nullptr), 6);
  EXPECT_EQ(call(8, 1, 5, 0, nullptr), 6);
  EXPECT_EQ(destination.bytes(), before);
  EXPECT_EQ(DemosaicImageColorCorrected(0, nullptr, 4, 4, 2, destination.data(), 8, 0, &settings), 6);
}

}  // namespace
}  // namespace demosaic_test
