// Polarisation images: the worked 2x2 cell, colour sources demosaiced per angle, recorded data ranges,
// and refusals.
#include <gtest/gtest.h>

#include <cmath>

#include "ImageUtilTestSupport.h"
#include "ImageUtilityPolarization.h"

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
