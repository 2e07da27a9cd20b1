// Image primitives: the exact formulas on anchor values, the argument checks, row steps with padding, and
// the colour-filter-array rule on small mosaics.
#include "kelvprim/Primitives.h"

#include <gtest/gtest.h>

#include "Avx2Rows.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace Kelvorane::Primitives;
using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint16_t>;

TEST(Primitives, ScaleReduceAndGreyAnchors) {
  const Words s = {0, 127, 128, 32767, 32768, 65535};
  Bytes out(6);
  ASSERT_EQ(Scale16u8u(s.data(), 12, out.data(), 6, {2, 1}, 3), kStatusOk);
  EXPECT_EQ(out, (Bytes{0, 0, 1, 128, 128, 255}));
  const Words r = {0, 128, 129, 32767, 65535};
  Bytes reduced(5);
  ASSERT_EQ(ReduceBits16u8u(r.data(), 10, reduced.data(), 5, {5, 1}), kStatusOk);
  EXPECT_EQ(reduced, (Bytes{0, 0, 1, 127, 255}));
  // Reduce equals s * 255 / 65535 rounded, for every 16-bit value.
  std::vector<uint16_t> all(65536);
  for (int v = 0; v < 65536; ++v) all[v] = uint16_t(v);
  Bytes allOut(65536);
  ASSERT_EQ(ReduceBits16u8u(all.data(), 512, allOut.data(), 256, {256, 256}), kStatusOk);
  for (int v = 0; v < 65536; ++v) ASSERT_EQ(allOut[v], uint8_t(v * 255.0 / 65535.0 + 0.5)) << v;

  const Bytes rgb = {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 128, 128, 128};
  Bytes grey(5);
  ASSERT_EQ(RGBToGray8u(rgb.data(), 15, grey.data(), 5, {5, 1}), kStatusOk);
  EXPECT_EQ(grey, (Bytes{255, 76, 150, 29, 128}));
  const Words rgb16 = {65535, 65535, 65535, 0, 0, 0};
  Words grey16(2);
  ASSERT_EQ(RGBToGray16u(rgb16.data(), 12, grey16.data(), 4, {2, 1}), kStatusOk);
  EXPECT_EQ(grey16, (Words{65535, 0}));
}

TEST(Primitives, ChannelMovesHonourRowSteps) {
  // 2 x 2 images with padded rows; the padding must survive untouched.
  const Bytes bgr = {1, 2, 3, 4, 5, 6, 0xEE, 7, 8, 9, 10, 11, 12, 0xEE};  // step 7
  Bytes swapped(14, 0xCC);
  const int order[3] = {2, 1, 0};
  ASSERT_EQ(SwapChannels8uC3(bgr.data(), 7, swapped.data(), 7, {2, 2}, order), kStatusOk);
  EXPECT_EQ(swapped, (Bytes{3, 2, 1, 6, 5, 4, 0xCC, 9, 8, 7, 12, 11, 10, 0xCC}));
  Bytes inPlace = bgr;
  const int rotate[3] = {1, 2, 0};
  ASSERT_EQ(SwapChannels8uC3InPlace(inPlace.data(), 7, {2, 2}, rotate), kStatusOk);
  EXPECT_EQ(inPlace, (Bytes{2, 3, 1, 5, 6, 4, 0xEE, 8, 9, 7, 11, 12, 10, 0xEE}));

  Bytes bgra(20, 0x77);  // step 10 with 2 padding bytes
  ASSERT_EQ(AddFourthChannel8u(bgr.data(), 7, bgra.data(), 10, {2, 2}), kStatusOk);
  EXPECT_EQ(bgra, (Bytes{1, 2, 3, 0x77, 4, 5, 6, 0x77, 0x77, 0x77, 7, 8, 9, 0x77, 10, 11, 12, 0x77, 0x77, 0x77}));
  ASSERT_EQ(SetChannel8uC4(255, bgra.data() + 3, 10, {2, 2}), kStatusOk);
  EXPECT_EQ(bgra, (Bytes{1, 2, 3, 255, 4, 5, 6, 255, 0x77, 0x77, 7, 8, 9, 255, 10, 11, 12, 255, 0x77, 0x77}));
  Bytes back(14, 0xEE);
  ASSERT_EQ(DropFourthChannel8u(bgra.data(), 10, back.data(), 7, {2, 2}), kStatusOk);
  EXPECT_EQ(back, bgr);
  const int swap4[4] = {2, 1, 0, 3};
  ASSERT_EQ(SwapChannels8uC4InPlace(bgra.data(), 10, {2, 2}, swap4), kStatusOk);
  EXPECT_EQ(bgra[0], 3);
  EXPECT_EQ(bgra[3], 255);

  const Bytes grey = {9, 8, 0xEE, 7, 6, 0xEE};  // step 3
  Bytes dup(12);
  ASSERT_EQ(DuplicateGray8uC3(grey.data(), 3, dup.data(), 6, {2, 2}), kStatusOk);
  EXPECT_EQ(dup, (Bytes{9, 9, 9, 8, 8, 8, 7, 7, 7, 6, 6, 6}));
  Bytes merged(16);
  const uint8_t* planes[4] = {grey.data(), grey.data(), grey.data(), grey.data()};
  ASSERT_EQ(MergePlanes8uC4(planes, 3, merged.data(), 8, {2, 2}), kStatusOk);
  EXPECT_EQ(merged, (Bytes{9, 9, 9, 9, 8, 8, 8, 8, 7, 7, 7, 7, 6, 6, 6, 6}));
  Bytes p0(4), p1(4), p2(4);
  uint8_t* split[3] = {p0.data(), p1.data(), p2.data()};
  ASSERT_EQ(SplitToPlanes8u(bgr.data(), 7, split, 2, {2, 2}, 3), kStatusOk);
  EXPECT_EQ(p0, (Bytes{1, 4, 7, 10}));
  EXPECT_EQ(p2, (Bytes{3, 6, 9, 12}));

  const Words w4 = {1, 2, 3, 4, 5, 6, 7, 8};
  Words w3(6);
  ASSERT_EQ(DropFourthChannel16u(w4.data(), 8, w3.data(), 6, {1, 2}), kStatusOk);
  EXPECT_EQ(w3, (Words{1, 2, 3, 5, 6, 7}));
}

