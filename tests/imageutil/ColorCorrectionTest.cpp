// Colour correction: matrix selection from the built-in tables and custom codes, the pixels it gives,
// and every refusal with its text.
#include <gtest/gtest.h>

#include "ImageUtilTestSupport.h"
#include <kelvorane/ImageUtilityCCM.h>
#include "imageutil/CCMCipher.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

namespace {

// The correction of one 8-bit RGB pixel worked out from the kernel's rules: single-precision terms and sums,
// the luminance gain of the advanced form (a one-pixel image is its own mean), clipping, the sRGB encoding
// in double precision and truncation to 8 bits.
std::vector<uint8_t> WorkedPixel(const std::vector<float>& coefficients, float targetLuminance, bool srgb,
                                 const std::vector<uint8_t>& rgb) {
  const bool advanced = coefficients.size() == 27;
  const size_t n = advanced ? 9 : 3;
  float gain = 1.0f;
  if (advanced) {
    const float mean = (0.2126f * float(rgb[0]) + 0.7152f * float(rgb[1]) + 0.0722f * float(rgb[2])) / 255.0f;
    gain = targetLuminance > mean ? 1.0f : targetLuminance / mean;
  }
  float v[3];
  for (int c = 0; c < 3; ++c) v[c] = advanced ? (float(rgb[c]) * gain) / 255.0f : float(rgb[c]) / 255.0f;
  const float terms[9] = {v[0],        v[1],        v[2],        v[0] * v[1], v[0] * v[2],
                          v[1] * v[2], v[0] * v[0], v[1] * v[1], v[2] * v[2]};
  std::vector<uint8_t> out;
  for (size_t row = 0; row < 3; ++row) {
    float sum = 0.0f;
    for (size_t i = 0; i < n; ++i) sum += terms[i] * coefficients[row * n + i];
    if (advanced) sum /= gain;
    sum = sum < 0.0f ? 0.0f : sum > 1.0f ? 1.0f : sum;
    if (srgb)
      sum = sum < 0.0031308f ? 12.92f * sum
                             : float(double(1.055f) * std::pow(double(sum), double(1.0f / 2.4f)) - double(0.055f));
    const float scaled = sum * 255.0f;
    out.push_back(scaled < 0.0f ? 0 : scaled > 255.0f ? 255 : uint8_t(scaled));
  }
  return out;
}

// The linear table and the three 6500 K advanced entries, with the calibrated luminances.
const std::vector<float> kLinearTable[7] = {
    {0.890625f, 0.4755859375f, -0.3212890625f, -0.669921875f, 1.927734375f, -0.2060546875f, 0.1103515625f,
     -0.8330078125f, 1.7236328125f},
    {1.19140625f, -0.05078125f, -0.111328125f, -0.578125f, 1.8720703125f, -0.2724609375f, 0.1005859375f, -0.8330078125f,
     1.732421875f},
    {1.2919921875f, -0.2275390625f, -0.064453125f, -0.607421875f, 1.8388671875f, -0.228515625f, 0.1123046875f,
     -0.833984375f, 1.7236328125f},
    {1.2041015625f, 0.2236328125f, -0.427734375f, -0.5263671875f, 1.77734375f, -0.2275390625f, 0.099609375f,
     -0.853515625f, 1.7783203125f},
    {1.4072265625f, -0.0205078125f, -0.38671875f, -0.4658203125f, 1.78515625f, -0.2978515625f, 0.0947265625f,
     -0.685546875f, 1.6201171875f},
    {1.5166015625f, -0.1142578125f, -0.4013671875f, -0.4375f, 1.802734375f, -0.3427734375f, 0.0849609375f,
     -0.5986328125f, 1.5458984375f},
    {1.3828125f, -0.1318359375f, -0.251953125f, -0.533203125f, 1.8076171875f, -0.265625f, 0.1025390625f, -0.833984375f,
     1.7333984375f},
};
const std::vector<float> kCloudyOff = {1.7383f,  0.0868f,  0.3592f,  3.4637f,  -1.0023f, 3.0529f, -1.8875f,
                                       -3.4389f, -1.6702f, -0.5477f, 2.9908f,  -0.2124f, 2.439f,  -0.6077f,
                                       2.7653f,  -0.4504f, -4.5349f, -1.1504f, 0.1248f,  -0.758f, 3.0707f,
                                       2.2196f,  -1.1149f, 5.9171f,  -0.5653f, -3.367f,  -4.9294f};
const std::vector<float> kCloudySRGB = {
    1.561902f,  -0.428847f, -0.136501f, 4.097411f,  -1.343288f, 0.505435f, -1.676306f, -1.578455f, -0.039192f,
    -0.420095f, 1.756663f,  -0.327041f, -1.073151f, 0.445584f,  -0.65644f, 0.258124f,  0.815104f,  0.183343f,
    0.224243f,  -0.898417f, 1.67959f,   0.620313f,  0.136109f,  -1.44557f, -0.482793f, 0.580538f,  0.60409f};
const std::vector<float> kCloudyMicroscopy = {
    0.88073736f, -0.09930947f, 0.13649268f,  2.5074036f,   -0.6317923f,   0.3371624f,  -0.9017628f,
    -1.6239284f, 0.33453634f,  -0.35998464f, 1.2690338f,   -0.038055867f, -0.9362424f, 0.48112068f,
    -1.0142114f, 0.16413791f,  1.0387614f,   0.28563085f,  -0.038750365f, -0.3610934f, 1.357971f,
    0.29708728f, 0.1960566f,   -0.85706127f, -0.20529048f, 0.087547466f,  0.543097f};
constexpr float kCloudyLuminance = 0.252643f;

std::string CodeOf(const std::vector<float>& numbers) {
  std::string plain;
  char text[32];
  for (float v : numbers) {
    std::snprintf(text, sizeof text, "%.9g,", double(v));
    plain += text;
  }
  std::string hex;
  EXPECT_TRUE(ImageUtil::EncryptTextToHex(plain, hex));
  return hex;
}

}  // namespace

