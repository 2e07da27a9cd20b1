// Names of the GenApi enumerations: round trips, refused texts, the null-pointer report.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <kelvorane/KelvGenApi/EnumClasses.h>
#include "LogCapture.h"

namespace {

using namespace Kelvorane::GenApi;
using Kelvorane::GenICam::gcstring;
using valuestest::Catch;
using valuestest::ClearErrorLog;
using valuestest::ErrorLog;

// One row per class, seen through int so that one table covers them all.
struct TextClass {
  const char* name;
  // Returns whether the text was a name of the class; the matched value arrives through the
  // pointer.
  std::function<bool(const gcstring&, int*)> fromString;
  std::function<void(gcstring&, int*)> toStringPointer;
  std::function<gcstring(int)> toStringValue;
  // Value and name pairs. Their number also yields one of the nameless values the round-trip test
  // probes, so a row has to list its values without large gaps.
  std::vector<std::pair<int, const char*>> names;
  // The text given for values without a name, or null where the table fixes no such text and the
  // test only checks that no real name comes back.
  const char* otherText;
};

// The lambdas capture nothing: C and E are baked in by the template arguments, and std::function
// then hides them. That is how classes with unrelated enumeration types fit into one vector.
template <class C, class E>
TextClass Row(const char* name, std::vector<std::pair<int, const char*>> names, const char* other) {
  return TextClass{name,
                   [](const gcstring& s, int* p) { return C::FromString(s, reinterpret_cast<E*>(p)); },
                   [](gcstring& s, int* p) { C::ToString(s, reinterpret_cast<E*>(p)); },
                   [](int v) { return C::ToString(static_cast<E>(v)); },
                   std::move(names),
                   other};
}

// Both table-driven tests loop over this list, so a row added here gets the round trip, the
// refused texts and the null-pointer check together. Schema versions count from 1, unlike the
// other rows, which start at 0.
std::vector<TextClass> AllClasses() {
  return {
      Row<ESignClass, _ESign>("Sign", {{0, "Signed"}, {1, "Unsigned"}}, "_UndefinedSign"),
      Row<EEndianessClass, _EEndianess>("Endianess", {{0, "BigEndian"}, {1, "LittleEndian"}}, "_UndefinedEndian"),
      Row<ERepresentationClass, _ERepresentation>("Representation",
                                                  {{0, "Linear"},
                                                   {1, "Logarithmic"},
                                                   {2, "Boolean"},
                                                   {3, "PureNumber"},
                                                   {4, "HexNumber"},
                                                   {5, "IPV4Address"},
                                                   {6, "MACAddress"}},
                                                  "_UndefinedRepresentation"),
      Row<EVisibilityClass, _EVisibility>("Visibility", {{0, "Beginner"}, {1, "Expert"}, {2, "Guru"}, {3, "Invisible"}},
                                          "_UndefinedVisibility"),
      Row<EAccessModeClass, _EAccessMode>("AccessMode", {{0, "NI"}, {1, "NA"}, {2, "WO"}, {3, "RO"}, {4, "RW"}},
                                          "_UndefinedAccessMode"),
      Row<ECachingModeClass, _ECachingMode>("CachingMode", {{0, "NoCache"}, {1, "WriteThrough"}, {2, "WriteAround"}},
                                            "_UndefinedCachingMode"),
      Row<ENameSpaceClass, _ENameSpace>("NameSpace", {{0, "Custom"}, {1, "Standard"}}, "_UndefinedNameSpace"),
      Row<EYesNoClass, _EYesNo>("YesNo", {{0, "No"}, {1, "Yes"}}, "_UndefinedYesNo"),
      Row<EStandardNameSpaceClass, _EStandardNameSpace>("StandardNameSpace",
                                                        {{0, "None"}, {1, "GEV"}, {2, "IIDC"}, {3, "CL"}, {4, "USB"}},
                                                        "_UndefinedStandardNameSpace"),
      Row<ESlopeClass, _ESlope>("Slope", {{0, "Increasing"}, {1, "Decreasing"}, {2, "Varying"}, {3, "Automatic"}},
                                "_UndefinedESlope"),
      Row<EDisplayNotationClass, _EDisplayNotation>(
          "DisplayNotation", {{0, "Automatic"}, {1, "Fixed"}, {2, "Scientific"}}, "_UndefinedEDisplayNotation"),
      Row<EInputDirectionClass, _EInputDirection>("InputDirection", {{0, "From"}, {1, "To"}, {2, "None"}},
                                                  "_UndefinedEInputDirection"),
      Row<EGenApiSchemaVersionClass, _EGenApiSchemaVersion>("SchemaVersion", {{1, "v1_0"}, {2, "v1_1"}}, nullptr),
  };
}

TEST(EnumTexts, EveryNameRoundTripsAndOtherValuesGetTheUndefinedText) {
  for (const TextClass& c : AllClasses()) {
    SCOPED_TRACE(c.name);
    for (const auto& [value, name] : c.names) {
      EXPECT_EQ(std::string(c.toStringValue(value)), name);
      // No row lists -7, so finding the expected value afterwards proves that FromString stored
      // it.
      int back = -7;
      EXPECT_TRUE(c.fromString(c.toStringValue(value), &back));
      EXPECT_EQ(back, value);
    }
    // One value below the range, one above it and the largest int. Sign has 2 names and probes 5,
    // Representation has 7 and probes 10. The margin of 3 also clears the schema versions, whose
    // highest value 2 equals their count.
    for (int other : {-1, static_cast<int>(c.names.size()) + 3, 0x7fffffff}) {
      if (c.otherText == nullptr && other == 0) continue;
      const gcstring text = c.toStringValue(other);
      if (c.otherText != nullptr) {
        EXPECT_EQ(std::string(text), c.otherText);
      }
      // These two checks matter for the schema version row, which has no fixed text to compare
      // with: a nameless value must not pass for a real version.
      EXPECT_NE(std::string(text), "v1_0");
      EXPECT_NE(std::string(text), "v1_1");
      int untouched = 42;
      // The text for a nameless value is for display only. Feeding it back has to fail and leave
      // the caller's variable alone, so 42 survives.
      EXPECT_FALSE(c.fromString(text, &untouched)) << text;
      EXPECT_EQ(untouched, 42);
    }
  }
}

TEST(EnumTexts, SchemaVersionHasNoNameForZero) {
  const gcstring text = EGenApiSchemaVersionClass::ToString(static_cast<_EGenApiSchemaVersion>(0));
  // Starts at a real version so that a failed parse which still wrote a result would show.
  _EGenApiSchemaVersion v = v1_1;
  EXPECT_FALSE(EGenApiSchemaVersionClass::FromString(text, &v));
  EXPECT_EQ(v, v1_1);
}

TEST(EnumTexts, FromStringMatchesWholeTextExactly) {
  _EAccessMode mode = NI;
  EXPECT_TRUE(EAccessModeClass::FromString("RW", &mode));
  EXPECT_EQ(mode, RW);
  // The near misses cover case, trailing and leading blanks, and the empty text. The explicit
  // length 4 keeps the null and the X after RW, so a comparison that stopped at the null would
  // wrongly accept it.
  for (const gcstring& text : {gcstring("rw"), gcstring("RW "), gcstring(" RW"), gcstring(""), gcstring("RW\0X", 4),
                               gcstring("_UndefinedAccessMode")}) {
    _EAccessMode kept = RO;
    EXPECT_FALSE(EAccessModeClass::FromString(text, &kept)) << text;
    EXPECT_EQ(kept, RO);
  }
  // A null result pointer gives false even for a valid name. This differs from the pointer form of
  // ToString, which raises on null.
  EXPECT_FALSE(EAccessModeClass::FromString("RW", nullptr));
  EXPECT_FALSE(ESignClass::FromString("_UndefinedSign", nullptr));
}

TEST(EnumTexts, OneTextMeansDifferentValuesInDifferentClasses) {
  // Each variable starts at a value other than the expected one, so an unwritten result cannot
  // pass. By the table above, "Automatic" is 3 for the slope but 0 for the notation, and "None" is
  // 0 for the name space but 2 for the direction.
  _ESlope slope = Increasing;
  _EDisplayNotation notation = fnScientific;
  _EStandardNameSpace ns = USB;
  _EInputDirection dir = idFrom;
  EXPECT_TRUE(ESlopeClass::FromString("Automatic", &slope));
  EXPECT_TRUE(EDisplayNotationClass::FromString("Automatic", &notation));
  EXPECT_TRUE(EStandardNameSpaceClass::FromString("None", &ns));
  EXPECT_TRUE(EInputDirectionClass::FromString("None", &dir));
  EXPECT_EQ(slope, Automatic);
  EXPECT_EQ(notation, fnAutomatic);
  EXPECT_EQ(ns, None);
  EXPECT_EQ(dir, idNone);
}

TEST(EnumTexts, PointerToStringReplacesTextAndRefusesNullWithOneTrace) {
  gcstring text("previous");
  _EYesNo yes = Yes;
  EYesNoClass::ToString(text, &yes);
  EXPECT_EQ(std::string(text), "Yes");

  for (const TextClass& c : AllClasses()) {
    SCOPED_TRACE(c.name);
    // Cleared for each class, so that the size check below counts the records of this one call.
    ClearErrorLog();
    gcstring kept("kept");
    const auto raised = Catch([&] { c.toStringPointer(kept, nullptr); });
    EXPECT_EQ(raised.code, -2001);
    EXPECT_EQ(raised.message, "GenICam::InvalidArgumentException= NULL argument pValue");
    EXPECT_EQ(raised.file, "GenApi/EnumClasses");
    EXPECT_EQ(raised.function, "ToString");
    // The null check has to come before the output text is touched, or the caller would lose the
    // old content on failure.
    EXPECT_EQ(std::string(kept), "kept");
    ASSERT_EQ(ErrorLog().size(), 1u);
    // The record is searched for its source and its code in parentheses rather than compared
    // whole, which leaves the rest of the log format free to change.
    EXPECT_NE(ErrorLog()[0].find("GenApi/EnumClasses"), std::string::npos);
    EXPECT_NE(ErrorLog()[0].find("(-2001)"), std::string::npos);
  }
}

}  // namespace