TEST(Primitives, ArgumentChecksAndStatusTexts) {
  Bytes a(64), b(64);
  const int order[3] = {2, 1, 0};
  const int notPermutation[3] = {0, 0, 1};
  EXPECT_EQ(Copy8u(nullptr, 4, b.data(), 4, {1, 1}, 1), kStatusNullPointer);
  EXPECT_EQ(Copy8u(a.data(), 4, b.data(), 4, {0, 1}, 1), kStatusSizeError);
  EXPECT_EQ(Copy8u(a.data(), 2, b.data(), 4, {4, 1}, 1), kStatusStepError);
  EXPECT_EQ(Copy8u(a.data(), 4, b.data(), 4, {1, 1}, 5), kStatusBadArgument);
  EXPECT_EQ(SwapChannels8uC3(a.data(), 3, b.data(), 3, {1, 1}, notPermutation), kStatusBadArgument);
  EXPECT_EQ(SwapChannels8uC3(a.data(), 3, b.data(), 3, {-1, 1}, order), kStatusSizeError);
  EXPECT_EQ(ColorFilterToRGB8u(a.data(), 1, b.data(), 3, {1, 4}, BayerGrid::RGGB, false), kStatusSizeError);
  EXPECT_EQ(YCbCr422ToColor8u(a.data(), 2, b.data(), 3, {1, 1}, {ColorOrder::BGR, 3, 0}), kStatusSizeError);
  EXPECT_EQ(YCbCr411PlanarToColor8u(nullptr, nullptr, b.data(), 12, {4, 1}, {ColorOrder::BGR, 3, 0}),
            kStatusNullPointer);
  EXPECT_EQ(Scale16u8u(nullptr, 6, b.data(), 3, {1, 1}, 2), kStatusBadArgument);
  for (Status s :
       {kStatusOk, kStatusSizeError, kStatusNullPointer, kStatusNoMemory, kStatusStepError, kStatusBadArgument})
    EXPECT_STRNE(StatusText(s), StatusText(kStatusUnknown)) << s;
  EXPECT_STREQ(StatusText(12345), StatusText(kStatusUnknown));

  int32_t step = -1;
  uint8_t* image = AllocImage8u({5, 3}, 3, &step);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(step, 32);  // 15 bytes rounded up to 32
  FreeImage(image);
  uint16_t* wide = AllocImage16u({11, 2}, 3, &step);
  EXPECT_EQ(step, 96);  // 66 bytes rounded up
  FreeImage(wide);
  EXPECT_EQ(AllocImage8u({0, 3}, 1, &step), nullptr);
  EXPECT_EQ(step, 0);
  EXPECT_EQ(AllocSignal32s(0), nullptr);
  FreeImage(nullptr);
}

// Reference of the interpolation rule over a mosaic mirrored at its edges.
struct Mosaic {
  int w, h;
  std::vector<int> v;
  int at(int x, int y) const {
    auto mirror = [](int i, int n) {
      while (i < 0 || i >= n) i = i < 0 ? -i : 2 * n - 2 - i;
      return i;
    };
    return v[size_t(mirror(y, h)) * w + mirror(x, w)];
  }
};

// Colour of a site for RGGB shifted by the grid: 0 red, 1 green, 2 blue.
int ColourOf(BayerGrid grid, int x, int y) {
  const int dx = (grid == BayerGrid::GRBG || grid == BayerGrid::BGGR) ? 1 : 0;
  const int dy = (grid == BayerGrid::GBRG || grid == BayerGrid::BGGR) ? 1 : 0;
  const int px = (x + dx) & 1, py = (y + dy) & 1;
  return px == py ? (px == 0 ? 0 : 2) : 1;
}

