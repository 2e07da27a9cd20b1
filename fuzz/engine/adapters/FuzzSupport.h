// Shared by the adapter fuzz targets: one node map with chunk and event features, and a reader that
// touches every feature the adapters feed.
#pragma once

#include <memory>

#include "engine/adapters/AdapterTestSupport.h"
#include "gcengine/ReadAll.h"

namespace kvfuzz {

using namespace kvadapt;

inline INodeMap& ChunkEventMap() {
  static std::unique_ptr<INodeMap> map = LoadDescription(ChunkEventDescription());
  return *map;
}

// Reads every value feature; engine exceptions are expected for absent or short data.
inline void ReadAllFeatures(INodeMap& map) { (void)ReadEveryValue(map); }

// Delivers the bytes through one event adapter, then overwrites them: what the ports hold must be a copy.
template <class Adapter>
void FuzzEventAdapter(const uint8_t* data, size_t size) {
  static Adapter adapter(&ChunkEventMap());
  std::vector<uint8_t> message(data, data + size);
  try {
    adapter.DeliverMessage(message.data(), uint32_t(message.size()));
  } catch (const GenericException&) {
  }
  std::fill(message.begin(), message.end(), 0xEE);
  ReadAllFeatures(ChunkEventMap());
}

// A writable value of every node kind, each on its own registers of one memory port: integers as plain
// numbers, hex, IPv4 and MAC text, a masked bit field, a float, a boolean, an enumeration, a string, a raw
// register and a command.
inline std::string ValueDescription() {
  auto reg = [](const char* kind, const char* name, int address, int length, const char* extra = "") {
    return std::string("<") + kind + " Name=\"" + name + "\"><Address>" + std::to_string(address) +
           "</Address><Length>" + std::to_string(length) +
           "</Length><AccessMode>RW</AccessMode>"
           "<pPort>Device</pPort>" +
           extra + "</" + kind + ">\n";
  };
  auto number = [](const char* name, const char* value, const char* representation) {
    return std::string("<Integer Name=\"") + name + "\"><pValue>" + value + "</pValue><Representation>" +
           representation + "</Representation></Integer>\n";
  };
  const char* le = "<Sign>Signed</Sign><Endianess>LittleEndian</Endianess>";
  const char* be = "<Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>";
  std::string xml = "<Port Name=\"Device\"/>\n";
  xml += reg("IntReg", "IntValue", 0, 8, le);
  xml += reg("IntReg", "IpReg", 8, 4, be);
  xml += reg("IntReg", "MacReg", 16, 6, be);
  xml += reg("MaskedIntReg", "MaskedValue", 24, 4,
             "<LSB>4</LSB><MSB>11</MSB><Sign>Unsigned</Sign>"
             "<Endianess>LittleEndian</Endianess>");
  xml += reg("FloatReg", "FloatReg", 32, 8, "<Endianess>LittleEndian</Endianess>");
  xml += reg("IntReg", "FlagReg", 40, 4, le);
  xml += reg("IntReg", "ChoiceReg", 44, 4, le);
  xml += reg("StringReg", "StringValue", 48, 16);
  xml += reg("Register", "RawValue", 64, 8);
  xml += reg("IntReg", "CommandReg", 72, 4, le);
  xml += number("PlainValue", "IntValue", "Linear");
  xml += number("HexValue", "IntValue", "HexNumber");
  xml += number("IpValue", "IpReg", "IPV4Address");
  xml += number("MacValue", "MacReg", "MACAddress");
  xml +=
      "<Integer Name=\"BoundedValue\"><Value>10</Value><Min>-100</Min><Max>100</Max><Inc>5</Inc></Integer>\n"
      "<Float Name=\"FloatValue\"><pValue>FloatReg</pValue><Min>-1e6</Min><Max>1e6</Max></Float>\n"
      "<Float Name=\"PlainFloat\"><Value>0.5</Value></Float>\n"
      "<Boolean Name=\"BoolValue\"><pValue>FlagReg</pValue><OnValue>1</OnValue><OffValue>0</OffValue></Boolean>\n"
      "<Enumeration Name=\"EnumValue\"><EnumEntry Name=\"Off\"><Value>0</Value></EnumEntry>"
      "<EnumEntry Name=\"On\"><Value>1</Value></EnumEntry><EnumEntry Name=\"Auto\"><Value>7</Value></EnumEntry>"
      "<pValue>ChoiceReg</pValue></Enumeration>\n"
      "<Command Name=\"CommandValue\"><pValue>CommandReg</pValue><CommandValue>1</CommandValue></Command>\n";
  return kvsupport::Describe(xml);
}

// The value features of ValueDescription, in a fixed order (the fuzz input picks one by index).
inline const std::vector<const char*>& ValueNames() {
  static const std::vector<const char*> names{"PlainValue",  "HexValue",   "IpValue",      "MacValue",  "BoundedValue",
                                              "MaskedValue", "FloatValue", "PlainFloat",   "BoolValue", "EnumValue",
                                              "StringValue", "RawValue",   "CommandValue", "IntValue"};
  return names;
}

// One node map of ValueDescription on one memory port, for the whole run.
inline INodeMap& ValueMap() {
  static MemoryPort port(0x100);
  static std::unique_ptr<INodeMap> map = [] {
    std::unique_ptr<INodeMap> m = LoadDescription(ValueDescription());
    m->Connect(&port, "Device");
    return m;
  }();
  return *map;
}

}  // namespace kvfuzz
