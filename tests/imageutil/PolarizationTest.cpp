// Polarisation images: the worked 2x2 cell, colour sources demosaiced per angle, recorded data ranges,
// and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "ImageUtilTestSupport.h"
#include <kelvorane/ImageUtilityPolarization.h>

using namespace Kelvorane;
using P = ImageUtilityPolarization;
using kelvtest::ExpectRefusal;
using kelvtest::MakeImage;
using kelvtest::Samples;

namespace {

// I90 = 10 at (0, 0), I45 = 20 at (1, 0), I135 = 30 at (0, 1), I0 = 40 at (1, 1).
ImagePtr Cell() { return MakeImage<uint8_t>(2, 2, PixelFormat_Polarized8, {10, 20, 30, 40}); }

}  // namespace

TEST(Polarization, WorkedCell) {
  const uint8_t quadrants[] = {40, 20, 10, 30};
  for (int q = 0; q < 4; ++q)
    EXPECT_EQ(Samples<uint8_t>(P::ExtractPolarQuadrant(Cell(), static_cast<P::PolarizationQuadrant>(q)), 1)[0],
              quadrants[q]);
  EXPECT_EQ(Samples<uint8_t>(P::CreateGlareReduced(Cell()), 1)[0], 10);
  auto s0 = P::CreateStokesS0(Cell());
  EXPECT_EQ(s0->GetPixelFormat(), PixelFormat_Mono16s);
  EXPECT_EQ(Samples<int16_t>(s0, 1)[0], 50);
  EXPECT_EQ(s0->GetDataAbsoluteMax(), 510.0f);
  auto s1 = P::CreateStokesS1(Cell());
  EXPECT_EQ(Samples<int16_t>(s1, 1)[0], 30);
  EXPECT_EQ(s1->GetDataAbsoluteMin(), -255.0f);
  EXPECT_EQ(s1->GetDataAbsoluteMax(), 255.0f);
  EXPECT_EQ(Samples<int16_t>(P::CreateStokesS2(Cell()), 1)[0], -10);
  auto dolp = P::CreateDolp(Cell());
  EXPECT_EQ(dolp->GetPixelFormat(), PixelFormat_Mono32f);
  EXPECT_FLOAT_EQ(Samples<float>(dolp, 1)[0], 0.6324555f);
  EXPECT_EQ(dolp->GetDataAbsoluteMax(), 1.0f);
  EXPECT_FLOAT_EQ(Samples<float>(P::CreateAolp(Cell()), 1)[0], 2.9807174f);
}

TEST(Polarization, AngleAndDegreeEdgeCells) {
  struct Case {
    uint8_t i90, i45, i135, i0;
    float aolp, dolp;
  };
  const Case cases[] = {{100, 0, 0, 0, 1.5707964f, 1.0f},
                        {0, 7, 7, 0, 0.0f, 0.0f},
                        {0, 0, 200, 0, 2.3561945f, 0.0f},
                        {0, 100, 100, 200, 0.0f, 1.0f}};
  for (const Case& c : cases) {
    auto src = MakeImage<uint8_t>(2, 2, PixelFormat_Polarized8, {c.i90, c.i45, c.i135, c.i0});
    EXPECT_FLOAT_EQ(Samples<float>(P::CreateAolp(src), 1)[0], c.aolp);
    EXPECT_FLOAT_EQ(Samples<float>(P::CreateDolp(src), 1)[0], c.dolp);
  }
}

TEST(Polarization, ColourSourceDemosaicsEachAngleOnItsOwn) {
  // 8 x 4 sensor: 4 x 2 cells in a Bayer RG pattern, every angle of a cell equal, so each angle image
  // is the same mosaic and S1 = I0 - I90 is 0 everywhere while S0 doubles the demosaiced colour.
  std::vector<uint8_t> sensor(32);
  for (size_t r = 0; r < 4; ++r)
    for (size_t c = 0; c < 8; ++c) sensor[r * 8 + c] = static_cast<uint8_t>(10 * ((r / 2) * 4 + c / 2) + 5);
  auto src = MakeImage(8, 4, PixelFormat_BayerRGPolarized8, sensor);
  auto s1 = P::CreateStokesS1(src, COLOR_PROCESSING_BILINEAR);
  EXPECT_EQ(s1->GetPixelFormat(), PixelFormat_RGB16s);
  EXPECT_EQ(s1->GetWidth(), 4u);
  EXPECT_EQ(Samples<int16_t>(s1, 4 * 2 * 3), std::vector<int16_t>(24, 0));
  auto quadrant = P::ExtractPolarQuadrant(src, P::QUADRANT_I0);
  EXPECT_EQ(quadrant->GetPixelFormat(), PixelFormat_BayerRG8);
  EXPECT_EQ(Samples<uint8_t>(quadrant, 8), (std::vector<uint8_t>{5, 15, 25, 35, 45, 55, 65, 75}));
}

