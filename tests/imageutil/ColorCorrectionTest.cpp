// Colour correction: matrix selection from the built-in tables and custom codes, the pixels it gives,
// and every refusal with its text.
#include <gtest/gtest.h>

#include "ImageUtilTestSupport.h"
#include "ImageUtilityCCM.h"

using namespace Kelvorane;
using kelvtest::ExpectRefusal;
using kelvtest::MakeImage;
using kelvtest::Samples;

namespace {

// "1,0,0,0,1,0,0,0,1" and ",1,0,0,,0,1,0,0,0,1," enciphered with the default pass phrases.
constexpr char kIdentityCode[] = "4c3b1c620185311f7d58998c6b0c451aff";
constexpr char kIdentityWithEmptyTokens[] = "5126007e1d992d1f7c58988c6b0c451a5961a968";
constexpr char kHalfRedCode[] = "4d3919620185311f7c58988c6b0c451a812c65";  // 0.5,0,0,0,1,0,0,0,1
constexpr char kEightNumbers[] = "4c3b1c620185311f7d58998c6b0c45";
constexpr char kLetters[] = "1c754f6255cc67";  // abc,def

CCMSettings Settings(CCMType type, CCMColorTemperature temperature, CCMColorSpace space = OFF,
                     CCMApplication application = CCM_APPLICATION_GENERIC, std::string code = "") {
  return CCMSettings{temperature, type, IMX250, std::move(code), space, application};
}

const std::vector<uint8_t> kBgr = {10, 20, 30, 200, 100, 50};

}  // namespace

TEST(ColorCorrection, CustomIdentityKeepsPixelsAndConvertsLayouts) {
  auto src = MakeImage(2, 1, PixelFormat_BGR8, kBgr);
  for (const char* code : {kIdentityCode, kIdentityWithEmptyTokens}) {
    auto same =
        ImageUtilityCCM::CreateColorCorrected(src, Settings(LINEAR, CLOUDY_6500K, OFF, CCM_APPLICATION_GENERIC, code));
    EXPECT_EQ(Samples<uint8_t>(same, 6), kBgr);
  }
  auto rgb16 = MakeImage(2, 1, PixelFormat_RGB16, std::vector<uint16_t>(6, 7));
  ImageUtilityCCM::CreateColorCorrected(src, rgb16,
                                        Settings(LINEAR, CLOUDY_6500K, OFF, CCM_APPLICATION_GENERIC, kIdentityCode));
  EXPECT_EQ(Samples<uint16_t>(rgb16, 6), (std::vector<uint16_t>{7710, 5140, 2570, 12850, 25700, 51400}));
  // Alpha samples of a four-sample destination are not written.
  auto bgra = MakeImage(2, 1, PixelFormat_BGRa8, std::vector<uint8_t>(8, 7));
  ImageUtilityCCM::CreateColorCorrected(src, bgra,
                                        Settings(LINEAR, CLOUDY_6500K, OFF, CCM_APPLICATION_GENERIC, kIdentityCode));
  EXPECT_EQ(Samples<uint8_t>(bgra, 8), (std::vector<uint8_t>{10, 20, 30, 7, 200, 100, 50, 7}));
}

TEST(ColorCorrection, SRGBEncodingOfAHalfRedRow) {
  auto src = MakeImage<uint8_t>(1, 1, PixelFormat_RGB8, {255, 0, 0});
  auto out = ImageUtilityCCM::CreateColorCorrected(
      src, Settings(LINEAR, CLOUDY_6500K, sRGB, CCM_APPLICATION_GENERIC, kHalfRedCode));
  EXPECT_EQ(Samples<uint8_t>(out, 3), (std::vector<uint8_t>{187, 0, 0}));
}

