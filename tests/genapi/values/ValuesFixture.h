/*
 * Builds the map that the value tests work on. The description text goes to the engine through
 * WrapperTable, which is given MakeWrapper to turn each engine node into a wrapper and the
 * in-memory port to serve as the device. Tests then fetch wrappers by name, as a plain node or
 * cast to the interface they need, and use the port to see or change register bytes without the
 * engine. Names, addresses and limits in the description are repeated as literals in the tests, so
 * a change here must be carried over there.
 */
#pragma once
// A small camera description over an in-memory device, wrapped node by node the way the node map's
// factory does it (the register-backed classes for values stored as registers).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <kelvorane/KelvGenApi/BooleanNode.h>
#include <kelvorane/KelvGenApi/CategoryNode.h>
#include <kelvorane/KelvGenApi/CommandNode.h>
#include <kelvorane/KelvGenApi/EnumEntryNode.h>
#include <kelvorane/KelvGenApi/EnumNode.h>
#include <kelvorane/KelvGenApi/FloatNode.h>
#include <kelvorane/KelvGenApi/IntegerNode.h>
#include <kelvorane/KelvGenApi/RegisterBackedNodes.h>
#include <kelvorane/KelvGenApi/RegisterNode.h>
#include <kelvorane/KelvGenApi/StringNode.h>
#include "gcengine/GCEngine.h"
#include "support/Description.h"
#include "support/MemoryPort.h"
#include "support/WrapperTable.h"

namespace valuestest {

using namespace Kelvorane::GenApi;
using Kelvorane::GenICam::gcstring;

// The registers lie between 0x1000 and 0x120F and do not overlap, so a write to one cannot disturb
// another. Some nodes exist for one situation: HeightMaxReg is read-only and also backs
// LockedStart, whose command must fail; Zero makes the entry Hidden unavailable; Label is a string
// held in the description, while UserID is a string in a register. Cachable matters too: WidthReg
// is WriteThrough for the cache tests, while EnableReg, StartReg and ModeReg are NoCache, so
// changes made in device memory show at once.
inline const std::string kCamera =
    kvsupport::DescribeCamera({"ValueCam", "value wrapper tests"}, R"(  <Port Name="Device"/>
  <Integer Name="Width">
    <pValue>WidthReg</pValue>
    <Min>16</Min>
    <Max>4096</Max>
    <Inc>16</Inc>
    <Unit>px</Unit>
    <Representation>Linear</Representation>
  </Integer>
  <IntReg Name="WidthReg">
    <Address>0x1000</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Cachable>WriteThrough</Cachable><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess>
  </IntReg>
  <IntReg Name="HeightMaxReg">
    <Address>0x1004</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="Pow2">
    <Value>1</Value><Min>1</Min><Max>8</Max><ValidValueSet>1;2;4;8</ValidValueSet>
  </Integer>
  <Integer Name="Plain"><Value>5</Value></Integer>
  <Integer Name="IntWithFloatCast"><pCastAlias>Gain</pCastAlias><Value>3</Value></Integer>
  <Integer Name="IntWithIntCast"><pCastAlias>Plain</pCastAlias><Value>3</Value></Integer>
  <Float Name="Gain">
    <Value>1.5</Value><Min>0</Min><Max>24</Max><ValidValueSet>1.5;2.0;4.0</ValidValueSet>
    <Unit>dB</Unit><DisplayNotation>Fixed</DisplayNotation><DisplayPrecision>2</DisplayPrecision>
  </Float>
  <Float Name="FloatWithIntCast"><pCastAlias>Plain</pCastAlias><Value>2</Value></Float>
  <Float Name="FloatWithEnumCast"><pCastAlias>Mode</pCastAlias><Value>2</Value></Float>
  <FloatReg Name="TemperatureReg">
    <Address>0x1010</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Endianess>LittleEndian</Endianess>
  </FloatReg>
  <Boolean Name="Enable"><pValue>EnableReg</pValue><OnValue>1</OnValue><OffValue>0</OffValue></Boolean>
  <IntReg Name="EnableReg">
    <Address>0x1020</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Endianess>LittleEndian</Endianess>
  </IntReg>
  <Command Name="Start"><pValue>StartReg</pValue><CommandValue>1</CommandValue></Command>
  <IntReg Name="StartReg">
    <Address>0x1024</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Endianess>LittleEndian</Endianess>
  </IntReg>
  <Command Name="LockedStart"><pValue>HeightMaxReg</pValue><CommandValue>1</CommandValue></Command>
  <String Name="Label"><Value>cam</Value></String>
  <StringReg Name="UserID">
    <Address>0x1100</Address><Length>16</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
  </StringReg>
  <Register Name="Lut">
    <Address>0x1200</Address><Length>16</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
  </Register>
  <Integer Name="Zero"><Value>0</Value></Integer>
  <Enumeration Name="Mode">
    <EnumEntry Name="A"><Value>10</Value><NumericValue>1.5</NumericValue></EnumEntry>
    <EnumEntry Name="B"><Value>20</Value><IsSelfClearing>Yes</IsSelfClearing></EnumEntry>
    <EnumEntry Name="Big"><Value>-5000000000</Value></EnumEntry>
    <EnumEntry Name="Hidden"><pIsAvailable>Zero</pIsAvailable><Value>40</Value></EnumEntry>
    <pValue>ModeReg</pValue>
  </Enumeration>
  <IntReg Name="ModeReg">
    <Address>0x1030</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Sign>Signed</Sign><Endianess>LittleEndian</Endianess>
  </IntReg>
)");

// The shared test port: 8 KiB of device memory.
class MemoryPort : public kvsupport::MemoryPort {
 public:
  // The highest register, Lut, ends at 0x120F, so every address of the description fits below
  // 0x2000.
  MemoryPort() : kvsupport::MemoryPort(0x2000) {}
};

// The device memory behind the map, made before the map and dropped after it.
struct DevicePort {
  // Kept in a base class and not as a member of ValueMap, because C++ builds the bases before the
  // members. As a member the port would not exist yet when WrapperTable is constructed with its
  // address.
  MemoryPort port;
};

// The engine map over the device with one wrapper per node, chosen by principal interface as the node
// map's factory does, filed for the wrappers' entry and alias look-ups.
class ValueMap : public DevicePort, public kvsupport::WrapperTable {
 public:
  // DevicePort stands first in the list of bases, so port is complete when its address is passed
  // on here. Swapping the bases would hand over a port that is not constructed yet.
  ValueMap() : WrapperTable(kCamera.c_str(), &MakeWrapper, &port) {}

