// The counting and HLS kernels beneath the statistics: the conversion of every 8-bit colour against the
// formula written out plainly, the counts of the one-sweep HLS pass against a count of the converted pixels,
// rows with gaps between them, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <kelvprim/Primitives.h>

namespace P = Kelvorane::Primitives;

namespace {

// The full-circle HLS of the statistics, branch by branch in single precision.
void FormulaHls(uint8_t red, uint8_t green, uint8_t blue, uint8_t* hls) {
  const float r = red * (1.0f / 255.0f), g = green * (1.0f / 255.0f), b = blue * (1.0f / 255.0f);
  const float vmax = std::max(std::max(r, g), b), vmin = std::min(std::min(r, g), b);
  float diff = vmax - vmin;
  const float sum = vmax + vmin;
  const float l = sum * 0.5f;
  float h = 0.0f, s = 0.0f;
  if (diff > FLT_EPSILON) {
    s = l < 0.5f ? diff / sum : diff / (2.0f - sum);
    diff = 60.0f / diff;
    if (vmax == r)
      h = (g - b) * diff;
    else if (vmax == g)
      h = (b - r) * diff + 120.0f;
    else
      h = (r - g) * diff + 240.0f;
    if (h < 0.0f) h += 360.0f;
  }
  auto toByte = [](float v) {
    const long rounded = std::lrintf(v);
    return static_cast<uint8_t>(rounded < 0 ? 0 : rounded > 255 ? 255 : rounded);
  };
  hls[0] = toByte(h * (256.0f / 360.0f));
  hls[1] = toByte(l * 255.0f);
  hls[2] = toByte(s * 255.0f);
}

std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& v : bytes) v = static_cast<uint8_t>(random());
  return bytes;
}

// Counts of three lists of 256.
struct Counts3 {
  std::vector<uint32_t> values = std::vector<uint32_t>(3 * 256, 0);
  uint32_t* lists[3] = {values.data(), values.data() + 256, values.data() + 512};
};

}  // namespace

