/*
 * Pins the exact wording of the library's messages and shows which parts of them go through
 * translation. The first tests run without a message facet and compare plain text, including odd
 * spacing that callers may see. Later ones install a global locale, either with digit grouping or
 * with a facet that puts angle brackets around each text it is asked for, so the brackets in a
 * result mark the translated pieces. The last test feeds in altered format strings and checks when
 * the original is used instead. Because the builders read the global locale, the order of building
 * and installing matters.
 */
#include <gtest/gtest.h>

#include <boost/locale/message.hpp>
#include <locale>
#include <map>
#include <string>

#include "TestSupport.h"
#include "foundation/MessageCatalogue.h"

using namespace Kelvorane;

namespace {

// A message facet that shows what was translated: "<id>", or a fixed translation.
class MarkingFacet : public boost::locale::message_format<char> {
 public:
  // Texts found in this map get the given translation, and others get the bracketed marker.
  explicit MarkingFacet(std::map<std::string, std::string> fixed = {}) : m_fixed(std::move(fixed)) {}
  const char* get(int, const char*, const char* id) const override {
    auto it = m_fixed.find(id);
    if (it != m_fixed.end()) return it->second.c_str();
    // The caller receives a bare pointer, so the marked text has to live in the facet. Map nodes
    // don't move when others are added, and emplace leaves an existing entry alone, so pointers
    // handed out earlier stay valid.
    return m_cache.emplace(id, "<" + std::string(id) + ">").first->second.c_str();
  }
  // The plural form ignores the count and answers like the singular one.
  const char* get(int d, const char* c, const char* id, int) const override { return get(d, c, id); }
  int domain(const std::string&) const override { return 0; }
  const char* convert(const char* msg, std::string&) const override { return msg; }