  // An unknown name throws std::out_of_range. The map keeps ownership, so the pointer must not
  // outlive it.
  INode* operator[](const std::string& name) { return wrappers.at(name).get(); }
  template <class I>
  I& As(const std::string& name) {
    // Casts from INode to whatever interface or class the wrapper also has. A wrong kind throws
    // instead of returning null, so a test stops with the name: As<IRegister>("Width") throws,
    // while As<IRegister>("WidthReg") works.
    I* typed = dynamic_cast<I*>((*this)[name]);
    if (typed == nullptr) throw std::runtime_error("no such wrapper kind: " + name);
    return *typed;
  }

 private:
  // Static because the base constructor takes it as a plain function pointer, before the ValueMap
  // part of the object exists.
  static Wrapper MakeWrapper(gcengine::INode* node, const Handle& handle) {
    // The principal interface does not tell the two apart: Width and WidthReg are both integers.
    // The register interface of the engine node decides whether the wrapper gets a register half
    // as well.
    const bool isRegister = dynamic_cast<gcengine::IRegister*>(node) != nullptr;
    switch (node->GetPrincipalInterfaceType()) {
      case gcengine::intfIInteger:
        if (isRegister) return std::make_shared<IntRegNode>(handle);
        return std::make_shared<IntegerNode>(handle);
      case gcengine::intfIFloat:
        if (isRegister) return std::make_shared<FloatRegNode>(handle);
        return std::make_shared<FloatNode>(handle);
      case gcengine::intfIString:
        if (isRegister) return std::make_shared<StringRegNode>(handle);
        return std::make_shared<StringNode>(handle);
      case gcengine::intfIBoolean:
        return std::make_shared<BooleanNode>(handle);
      case gcengine::intfICommand:
        return std::make_shared<CommandNode>(handle);
      // Reached by registers without a value type, such as Lut; an IntReg, FloatReg or StringReg
      // has already been taken by its value type above.
      case gcengine::intfIRegister:
        return std::make_shared<RegisterNode>(handle);
      case gcengine::intfIEnumeration:
        // Only this case adds to the handle, and it does so before the wrapper is built from it.
        handle->pEnumeration = dynamic_cast<gcengine::IEnumeration*>(node);
        return std::make_shared<EnumNode>(handle);
      case gcengine::intfIEnumEntry:
        return std::make_shared<EnumEntryNode>(handle);
      case gcengine::intfICategory:
        return std::make_shared<CategoryNode>(handle);
      // Kinds without a value wrapper, such as the port Device, still get a plain Node, so they
      // can be found by name.
      default:
        return std::make_shared<Node>(handle);
    }
  }
};

}  // namespace valuestest