std::vector<int> ReferenceCfa(const Mosaic& m, BayerGrid grid) {
  std::vector<int> out(size_t(m.w) * m.h * 3);
  auto m2 = [](int a, int b) { return (a + b + 1) >> 1; };
  auto m4 = [](int a, int b, int c, int d) { return (a + b + c + d + 2) >> 2; };
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x) {
      int rgb[3];
      const int c = ColourOf(grid, x, y);
      if (c != 1) {
        const int v = std::abs(m.at(x, y - 2) - m.at(x, y + 2)), hd = std::abs(m.at(x - 2, y) - m.at(x + 2, y));
        rgb[1] = v < hd   ? m2(m.at(x, y - 1), m.at(x, y + 1))
                 : v > hd ? m2(m.at(x - 1, y), m.at(x + 1, y))
                          : m4(m.at(x, y - 1), m.at(x, y + 1), m.at(x - 1, y), m.at(x + 1, y));
        rgb[c] = m.at(x, y);
        rgb[2 - c] = m4(m.at(x - 1, y - 1), m.at(x + 1, y - 1), m.at(x - 1, y + 1), m.at(x + 1, y + 1));
      } else {
        rgb[1] = m.at(x, y);
        const int rowColour = ColourOf(grid, x + 1, y);
        rgb[rowColour] = m2(m.at(x - 1, y), m.at(x + 1, y));
        rgb[2 - rowColour] = m2(m.at(x, y - 1), m.at(x, y + 1));
      }
      for (int k = 0; k < 3; ++k) out[(size_t(y) * m.w + x) * 3 + k] = rgb[k];
    }
  return out;
}

TEST(Primitives, ColorFilterInterpolationFollowsTheRuleOnEveryGridAndSize) {
  std::mt19937 rng(5);
  for (BayerGrid grid : {BayerGrid::RGGB, BayerGrid::GRBG, BayerGrid::GBRG, BayerGrid::BGGR})
    for (auto [w, h] : {std::pair{2, 2}, {3, 5}, {8, 6}, {13, 9}}) {
      Mosaic m{w, h, std::vector<int>(size_t(w) * h)};
      for (int& v : m.v) v = int(rng() % 65536);
      const std::vector<int> want = ReferenceCfa(m, grid);
      Words src(m.v.begin(), m.v.end()), rgb(want.size()), bgr(want.size());
      ASSERT_EQ(ColorFilterToRGB16u(src.data(), 2 * w, rgb.data(), 6 * w, {w, h}, grid, false), kStatusOk);
      ASSERT_EQ(ColorFilterToRGB16u(src.data(), 2 * w, bgr.data(), 6 * w, {w, h}, grid, true), kStatusOk);
      Bytes src8(m.v.size()), rgb8(want.size());
      for (size_t i = 0; i < src8.size(); ++i) src8[i] = uint8_t(m.v[i] >> 8);
      const std::vector<int> want8 = ReferenceCfa({w, h, std::vector<int>(src8.begin(), src8.end())}, grid);
      ASSERT_EQ(ColorFilterToRGB8u(src8.data(), w, rgb8.data(), 3 * w, {w, h}, grid, false), kStatusOk);
      for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(rgb[i], want[i]) << int(grid) << " " << w << "x" << h << " sample " << i;
        ASSERT_EQ(bgr[i], want[i - i % 3 + 2 - i % 3]) << "bgr sample " << i;
        ASSERT_EQ(rgb8[i], want8[i]) << "8-bit sample " << i;
      }
    }
}

