/*
 * Gives the node-map suites one description to load and one port to connect. Width, Gain and the
 * other value nodes hold their values in the description itself, while Blob, Height, Exposure and
 * Serial are registers reached through the port node Device. A test loads kDescription into a
 * NodeMap and, when it needs registers, connects a MemoryPort, so that reading Height goes through
 * Device into the port's bytes. Tests look nodes up by these names, so renaming one breaks them.
 */
#pragma once
// A small description with one node of every kind, a memory port and helpers shared by the
// node-map suites.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <kelvorane/Exception.h>
#include <kelvorane/KelvGenApi/NodeMap.h>
#include <kelvorane/KelvGenApi/PortImpl.h>
#include "support/Description.h"
#include "support/LibraryMemoryPort.h"
#include "support/Raised.h"

namespace nodemaptest {

using namespace Kelvorane::GenApi;
using Kelvorane::GenICam::gcstring;

// Order matters: tests expect Root as the first node and Width as its first feature. The registers
// do not overlap: Height takes 0x0 to 0x3, Exposure 0x8 to 0xF, Serial 0x10 to 0x1F and Blob 0x100
// to 0x103. Height is unsigned and little endian, so the bytes 34 12 00 00 read as 0x1234.
inline const std::string kDescription = kvsupport::DescribeCamera({"MapCam", "node map tests", "GEV", 2, 3, 4},
                                                                  R"(  <Category Name="Root" NameSpace="Standard">
    <pFeature>Width</pFeature>
    <pFeature>Gain</pFeature>
    <pFeature>Mode</pFeature>
    <pFeature>Flag</pFeature>
    <pFeature>Start</pFeature>
    <pFeature>Label</pFeature>
    <pFeature>Blob</pFeature>
    <pFeature>Height</pFeature>
    <pFeature>Exposure</pFeature>
    <pFeature>Serial</pFeature>
  </Category>
  <Port Name="Device"/>
  <Integer Name="Width" NameSpace="Standard"><Value>640</Value><Min>16</Min><Max>4096</Max></Integer>
  <Float Name="Gain"><Value>1.5</Value><Min>0</Min><Max>24</Max></Float>
  <Enumeration Name="Mode">
    <EnumEntry Name="Off"><Value>0</Value></EnumEntry>
    <EnumEntry Name="On"><Value>1</Value></EnumEntry>
    <Value>0</Value>
  </Enumeration>
  <Boolean Name="Flag"><Value>0</Value></Boolean>
  <Command Name="Start"><Value>0</Value><CommandValue>1</CommandValue></Command>
  <String Name="Label"><Value>hello</Value></String>
  <Register Name="Blob"><Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></Register>
  <IntReg Name="Height"><Address>0x0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <FloatReg Name="Exposure"><Address>0x8</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>LittleEndian</Endianess></FloatReg>
  <StringReg Name="Serial"><Address>0x10</Address><Length>16</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></StringReg>
)");

// Register memory behind the description's port (512 bytes unless told).
class MemoryPort : public kvsupport::LibraryMemoryPort {
 public:
  // The default has room for Blob, the highest register, which ends at 0x103. A caller that passes
  // a smaller size has to keep the registers it uses inside it.
  explicit MemoryPort(size_t size = 0x200) : LibraryMemoryPort(size) {}
};

using kvsupport::ErrorOf;

}  // namespace nodemaptest