// Every row is worked out from the tables above on a dark pixel (gain 1) and a bright one (gain below 1).
TEST(ColorCorrection, BuiltInTablesGiveTheirWorkedValues) {
  struct Row {
    CCMType type;
    int key;
    CCMColorSpace space;
    CCMApplication application;
    const std::vector<float>* matrix;
  };
  std::vector<Row> rows;
  for (int key = 0; key < 7; ++key)
    for (CCMColorSpace space : {OFF, sRGB})
      rows.push_back({LINEAR, key, space, CCM_APPLICATION_GENERIC, &kLinearTable[key]});
  rows.push_back({ADVANCED, 4, OFF, CCM_APPLICATION_GENERIC, &kCloudyOff});
  rows.push_back({ADVANCED, 4, sRGB, CCM_APPLICATION_GENERIC, &kCloudySRGB});
  for (CCMColorSpace space : {OFF, sRGB})
    rows.push_back({ADVANCED, 4, space, CCM_APPLICATION_MICROSCOPY, &kCloudyMicroscopy});
  for (const Row& row : rows) {
    for (const std::vector<uint8_t>& pixel :
         {std::vector<uint8_t>{40, 30, 20}, std::vector<uint8_t>{200, 180, 160}, std::vector<uint8_t>{250, 40, 90}}) {
      SCOPED_TRACE("type " + std::to_string(row.type) + " key " + std::to_string(row.key) + " space " +
                   std::to_string(row.space) + " application " + std::to_string(row.application) + " pixel " +
                   std::to_string(pixel[0]));
      auto src = MakeImage(1, 1, PixelFormat_RGB8, pixel);
      const auto settings = Settings(row.type, static_cast<CCMColorTemperature>(row.key), row.space, row.application);
      EXPECT_EQ(Samples<uint8_t>(ImageUtilityCCM::CreateColorCorrected(src, settings), 3),
                WorkedPixel(*row.matrix, kCloudyLuminance, row.space == sRGB, pixel));
    }
  }
}

