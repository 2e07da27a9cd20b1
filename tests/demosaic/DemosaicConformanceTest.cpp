// One sweep over method x format pair x tile x size: exact against the naive model where the arithmetic is
// pinned down, and for every method the guard bands, the fourth channel, the RGB-order twin and the 16->8
// reduction.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "DemosaicTestSupport.h"

namespace demosaic_test {
namespace {

struct Size {
  int height, width;
};

// Reference at source precision for the methods with a naive model; empty for the adaptive ones.
std::function<Image(const Mosaic&, int, int)> ReferenceOf(unsigned method) {
  switch (method) {
    case 0:
    case 1:
      return [](const Mosaic& m, int tile, int) { return ReferenceBlock(m, tile); };
    case 2:
      return [](const Mosaic& m, int tile, int) { return ReferenceNearest(m, tile); };
    case 3:
      return [](const Mosaic& m, int tile, int) { return ReferenceBilinear(m, tile, TileHalfPair(tile)); };
    case 6:
      return [](const Mosaic& m, int tile, int) { return ReferenceBilinear(m, tile, true); };
    case 7:
      return [](const Mosaic& m, int tile, int) { return ReferenceEdgeSensing(m, tile); };
    case 8:
    case 10:
      return [](const Mosaic& m, int tile, int maxValue) { return ReferenceHighQualityLinear(m, tile, maxValue); };
    default:
      return nullptr;
  }
}

std::vector<Size> SizesOf(unsigned method) {
  if (method >= 11) return {{4, 4}, {6, 8}, {10, 10}, {12, 14}, {14, 10}};
  // 6x1100 runs the vectorised row loops over whole chunks and a remainder; 4x34 has an inner span of exactly one
  // 32-column step, 4x36 one step and an overlapping last step.
  return {{2, 2}, {2, 6}, {4, 4}, {6, 8}, {8, 6}, {10, 12}, {4, 34}, {4, 36}, {6, 1100}};
}

class Conformance : public ::testing::TestWithParam<unsigned> {};

TEST_P(Conformance, MatchesModelAndKeepsBuffersAndAlpha) {
  const unsigned method = GetParam();
  const auto reference = ReferenceOf(method);
  uint32_t seed = 1000 * method;
  for (const Size size : SizesOf(method)) {
    for (const bool wide : {false, true}) {
      const int maxValue = wide ? 65535 : 255;
      const Mosaic mosaic = RandomMosaic(size.height, size.width, maxValue, ++seed);
      for (int tile = 0; tile < 4; ++tile) {
        Image wideBGR16;  // the 16->BGR16 output, to check the 16->8 reduction against
        for (int layout = 2; layout <= 9; ++layout) {
          const LayoutFacts facts = Facts(layout);
          if (!wide && facts.bytesPerSample == 2) continue;
          SCOPED_TRACE("method " + std::to_string(method) + " size " + std::to_string(size.height) + "x" +
                       std::to_string(size.width) + (wide ? " 16-bit" : " 8-bit") + " tile " + std::to_string(tile) +
                       " layout " + std::to_string(layout));
          Outcome run = Demosaic(mosaic, wide, layout, method, tile);
          ASSERT_EQ(run.status, 0);
          EXPECT_TRUE(run.destination.guardsIntact());
          EXPECT_TRUE(AlphaIntact(run.destination, layout));
          const Image got = Read(run.destination, layout, size.height, size.width);
          const int shift = (wide && facts.bytesPerSample == 1) ? 8 : 0;
          if (reference) {
            ASSERT_EQ(got, Shifted(reference(mosaic, tile, maxValue), shift));
          } else if (wide && layout == 4) {
            wideBGR16 = got;
          } else if (wide && shift == 8 && method != 13 && !wideBGR16.empty()) {
            EXPECT_EQ(got, Shifted(wideBGR16, 8));  // reduction after the arithmetic, by truncation
          }
          // RGB-order layouts and four-channel layouts give the BGR8/BGR16 image (Read swaps back).
          const int base = wide && facts.bytesPerSample == 2 ? 4 : 2;
          if (layout != base) {
            Outcome plain = Demosaic(mosaic, wide, base, method, tile);
            EXPECT_EQ(got, Read(plain.destination, base, size.height, size.width));
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, Conformance,
                         ::testing::Values(0u, 1u, 2u, 3u, 6u, 7u, 8u, 10u, 11u, 12u, 13u, 14u, 15u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                           return "Method" + std::to_string(info.param);
                         });

// Methods 4 and 5 write complementary rows of method 3's image; the rows they skip keep their bytes.
TEST(Conformance, EvenAndOddRowsComposeBilinear) {
  for (const Size size : {Size{2, 2}, Size{4, 6}, Size{6, 4}, Size{10, 8}})
    for (const bool wide : {false, true})
      for (int layout : {2, 3, 5, 8}) {
        if (!wide && layout > 3) continue;
        const Mosaic mosaic = RandomMosaic(size.height, size.width, wide ? 65535 : 255, 77u + layout);
        for (int tile = 0; tile < 4; ++tile) {
          Guarded source = SourceBuffer(mosaic, wide);
          Guarded composed = DestinationBuffer(size.height, size.width, layout, 0x5A);
          const int src = wide ? kLayoutBayer16 : kLayoutBayer8;
          ASSERT_EQ(DemosaicImage(src, source.data(), size.height, size.width, layout, composed.data(), 4, tile), 0);
          const Image evenOnly = Read(composed, layout, size.height, size.width);
          ASSERT_EQ(DemosaicImage(src, source.data(), size.height, size.width, layout, composed.data(), 5, tile), 0);
          const Outcome bilinear = Demosaic(mosaic, wide, layout, 3, tile);
          EXPECT_EQ(composed.bytes(), bilinear.destination.bytes());
          EXPECT_TRUE(composed.guardsIntact());
          // Method 4 alone leaves the odd inner rows as they were.
          for (int r = 1; r <= size.height - 3; r += 2)
            for (int c = 0; c < size.width; ++c)
              EXPECT_EQ(evenOnly[static_cast<size_t>(r) * size.width + c][1],
                        Facts(layout).bytesPerSample == 1 ? 0x5A : 0x5A5A);
        }
      }
}

// Method 5 accepts an odd height: it writes the odd rows with a row below them.
TEST(Conformance, OddRowsWithOddHeight) {
  const Mosaic mosaic = RandomMosaic(5, 4, 255, 9);
  Outcome run = Demosaic(mosaic, false, kLayoutBGR8, 5, 0, 0x11);
  ASSERT_EQ(run.status, 0);
  const Image got = Read(run.destination, kLayoutBGR8, 5, 4);
  const Image model = ReferenceBilinear(mosaic, 0, true);
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 4; ++c) {
      const size_t p = static_cast<size_t>(r) * 4 + c;
      if (r == 1 || r == 3)
        EXPECT_EQ(got[p], model[p]);
      else
        EXPECT_EQ(got[p], (Pixel{0x11, 0x11, 0x11}));
    }
}

// Method 5 with at most two rows has no odd row to fill: it returns 0 before it looks at anything else
// (an odd width or a missing buffer), and writes nothing. With three rows the width is checked.
TEST(Conformance, OddRowsStatuses) {
  const struct {
    int height, width;
    bool buffers;
    int status;
  } cases[] = {
      {0, 4, true, 0}, {-3, 4, true, 0}, {1, 4, true, 0}, {2, 4, true, 0}, {2, 3, true, 0},  {0, 3, true, 0},
      {2, 0, true, 0}, {2, 4, false, 0}, {3, 3, true, 3}, {3, 0, true, 6}, {3, 4, false, 6}, {3, 4, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.height) + "x" + std::to_string(c.width) + (c.buffers ? "" : " without buffers"));
    const int h = c.height > 0 ? c.height : 0, w = c.width > 0 ? c.width : 0;
    Guarded source(static_cast<size_t>(h) * w + 1, 0x40);
    Guarded destination(static_cast<size_t>(h) * w * 3 + 1, 0x11);
    for (int tile = 0; tile < 4; ++tile) {
      EXPECT_EQ(DemosaicImage(kLayoutBayer8, c.buffers ? source.data() : nullptr, c.height, c.width, kLayoutBGR8,
                              c.buffers ? destination.data() : nullptr, 5, tile),
                c.status);
      if (c.height <= 2) {
        EXPECT_EQ(destination.bytes(), std::vector<uint8_t>(destination.size(), 0x11));
      }
      EXPECT_TRUE(destination.guardsIntact());
    }
  }
}

// Method 6 accepts odd sizes and fills every pixel.
TEST(Conformance, ParallelBilinearOddSizes) {
  for (const Size size : {Size{3, 5}, Size{5, 3}, Size{2, 3}, Size{7, 9}}) {
    const Mosaic mosaic = RandomMosaic(size.height, size.width, 255, 5u + size.width);
    for (int tile = 0; tile < 4; ++tile) {
      Outcome run = Demosaic(mosaic, false, kLayoutBGRa8, 6, tile);
      ASSERT_EQ(run.status, 0);
      EXPECT_TRUE(run.destination.guardsIntact());
      EXPECT_TRUE(AlphaIntact(run.destination, kLayoutBGRa8));
      EXPECT_EQ(Read(run.destination, kLayoutBGRa8, size.height, size.width), ReferenceBilinear(mosaic, tile, true));
    }
  }
}

// The directional filter handles odd sizes of at least 4.
TEST(Conformance, DirectionalOddSizes) {
  for (const Size size : {Size{5, 7}, Size{7, 4}, Size{9, 9}}) {
    const Mosaic mosaic = RandomMosaic(size.height, size.width, 65535, 3u + size.height);
    for (int tile = 0; tile < 4; ++tile) {
      Outcome bgr = Demosaic(mosaic, true, kLayoutBGRa16, 11, tile);
      ASSERT_EQ(bgr.status, 0);
      EXPECT_TRUE(bgr.destination.guardsIntact());
      EXPECT_TRUE(AlphaIntact(bgr.destination, kLayoutBGRa16));
      Outcome rgb = Demosaic(mosaic, true, kLayoutRGB16, 12, tile);
      EXPECT_EQ(Read(rgb.destination, kLayoutRGB16, size.height, size.width),
                Read(bgr.destination, kLayoutBGRa16, size.height, size.width));
    }
  }
}

// A flat field stays flat in every method, for every tile and pair.
TEST(Conformance, FlatFieldStaysFlat) {
  for (unsigned method : {0u, 1u, 2u, 3u, 6u, 7u, 8u, 10u, 11u, 12u, 13u, 14u, 15u})
    for (const bool wide : {false, true})
      for (int tile = 0; tile < 4; ++tile) {
        const int value = wide ? 0x1234 : 85;
        const Mosaic mosaic{12, 12, std::vector<int>(144, value)};
        for (int layout : {2, 4}) {
          if (!wide && layout == 4) continue;
          Outcome run = Demosaic(mosaic, wide, layout, method, tile);
          ASSERT_EQ(run.status, 0) << method;
          int expected = wide && layout == 2 ? value >> 8 : value;
          if (method == 13 && wide && layout == 2) expected = (value + 128) >> 8;  // this method rounds
          for (const Pixel& p : Read(run.destination, layout, 12, 12))
            ASSERT_EQ(p, (Pixel{expected, expected, expected})) << "method " << method << " tile " << tile;
        }
      }
}

}  // namespace
}  // namespace demosaic_test
