#pragma once
// Text forms of the GenApi enumerations: each class turns the values of one enumeration into their
// names and names back into values. Only the exact names (capitals distinct, no blanks) are
// accepted; ToString gives "_Undefined..." for a value without a name.

#include "GCString.h"
#include "GenApiEnums.h"
#include "../KelvoraneDefs.h"

namespace Kelvorane {
namespace GenApi {

#define KELV_DECLARE_ENUM_TEXT_CLASS(ClassName, EnumType)                              \
  class KELVORANE_API ClassName {                                                      \
   public:                                                                             \
    /* True when ValueStr is a name, which is then stored; false for a null pValue. */ \
    static bool FromString(const GenICam::gcstring& ValueStr, EnumType* pValue);       \
    /* Raises -2001 for a null pValue. */                                              \
    static void ToString(GenICam::gcstring& ValueStr, EnumType* pValue);               \
    static GenICam::gcstring ToString(EnumType Value);                                 \
  };

KELV_DECLARE_ENUM_TEXT_CLASS(ESignClass, _ESign)
KELV_DECLARE_ENUM_TEXT_CLASS(EEndianessClass, _EEndianess)
KELV_DECLARE_ENUM_TEXT_CLASS(ERepresentationClass, _ERepresentation)
KELV_DECLARE_ENUM_TEXT_CLASS(EVisibilityClass, _EVisibility)
KELV_DECLARE_ENUM_TEXT_CLASS(EAccessModeClass, _EAccessMode)
KELV_DECLARE_ENUM_TEXT_CLASS(ECachingModeClass, _ECachingMode)
KELV_DECLARE_ENUM_TEXT_CLASS(ENameSpaceClass, _ENameSpace)
KELV_DECLARE_ENUM_TEXT_CLASS(EYesNoClass, _EYesNo)
KELV_DECLARE_ENUM_TEXT_CLASS(EStandardNameSpaceClass, _EStandardNameSpace)
KELV_DECLARE_ENUM_TEXT_CLASS(ESlopeClass, _ESlope)
KELV_DECLARE_ENUM_TEXT_CLASS(EDisplayNotationClass, _EDisplayNotation)
KELV_DECLARE_ENUM_TEXT_CLASS(EInputDirectionClass, _EInputDirection)
KELV_DECLARE_ENUM_TEXT_CLASS(EGenApiSchemaVersionClass, _EGenApiSchemaVersion)

#undef KELV_DECLARE_ENUM_TEXT_CLASS

}  // namespace GenApi
}  // namespace Kelvorane