TEST(Primitives, StudioRangeYCbCrAnchorsAndLayouts) {
  const ColorOutput bgr{ColorOrder::BGR, 3, 0}, rgba{ColorOrder::RGB, 4, 0x42};
  // Planar: black, white, and a saturated red within a pixel of the equations.
  const Bytes y = {16, 255, 81}, cb = {128, 128, 90}, cr = {128, 128, 240};
  const uint8_t* planes[3] = {y.data(), cb.data(), cr.data()};
  Bytes out(9);
  ASSERT_EQ(YCbCrPlanarToColor8u(planes, 3, out.data(), 9, {3, 1}, bgr), kStatusOk);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), (Bytes{0, 0, 0, 255, 255, 255}));
  EXPECT_NEAR(out[8], 255, 1);  // R of (81, 90, 240)
  EXPECT_NEAR(out[6], 0, 1);    // B
  // 4:2:2 in both byte orders, with an odd width: the last pixel keeps the pair's chroma.
  const Bytes ycbcr = {16, 128, 255, 128, 255, 128};  // Y0 Cb Y1 Cr, then Y2 Cb
  const Bytes cbycr = {128, 16, 128, 255, 128, 255};
  Bytes a(12), b(12);
  ASSERT_EQ(YCbCr422ToColor8u(ycbcr.data(), 6, a.data(), 12, {3, 1}, rgba), kStatusOk);
  ASSERT_EQ(CbYCr422ToColor8u(cbycr.data(), 6, b.data(), 12, {3, 1}, rgba), kStatusOk);
  EXPECT_EQ(a, (Bytes{0, 0, 0, 0x42, 255, 255, 255, 0x42, 255, 255, 255, 0x42}));
  EXPECT_EQ(b, a);
  Bytes reordered(4);
  ASSERT_EQ(CbYCr422ToYCbCr422_8u(cbycr.data(), 4, reordered.data(), 4, {2, 1}), kStatusOk);
  EXPECT_EQ(reordered, (Bytes{16, 128, 255, 128}));
  // 4:1:1 packed: luma order Y0..Y3 in both layouts; a partial last group still gets its pixels.
  const Bytes uyyvyy = {128, 16, 255, 128, 16, 16, 128, 255, 16};  // one group and 2 pixels of the next
  const Bytes yycbyycr = {16, 255, 128, 16, 16, 128, 255, 16, 128};
  for (const auto& [src, layout] : {std::pair{&uyyvyy, kLayoutUYYVYY}, std::pair{&yycbyycr, kLayoutYYCbYYCr}}) {
    Bytes px(18, 0xCC);
    ASSERT_EQ(YCbCr411PackedToColor8u(src->data(), src->size(), px.data(), 6, layout, bgr), kStatusOk);
    EXPECT_EQ(px, (Bytes{0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0}));
  }
  Bytes cut(18);  // the last luma byte lies past the source: black
  ASSERT_EQ(YCbCr411PackedToColor8u(uyyvyy.data(), 8, cut.data(), 6, kLayoutUYYVYY, bgr), kStatusOk);
  EXPECT_EQ(Bytes(cut.begin() + 15, cut.end()), (Bytes{0, 0, 0}));
  EXPECT_EQ(YCbCr411PackedToColor8u(uyyvyy.data(), 5, cut.data(), 6, kLayoutUYYVYY, bgr), kStatusSizeError);
  // 4:1:1 planes: two-to-three split, then conversion with a 6-pixel row (2 trailing pixels).
  const Bytes luma = {16, 255, 16, 16, 255, 255}, pairs = {128, 128};
  Bytes pl0(6), pl1(1), pl2(1);
  uint8_t* three[3] = {pl0.data(), pl1.data(), pl2.data()};
  const ptrdiff_t steps[3] = {6, 1, 1};
  ASSERT_EQ(YCbCr411TwoToThreePlanes8u(luma.data(), 6, pairs.data(), 2, three, steps, {6, 1}), kStatusOk);
  EXPECT_EQ(Bytes(pl0.begin(), pl0.begin() + 4), (Bytes{16, 255, 16, 16}));
  pl0 = luma;
  const uint8_t* planar[3] = {pl0.data(), pl1.data(), pl2.data()};
  Bytes px(18);
  ASSERT_EQ(YCbCr411PlanarToColor8u(planar, steps, px.data(), 18, {6, 1}, bgr), kStatusOk);
  EXPECT_EQ(px, (Bytes{0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255}));
  const int16_t wa[2] = {1, 2}, wb[2] = {3, 4};
  int16_t wd[4];
  ASSERT_EQ(InterleaveWords16s(wa, wb, wd, 2), kStatusOk);
  EXPECT_EQ(std::vector<int16_t>(wd, wd + 4), (std::vector<int16_t>{1, 3, 2, 4}));
}

}  // namespace

namespace {

// The wide-row paths (vector kernels where the processor has them) give the same bytes as the same
// primitive applied to one pixel or pair at a time.
TEST(Primitives, WideRowsEqualPixelByPixel) {
  std::mt19937 rng(9);
  const int w = 203, h = 3;
  Bytes rgb(size_t(w) * h * 3);
  for (auto& v : rgb) v = uint8_t(rng());
  Bytes grey(size_t(w) * h);
  ASSERT_EQ(RGBToGray8u(rgb.data(), 3 * w, grey.data(), w, {w, h}), kStatusOk);
  for (int i = 0; i < w * h; ++i) {
    uint8_t one;
    ASSERT_EQ(RGBToGray8u(rgb.data() + 3 * i, 3, &one, 1, {1, 1}), kStatusOk);
    ASSERT_EQ(grey[i], one) << i;
  }
  // Red/blue exchange and grey duplication over a wide row with padded steps.
  const int order[3] = {2, 1, 0};
  Bytes swapped(size_t(w + 1) * h * 3, 0xEE), dup(size_t(w + 1) * h * 3, 0xEE);
  ASSERT_EQ(SwapChannels8uC3(rgb.data(), 3 * w, swapped.data(), 3 * (w + 1), {w, h}, order), kStatusOk);
  ASSERT_EQ(DuplicateGray8uC3(grey.data(), w, dup.data(), 3 * (w + 1), {w, h}), kStatusOk);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* s = &rgb[3 * (size_t(y) * w + x)];
      const uint8_t* d = &swapped[3 * (size_t(y) * (w + 1) + x)];
      ASSERT_TRUE(d[0] == s[2] && d[1] == s[1] && d[2] == s[0]) << x << "," << y;
      const uint8_t* g = &dup[3 * (size_t(y) * (w + 1) + x)];
      ASSERT_TRUE(g[0] == grey[size_t(y) * w + x] && g[1] == g[0] && g[2] == g[0]) << x << "," << y;
    }
    for (int k = 0; k < 3; ++k) {  // the padding pixel of every row
      ASSERT_EQ(swapped[3 * (size_t(y) * (w + 1) + w) + k], 0xEE);
      ASSERT_EQ(dup[3 * (size_t(y) * (w + 1) + w) + k], 0xEE);
    }
  }
  const int pw = 202;  // even: pairs line up with the single-pair calls
  Bytes packed(size_t(pw) * h * 2);
  for (auto& v : packed) v = uint8_t(rng());
  for (const ColorOutput out : {ColorOutput{ColorOrder::BGR, 3, 0}, ColorOutput{ColorOrder::RGB, 4, 7}}) {
    for (bool cbFirst : {false, true}) {
      auto convert = cbFirst ? CbYCr422ToColor8u : YCbCr422ToColor8u;
      Bytes wide(size_t(pw) * h * out.channels);
      ASSERT_EQ(convert(packed.data(), 2 * pw, wide.data(), out.channels * pw, {pw, h}, out), kStatusOk);
      for (int pair = 0; pair < pw * h / 2; ++pair) {
        uint8_t two[8];
        ASSERT_EQ(convert(packed.data() + 4 * pair, 4, two, 2 * out.channels, {2, 1}, out), kStatusOk);
        ASSERT_EQ(std::memcmp(two, wide.data() + 2 * out.channels * pair, 2 * size_t(out.channels)), 0)
            << "pair " << pair << " cbFirst " << cbFirst << " channels " << out.channels;
      }
    }
  }
}

}  // namespace

