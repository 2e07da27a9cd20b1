// The transport-layer feature objects of the System and Interface facades, bound to the
// simulated producer's module node maps when the library hands the facades out.
#include <gtest/gtest.h>

#include <kelvorane/System.h>

#include <functional>
#include <string>

namespace {

using namespace Kelvorane;

std::string Text(GenApi::IString* member) { return member->GetValue().c_str(); }

TEST(FeatureProducer, SystemFeaturesFollowTheSystemModule) {
  SystemPtr system = System::GetInstance();
  TransportLayerSystem& tl = system->TLSystemFeatures;
  EXPECT_EQ(Text(tl.TLID), "NORQ GenTL Producer");
  EXPECT_EQ(Text(tl.TLVendorName), "NORQ");
  EXPECT_EQ(tl.TLType->GetValue(), TLType_Mixed);  // the producer serves two transports
  EXPECT_EQ(tl.GenTLVersionMajor->GetValue(), 1);
  EXPECT_EQ(std::string(tl.TLType->GetNode()->GetName().c_str()), "TLType");
  // The interface selector of the system module selects the interface named by InterfaceID.
  tl.InterfaceUpdateList->Execute();
  tl.InterfaceSelector->SetValue(1);
  EXPECT_EQ(Text(tl.InterfaceID), "NORQ-U3V-0");
  // Features the module does not describe stay unbound.
  EXPECT_EQ(tl.GevVersionMajor->GetAccessMode(), GenApi::NI);
  EXPECT_EQ(tl.EnumerateGen2Cameras->GetAccessMode(), GenApi::NI);

  // Once the last share is given back, the members stay bound but no read reaches the closed
  // module: each gets -1002.
  system->ReleaseInstance();
  for (const auto& read :
       {std::function<void()>([&] { tl.TLID->GetValue(); }), std::function<void()>([&] { tl.TLType->GetValue(); }),
        std::function<void()>([&] { tl.InterfaceSelector->GetValue(); })}) {
    try {
      read();
      ADD_FAILURE() << "a read of the closed system module went through";
    } catch (const Exception& e) {
      EXPECT_EQ(e.GetError(), KELVORANE_ERR_NOT_INITIALIZED) << e.GetErrorMessage();
    }
  }
}

TEST(FeatureProducer, InterfaceFeaturesFollowEachInterfaceModule) {
  SystemPtr system = System::GetInstance();
  InterfaceList interfaces = system->GetInterfaces();
  ASSERT_EQ(interfaces.GetSize(), 2u);
  const struct {
    const char* id;
    InterfaceTypeEnum type;
  } expected[] = {{"NORQ-GEV-0", InterfaceType_GigEVision}, {"NORQ-U3V-0", InterfaceType_USB3Vision}};
  for (unsigned int i = 0; i < interfaces.GetSize(); ++i) {
    SCOPED_TRACE(i);
    TransportLayerInterface& tl = interfaces[i]->TLInterfaceFeatures;
    EXPECT_EQ(Text(tl.InterfaceID), expected[i].id);
    EXPECT_EQ(tl.InterfaceType->GetValue(), expected[i].type);
    EXPECT_NE(tl.DeviceUpdateList->GetAccessMode(), GenApi::NI);
    tl.DeviceUpdateList->Execute();
    EXPECT_EQ(tl.GevActionDeviceKey->GetAccessMode(), GenApi::NI);
  }
  interfaces.Clear();
  system->ReleaseInstance();
}

}  // namespace
