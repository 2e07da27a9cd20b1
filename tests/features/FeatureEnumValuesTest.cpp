// Value i of a feature enumeration type stands for the entry bound with index i, whatever the
// entries' integers and their order in the description.
#include <gmock/gmock.h>

#include "TransportLayerSystemMembers.h"
// (keep)
#include "FeatureTestSupport.h"

namespace featuretest {
namespace {

using ::testing::HasSubstr;

// TLType declared out of order, with codes that are not the indices, without "Mixed" and with an
// entry the type does not know.
const std::vector<FeatureNode> kShuffledTLType = {{"TLType",
                                                   "Enumeration",
                                                   {{"Custom", 0x20},
                                                    {"USB3Vision", 0x10},
                                                    {"Other", 0x99},
                                                    {"CoaXPress", 0x04},
                                                    {"GigEVision", 0x01},
                                                    {"CameraLinkHS", 0x03},
                                                    {"CameraLink", 0x02}}}};

TEST(FeatureEnumValues, ValueIStandsForEntryI) {
  LoadedMap loaded(kShuffledTLType);
  TransportLayerSystem system(&loaded.map);
  IInteger& raw = dynamic_cast<IInteger&>(*loaded.map.GetNode("TLTypeValue"));

  const struct {
    TLTypeEnum value;
    int64_t code;
  } cases[] = {{TLType_GigEVision, 0x01}, {TLType_CameraLink, 0x02}, {TLType_CameraLinkHS, 0x03},
               {TLType_CoaXPress, 0x04},  {TLType_USB3Vision, 0x10}, {TLType_Custom, 0x20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    system.TLType->SetValue(c.value);
    EXPECT_EQ(raw.GetValue(), c.code);
    EXPECT_EQ(system.TLType->GetValue(), c.value);
    raw.SetValue(c.code);
    EXPECT_EQ((*system.TLType)(), c.value);
  }
}

TEST(FeatureEnumValues, MissingAndUnknownEntries) {
  LoadedMap loaded(kShuffledTLType);
  TransportLayerSystem system(&loaded.map);
  IInteger& raw = dynamic_cast<IInteger&>(*loaded.map.GetNode("TLTypeValue"));

  // "Mixed" (5) is absent, and the numbering of the others does not shift: "Custom" stays 6.
  EXPECT_EQ(TLType_Mixed, 5);
  EXPECT_EQ(TLType_Custom, 6);
  try {
    system.TLType->SetValue(TLType_Mixed);
    ADD_FAILURE() << "an absent value was set";
  } catch (const Kelvorane::Exception& e) {
    EXPECT_EQ(e.GetError(), GENICAM_ERR_ACCESS);
    EXPECT_THAT(e.GetErrorMessage(), HasSubstr("EnumEntry 5 not present"));
  }
  EXPECT_EQ(raw.GetValue(), 0x20);  // unchanged

  raw.SetValue(0x99);  // an entry no value was bound to
  try {
    system.TLType->GetValue();
    ADD_FAILURE() << "an unknown entry was read";
  } catch (const Kelvorane::Exception& e) {
    EXPECT_EQ(e.GetError(), GENICAM_ERR_ACCESS);
    EXPECT_THAT(e.GetErrorMessage(), HasSubstr("Unknown IntValue 153"));
  }
}

}  // namespace
}  // namespace featuretest