namespace {

// Random bytes of an image of `rows` rows `step` bytes apart.
Bytes RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& v : b) v = uint8_t(rng());
  return b;
}

// The one-pass primitives give the bytes of the multi-step routes they replace, over odd widths (tails after
// the vector steps), padded row steps and rows back to back; the padding is never written.
TEST(Primitives, OnePassRoutesEqualTheirStepByStepRoutes) {
  const int swap[3] = {2, 1, 0}, keep[3] = {0, 1, 2}, swap4[4] = {2, 1, 0, 3};
  for (int w : {1, 7, 9, 33, 67}) {
    for (int pad : {0, 5}) {
      const int h = 3;
      const ptrdiff_t in3 = 3 * w + pad, out4 = 4 * w + pad, out3 = 3 * w + pad, out1 = w + pad;
      const Bytes src = RandomBytes(size_t(in3) * h, unsigned(w + pad));
      const std::string where = "width " + std::to_string(w) + " pad " + std::to_string(pad);
      // Three to four channels with alpha: add a channel, swap four channels, set alpha.
      for (const int* order : {swap, keep}) {
        Bytes got(size_t(out4) * h, 0xEE), want(got.size(), 0xEE);
        ASSERT_EQ(ThreeToFourChannels8u(src.data(), in3, got.data(), out4, {w, h}, order, 255), kStatusOk);
        ASSERT_EQ(AddFourthChannel8u(src.data(), in3, want.data(), out4, {w, h}), kStatusOk);
        if (order == swap) {
          ASSERT_EQ(SwapChannels8uC4InPlace(want.data(), out4, {w, h}, swap4), kStatusOk);
        }
        ASSERT_EQ(SetChannel8uC4(255, want.data() + 3, out4, {w, h}), kStatusOk);
        EXPECT_EQ(got, want) << where;
      }
      // B, G, R to grey: swap to R, G, B, then grey.
      {
        Bytes rgb(src.size()), got(size_t(out1) * h, 0xEE), want(got.size(), 0xEE);
        ASSERT_EQ(SwapChannels8uC3(src.data(), in3, rgb.data(), in3, {w, h}, swap), kStatusOk);
        ASSERT_EQ(RGBToGray8u(rgb.data(), in3, want.data(), out1, {w, h}), kStatusOk);
        ASSERT_EQ(BGRToGray8u(src.data(), in3, got.data(), out1, {w, h}), kStatusOk);
        EXPECT_EQ(got, want) << where;
      }
      // Interleaved 4:4:4 to colour: split into planes, then the planar kernel; both byte layouts, 3 and 4
      // channels.
      for (bool uyv : {false, true}) {
        for (const ColorOutput out : {ColorOutput{ColorOrder::BGR, 3, 0}, ColorOutput{ColorOrder::RGB, 4, 255}}) {
          const ptrdiff_t outStep = out.channels == 3 ? out3 : out4;
          Bytes planes(size_t(w) * h * 3);
          uint8_t* y = planes.data();
          uint8_t* cb = y + size_t(w) * h;
          uint8_t* cr = cb + size_t(w) * h;
          uint8_t* split[3] = {uyv ? cb : y, uyv ? y : cb, cr};
          ASSERT_EQ(SplitToPlanes8u(src.data(), in3, split, w, {w, h}, 3), kStatusOk);
          const uint8_t* ycc[3] = {y, cb, cr};
          Bytes got(size_t(outStep) * h, 0xEE), want(got.size(), 0xEE);
          ASSERT_EQ(YCbCrPlanarToColor8u(ycc, w, want.data(), outStep, {w, h}, out), kStatusOk);
          ASSERT_EQ(YCbCr444ToColor8u(src.data(), in3, got.data(), outStep, {w, h}, uyv ? 1 : 0, uyv ? 0 : 1, 2, out),
                    kStatusOk);
          EXPECT_EQ(got, want) << where << " uyv " << uyv << " channels " << out.channels;
        }
      }
    }
  }
  const Bytes one(3);
  Bytes four(4);
  const int notPermutation[3] = {0, 0, 2};
  EXPECT_EQ(ThreeToFourChannels8u(one.data(), 3, four.data(), 4, {1, 1}, notPermutation, 255), kStatusBadArgument);
  EXPECT_EQ(YCbCr444ToColor8u(one.data(), 3, four.data(), 4, {1, 1}, 0, 0, 2, {ColorOrder::BGR, 4, 0}),
            kStatusBadArgument);
}

