#pragma once
// A small description with one node of every kind, a memory port and helpers shared by the
// node-map suites.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Exception.h"
#include "NodeMap.h"
#include "PortImpl.h"

namespace nodemaptest {

using namespace Kelvorane::GenApi;
using Kelvorane::GenICam::gcstring;

inline const char kDescription[] = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="MapCam" VendorName="Kelvorane" ToolTip="node map tests"
    StandardNameSpace="GEV" SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
    MajorVersion="2" MinorVersion="3" SubMinorVersion="4"
    ProductGuid="11111111-2222-3333-4444-555555555555" VersionGuid="66666666-7777-8888-9999-000000000000"
    xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root" NameSpace="Standard">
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
</RegisterDescription>
)";

// Register memory behind a port, with a log of the writes.
class MemoryPort : public CPortImpl {
 public:
  explicit MemoryPort(size_t size = 0x200) : memory(size, 0) {}
  EAccessMode GetAccessMode() const override { return RW; }
  void Read(void* buffer, int64_t address, int64_t length) override {
    ++reads;
    std::memcpy(buffer, memory.data() + address, static_cast<size_t>(length));
  }
  void Write(const void* buffer, int64_t address, int64_t length) override {
    writes.push_back({address, length});
    std::memcpy(memory.data() + address, buffer, static_cast<size_t>(length));
  }
  INode* Bound() { return m_ptrPort.IsValid() ? m_ptrPort.operator->() : nullptr; }

  std::vector<uint8_t> memory;
  std::vector<std::pair<int64_t, int64_t>> writes;
  int reads = 0;
};

// Runs f and returns the library error code it raised (0 when it raised nothing).
inline int CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Kelvorane::Exception& e) {
    return static_cast<int>(e.GetError());
  }
  return 0;
}

}  // namespace nodemaptest