TEST(ColorCorrection, BuiltInTables) {
  auto src = MakeImage<uint8_t>(1, 1, PixelFormat_RGB8, {100, 100, 100});
  // Linear row 4: red out = 100/255 * (1.4072265625 - 0.0205078125 - 0.38671875) = 100/255 -> 100.
  auto linear = ImageUtilityCCM::CreateColorCorrected(src, Settings(LINEAR, CLOUDY_6500K));
  EXPECT_NEAR(Samples<uint8_t>(linear, 3)[0], 100, 1);
  // Temperature 6 has a linear entry, no advanced one with the colour space off.
  EXPECT_NO_THROW(ImageUtilityCCM::CreateColorCorrected(src, Settings(LINEAR, static_cast<CCMColorTemperature>(6))));
  ExpectRefusal(
      [&] { ImageUtilityCCM::CreateColorCorrected(src, Settings(ADVANCED, static_cast<CCMColorTemperature>(6))); },
      -1009, "couldn't find CCM for given color correction temperature");
  for (CCMColorSpace space : {OFF, sRGB})
    EXPECT_NO_THROW(ImageUtilityCCM::CreateColorCorrected(src, Settings(ADVANCED, CLOUDY_6500K, space)));
  EXPECT_NO_THROW(
      ImageUtilityCCM::CreateColorCorrected(src, Settings(ADVANCED, CLOUDY_6500K, OFF, CCM_APPLICATION_MICROSCOPY)));
}

// Outside 6500 K an advanced table entry is the linear matrix of its temperature with zero product and
// square terms: an image darker than the calibrated luminance (gain 1) gives exactly the linear result, a
// brighter one the same within the rounding of the gain that cancels.
TEST(ColorCorrection, AdvancedEntriesWithoutOwnCalibrationEqualTheLinearCorrection) {
  const std::vector<uint8_t> dark = {10, 20, 30, 60, 5, 40, 0, 90, 12};             // mean luminance < 0.25
  const std::vector<uint8_t> bright = {250, 200, 180, 90, 255, 40, 230, 230, 255};  // mean luminance > 0.25
  const struct {
    CCMColorSpace space;
    CCMApplication application;
    int keys;  // 0 .. keys-1 exist in the table
  } tables[] = {{OFF, CCM_APPLICATION_GENERIC, 6},
                {sRGB, CCM_APPLICATION_GENERIC, 7},
                {OFF, CCM_APPLICATION_MICROSCOPY, 7},
                {sRGB, CCM_APPLICATION_MICROSCOPY, 7}};
  for (const auto& table : tables) {
    for (int key = 0; key < table.keys; ++key) {
      if (key == CLOUDY_6500K) continue;
      const auto temperature = static_cast<CCMColorTemperature>(key);
      for (const auto* pixels : {&dark, &bright}) {
        SCOPED_TRACE("space " + std::to_string(table.space) + " application " + std::to_string(table.application) +
                     " key " + std::to_string(key) + (pixels == &dark ? " dark" : " bright"));
        auto src = MakeImage(3, 1, PixelFormat_RGB8, *pixels);
        const auto linear =
            Samples<uint8_t>(ImageUtilityCCM::CreateColorCorrected(src, Settings(LINEAR, temperature, table.space)), 9);
        const auto advanced = Samples<uint8_t>(
            ImageUtilityCCM::CreateColorCorrected(src, Settings(ADVANCED, temperature, table.space, table.application)),
            9);
        for (size_t i = 0; i < 9; ++i) {
          if (pixels == &dark)
            EXPECT_EQ(advanced[i], linear[i]) << i;
          else
            EXPECT_NEAR(advanced[i], linear[i], 1) << i;
        }
      }
    }
  }
}

