#include "ChunkEventTestSupport.h"

namespace cetest {

const char* Description() {
  return R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="ChunkCam" VendorName="Kelvorane" ToolTip="chunk and event tests"
    StandardNameSpace="None" SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
    MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
    ProductGuid="11111111-2222-3333-4444-555555555555" VersionGuid="66666666-7777-8888-9999-000000000000"
    xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root">
    <pFeature>ChunkFrameID</pFeature>
    <pFeature>ChunkExposureTime</pFeature>
  </Category>
  <Port Name="Device"/>
  <Port Name="ChunkPortFrame"><ChunkID>0000A001</ChunkID></Port>
  <Port Name="ChunkPortExp"><ChunkID>0000A002</ChunkID></Port>
  <Port Name="ChunkPortGuid"><ChunkID>0123456789ABCDEF0011223344556677</ChunkID></Port>
  <Port Name="EventExposureEndPort"><EventID>9001</EventID></Port>
  <IntReg Name="ChunkFrameID">
    <Address>0</Address><Length>8</Length><AccessMode>RO</AccessMode><pPort>ChunkPortFrame</pPort>
    <Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess>
  </IntReg>
  <IntReg Name="ChunkFrameIDBig">
    <Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>ChunkPortFrame</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <FloatReg Name="ChunkExposureTime">
    <Address>0</Address><Length>8</Length><AccessMode>RO</AccessMode><pPort>ChunkPortExp</pPort>
    <Endianess>LittleEndian</Endianess>
  </FloatReg>
  <IntReg Name="ChunkGuidValue">
    <Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>ChunkPortGuid</pPort>
    <Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess>
  </IntReg>
  <IntReg Name="EventExposureEndTimestamp">
    <Address>8</Address><Length>8</Length><AccessMode>RO</AccessMode><pPort>EventExposureEndPort</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <IntReg Name="EventExposureEndFrameID">
    <Address>16</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>EventExposureEndPort</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <IntReg Name="EventU3VFrameID">
    <Address>12</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>EventExposureEndPort</pPort>
    <Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess>
  </IntReg>
  <IntReg Name="Event1394FrameID">
    <Address>8</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>EventExposureEndPort</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
</RegisterDescription>
)";
}

std::unique_ptr<NodeMap> LoadedMap() {
  auto map = std::make_unique<NodeMap>("Device");
  map->LoadXMLFromString(Description());
  return map;
}

int64_t IntValue(INodeMap& map, const char* name) {
  return dynamic_cast<IInteger&>(*map.GetNode(name)).GetValue();
}

double FloatValue(INodeMap& map, const char* name) {
  return dynamic_cast<IFloat&>(*map.GetNode(name)).GetValue();
}

bool Readable(INodeMap& map, const char* name) {
  const EAccessMode mode = map.GetNode(name)->GetAccessMode();
  return mode == RO || mode == RW;
}

void ExpectRaised(const std::function<void()>& body, Error code, const std::string& message,
                  const char* unit, const char* function) {
  SCOPED_TRACE(std::string(unit) + " " + function);
  LogCapture log;
  auto e = Raised(body);
  EXPECT_EQ(e.GetError(), code);
  EXPECT_EQ(std::string(e.GetErrorMessage()).substr(0, message.size()), message);
  EXPECT_STREQ(e.GetFileName(), unit);
  EXPECT_STREQ(e.GetFunctionName(), function);
  auto entries = log.Take();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].priority, 300);
}

void ExpectNotInitialized(const std::function<void()>& body, const char* name, const char* unit,
                          const char* function) {
  ExpectRaised(body, Kelvorane::KELVORANE_ERR_INVALID_PARAMETER,
               std::string("Parameter is not initialized. ") + name + " is NULL.", unit, function);
}

void ExpectEngineError(const std::function<void()>& body, Error code, const char* kind,
                       const char* unit, const char* function) {
  ExpectRaised(body, code, std::string("GenICam::") + kind + "= ", unit, function);
}

Bytes Le(uint64_t value, int size) {
  Bytes out;
  for (int i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return out;
}

Bytes Be(uint64_t value, int size) {
  Bytes out = Le(value, size);
  return Bytes(out.rbegin(), out.rend());
}

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

Bytes WordTrailer(const std::vector<Chunk>& chunks, bool bigEndian) {
  auto word = bigEndian ? Be : Le;
  Bytes out;
  for (const Chunk& c : chunks) {
    Append(out, c.data);
    Append(out, word(c.id, 4));
    Append(out, word(c.data.size(), 4));
  }
  return out;
}

Bytes DcamBuffer(const Bytes& data, bool withCrc) {
  Bytes out = data;
  Append(out, Le(kGuidData1, 4));
  Append(out, Le(0x89AB, 2));
  Append(out, Le(0xCDEF, 2));
  Append(out, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77});
  const uint32_t length = static_cast<uint32_t>(data.size() + 24);
  Append(out, Le(length, 4));
  Append(out, Le(~length, 4));
  if (withCrc) {
    uint16_t crc = 0;  // CRC-16/XMODEM
    for (uint8_t byte : out) {
      crc = static_cast<uint16_t>(crc ^ (byte << 8));
      for (int bit = 0; bit < 8; ++bit)
        crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    Append(out, Le(crc, 4));
  }
  return out;
}

Bytes GevEventData(uint16_t id, uint64_t timestamp, const Bytes& data) {
  Bytes out{0x42, 0x01, 0x00, 0xC2};
  Append(out, Be(16 + data.size(), 2));
  Append(out, Be(1, 2));
  Append(out, Be(0, 2));  // reserved
  Append(out, Be(id, 2));
  Append(out, Be(0, 2));  // stream channel
  Append(out, Be(0, 2));  // block ID
  Append(out, Be(timestamp, 8));
  Append(out, data);
  return out;
}

}  // namespace cetest
