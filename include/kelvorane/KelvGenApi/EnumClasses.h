#pragma once
// Text forms of the GenApi enumerations: each class turns the values of one enumeration into their
// names and names back into values. Only the exact names (capitals distinct, no blanks) are
// accepted; ToString gives "_Undefined..." for a value without a name. Every class has the same
// three members:
//   FromString(text, pValue)  true when text is a name, whose value is then stored in *pValue;
//                             false for any other text and for a null pValue
//   ToString(text, pValue)    stores the name of *pValue in text; raises -2001 for a null pValue
//   ToString(value)           the name of value

#include "GCString.h"
#include "GenApiEnums.h"
#include "../KelvoraneDefs.h"

namespace Kelvorane {
namespace GenApi {

// Names of the signedness of an integer (_ESign): "Signed", "Unsigned".
class KELVORANE_API ESignClass {
 public:
  static bool FromString(const GenICam::gcstring& ValueStr, _ESign* pValue);
  static void ToString(GenICam::gcstring& ValueStr, _ESign* pValue);
  static GenICam::gcstring ToString(_ESign Value);
};

// Names of the byte order of a register (_EEndianess): "BigEndian", "LittleEndian".
class KELVORANE_API EEndianessClass {
 public:
  static bool FromString(const GenICam::gcstring& ValueStr, _EEndianess* pValue);
  static void ToString(GenICam::gcstring& ValueStr, _EEndianess* pValue);
  static GenICam::gcstring ToString(_EEndianess Value);
};

// Names of how a number is shown (_ERepresentation): "Linear", "Logarithmic", "Boolean",
// "PureNumber", "HexNumber", "IPV4Address", "MACAddress".
class KELVORANE_API ERepresentationClass {
 public:
  static bool FromString(const GenICam::gcstring& ValueStr, _ERepresentation* pValue);
  static void ToString(GenICam::gcstring& ValueStr, _ERepresentation* pValue);
  static GenICam::gcstring ToString(_ERepresentation Value);
};

// Names of who a feature is shown to (_EVisibility): "Beginner", "Expert", "Guru", "Invisible".
class KELVORANE_API EVisibilityClass {
 public:
  static bool FromString(const GenICam::gcstring& ValueStr, _EVisibility* pValue);
  static void ToString(GenICam::gcstring& ValueStr, _EVisibility* pValue);
  static GenICam::gcstring ToString(_EVisibility Value);
};

// Names of the access mode of a node (_EAccessMode): "NI", "NA", "WO", "RO", "RW".
class KELVORANE_API EAccessModeClass {
 public:
  static bool FromString(const GenICam::gcstring& ValueStr, _EAccessMode* pValue);
  static void ToString(GenICam::gcstring& ValueStr, _EAccessMode* pValue);
  static GenICam::gcstring ToString(_EAccessMode Value);
};

// Names of the caching mode of a node (_ECachingMode): "NoCache", "WriteThrough", "WriteAround".
class KELVORANE_API ECachingModeClass {
 public:
  static bool FromString(const GenICam::gcstring& ValueStr, _ECachingMode* pValue);
  static void ToString(GenICam::gcstring& ValueStr, _ECachingMode* pValue);
  static GenICam::gcstring ToString(_ECachingMode Value);
};

// Names of the name space of a node (_ENameSpace): "Custom", "Standard".
class KELVORANE_API ENameSpaceClass {
 public:
  static bool FromString(const GenICam::gcstring& ValueStr, _ENameSpace* pValue);
  static void ToString(GenICam::gcstring& ValueStr, _ENameSpace* pValue);
  static GenICam::gcstring ToString(_ENameSpace Value);
};

// Names of a yes/no attribute (_EYesNo): "No", "Yes".
class KELVORANE_API EYesNoClass {
 public:
  static bool FromString(const GenICam::gcstring& ValueStr, _EYesNo* pValue);
  static void ToString(GenICam::gcstring& ValueStr, _EYesNo* pValue);
  static GenICam::gcstring ToString(_EYesNo Value);
};

// Names of the standard name space of a description (_EStandardNameSpace): "None", "GEV", "IIDC",
// "CL", "USB".
class KELVORANE_API EStandardNameSpaceClass {
 public:
  static bool FromString(const GenICam::gcstring& ValueStr, _EStandardNameSpace* pValue);
  static void ToString(GenICam::gcstring& ValueStr, _EStandardNameSpace* pValue);
  static GenICam::gcstring ToString(_EStandardNameSpace Value);
};

// Names of the slope of a converter (_ESlope): "Increasing", "Decreasing", "Varying", "Automatic".
class KELVORANE_API ESlopeClass {
 public:
  static bool FromString(const GenICam::gcstring& ValueStr, _ESlope* pValue);
  static void ToString(GenICam::gcstring& ValueStr, _ESlope* pValue);
  static GenICam::gcstring ToString(_ESlope Value);
};

// Names of the notation of a shown float (_EDisplayNotation): "Automatic", "Fixed", "Scientific".
class KELVORANE_API EDisplayNotationClass {
 public:
  static bool FromString(const GenICam::gcstring& ValueStr, _EDisplayNotation* pValue);
  static void ToString(GenICam::gcstring& ValueStr, _EDisplayNotation* pValue);
  static GenICam::gcstring ToString(_EDisplayNotation Value);
};

// Names of the direction of a converter's input (_EInputDirection): "From", "To", "None".
class KELVORANE_API EInputDirectionClass {
 public:
  static bool FromString(const GenICam::gcstring& ValueStr, _EInputDirection* pValue);
  static void ToString(GenICam::gcstring& ValueStr, _EInputDirection* pValue);
  static GenICam::gcstring ToString(_EInputDirection Value);
};

// Names of the schema version of a description (_EGenApiSchemaVersion): "v1_0", "v1_1".
class KELVORANE_API EGenApiSchemaVersionClass {
 public:
  static bool FromString(const GenICam::gcstring& ValueStr, _EGenApiSchemaVersion* pValue);
  static void ToString(GenICam::gcstring& ValueStr, _EGenApiSchemaVersion* pValue);
  static GenICam::gcstring ToString(_EGenApiSchemaVersion Value);
};

}  // namespace GenApi
}  // namespace Kelvorane