TEST(Polarization, Refusals) {
  ImagePtr empty;
  ExpectRefusal([&] { P::CreateDolp(empty); }, -1009, "srcImage is NULL.");
  ExpectRefusal(
      [&] {
        P::CreateDolp(MakeImage<uint16_t>(2, 2, PixelFormat_Polarized16, {1, 2, 3, 4}));
      },
      -1003, "implemented for image pixel formats Polarized8 and BayerRGPolarized8.");
  ExpectRefusal(
      [&] {
        P::CreateDolp(MakeImage<uint8_t>(2, 2, PixelFormat_Mono8, {1, 2, 3, 4}));
      },
      -1009, "Polarized8 and BayerRGPolarized8. Invalid parameter srcImage.");
  auto odd = MakeImage(5, 3, PixelFormat_Polarized8, std::vector<uint8_t>(15, 1));
  auto wrongSize = MakeImage<int16_t>(2, 2, PixelFormat_Mono16s, {0, 0, 0, 0});
  ExpectRefusal([&] { P::CreateStokesS0(odd, wrongSize); }, -1009,
                "Desination image should be half the size of the source image. Current image W x H = 2 x 2. "
                "Expected image W x H = 2 x 1.");
  auto wrongFormat = MakeImage<uint16_t>(2, 1, PixelFormat_Mono16, {0, 0});
  ExpectRefusal([&] { P::CreateStokesS0(odd, wrongFormat); }, -1009, "Expected pixel format: Mono16s");
  auto dest = MakeImage<uint8_t>(1, 1, PixelFormat_Mono8, {0});
  ExpectRefusal([&] { P::ExtractPolarQuadrant(Cell(), dest, static_cast<P::PolarizationQuadrant>(4)); }, -1009,
                "Specified polarization algorithm is not supported. Invalid parameter desiredQuadrant.");
  ExpectRefusal([&] { P::CreateGlareReduced(Cell(), empty); }, -1009, "destImage is NULL.");
}

// Odd widths and heights: the last column and row, which belong to no whole cell, are left out, and
// every output sample comes from its own cell (rows stay W samples apart).
TEST(Polarization, OddSizedMonoSourcesReadWholeCells) {
  for (const auto& size : {std::pair<size_t, size_t>{7, 6}, {6, 7}, {9, 5}}) {
    const size_t w = size.first, h = size.second, ow = w / 2, oh = h / 2;
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    std::vector<uint8_t> samples(w * h);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 37 % 251);
    auto src = MakeImage(w, h, PixelFormat_Polarized8, samples);
    // Cell (column, row) of angles 0, 45, 90 and 135 degrees: (1, 1), (1, 0), (0, 0), (0, 1).
    const auto at = [&](size_t r, size_t c, size_t dx, size_t dy) {
      return int(samples[(2 * r + dy) * w + 2 * c + dx]);
    };
    std::vector<uint8_t> q0, q1, q2, q3, glare;
    std::vector<int16_t> s0, s1, s2;
    for (size_t r = 0; r < oh; ++r)
      for (size_t c = 0; c < ow; ++c) {
        const int i0 = at(r, c, 1, 1), i45 = at(r, c, 1, 0), i90 = at(r, c, 0, 0), i135 = at(r, c, 0, 1);
        q0.push_back(uint8_t(i0));
        q1.push_back(uint8_t(i45));
        q2.push_back(uint8_t(i90));
        q3.push_back(uint8_t(i135));
        glare.push_back(uint8_t(std::min(std::min(i0, i45), std::min(i90, i135))));
        s0.push_back(int16_t(i0 + i90));
        s1.push_back(int16_t(i0 - i90));
        s2.push_back(int16_t(i45 - i135));
      }
    const std::vector<uint8_t>* quadrants[] = {&q0, &q1, &q2, &q3};
    for (int q = 0; q < 4; ++q) {
      auto out = P::ExtractPolarQuadrant(src, static_cast<P::PolarizationQuadrant>(q));
      ASSERT_EQ(out->GetWidth(), ow);
      ASSERT_EQ(out->GetHeight(), oh);
      EXPECT_EQ(Samples<uint8_t>(out, ow * oh), *quadrants[q]) << q;
    }
    EXPECT_EQ(Samples<uint8_t>(P::CreateGlareReduced(src), ow * oh), glare);
    EXPECT_EQ(Samples<int16_t>(P::CreateStokesS0(src), ow * oh), s0);
    EXPECT_EQ(Samples<int16_t>(P::CreateStokesS1(src), ow * oh), s1);
    auto given = MakeImage(ow, oh, PixelFormat_Mono16s, std::vector<int16_t>(ow * oh, 0));
    P::CreateStokesS2(src, given);
    EXPECT_EQ(Samples<int16_t>(given, ow * oh), s2);
  }
}