// Upper 8 bits of packed samples against the sample read bit by bit, for every layout and both depths, over
// runs that end inside a group and sources cut short (missing bytes read as 0).
TEST(Primitives, UpperBitsOfPackedSamples) {
  const Bytes src = RandomBytes(4096, 5);
  auto byteAt = [&](size_t k, size_t size) -> uint32_t { return k < size ? src[k] : 0; };
  for (int bits : {10, 12}) {
    for (SampleLayout layout : {SampleLayout::Words, SampleLayout::Pairs, SampleLayout::BitStream}) {
      for (int64_t pixels : {int64_t(1), int64_t(3), int64_t(37), int64_t(1001)}) {
        const size_t whole = layout == SampleLayout::Words   ? size_t(2 * pixels)
                             : layout == SampleLayout::Pairs ? size_t(3 * ((pixels + 1) / 2))
                                                             : size_t((pixels * bits + 7) / 8);
        for (size_t size : {whole, whole > 2 ? whole - 2 : size_t(0)}) {
          Bytes got(size_t(pixels) + 1, 0xEE);
          ASSERT_EQ(UpperBitsTo8u(src.data(), size, got.data(), pixels, bits, layout), kStatusOk);
          for (int64_t i = 0; i < pixels; ++i) {
            uint32_t v;
            if (layout == SampleLayout::Words) {
              v = (byteAt(2 * i, size) | byteAt(2 * i + 1, size) << 8) & 0xFFFF;
            } else if (layout == SampleLayout::Pairs) {
              const size_t k = 3 * size_t(i / 2);
              const uint32_t mid = byteAt(k + 1, size);
              const uint32_t low =
                  bits == 12 ? ((i & 1) ? mid >> 4 : mid & 0x0F) : ((i & 1) ? (mid >> 4) & 3 : mid & 3);
              v = byteAt(k + ((i & 1) ? 2 : 0), size) << (bits - 8) | low;
            } else {
              v = 0;
              for (int b = 0; b < bits; ++b) {
                const size_t bit = size_t(i) * bits + b;
                v |= ((byteAt(bit / 8, size) >> (bit % 8)) & 1) << b;
              }
            }
            ASSERT_EQ(got[size_t(i)], uint8_t(v >> (bits - 8)))
                << "bits " << bits << " layout " << int(layout) << " pixels " << pixels << " size " << size << " i "
                << i;
          }
          EXPECT_EQ(got[size_t(pixels)], 0xEE);
        }
      }
    }
  }
  Bytes out(1);
  EXPECT_EQ(UpperBitsTo8u(src.data(), 2, out.data(), 1, 14, SampleLayout::Words), kStatusBadArgument);
  EXPECT_EQ(UpperBitsTo8u(nullptr, 2, out.data(), 1, 12, SampleLayout::Words), kStatusNullPointer);
  EXPECT_EQ(UpperBitsTo8u(src.data(), 2, out.data(), 0, 12, SampleLayout::Words), kStatusSizeError);
}

}  // namespace

