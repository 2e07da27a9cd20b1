// The colour-correction kernel: exactness with the identity, sRGB values, refusals, the advanced form's
// luminance gain, and safe handling of non-finite numbers.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "demosaic/ColorCorrectionKernel.h"

namespace {

using namespace Kelvorane::Demosaic;

const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

CorrectionKernelSettings Linear(const float* coefficients, bool srgb = false) {
  CorrectionKernelSettings s;
  s.applySRGB = srgb;
  s.matrix.coefficients = coefficients;
  return s;
}

TEST(ColorCorrectionKernel, IdentityIsExactAcrossDepthsAndOrders) {
  std::vector<uint8_t> bgr8(256 * 3);
  std::vector<uint16_t> bgr16(65536 * 3);
  for (int v = 0; v < 256; ++v) bgr8[3 * v] = bgr8[3 * v + 1] = bgr8[3 * v + 2] = static_cast<uint8_t>(v);
  for (int v = 0; v < 65536; ++v) bgr16[3 * v] = bgr16[3 * v + 1] = bgr16[3 * v + 2] = static_cast<uint16_t>(v);
  const auto s = Linear(kIdentity);
  std::vector<uint8_t> out8(256 * 3);
  ASSERT_EQ(ApplyColorCorrection(&s, 2, bgr8.data(), 16, 16, 2, out8.data()), 0);
  EXPECT_EQ(out8, bgr8);
  std::vector<uint16_t> out16(65536 * 3);
  ASSERT_EQ(ApplyColorCorrection(&s, 4, bgr16.data(), 256, 256, 4, out16.data()), 0);
  EXPECT_EQ(out16, bgr16);
  std::vector<uint16_t> widened(256 * 3);
  ASSERT_EQ(ApplyColorCorrection(&s, 2, bgr8.data(), 1, 256, 4, widened.data()), 0);
  for (int v = 0; v < 256; ++v) EXPECT_EQ(widened[3 * v], v * 257);
  std::vector<uint8_t> narrowed(65536 * 3);
  ASSERT_EQ(ApplyColorCorrection(&s, 4, bgr16.data(), 256, 256, 2, narrowed.data()), 0);
  for (int v = 0; v < 65536; v += 97) EXPECT_EQ(narrowed[3 * v], v / 257);
  // BGRa8 to RGB8: read four apart, write three apart, red and blue exchanged.
  const uint8_t bgra[8] = {1, 2, 3, 99, 4, 5, 6, 99};
  uint8_t rgb[6] = {};
  ASSERT_EQ(ApplyColorCorrection(&s, 3, bgra, 1, 2, 6, rgb), 0);
  EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 6), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
}

TEST(ColorCorrectionKernel, SrgbValues) {
  const float halfRed[9] = {0.5f, 0, 0, 0, 1, 0, 0, 0, 1};
  const auto half = Linear(halfRed, true);
  const uint8_t white8[3] = {0, 0, 255};  // BGR: red 255
  uint8_t out8[3];
  ASSERT_EQ(ApplyColorCorrectionToPixel8(&half, 2, 2, white8, out8), 0);
  EXPECT_EQ(out8[2], 187);
  uint16_t out16[3];
  ASSERT_EQ(ApplyColorCorrection(&half, 2, white8, 1, 1, 4, out16), 0);
  EXPECT_EQ(out16[2], 48191);
  const auto identity = Linear(kIdentity, true);
  const uint8_t full8[3] = {255, 255, 255};
  ASSERT_EQ(ApplyColorCorrectionToPixel8(&identity, 2, 2, full8, out8), 0);
  EXPECT_EQ(out8[0], 254);
  const uint16_t full16[3] = {65535, 65535, 65535};
  ASSERT_EQ(ApplyColorCorrectionToPixel16(&identity, 2, 2, full16, out16), 0);
  EXPECT_EQ(out16[1], 65534);
  const uint8_t black[3] = {0, 0, 0};
  ASSERT_EQ(ApplyColorCorrectionToPixel8(&identity, 2, 2, black, out8), 0);
  EXPECT_EQ(out8[0], 0);
  // An intermediate of exactly 0.0031308 takes the power branch: 10 in 8 bits.
  const float threshold[9] = {0.0031308f, 0, 0, 0, 1, 0, 0, 0, 1};
  const auto atThreshold = Linear(threshold, true);
  ASSERT_EQ(ApplyColorCorrectionToPixel8(&atThreshold, 2, 2, white8, out8), 0);
  EXPECT_EQ(out8[2], 10);
}