TEST(ColorCorrection, Refusals) {
  auto src = MakeImage(2, 1, PixelFormat_BGR8, kBgr);
  ImagePtr empty;
  const auto ok = Settings(LINEAR, CLOUDY_6500K);
  ExpectRefusal([&] { ImageUtilityCCM::CreateColorCorrected(empty, src, ok); }, -1009, "srcImage is NULL.");
  ExpectRefusal([&] { ImageUtilityCCM::CreateColorCorrected(src, empty, ok); }, -1009, "destImage is NULL.");
  ImagePtr noData = Image::Create();
  ExpectRefusal([&] { ImageUtilityCCM::CreateColorCorrected(src, noData, ok); }, -1009,
                "The image is not initialized.");
  auto taller = MakeImage(2, 2, PixelFormat_BGR8, std::vector<uint8_t>(12, 0));
  ExpectRefusal([&] { ImageUtilityCCM::CreateColorCorrected(src, taller, ok); }, -1009,
                "Desination image should be the same size as the source image. Current image W x H = 2 x 2. "
                "Expected image W x H = 2 x 1.");
  auto mono = MakeImage<uint8_t>(2, 1, PixelFormat_Mono8, {1, 2});
  ExpectRefusal([&] { ImageUtilityCCM::CreateColorCorrected(mono, ok); }, -1003,
                "Color correction from Mono8 to Mono8 is currently not supported.");
  ExpectRefusal(
      [&] {
        ImageUtilityCCM::CreateColorCorrected(src, Settings(LINEAR, CLOUDY_6500K, OFF, CCM_APPLICATION_MICROSCOPY));
      },
      -1003,
      "The following combination of CCMSettings  Sensor: IMX250 Type: LINEAR ColorTemperature: CLOUDY_6500K "
      "ColorSpace: OFF Application: CCM_APPLICATION_MICROSCOPY is currently not supported.");
  auto otherSensor = ok;
  otherSensor.Sensor = static_cast<CCMSensor>(1);
  ExpectRefusal([&] { ImageUtilityCCM::CreateColorCorrected(src, otherSensor); }, -1003, "UNKNOWN CCM SENSOR");
  otherSensor.CustomCCMCode = kIdentityCode;
  EXPECT_NO_THROW(ImageUtilityCCM::CreateColorCorrected(src, otherSensor));
  for (const char* code : {"4c3", kEightNumbers, kLetters})
    ExpectRefusal(
        [&] {
          ImageUtilityCCM::CreateColorCorrected(src,
                                                Settings(LINEAR, CLOUDY_6500K, OFF, CCM_APPLICATION_GENERIC, code));
        },
        -1009, std::string("The custom CCM code provided ") + code + " does not contain a valid CCM.");
  ExpectRefusal([&] { ImageUtilityCCM::CreateColorCorrected(empty, ok); }, -1015, "NULL pointer dereferenced.");
}

// A colour space or application outside its enumeration is an invalid parameter with any matrix, built
// in or custom; the destination keeps its pixels.
TEST(ColorCorrection, SettingsOutsideTheirEnumerationsAreRefused) {
  const auto space = [](int value) { return static_cast<CCMColorSpace>(value); };
  const auto application = [](int value) { return static_cast<CCMApplication>(value); };
  const struct {
    CCMSettings settings;
    const char* shown;
  } cases[] = {
      {Settings(ADVANCED, CLOUDY_6500K, space(9)), "ColorSpace: UNKNOWN COLOR SPACE"},
      {Settings(ADVANCED, CLOUDY_6500K, space(-1)), "ColorSpace: UNKNOWN COLOR SPACE"},
      {Settings(LINEAR, CLOUDY_6500K, space(2)), "ColorSpace: UNKNOWN COLOR SPACE"},
      {Settings(ADVANCED, CLOUDY_6500K, sRGB, application(3)), "Application: UNKNOWN CCM APPLICATION"},
      {Settings(LINEAR, CLOUDY_6500K, OFF, application(-2)), "Application: UNKNOWN CCM APPLICATION"},
      {Settings(LINEAR, CLOUDY_6500K, space(5), CCM_APPLICATION_GENERIC, kIdentityCode),
       "ColorSpace: UNKNOWN COLOR SPACE"},
  };
  auto src = MakeImage(2, 1, PixelFormat_BGR8, kBgr);
  auto dest = MakeImage(2, 1, PixelFormat_BGR8, std::vector<uint8_t>(6, 7));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    ExpectRefusal([&] { ImageUtilityCCM::CreateColorCorrected(src, dest, c.settings); }, -1009, c.shown);
    ExpectRefusal([&] { ImageUtilityCCM::CreateColorCorrected(src, c.settings); }, -1009,
                  "is currently not supported.");
    EXPECT_EQ(Samples<uint8_t>(dest, 6), std::vector<uint8_t>(6, 7));
  }
}
