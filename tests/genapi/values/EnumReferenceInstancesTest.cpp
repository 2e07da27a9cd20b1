// The typed enumeration reference on every GenApi enumeration and on int, built the way an
// application builds it: each class is instantiated here in full, against the shared library and the
// public headers alone, so every member must compile and link.
#include <gtest/gtest.h>

#include <kelvorane/Error.h>
#include <kelvorane/Exception.h>
#include <kelvorane/KelvGenApi/EnumNodeT.h>

namespace Kelvorane {
namespace GenApi {
template class CEnumerationTRef<_EAccessMode>;
template class CEnumerationTRef<_ECachingMode>;
template class CEnumerationTRef<_EDisplayNotation>;
template class CEnumerationTRef<_EEndianess>;
template class CEnumerationTRef<_EIncMode>;
template class CEnumerationTRef<_EInputDirection>;
template class CEnumerationTRef<_EInterfaceType>;
template class CEnumerationTRef<_ELinkType>;
template class CEnumerationTRef<_ENameSpace>;
template class CEnumerationTRef<_ERepresentation>;
template class CEnumerationTRef<_ESign>;
template class CEnumerationTRef<_ESlope>;
template class CEnumerationTRef<_EStandardNameSpace>;
template class CEnumerationTRef<_EVisibility>;
template class CEnumerationTRef<_EYesNo>;
template class CEnumerationTRef<int>;
}  // namespace GenApi
}  // namespace Kelvorane

namespace {

using namespace Kelvorane::GenApi;

template <typename T>
class EnumReferenceInstances : public ::testing::Test {};

using Types = ::testing::Types<_EAccessMode, _ECachingMode, _EDisplayNotation, _EEndianess, _EIncMode, _EInputDirection,
                               _EInterfaceType, _ELinkType, _ENameSpace, _ERepresentation, _ESign, _ESlope,
                               _EStandardNameSpace, _EVisibility, _EYesNo, int>;
TYPED_TEST_SUITE(EnumReferenceInstances, Types);

// Rows without a bound enumeration: the typed operations report the missing feature.
TYPED_TEST(EnumReferenceInstances, UnboundRowsReportTheMissingFeature) {
  CEnumerationTRef<TypeParam> reference;
  reference.SetNumEnums(2);
  reference.SetEnumReference(0, "Any");
  IEnumerationT<TypeParam>& typed = reference;
  for (int operation = 0; operation < 3; ++operation) {
    try {
      if (operation == 0) typed.SetValue(static_cast<TypeParam>(0));
      if (operation == 1) typed.GetValue();
      if (operation == 2) typed.GetEntry(static_cast<TypeParam>(0));
      ADD_FAILURE() << "operation " << operation << " did not throw";
    } catch (const Kelvorane::Exception& e) {
      EXPECT_EQ(e.GetError(), Kelvorane::GENICAM_ERR_ACCESS) << "operation " << operation;
    }
  }
}

}  // namespace