// Wherever a table is chosen, a colour space other than sRGB is OFF and an application other than
// microscopy is generic: values outside the two enumerations give the worked values of those tables,
// the colour-space-off table's missing key 6 included, and a custom code gets no sRGB encoding. A
// combination refused for another reason still names them as unknown.
TEST(ColorCorrection, SettingsOutsideTheirEnumerationsReadAsOffAndGeneric) {
  const auto space = [](int value) { return static_cast<CCMColorSpace>(value); };
  const auto application = [](int value) { return static_cast<CCMApplication>(value); };
  const struct {
    CCMType type;
    CCMColorSpace space;
    CCMApplication application;
    const std::vector<float>* matrix;
    bool srgb;
  } rows[] = {
      {LINEAR, space(9), CCM_APPLICATION_GENERIC, &kLinearTable[4], false},
      {LINEAR, OFF, application(3), &kLinearTable[4], false},
      {LINEAR, sRGB, application(3), &kLinearTable[4], true},
      {LINEAR, space(-1), application(-2), &kLinearTable[4], false},
      {ADVANCED, space(9), CCM_APPLICATION_GENERIC, &kCloudyOff, false},
      {ADVANCED, sRGB, application(3), &kCloudySRGB, true},
      {ADVANCED, space(9), application(3), &kCloudyOff, false},
      {ADVANCED, space(9), CCM_APPLICATION_MICROSCOPY, &kCloudyMicroscopy, false},
  };
  const std::vector<uint8_t> pixel = {200, 180, 160};
  auto src = MakeImage(1, 1, PixelFormat_RGB8, pixel);
  for (const auto& row : rows) {
    SCOPED_TRACE("type " + std::to_string(row.type) + " space " + std::to_string(row.space) + " application " +
                 std::to_string(row.application));
    const auto settings = Settings(row.type, CLOUDY_6500K, row.space, row.application);
    const auto worked = WorkedPixel(*row.matrix, kCloudyLuminance, row.srgb, pixel);
    EXPECT_EQ(Samples<uint8_t>(ImageUtilityCCM::CreateColorCorrected(src, settings), 3), worked);
    auto dest = MakeImage(1, 1, PixelFormat_RGB8, std::vector<uint8_t>(3, 7));
    ImageUtilityCCM::CreateColorCorrected(src, dest, settings);
    EXPECT_EQ(Samples<uint8_t>(dest, 3), worked);
  }
  ExpectRefusal(
      [&] {
        ImageUtilityCCM::CreateColorCorrected(src, Settings(ADVANCED, static_cast<CCMColorTemperature>(6), space(9)));
      },
      -1009, "couldn't find CCM for given color correction temperature");
  EXPECT_NO_THROW(ImageUtilityCCM::CreateColorCorrected(
      src, Settings(LINEAR, static_cast<CCMColorTemperature>(6), space(9), application(3))));
  // A custom code: the colour space decides the encoding alone (0.5 x 255 stays 127 without sRGB).
  auto red = MakeImage<uint8_t>(1, 1, PixelFormat_RGB8, {255, 0, 0});
  EXPECT_EQ(Samples<uint8_t>(ImageUtilityCCM::CreateColorCorrected(
                                 red, Settings(LINEAR, CLOUDY_6500K, space(9), application(3), kHalfRedCode)),
                             3),
            (std::vector<uint8_t>{127, 0, 0}));
  auto otherSensor = Settings(LINEAR, CLOUDY_6500K, space(9), application(3));
  otherSensor.Sensor = static_cast<CCMSensor>(1);
  ExpectRefusal([&] { ImageUtilityCCM::CreateColorCorrected(src, otherSensor); }, -1003,
                "ColorSpace: UNKNOWN COLOR SPACE Application: UNKNOWN CCM APPLICATION is currently not supported.");
}

