// The public feature types as an application sees them: member types, distinct look-alike
// enumeration types, and values that the entry lists fix.
#include <gtest/gtest.h>

#include <kelvorane/Exception.h>
#include <kelvorane/FeatureEnums.h>
#include <kelvorane/TransportLayerDevice.h>
#include <kelvorane/TransportLayerInterface.h>
#include <kelvorane/TransportLayerStream.h>
#include <kelvorane/TransportLayerSystem.h>

#include <type_traits>

namespace {

using namespace Kelvorane;
using GenApi::IEnumerationT;

// Member types.
static_assert(std::is_same_v<decltype(TransportLayerSystem::TLType), IEnumerationT<TLTypeEnum>*>);
static_assert(std::is_same_v<decltype(TransportLayerSystem::TLID), GenApi::IString*>);
static_assert(std::is_same_v<decltype(TransportLayerStream::StreamCRCCheckEnable), GenApi::IBoolean*>);
static_assert(std::is_same_v<decltype(TransportLayerInterface::DeviceUpdateList), GenApi::ICommand*>);
static_assert(std::is_same_v<decltype(TransportLayerDevice::GevDeviceIPAddress), GenApi::IInteger*>);
// One type serves both DeviceAccessStatus members.
static_assert(
    std::is_same_v<decltype(TransportLayerInterface::DeviceAccessStatus), IEnumerationT<DeviceAccessStatusEnum>*>);
static_assert(
    std::is_same_v<decltype(TransportLayerDevice::DeviceAccessStatus), IEnumerationT<DeviceAccessStatusEnum>*>);
// Types with the same entries, or the same stem, stay distinct.
static_assert(!std::is_same_v<BinningHorizontalModeEnums, BinningVerticalModeEnums>);
static_assert(!std::is_same_v<DeviceTypeEnum, DeviceTypeEnums>);
static_assert(!std::is_same_v<InterfaceTypeEnum, StreamTypeEnum>);
static_assert(!std::is_same_v<GevCCPEnum, GevCCPEnums>);

// Copying: no copy construction; copy assignment of a transport-layer object is allowed (and
// changes nothing).
static_assert(!std::is_copy_constructible_v<TransportLayerSystem>);
static_assert(!std::is_copy_constructible_v<TransportLayerStream>);
static_assert(std::is_copy_assignable_v<TransportLayerDevice>);
static_assert(std::is_polymorphic_v<TransportLayerInterface> == false);

// Values the entry lists fix (one name, a number of its own in each type).
static_assert(TLType_Custom == 6 && TLType_Mixed == 5);
static_assert(InterfaceType_Custom == 5 && DeviceType_Custom == 5 && StreamType_Custom == 5);
static_assert(DeviceType_GigEVision == 0 && DeviceType_USB3Vision == 4);
static_assert(EventNotification_On == 0 && EventNotification_Off == 1);
static_assert(TriggerMode_Off == 0 && TriggerMode_On == 1);
static_assert(PixelFormat_Mono8 == 0 && PixelFormat_BayerRG8 == 4 && PixelFormat_B12_Jpeg == 250);
static_assert(PixelFormat_Unknown == 251 && PixelFormat_Uninitialized == 252);
static_assert(ChunkPixelFormat_Mono8 == 0 && PixelFormatInfoSelector_Mono8 == 3);
static_assert(PixelSize_Bpp8 == 3 && PixelSize_Bpp96 == 15 && AdcBitDepth_Bit14 == 3);
static_assert(PixelColorFilter_BayerRG == 1 && PixelColorFilter_BayerBG == 4);
static_assert(CxpLinkConfiguration_CXP6_X1 == 5);
static_assert(TimerTriggerSource_LinkTrigger2 == 43);
static_assert(AutoExposureMeteringMode_HistgramPeak == 4);
static_assert(GevCCP_EnumEntry_GevCCP_ControlAccess == 2 && GevCCP_ControlAccess == 2);
static_assert(DecimationHorizontalMode_Discard == 0 && LUTSelector_LUT1 == 0);

TEST(FeatureTypes, ObjectsOfTheSharedLibrary) {
  TransportLayerSystem system;
  EXPECT_EQ(system.TLType->GetAccessMode(), GenApi::NI);
  EXPECT_EQ(system.EnumerateGen2Cameras->GetAccessMode(), GenApi::NI);
  TransportLayerInterface interface;
  EXPECT_EQ(interface.HostAdapterDriverVersion->GetAccessMode(), GenApi::NI);
  TransportLayerDevice device(nullptr);
  EXPECT_EQ(device.DevicePortId->GetAccessMode(), GenApi::NI);
  TransportLayerStream stream;
  stream = TransportLayerStream();
  EXPECT_EQ(stream.StreamBlockTransferSize->GetAccessMode(), GenApi::NI);
  EXPECT_THROW(stream.StreamID->GetValue(), Kelvorane::Exception);
}

}  // namespace