 private:
  std::map<std::string, std::string> m_fixed;
  // Mutable because get is const but has to store the text it returns.
  mutable std::map<std::string, std::string> m_cache;
};

TEST(MessageCatalogue, LiteralWordingWithoutFacet) {
  EXPECT_EQ(GetNullPointerMessage(), "NULL pointer dereferenced.");
  EXPECT_EQ(GetParameterAlreadySetMessage("argument"), "Parameter is already set. argument was expected to be NULL.");
  // The destination is passed first but printed second, so swapping the arguments would still give
  // a believable message.
  EXPECT_EQ(GetPixelFormatMismatchMessage("Mono8", "RGB8"),
            "The source and destination pixel format do not match. Source: RGB8, Destination: Mono8.");
  // There is no space between the function name and "status". The test fixes this wording as it
  // stands.
  EXPECT_EQ(GetIppCallFailedMessage("ippiCopy", -8), "Failed on IPP call to ippiCopystatus: -8.");
  EXPECT_EQ(GetScalingFactorMessage(true),
            "The provided scaling factor would result in image dimensions too large to store in an "
            "image. Please select a different scaling factor.");
  EXPECT_EQ(GetUnexpectedParameterValueMessage("operator ==", "nMustBeNull", int32_t{5}, int32_t{0}),
            "operator ==Invalid parameter nMustBeNull = 5 Expected value = 0.");
  // 3000000000 is above the largest int32_t, 2147483647, so a signed conversion would print a
  // negative number.
  EXPECT_EQ(GetEnumOutOfRangeMessage("type", uint32_t{3000000000u}, 0u, 7u),
            "Invalid enum type = 3000000000 Expected range from 0 to 7.");
  EXPECT_EQ(GetParameterNotAboveMessage("n", int32_t{-5}, int32_t{0}), "Invalid parameter. n = -5 Expected value > 0.");
  // Only literal pieces pass the translation step, which drops bytes of 127 and above.
  EXPECT_EQ(GetFileOpenFailedMessage("caf\xc3\xa9"), "Failed to open file caf\xc3\xa9.");
  // The two bytes of the accented letter and 0x7f are dropped, leaving "caf!". The file name above
  // keeps its accent because it is joined on outside this step.
  EXPECT_EQ(TranslateText("caf\xc3\xa9\x7f!"), "caf!");
  EXPECT_EQ(TranslateText(""), "");
}

TEST(MessageCatalogue, EnumerationTexts) {
  EXPECT_EQ(ImageFileFormatToString(3), "JPEG");
  // Values past the known range, like negative ones, give a fixed text instead of failing.
  EXPECT_EQ(ImageFileFormatToString(8), "UNKNOWN FILE FORMAT");
  EXPECT_EQ(ImageFileFormatToString(-1), "UNKNOWN FILE FORMAT");
  EXPECT_EQ(CCMColorTemperatureToString(4), "CLOUDY_6500K");
  EXPECT_EQ(CCMColorTemperatureToString(6), "UNKNOWN COLOR TEMPERATURE");
  EXPECT_EQ(CCMSensorToString(1), "UNKNOWN CCM SENSOR");
  // Only the last argument, 9, has no name. It is replaced by the unknown text while the four
  // others are still spelled out.
  EXPECT_EQ(GetCCMSettingsNotSupportedMessage(0, 1, 5, 1, 9),
            "The following combination of CCMSettings  Sensor: IMX250 Type: ADVANCED "
            "ColorTemperature: SHADE_8000K ColorSpace: sRGB Application: UNKNOWN CCM APPLICATION "
            "is currently not supported.");
  EXPECT_EQ(GetSaveFormatNotSupportedMessage("Mono8", 7),
            "Saving image of pixel format Mono8 to output image format RAW is not supported.");
}

TEST(MessageCatalogue, NumbersFollowTheGlobalLocale) {
  // Has to stay alive while the messages are built, since the numbers are formatted with the
  // global locale. 2048 becomes 2,048, while 640 is too short for a separator.
  const kelvtest::GroupingLocale grouping;
  EXPECT_EQ(GetImageSizeMismatchMessage("Resize:", 2048, 1, 640, 480),
            "Resize: Current image W x H = 2,048 x 1. Expected image W x H = 640 x 480.");
  EXPECT_EQ(GetInvalidParameterValueMessage("", "width", uint32_t{4096}), "Invalid parameter width = 4,096.");
}

TEST(MessageCatalogue, PiecesTranslatedSeparately) {
  // The std::locale takes over the facet made with new and deletes it with the last locale that
  // refers to it.
  const kvsupport::ScopedGlobalLocale locale(std::locale(std::locale::classic(), new MarkingFacet));
  EXPECT_EQ(GetInvalidHandleMessage("Node"), "<Invalid handle of type >Node.");
  // Only the leading piece is marked. The tail with the argument's name is added untranslated,
  // although it is literal text too.
  EXPECT_EQ(GetParameterAlreadySetMessage("argument"), "<Parameter is already set. >argument was expected to be NULL.");
  EXPECT_EQ(GetInterfaceUpdateFailedMessage("id", "err"), "<Could not update interface with ID: >id. Error: err.");
  // No brackets appear, so this message skips the facet entirely, as does the image size message
  // below.
  EXPECT_EQ(GetCameraInitializedMessage(),
            "Operation cannot be performed while camera is initialized. Try deinitializing the camera.");
  EXPECT_EQ(GetColorCorrectionNotSupportedMessage("BayerRG8", "Mono8"),
            "<Color correction from >BayerRG8 to Mono8 is currently not supported.");
  EXPECT_EQ(GetFileFormatNotSavedMessage(9),
            "<The specified file format could not be saved. Incorrect format >UNKNOWN FILE FORMAT.");
  EXPECT_EQ(GetImageSizeMismatchMessage("p", 1, 2, 3, 4),
            "p Current image W x H = 1 x 2. Expected image W x H = 3 x 4.");
}

// Builders that no part of the library raises today keep their exact wording, and only their
// literal pieces pass the translation step.
TEST(MessageCatalogue, BuildersKeptForCallersToCome) {
  // Lambdas without captures convert to plain function pointers, which lets builders with
  // different arguments share one table. Each row is called twice, so the text is built anew under
  // the locale in force at that moment.
  const struct {
    const char* name;
    std::string (*build)();
    const char* text;
    const char* marked;
  } rows[] = {
      {"GetTimeoutMessage", [] { return GetTimeoutMessage(); }, "Timeout error.", "<Timeout error.>"},
      {"GetNotOverloadedMessage", [] { return GetNotOverloadedMessage(); },
       "Error function needs to be overloaded for specific interface type.",
       "<Error function needs to be overloaded for specific interface type.>"},
      {"GetFileWriteFailedMessage()", [] { return GetFileWriteFailedMessage(); }, "Failed to write file.",
       "<Failed to write file.>"},
      {"GetFileWriteFailedMessage(path)", [] { return GetFileWriteFailedMessage("/tmp/a.png"); },
       "Failed to write file /tmp/a.png.", "<Failed to write file >/tmp/a.png."},
      {"GetCameraNotAccessibleMessage", [] { return GetCameraNotAccessibleMessage(); }, "Camera is not accessible.",
       "<Camera is not accessible.>"},
      {"GetImageFormatNotSupportedMessage", [] { return GetImageFormatNotSupportedMessage("Save: "); },
       "Save: The image format is not supported.", "Save: <The image format is not supported.>"},
      {"GetImageFormatNotSupportedMessage, empty prefix", [] { return GetImageFormatNotSupportedMessage(""); },
       "The image format is not supported.", "<The image format is not supported.>"},
  };
  // Must run before the marking locale is installed below, or the plain wording would come back in
  // brackets.
  for (const auto& row : rows) EXPECT_EQ(row.build(), row.text) << row.name;
  const kvsupport::ScopedGlobalLocale locale(std::locale(std::locale::classic(), new MarkingFacet));
  for (const auto& row : rows) EXPECT_EQ(row.build(), row.marked) << row.name;
}

// A translation is accepted when its conversions have the same types in the same order as the
// arguments. Width and flags may differ, as in %5d and %-8s, and the escaped %% does not count, so
// it may be left out. Swapped, missing, extra or numbered conversions and %n fall back to the
// literal, because a formatting call would otherwise read its arguments with the wrong types or
// write through one.
TEST(MessageCatalogue, TranslatedFormatUsedOnlyWithMatchingConversions) {
  const char* literal = "Value %d of %s (100%%)";
  struct Case {
    const char* translation;
    const char* used;
  } cases[] = {
      {"Wert %d von %s (100%%)", "Wert %d von %s (100%%)"},
      {"Wert %5d von %-8s", "Wert %5d von %-8s"},
      {"Wert %s von %d", literal},
      {"Wert %d", literal},
      {"Wert %d von %s %s", literal},
      {"Wert %2$s von %1$d", literal},
      {"Wert %d von %n", literal},
  };
  for (const auto& c : cases) {
    // A fresh facet for each case holds one fixed translation, keyed by the literal, so no earlier
    // case can influence the lookup.
    const kvsupport::ScopedGlobalLocale locale(std::locale(
        std::locale::classic(), new MarkingFacet(std::map<std::string, std::string>{{literal, c.translation}})));
    EXPECT_EQ(TranslateFormat(literal), c.used) << c.translation;
  }
}

}  // namespace