// A 27-number custom code carries its own 3 x 9 matrix and takes the calibrated luminance of the settings'
// temperature: the 6500 K sRGB entry written as a code gives the built-in result; a temperature without a
// luminance refuses it every time, while a 9-number code needs none.
TEST(ColorCorrection, TwentySevenNumberCustomCodes) {
  const std::string code = CodeOf(kCloudySRGB);
  auto src = MakeImage(2, 1, PixelFormat_RGB8, std::vector<uint8_t>{200, 180, 160, 30, 90, 250});
  const auto builtIn =
      Samples<uint8_t>(ImageUtilityCCM::CreateColorCorrected(src, Settings(ADVANCED, CLOUDY_6500K, sRGB)), 6);
  const auto custom = Samples<uint8_t>(
      ImageUtilityCCM::CreateColorCorrected(src, Settings(ADVANCED, CLOUDY_6500K, sRGB, CCM_APPLICATION_GENERIC, code)),
      6);
  for (size_t i = 0; i < 6; ++i)
    EXPECT_NEAR(custom[i], builtIn[i], 1) << i;  // the two means may differ in the last bit
  const auto noLuminance = Settings(ADVANCED, static_cast<CCMColorTemperature>(7), sRGB, CCM_APPLICATION_GENERIC, code);
  for (int call = 0; call < 2; ++call)
    ExpectRefusal([&] { ImageUtilityCCM::CreateColorCorrected(src, noLuminance); }, -1009,
                  "The custom CCM code provided " + code + " does not contain a valid CCM.");
  const auto nine = Settings(LINEAR, static_cast<CCMColorTemperature>(7), OFF, CCM_APPLICATION_GENERIC, kIdentityCode);
  for (int call = 0; call < 2; ++call)
    EXPECT_EQ(Samples<uint8_t>(ImageUtilityCCM::CreateColorCorrected(src, nine), 6),
              (std::vector<uint8_t>{200, 180, 160, 30, 90, 250}));
}

// A code is deciphered once: with other pass phrases set, a code used before still works from the cache,
// while one never used cannot be deciphered any more.
TEST(ColorCorrection, CustomCodesAreDecipheredOnce) {
  const std::string used = CodeOf({1, 0, 0, 0, 0.5f, 0, 0, 0, 1});
  const std::string unused = CodeOf({1, 0, 0, 0, 0.25f, 0, 0, 0, 1});
  auto src = MakeImage(1, 1, PixelFormat_RGB8, std::vector<uint8_t>{100, 100, 100});
  const auto settings = [](const std::string& code) {
    return Settings(LINEAR, CLOUDY_6500K, OFF, CCM_APPLICATION_GENERIC, code);
  };
  EXPECT_EQ(Samples<uint8_t>(ImageUtilityCCM::CreateColorCorrected(src, settings(used)), 3),
            (std::vector<uint8_t>{100, 50, 100}));
  ASSERT_EQ(setenv("KELVORANE_CCM_KEY_PASSPHRASE", "another pass phrase", 1), 0);
  EXPECT_EQ(Samples<uint8_t>(ImageUtilityCCM::CreateColorCorrected(src, settings(used)), 3),
            (std::vector<uint8_t>{100, 50, 100}));
  ExpectRefusal([&] { ImageUtilityCCM::CreateColorCorrected(src, settings(unused)); }, -1009,
                "does not contain a valid CCM.");
  unsetenv("KELVORANE_CCM_KEY_PASSPHRASE");
  EXPECT_EQ(Samples<uint8_t>(ImageUtilityCCM::CreateColorCorrected(src, settings(unused)), 3),
            (std::vector<uint8_t>{100, 25, 100}));
}

// Source and destination the same image: every pixel is read before it is written, and the advanced form
// measures the whole image before it writes, so the result equals a correction into another image.
TEST(ColorCorrection, InPlaceEqualsIntoAnotherImage) {
  std::vector<uint16_t> samples(8 * 6 * 3);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint16_t((i * 7919 + 13) % 65536);
  for (const CCMType type : {LINEAR, ADVANCED}) {
    SCOPED_TRACE(type);
    const auto settings = Settings(type, CLOUDY_6500K, sRGB);
    auto src = MakeImage(8, 6, PixelFormat_RGB16, samples);
    const auto expected = Samples<uint16_t>(ImageUtilityCCM::CreateColorCorrected(src, settings), samples.size());
    ImageUtilityCCM::CreateColorCorrected(src, src, settings);
    const auto inPlace = Samples<uint16_t>(src, samples.size());
    for (size_t i = 0; i < samples.size(); ++i) ASSERT_NEAR(inPlace[i], expected[i], type == ADVANCED ? 1 : 0) << i;
  }
}
