// GCConversionUtil: texts through their zero-terminated form, lists appended, versions copied.
#include <gtest/gtest.h>

#include "genapi/GCConversionUtil.h"

namespace {

using Kelvorane::GenApi::GCConversionUtil;
using Kelvorane::GenICam::gcstring;
using Kelvorane::GenICam::gcstring_vector;

// Runs GCConversionUtil in both directions, between the engine's std types and the library's
// gcstring, gcstring_vector and Version_t. Texts are checked both as a returned value and through
// an output parameter, lists and versions through an output parameter only. Text and version
// outputs end up holding just the converted value, while list outputs keep what they held and grow
// at the end.
TEST(Conversion, TextsStopAtTheFirstZero) {
  // The explicit length 5 keeps the inner zero and "cd" in the source; built from the bare
  // literal, the string would already end at "ab" and the conversion would have nothing to cut.
  const std::string engineText("ab\0cd", 5);
  EXPECT_EQ(GCConversionUtil::ConvertToKelvGCString(engineText), gcstring("ab"));
  gcstring out("old");
  GCConversionUtil::GetKelvGCString(engineText, out);
  EXPECT_EQ(out, gcstring("ab"));

  const gcstring libraryText("xy\0z", 4);
  EXPECT_EQ(GCConversionUtil::ConvertToGenICamGCString(libraryText), "xy");
  std::string engineOut("old");
  GCConversionUtil::GetGenICamGCString(libraryText, engineOut);
  EXPECT_EQ(engineOut, "xy");

  EXPECT_EQ(GCConversionUtil::ConvertToKelvGCString(""), gcstring(""));
  EXPECT_EQ(GCConversionUtil::ConvertToGenICamGCString(gcstring()), "");
}

TEST(Conversion, ListsAppendInOrder) {
  gcstring_vector library;
  library.push_back("one");
  library.push_back("two");
  GCConversionUtil::ConvertToKelvGCStringVector({"a", "b", "c"}, library);
  // 2 entries held before plus 3 converted give 5, so "c" sits at index 4.
  ASSERT_EQ(library.size(), 5u);
  EXPECT_EQ(library[0], gcstring("one"));
  EXPECT_EQ(library[4], gcstring("c"));
  GCConversionUtil::ConvertToKelvGCStringVector({}, library);
  EXPECT_EQ(library.size(), 5u);

  std::vector<std::string> engine{"kept"};
  GCConversionUtil::ConvertToGenICamGCStringVector(library, engine);
  EXPECT_EQ(engine, (std::vector<std::string>{"kept", "one", "two", "a", "b", "c"}));
}

TEST(Conversion, VersionsPassUnchanged) {
  // Both ends of the uint16_t range: a detour through a narrower or signed type would alter 65535.
  for (uint16_t v : {uint16_t(0), uint16_t(1), uint16_t(65535)}) {
    Kelvorane::GenICam::Version_t library{};
    GCConversionUtil::ConvertToKelvVersion_t(gcengine::Version_t{3, v, 1}, library);
    EXPECT_EQ(library.Major, 3);
    EXPECT_EQ(library.Minor, v);
    EXPECT_EQ(library.SubMinor, 1);
    gcengine::Version_t engine{};
    GCConversionUtil::ConvertToGenICamVersion_t(Kelvorane::GenICam::Version_t{v, v, v}, engine);
    EXPECT_EQ(engine.Major, v);
    EXPECT_EQ(engine.Minor, v);
    EXPECT_EQ(engine.SubMinor, v);
  }
}

}  // namespace