TEST(ColorCorrectionKernel, Refusals) {
  auto s = Linear(kIdentity);
  uint8_t in[12] = {}, out[12];
  std::memset(out, 0x77, sizeof out);
  EXPECT_EQ(ApplyColorCorrection(&s, 0, in, 2, 2, 2, out), -1);
  EXPECT_EQ(ApplyColorCorrection(&s, 2, in, 2, 2, 10, out), -1);
  EXPECT_EQ(ApplyColorCorrection(&s, 2, nullptr, 2, 2, 2, out), -1);
  EXPECT_EQ(ApplyColorCorrection(nullptr, 2, in, 2, 2, 2, out), -1);
  EXPECT_EQ(ApplyColorCorrection(&s, 2, in, -1, -1, 2, out), -1);  // negative sizes are not a pixel count
  s.form = 3;
  EXPECT_EQ(ApplyColorCorrection(&s, 2, in, 2, 2, 2, out), -1);
  s.form = 2;
  s.targetLuminance = 1.01f;
  EXPECT_EQ(ApplyColorCorrection(&s, 2, in, 2, 2, 2, out), -1);
  s.targetLuminance = 0.5f;
  EXPECT_EQ(ApplyColorCorrection(&s, 2, in, 2, 2, 2, out), -1);    // nine terms needed, three given
  EXPECT_EQ(ApplyColorCorrectionToPixel8(&s, 2, 2, in, out), -1);  // advanced form per pixel
  s = Linear(kIdentity);
  s.matrix.columns = 9;
  EXPECT_EQ(ApplyColorCorrection(&s, 2, in, 2, 2, 2, out), -1);
  EXPECT_EQ(ApplyColorCorrectionToPixel8(&s, 2, 2, in, out), -1);
  s = Linear(kIdentity);
  EXPECT_EQ(ApplyColorCorrectionToPixel8(&s, 1, 2, in, out), -1);
  EXPECT_EQ(ApplyColorCorrectionToPixel8(&s, 2, 3, in, out), -1);
  EXPECT_EQ(ApplyColorCorrectionToPixel8(nullptr, 2, 2, in, out), -1);
  EXPECT_EQ(ApplyColorCorrectionToPixel16(&s, 2, 2, nullptr, nullptr), -1);
  for (uint8_t b : out) EXPECT_EQ(b, 0x77);
  // No matrix and empty images are not refusals; nothing is written.
  s.matrix.coefficients = nullptr;
  EXPECT_EQ(ApplyColorCorrection(&s, 2, in, 2, 2, 2, out), 0);
  s = Linear(kIdentity);
  EXPECT_EQ(ApplyColorCorrection(&s, 2, in, 0, 4, 2, out), 0);
  for (uint8_t b : out) EXPECT_EQ(b, 0x77);
}

TEST(ColorCorrectionKernel, NonFiniteNumbersGiveZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float matrix[9] = {nan, 0, 0, 0, 1, 0, 0, 0, std::numeric_limits<float>::infinity()};
  const auto s = Linear(matrix, true);
  const uint8_t in[3] = {0, 100, 200};
  uint8_t out[3];
  ASSERT_EQ(ApplyColorCorrectionToPixel8(&s, 2, 2, in, out), 0);
  EXPECT_EQ(out[2], 0);    // NaN red
  EXPECT_EQ(out[0], 0);    // inf x 0 blue is NaN too
  EXPECT_GT(out[1], 100);  // green encoded
}

// Nine terms with red^2 only in the red row: the result is red^2 x gain, so the gain shows in the output.
TEST(ColorCorrectionKernel, AdvancedFormGain) {
  float squares[27] = {};
  squares[6] = 1;       // red row: R^2
  squares[9 + 1] = 1;   // green row: G
  squares[18 + 2] = 1;  // blue row: B
  CorrectionKernelSettings s;
  s.form = 2;
  s.matrix.columns = 9;
  s.matrix.coefficients = squares;
  s.targetLuminance = 0.5f;
  // A white image above 2^24 pixels on one thread: the mean is 1, so the gain is exactly 0.5.
  const int height = 4100, width = 4100;
  std::vector<uint8_t> white(static_cast<size_t>(height) * width * 3, 255), out(white.size(), 0);
  const int saved = omp_get_max_threads();
  omp_set_num_threads(1);
  ASSERT_EQ(ApplyColorCorrection(&s, 2, white.data(), height, width, 2, out.data()), 0);
  omp_set_num_threads(saved);
  EXPECT_EQ(out[2], 127);
  EXPECT_EQ(out[out.size() - 1], 127);
  EXPECT_EQ(out[1], 255);
  // A target of 0 would give gain 0; it is taken as 1 (no darkening), and a black image likewise.
  s.targetLuminance = 0.0f;
  std::vector<uint8_t> small(12, 255), result(12, 0);
  ASSERT_EQ(ApplyColorCorrection(&s, 2, small.data(), 2, 2, 2, result.data()), 0);
  EXPECT_EQ(result[2], 255);
  std::vector<uint8_t> black(12, 0);
  ASSERT_EQ(ApplyColorCorrection(&s, 2, black.data(), 2, 2, 2, result.data()), 0);
  EXPECT_EQ(result[2], 0);
  // Darker than the target: gain 1, the plain nine-term product.
  s.targetLuminance = 1.0f;
  std::vector<uint8_t> grey(12, 128);
  ASSERT_EQ(ApplyColorCorrection(&s, 2, grey.data(), 2, 2, 2, result.data()), 0);
  const float r = 128.0f / 255.0f;
  EXPECT_EQ(result[2], static_cast<uint8_t>((r * r) * 255.0f));
}

TEST(ColorCorrectionKernel, SameBytesForAnyTeamSize) {
  std::vector<uint16_t> image(37 * 41 * 4);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint16_t>((i * 2654435761u) >> 7);
  const float m[9] = {1.2f, -0.1f, -0.1f, -0.2f, 1.3f, -0.1f, 0.05f, -0.3f, 1.25f};
  const auto s = Linear(m, true);
  std::vector<uint8_t> one(37 * 41 * 3), many(one.size());
  const int saved = omp_get_max_threads();
  omp_set_num_threads(1);
  ASSERT_EQ(ApplyColorCorrection(&s, 5, image.data(), 37, 41, 6, one.data()), 0);
  omp_set_num_threads(7);
  ASSERT_EQ(ApplyColorCorrection(&s, 5, image.data(), 37, 41, 6, many.data()), 0);
  omp_set_num_threads(saved);
  EXPECT_EQ(one, many);
}

}  // namespace
