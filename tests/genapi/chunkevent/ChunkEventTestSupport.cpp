/*
 * Builds the camera description, node map and raw buffers for the chunk and event tests, and
 * checks the exceptions they provoke. LoadedMap gives each test a fresh map of the one shared
 * description, and IntValue, FloatValue and Readable look at its features by name. The expectation
 * helpers all end in ExpectRaised and differ in the message they compose. Port IDs and register
 * addresses in the description have to agree with the bytes that DcamBuffer and GevEventData
 * produce.
 */
#include "ChunkEventTestSupport.h"

#include <string>

#include "support/Description.h"

namespace cetest {

const char* Description() {
  // Static, so the text is built once and the pointer returned from c_str stays valid after the
  // function returns.
  static const std::string xml =
      kvsupport::DescribeCamera({"ChunkCam", "chunk and event tests"}, R"(  <Category Name="Root">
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
)");
  return xml.c_str();
}

std::unique_ptr<NodeMap> LoadedMap() {
  auto map = std::make_unique<NodeMap>("Device");
  map->LoadXMLFromString(Description());
  return map;
}

// The name must exist in the map, because the result is dereferenced at once. A node of another
// kind makes the reference cast throw std::bad_cast, which fails the test.
int64_t IntValue(INodeMap& map, const char* name) { return dynamic_cast<IInteger&>(*map.GetNode(name)).GetValue(); }

double FloatValue(INodeMap& map, const char* name) { return dynamic_cast<IFloat&>(*map.GetNode(name)).GetValue(); }

// A chunk feature whose port has no data is reported through its access mode, so tests can ask
// here without provoking a read error. WO does not count as readable.
bool Readable(INodeMap& map, const char* name) {
  const EAccessMode mode = map.GetNode(name)->GetAccessMode();
  return mode == RO || mode == RW;
}

void ExpectRaised(const std::function<void()>& body, Error code, const std::string& message, const char* unit,
                  const char* function) {
  SCOPED_TRACE(std::string(unit) + " " + function);
  // Created directly before the call, so that the single entry expected below can only come from
  // this failure.
  LogCapture log;
  auto e = Raised(body);
  EXPECT_EQ(e.GetError(), code);
  // Compares just the beginning of the message. Engine errors are given up to "= ", which leaves
  // the engine's own wording free to change.
  EXPECT_EQ(std::string(e.GetErrorMessage()).substr(0, message.size()), message);
  EXPECT_STREQ(e.GetFileName(), unit);
  EXPECT_STREQ(e.GetFunctionName(), function);
  auto entries = log.Take();
  // Stops here if the count is wrong, because the next line reads the first entry.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].priority, 300);
}

void ExpectNotInitialized(const std::function<void()>& body, const char* name, const char* unit, const char* function) {
  ExpectRaised(body, Kelvorane::KELVORANE_ERR_INVALID_PARAMETER,
               std::string("Parameter is not initialized. ") + name + " is NULL.", unit, function);
}

void ExpectEngineError(const std::function<void()>& body, Error code, const char* kind, const char* unit,
                       const char* function) {
  ExpectRaised(body, code, std::string("GenICam::") + kind + "= ", unit, function);
}

// The GUID fields have to spell the chunk ID of ChunkPortGuid in the description, or the chunk
// would find no port and ChunkGuidValue would stay unreadable.
Bytes DcamBuffer(const Bytes& data, bool withCrc) {
  return kvsupport::DcamBuffer({{kGuidData1, 0x89AB, 0xCDEF, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}, data}},
                               withCrc);
}

Bytes GevEventData(uint16_t id, uint64_t timestamp, const Bytes& data) {
  // The item starts with four two-byte fields, which puts the timestamp at offset 8 and the data
  // at offset 16. EventExposureEndTimestamp and EventExposureEndFrameID read from exactly these
  // addresses, so a change here must be made in the description too.
  Bytes item = Be(0, 2);  // reserved
  Append(item, Be(id, 2));
  Append(item, Be(0, 2));  // stream channel
  Append(item, Be(0, 2));  // block ID
  Append(item, Be(timestamp, 8));
  Append(item, data);
  return kvsupport::GevPacket(0x00C2, item);
}

}  // namespace cetest