// Each angle of a colour source is its own Bayer RG mosaic of (W / 2) x (H / 2) pixels and is demosaiced
// alone: S0 and S2 equal the sums and differences of the angles' mosaics converted on their own, for the
// methods that look across several pixels too (a demosaic across the angles' seams would differ there).
TEST(Polarization, ColourAnglesAreDemosaicedAsSeparateMosaics) {
  constexpr size_t kW = 16, kH = 12, kOw = kW / 2, kOh = kH / 2;
  std::vector<uint8_t> sensor(kW * kH);
  for (size_t i = 0; i < sensor.size(); ++i) sensor[i] = static_cast<uint8_t>((i * 53 + i / kW * 11) % 256);
  auto src = MakeImage(kW, kH, PixelFormat_BayerRGPolarized8, sensor);
  const auto angle = [&](size_t dx, size_t dy, ColorProcessingAlgorithm algorithm) {
    std::vector<uint8_t> mosaic;
    for (size_t r = 0; r < kOh; ++r)
      for (size_t c = 0; c < kOw; ++c) mosaic.push_back(sensor[(2 * r + dy) * kW + 2 * c + dx]);
    return Samples<uint8_t>(MakeImage(kOw, kOh, PixelFormat_BayerRG8, mosaic)->Convert(PixelFormat_RGB8, algorithm),
                            kOw * kOh * 3);
  };
  for (const ColorProcessingAlgorithm algorithm :
       {COLOR_PROCESSING_BILINEAR, COLOR_PROCESSING_EDGE_SENSING, COLOR_PROCESSING_HIGH_QUALITY_LINEAR,
        COLOR_PROCESSING_DIRECTIONAL_FILTER, COLOR_PROCESSING_GRADIENTS}) {
    SCOPED_TRACE(algorithm);
    const auto i0 = angle(1, 1, algorithm), i45 = angle(1, 0, algorithm), i90 = angle(0, 0, algorithm),
               i135 = angle(0, 1, algorithm);
    std::vector<int16_t> s0, s2;
    for (size_t k = 0; k < i0.size(); ++k) {
      s0.push_back(int16_t(i0[k] + i90[k]));
      s2.push_back(int16_t(i45[k] - i135[k]));
    }
    auto stokes0 = P::CreateStokesS0(src, algorithm);
    ASSERT_EQ(stokes0->GetPixelFormat(), PixelFormat_RGB16s);
    EXPECT_EQ(Samples<int16_t>(stokes0, s0.size()), s0);
    EXPECT_EQ(Samples<int16_t>(P::CreateStokesS2(src, algorithm), s2.size()), s2);
  }
}

// A colour source whose half width or half height is odd cannot be demosaiced per angle: the derived
// images refuse it before anything is made or written, with the size rule in the text. The quadrant and
// glare-reduced images, which stay raw mosaics, take any size.
TEST(Polarization, ColourSourcesWithOddHalvesAreRefusedUpFront) {
  const char* rule = "half its width by half its height (rounded down); both halves must be even.";
  for (const auto& size : {std::pair<size_t, size_t>{6, 8}, {8, 6}, {10, 10}, {7, 8}}) {
    const size_t w = size.first, h = size.second;
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    auto src = MakeImage(w, h, PixelFormat_BayerRGPolarized8, std::vector<uint8_t>(w * h, 9));
    const std::string current = "Current image W x H = " + std::to_string(w) + " x " + std::to_string(h) + ".";
    ExpectRefusal([&] { P::CreateStokesS0(src); }, -1009, rule);
    ExpectRefusal([&] { P::CreateStokesS1(src); }, -1009, current);
    ExpectRefusal([&] { P::CreateStokesS2(src, COLOR_PROCESSING_BILINEAR); }, -1009, "Invalid parameter srcImage.");
    ExpectRefusal([&] { P::CreateDolp(src); }, -1009, rule);
    auto aolp = MakeImage(w / 2, h / 2, PixelFormat_RGB32f, std::vector<float>(w / 2 * (h / 2) * 3, 7.0f));
    ExpectRefusal([&] { P::CreateAolp(src, aolp); }, -1009, rule);
    EXPECT_EQ(Samples<float>(aolp, w / 2 * (h / 2) * 3), std::vector<float>(w / 2 * (h / 2) * 3, 7.0f));
    EXPECT_EQ(P::ExtractPolarQuadrant(src, P::QUADRANT_I45)->GetWidth(), w / 2);
    EXPECT_EQ(P::CreateGlareReduced(src)->GetHeight(), h / 2);
  }
  // Halves of 4 x 4 (a 9 x 9 source, the last column and row left out) are accepted.
  auto src = MakeImage(9, 9, PixelFormat_BayerRGPolarized8, std::vector<uint8_t>(81, 9));
  EXPECT_EQ(P::CreateDolp(src)->GetWidth(), 4u);
}