// All 2^24 colours, one row of 4096 pixels each of 4096 rows: the vectorised conversion, the one-pixel entry and
// the counting sweep agree with the formula.
TEST(StatisticsKernels, EveryColourConvertsAsTheFormulaSays) {
  constexpr int kSide = 4096;
  std::vector<uint8_t> rgb((size_t{1} << 24) * 3);
  for (size_t i = 0; i < (size_t{1} << 24); ++i) {
    rgb[3 * i] = static_cast<uint8_t>(i >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(i >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(i);
  }
  std::vector<uint8_t> hls(rgb.size());
  ASSERT_EQ(P::ColorToHLS8u(rgb.data(), 3 * kSide, hls.data(), 3 * kSide, {kSide, kSide}, 3, P::ColorOrder::RGB),
            P::kStatusOk);
  size_t mismatches = 0, singleMismatches = 0;
  Counts3 expected;
  for (size_t i = 0; i < (size_t{1} << 24); ++i) {
    uint8_t want[3], single[3];
    FormulaHls(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], want);
    P::RGBToHLS8u(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], single);
    mismatches += !std::equal(want, want + 3, hls.data() + 3 * i);
    singleMismatches += !std::equal(want, want + 3, single);
    for (int k = 0; k < 3; ++k) ++expected.lists[k][want[k]];
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(singleMismatches, 0u);
  Counts3 counted;
  ASSERT_EQ(P::CountHLS8u(rgb.data(), 3 * kSide, {kSide, kSide}, 3, P::ColorOrder::RGB, counted.lists), P::kStatusOk);
  EXPECT_EQ(counted.values, expected.values);
}

// Four-sample pixels in both orders, rows with a gap after them (filled with bytes that must not be read as
// pixels), and odd widths: the counts are those of the same pixels packed, and the HLS counts those of the
// converted pixels.
TEST(StatisticsKernels, RowsWithGapsCountAsPackedRows) {
  const int width = 37, height = 23, gap = 13;
  for (int samples : {1, 3, 4}) {
    SCOPED_TRACE(samples);
    const size_t row = static_cast<size_t>(width * samples);
    const std::vector<uint8_t> packed = RandomBytes(row * height, static_cast<uint32_t>(samples));
    std::vector<uint8_t> spaced((row + gap) * height, 0xEE);
    for (int y = 0; y < height; ++y) std::copy_n(packed.begin() + y * row, row, spaced.begin() + y * (row + gap));
    const ptrdiff_t step = static_cast<ptrdiff_t>(row + gap);

    Counts3 a, b;
    ASSERT_EQ(P::CountValues8u(packed.data(), static_cast<ptrdiff_t>(row), {width, height}, samples, a.lists), 0);
    ASSERT_EQ(P::CountValues8u(spaced.data(), step, {width, height}, samples, b.lists), 0);
    EXPECT_EQ(a.values, b.values);
    uint32_t total = 0;
    for (uint32_t n : a.values) total += n;
    EXPECT_EQ(total, static_cast<uint32_t>(width * height * std::min(samples, 3)));
    if (samples == 1) continue;

    for (P::ColorOrder order : {P::ColorOrder::RGB, P::ColorOrder::BGR}) {
      std::vector<uint8_t> hls(static_cast<size_t>(width * height * 3));
      ASSERT_EQ(P::ColorToHLS8u(spaced.data(), step, hls.data(), width * 3, {width, height}, samples, order), 0);
      Counts3 expected, counted;
      for (size_t i = 0; i < hls.size(); ++i) ++expected.lists[i % 3][hls[i]];
      ASSERT_EQ(P::CountHLS8u(spaced.data(), step, {width, height}, samples, order, counted.lists), 0);
      EXPECT_EQ(counted.values, expected.values);
      // The conversion of one pixel in the given order.
      const size_t red = order == P::ColorOrder::RGB ? 0 : 2;
      uint8_t first[3];
      FormulaHls(packed[red], packed[1], packed[2 - red], first);
      EXPECT_TRUE(std::equal(first, first + 3, hls.data()));
    }
  }

  const std::vector<uint8_t> bytes = RandomBytes(size_t{width} * height * 2, 5);
  std::vector<uint16_t> words(bytes.size() / 2);
  for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  words[3] = words[4] = words[5] = 65535;  // ties next to each other
  std::vector<uint16_t> spaced(words.size() + gap * height, 0xABCD);
  for (int y = 0; y < height; ++y) std::copy_n(words.begin() + y * width, width, spaced.begin() + y * (width + gap));
  std::vector<uint32_t> a(65536, 0), b(65536, 0), expected(65536, 0);
  for (uint16_t w : words) ++expected[w];
  ASSERT_EQ(P::CountValues16u(words.data(), width * 2, {width, height}, a.data()), 0);
  ASSERT_EQ(P::CountValues16u(spaced.data(), (width + gap) * 2, {width, height}, b.data()), 0);
  EXPECT_EQ(a, expected);
  EXPECT_EQ(b, expected);
  // The counts are added to what the list holds.
  ASSERT_EQ(P::CountValues16u(words.data(), width * 2, {width, height}, a.data()), 0);
  for (uint32_t& n : expected) n *= 2;
  EXPECT_EQ(a, expected);
}

TEST(StatisticsKernels, Refusals) {
  uint8_t pixels[12] = {};
  uint16_t words[4] = {};
  Counts3 c;
  uint32_t* const missing[3] = {c.lists[0], nullptr, c.lists[2]};
  EXPECT_EQ(P::CountValues8u(nullptr, 12, {4, 1}, 3, c.lists), P::kStatusNullPointer);
  EXPECT_EQ(P::CountValues8u(pixels, 12, {4, 1}, 3, missing), P::kStatusNullPointer);
  EXPECT_EQ(P::CountValues8u(pixels, 12, {0, 1}, 3, c.lists), P::kStatusSizeError);
  EXPECT_EQ(P::CountValues8u(pixels, 11, {4, 1}, 3, c.lists), P::kStatusStepError);
  EXPECT_EQ(P::CountValues8u(pixels, 12, {4, 1}, 2, c.lists), P::kStatusBadArgument);
  EXPECT_EQ(P::CountValues16u(words, 8, {4, 0}, c.lists[0]), P::kStatusSizeError);
  EXPECT_EQ(P::CountValues16u(words, 8, {4, 1}, nullptr), P::kStatusNullPointer);
  EXPECT_EQ(P::CountHLS8u(pixels, 12, {3, 1}, 4, P::ColorOrder::RGB, missing), P::kStatusNullPointer);
  EXPECT_EQ(P::CountHLS8u(pixels, 12, {3, 1}, 1, P::ColorOrder::RGB, c.lists), P::kStatusBadArgument);
  EXPECT_EQ(P::CountHLS8u(pixels, 12, {3, 1}, 3, static_cast<P::ColorOrder>(7), c.lists), P::kStatusBadArgument);
  // Nothing was counted by a refused call.
  EXPECT_EQ(std::count(c.values.begin(), c.values.end(), 0u), 3 * 256);
}