namespace {

// The red/blue exchange, grey duplication, three-to-four-channel, 16-to-8-bit and one-channel-of-four kernels give the
// portable loop's bytes with 32-byte registers and with 64-byte ones, each with cached and streaming stores, from every
// destination alignment within a 64-byte line (the heads before the first aligned line), over runs that end inside and
// just after a vector block (the tails left to the caller), and never write outside the run.
TEST(Primitives, StoreKernelsEqualThePortableLoopOnEveryAlignment) {
  if (!Kelvorane::Primitives::detail::HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  namespace d = Kelvorane::Primitives::detail;
  const Bytes src = RandomBytes(3 * 600 + 64, 21);
  for (const d::StorePlan plan :
       {d::StorePlan{false, false}, d::StorePlan{true, false}, d::StorePlan{false, true}, d::StorePlan{true, true}}) {
    const bool stream = plan.stream;
    for (int offset = 0; offset < 64; ++offset) {
      for (int64_t n :
           {int64_t(15), int64_t(16), int64_t(79), int64_t(130), int64_t(131), int64_t(193), int64_t(511)}) {
        const std::string where = "wide " + std::to_string(plan.wide) + " stream " + std::to_string(stream) +
                                  " offset " + std::to_string(offset) + " pixels " + std::to_string(n);
        const uint8_t* in = src.data() + (offset * 7) % 64;  // the source's alignment varies as well
        // alignas keeps the destination's offset from the line exactly `offset`.
        struct alignas(64) Line {
          uint8_t b[64];
        };
        std::vector<Line> lines(size_t(4 * n + 2 * 64) / 64 + 2);
        uint8_t* const base = reinterpret_cast<uint8_t*>(lines.data());
        uint8_t* const out = base + offset;
        const size_t total = lines.size() * 64;
        auto check = [&](const char* kernel, int64_t done, int bytesPerPixel, auto expect) {
          ASSERT_LE(done, n) << kernel << " " << where;
          for (int64_t x = 0; x < done; ++x)
            for (int k = 0; k < bytesPerPixel; ++k)
              ASSERT_EQ(out[bytesPerPixel * x + k], expect(x, k)) << kernel << " " << where << " pixel " << x;
          for (size_t i = 0; i < total; ++i) {
            if (i < size_t(offset) || i >= size_t(offset + bytesPerPixel * n)) {
              ASSERT_EQ(base[i], 0xEE) << kernel << " " << where << " wrote outside the run, byte " << i;
            }
          }
        };
        std::memset(base, 0xEE, total);
        int64_t done = d::SwapRedBlue3Avx2(in, out, n, plan);
        check("swap", done, 3, [&](int64_t x, int k) { return in[3 * x + 2 - k]; });
        ASSERT_GE(done, n >= 130 ? n - 74 : 0) << where;  // the vector steps did reach the row's end
        std::memset(base, 0xEE, total);
        done = d::DuplicateGray3Avx2(in, out, n, plan);
        check("grey", done, 3, [&](int64_t x, int) { return in[x]; });
        // 16-bit samples to 8 bits, the top samples (where s + 128 saturates) included.
        Words words(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) words[size_t(i)] = uint16_t(i % 3 ? in[i] << 8 | in[i + 1] : 65407 + i % 129);
        auto narrowed = [&](int64_t x, int) { return uint8_t((words[size_t(x)] + 128u) / 257); };
        std::memset(base, 0xEE, total);
        done = d::ReduceBits16To8Avx2(words.data(), out, n, stream);
        ASSERT_GE(done, n - 31) << where;
        check("narrow, 32-byte registers", done, 1, narrowed);
        if (plan.wide && d::HasAvx512Bw()) {
          std::memset(base, 0xEE, total);
          done = d::ReduceBits16To8Avx512(words.data(), out, n, stream);
          ASSERT_GE(done, n >= 127 ? n - 63 : 0) << where;
          check("narrow", done, 1, narrowed);
        }
        if (plan.wide && !stream &&
            d::HasAvx512Bw()) {  // one channel of four-byte pixels: the other bytes stay as they are
          std::memset(base, 0xEE, total);
          done = d::SetEveryFourthAvx512(out, n, 7);
          ASSERT_GE(done, n - 15) << where;
          for (size_t i = 0; i < total; ++i) {
            const bool set = i >= size_t(offset) && i < size_t(offset + 4 * done) && (i - size_t(offset)) % 4 == 0;
            ASSERT_EQ(base[i], set ? 7 : 0xEE) << where << " byte " << i;
          }
        }
        for (bool swap : {false, true}) {
          std::memset(base, 0xEE, total);
          done = d::ThreeToFourAvx2(in, out, n, swap, 201, plan);
          check(swap ? "three to four, swapped" : "three to four", done, 4,
                [&](int64_t x, int k) { return k == 3 ? uint8_t(201) : in[3 * x + (swap ? 2 - k : k)]; });
          ASSERT_GE(done, n - 17) << where;
        }
      }
    }
  }
}

// The store plan from the caches it reads. 64-byte registers only for calls of a megabyte or more: a row handed
// over between stretches of other work (one row of a 5 MP colour frame) stays on 32-byte ones, a whole frame does
// not. Streaming stores only for calls whose bytes would not stay in the last-level cache until the next call:
// 5 MP grey to colour (20 MiB) stays in a server's 32 MiB and in what 16 virtual processors own of the 300 MiB
// they are shown, 20 MP does not; a small desktop cache keeps 1 MP.
TEST(Primitives, StorePlanFollowsTheCaches) {
  namespace d = Kelvorane::Primitives::detail;
  constexpr int64_t MiB = int64_t(1) << 20;
  struct Machine {
    const char* name;
    d::CacheFacts caches;
    int64_t kept;
  };
  const Machine server{"16 cores beside 32 MiB", {32 * MiB, 16, false}, 24 * MiB};
  const Machine virtualServer{"16 virtual processors shown 32 MiB", {32 * MiB, 16, true}, 24 * MiB};
  const Machine slice{"16 virtual processors shown 300 MiB", {300 * MiB, 16, true}, 24 * MiB};
  const Machine smallSlice{"2 virtual processors shown 300 MiB", {300 * MiB, 2, true}, 3 * MiB};
  const Machine stacked{"16 threads beside 96 MiB (stacked cache)", {96 * MiB, 16, false}, 72 * MiB};
  const Machine desktop{"8 threads beside 6 MiB", {6 * MiB, 8, false}, 9 * MiB / 2};
  const Machine unknown{"one processor, cache unknown", {32 * MiB, 1, false}, 24 * MiB};
  for (const Machine& m : {server, virtualServer, slice, smallSlice, stacked, desktop, unknown})
    EXPECT_EQ(d::KeptBytes(m.caches), m.kept) << m.name;

  const int64_t row5 = 2448 * 6, grey1 = 1280 * 800 * 4, grey5 = 2448 * 2048 * 4, grey20 = 5472 * 3648 * 4,
                alpha5 = 2448 * 2048 * 7;
  struct Case {
    const Machine& machine;
    int64_t bytes;
    bool wide, stream;
  };
  const Case cases[] = {
      {server, row5, false, false},        {server, MiB - 1, false, false}, {server, MiB, true, false},
      {server, grey5, true, false},        {server, alpha5, true, true},    {server, grey20, true, true},
      {virtualServer, grey5, true, false}, {slice, grey1, true, false},     {slice, grey5, true, false},
      {slice, alpha5, true, true},         {slice, grey20, true, true},     {smallSlice, grey1, true, true},
      {stacked, alpha5, true, false},      {stacked, grey20, true, true},   {desktop, grey1, true, false},
      {desktop, grey5, true, true},        {unknown, grey5, true, false},
  };
  for (const Case& c : cases) {
    const d::StorePlan plan = d::PlanStoresFor(c.bytes, c.machine.caches);
    EXPECT_EQ(plan.wide, c.wide) << c.machine.name << ", " << c.bytes << " bytes";
    EXPECT_EQ(plan.stream, c.stream) << c.machine.name << ", " << c.bytes << " bytes";
  }
  // This machine's plan is the rule over the caches read here.
  for (const int64_t bytes : {row5, grey1, grey5, grey20, int64_t(1) << 30}) {
    const d::StorePlan here = d::PlanStores(bytes), rule = d::PlanStoresFor(bytes, d::MachineCaches());
    EXPECT_TRUE(here.wide == rule.wide && here.stream == rule.stream) << bytes;
    EXPECT_EQ(d::StreamingStores(bytes), rule.stream) << bytes;
  }
  EXPECT_GT(d::MachineCaches().lastLevelBytes, 0);
  EXPECT_GT(d::MachineCaches().sharers, 0);
}

// An image large enough for streaming stores, with an odd width and padded rows, converted by the public
// primitives: the same bytes as pixel-by-pixel calls, the padding untouched.
TEST(Primitives, StreamedImagesEqualPixelByPixel) {
  namespace d = Kelvorane::Primitives::detail;
  const int w = 1023, pad = 13;
  int h = 64;
  while (!d::StreamingStores(int64_t(w) * h * 4) && h < (1 << 16)) h *= 2;  // grey to colour moves the fewest
  if (!d::StreamingStores(int64_t(w) * h * 4)) GTEST_SKIP() << "the last-level cache is larger than 256 MiB";
  const ptrdiff_t in3 = 3 * w, out3 = 3 * w + pad, out4 = 4 * w + pad;
  const Bytes src = RandomBytes(size_t(in3) * h, 23);
  const int swap[3] = {2, 1, 0};
  Bytes swapped(size_t(out3) * h, 0xEE), grey(size_t(out3) * h, 0xEE), four(size_t(out4) * h, 0xEE);
  ASSERT_EQ(SwapChannels8uC3(src.data(), in3, swapped.data(), out3, {w, h}, swap), kStatusOk);
  ASSERT_EQ(DuplicateGray8uC3(src.data(), w, grey.data(), out3, {w, h}), kStatusOk);
  ASSERT_EQ(ThreeToFourChannels8u(src.data(), in3, four.data(), out4, {w, h}, swap, 255), kStatusOk);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* s = &src[size_t(y) * in3 + 3 * size_t(x)];
      const uint8_t* rb = &swapped[size_t(y) * out3 + 3 * size_t(x)];
      const uint8_t* g = &grey[size_t(y) * out3 + 3 * size_t(x)];
      const uint8_t* f = &four[size_t(y) * out4 + 4 * size_t(x)];
      const uint8_t level = src[size_t(y) * w + size_t(x)];
      ASSERT_TRUE(rb[0] == s[2] && rb[1] == s[1] && rb[2] == s[0]) << x << "," << y;
      ASSERT_TRUE(g[0] == level && g[1] == level && g[2] == level) << x << "," << y;
      ASSERT_TRUE(f[0] == s[2] && f[1] == s[1] && f[2] == s[0] && f[3] == 255) << x << "," << y;
    }
    for (int k = 0; k < pad; ++k) {
      ASSERT_EQ(swapped[size_t(y) * out3 + 3 * size_t(w) + size_t(k)], 0xEE) << y;
      ASSERT_EQ(grey[size_t(y) * out3 + 3 * size_t(w) + size_t(k)], 0xEE) << y;
      ASSERT_EQ(four[size_t(y) * out4 + 4 * size_t(w) + size_t(k)], 0xEE) << y;
    }
  }
}

}  // namespace
