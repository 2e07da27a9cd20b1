// Names of the GenApi enumerations: one table per enumeration, one lookup for all of them.
#include <kelvorane/KelvGenApi/EnumClasses.h>

#include <cstddef>

#include "foundation/ThrowPath.h"

KELV_SOURCE_UNIT("GenApi/EnumClasses");

namespace Kelvorane {
namespace GenApi {
namespace {

// One enumerator's number and its text. Rows are found by value and not by position, so a table
// may start above zero or have gaps.
struct NamedValue {
  int value;
  const char* name;
};

// A view of one of the static row arrays below; it owns nothing.
struct EnumTextTable {
  const NamedValue* rows;
  size_t count;
  const char* otherText;  // for every value without a name
};

// N is deduced from the array, so the count follows by itself when a row is added or removed.
template <size_t N>
constexpr EnumTextTable MakeTable(const NamedValue (&rows)[N], const char* otherText) {
  return EnumTextTable{rows, N, otherText};
}

// With this table 1 becomes "Unsigned" and "Unsigned" becomes 1, while a value such as 7 becomes
// "_UndefinedSign". The numbers here and in the tables below must agree with the enumerations in
// the header; the size check in the macro does not compare them.
constexpr NamedValue kSign[] = {{0, "Signed"}, {1, "Unsigned"}};
constexpr NamedValue kEndianess[] = {{0, "BigEndian"}, {1, "LittleEndian"}};
constexpr NamedValue kRepresentation[] = {{0, "Linear"},    {1, "Logarithmic"}, {2, "Boolean"},   {3, "PureNumber"},
                                          {4, "HexNumber"}, {5, "IPV4Address"}, {6, "MACAddress"}};
constexpr NamedValue kVisibility[] = {{0, "Beginner"}, {1, "Expert"}, {2, "Guru"}, {3, "Invisible"}};
constexpr NamedValue kAccessMode[] = {{0, "NI"}, {1, "NA"}, {2, "WO"}, {3, "RO"}, {4, "RW"}};
constexpr NamedValue kCachingMode[] = {{0, "NoCache"}, {1, "WriteThrough"}, {2, "WriteAround"}};
constexpr NamedValue kNameSpace[] = {{0, "Custom"}, {1, "Standard"}};
constexpr NamedValue kYesNo[] = {{0, "No"}, {1, "Yes"}};
// "None" is 0 here but 2 in kInputDirection, so a text has a meaning only together with its table.
constexpr NamedValue kStandardNameSpace[] = {{0, "None"}, {1, "GEV"}, {2, "IIDC"}, {3, "CL"}, {4, "USB"}};
constexpr NamedValue kSlope[] = {{0, "Increasing"}, {1, "Decreasing"}, {2, "Varying"}, {3, "Automatic"}};
constexpr NamedValue kDisplayNotation[] = {{0, "Automatic"}, {1, "Fixed"}, {2, "Scientific"}};
constexpr NamedValue kInputDirection[] = {{0, "From"}, {1, "To"}, {2, "None"}};
// Starts at 1, so the value 0 has no name and gives the fallback text.
constexpr NamedValue kSchemaVersion[] = {{1, "v1_0"}, {2, "v1_1"}};

// Scans the rows for the text and stores the number of the first match. Without a match it returns
// false and leaves *pValue as it was. The fallback text is not a row, so "_UndefinedSign" written
// by ToString cannot be read back.
bool NameToValue(const EnumTextTable& table, const GenICam::gcstring& text, int* pValue) {
  // A null target counts as a failed conversion here, whereas ValueToName throws for it.
  if (pValue == nullptr) return false;
  for (size_t i = 0; i < table.count; ++i) {
    if (text == table.rows[i].name) {
      *pValue = table.rows[i].value;
      return true;
    }
  }
  return false;
}

// The reverse lookup. A value without a row is no error: it yields the table's fallback text.
void ValueToName(const EnumTextTable& table, GenICam::gcstring& text, const int* pValue) {
  // Checked before anything is written, so the caller's text is unchanged when this throws.
  if (pValue == nullptr) {
    KELV_THROW(GENICAM_ERR_INVALID_ARGUMENT, "ToString", "GenICam::InvalidArgumentException= NULL argument pValue");
  }
  // Starts from the fallback, which stays in place unless a row matches.
  const char* name = table.otherText;
  for (size_t i = 0; i < table.count; ++i) {
    if (table.rows[i].value == *pValue) {
      name = table.rows[i].name;
      break;
    }
  }
  text = GenICam::gcstring(name);
}

}  // namespace

// Every enumeration is a 32-bit int, so each class reads and writes its values as int.
#define KELV_DEFINE_ENUM_TEXT_CLASS(ClassName, EnumType, rows, otherText)                     \
  static_assert(sizeof(EnumType) == sizeof(int), #EnumType " must be a 32-bit enumeration");  \
  bool ClassName::FromString(const GenICam::gcstring& ValueStr, EnumType* pValue) {           \
    return NameToValue(MakeTable(rows, otherText), ValueStr, reinterpret_cast<int*>(pValue)); \
  }                                                                                           \
  void ClassName::ToString(GenICam::gcstring& ValueStr, EnumType* pValue) {                   \
    ValueToName(MakeTable(rows, otherText), ValueStr, reinterpret_cast<const int*>(pValue));  \
  }                                                                                           \
  GenICam::gcstring ClassName::ToString(EnumType Value) {                                     \
    GenICam::gcstring text;                                                                   \
    ToString(text, &Value);                                                                   \
    return text;                                                                              \
  }

// Each line generates FromString and both ToString forms for one class. The form that returns a
// string passes the address of its own parameter to the other, so it cannot run into the null
// check. A new enumeration needs a row table above and one line here; one that is not the size of
// an int stops the build, because its values are accessed through an int pointer.
KELV_DEFINE_ENUM_TEXT_CLASS(ESignClass, _ESign, kSign, "_UndefinedSign")
KELV_DEFINE_ENUM_TEXT_CLASS(EEndianessClass, _EEndianess, kEndianess, "_UndefinedEndian")
KELV_DEFINE_ENUM_TEXT_CLASS(ERepresentationClass, _ERepresentation, kRepresentation, "_UndefinedRepresentation")
KELV_DEFINE_ENUM_TEXT_CLASS(EVisibilityClass, _EVisibility, kVisibility, "_UndefinedVisibility")
KELV_DEFINE_ENUM_TEXT_CLASS(EAccessModeClass, _EAccessMode, kAccessMode, "_UndefinedAccessMode")
KELV_DEFINE_ENUM_TEXT_CLASS(ECachingModeClass, _ECachingMode, kCachingMode, "_UndefinedCachingMode")
KELV_DEFINE_ENUM_TEXT_CLASS(ENameSpaceClass, _ENameSpace, kNameSpace, "_UndefinedNameSpace")
KELV_DEFINE_ENUM_TEXT_CLASS(EYesNoClass, _EYesNo, kYesNo, "_UndefinedYesNo")
KELV_DEFINE_ENUM_TEXT_CLASS(EStandardNameSpaceClass, _EStandardNameSpace, kStandardNameSpace,
                            "_UndefinedStandardNameSpace")
KELV_DEFINE_ENUM_TEXT_CLASS(ESlopeClass, _ESlope, kSlope, "_UndefinedESlope")
KELV_DEFINE_ENUM_TEXT_CLASS(EDisplayNotationClass, _EDisplayNotation, kDisplayNotation, "_UndefinedEDisplayNotation")
KELV_DEFINE_ENUM_TEXT_CLASS(EInputDirectionClass, _EInputDirection, kInputDirection, "_UndefinedEInputDirection")
KELV_DEFINE_ENUM_TEXT_CLASS(EGenApiSchemaVersionClass, _EGenApiSchemaVersion, kSchemaVersion,
                            "_UndefinedGenApiSchemaVersion")

#undef KELV_DEFINE_ENUM_TEXT_CLASS

}  // namespace GenApi
}  // namespace Kelvorane
