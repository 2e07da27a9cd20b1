/*
 * Builds the XML text of a small camera description with chunk and event ports, and turns
 * description text into a node map. The text starts with the ports and their IDs, then gains one
 * register element at a time, each tied to its port by name, so both spellings must agree. The
 * fixture of the chunk adapter tests loads this text afresh for each test. The IDs, offsets and
 * byte orders chosen here are what the tests' buffers are laid out against.
 */
#include "AdapterTestSupport.h"

#include "gcengine/adapters/ChunkLayout.h"

namespace kvadapt {

std::string ChunkEventDescription() {
  // The extra text goes in after pPort, which is where the sign and byte order elements are added.
  // Addresses are written in decimal.
  auto reg = [](const char* kind, const char* name, const char* port, int address, int length, const char* extra = "") {
    return std::string("<") + kind + " Name=\"" + name + "\"><Address>" + std::to_string(address) +
           "</Address><Length>" + std::to_string(length) + "</Length><AccessMode>RO</AccessMode><pPort>" + port +
           "</pPort>" + extra + "</" + kind + ">\n";
  };
  const char* le = "<Endianess>LittleEndian</Endianess>";
  const char* leU = "<Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess>";
  const char* be = "<Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>";
  std::string xml =
      "<?xml version=\"1.0\"?>\n<RegisterDescription ModelName=\"ChunkCam\" VendorName=\"Kelvorane\" "
      "xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n"
      "<Category Name=\"Root\"><pFeature>ChunkFrameID</pFeature><pFeature>ChunkExposureTime</pFeature></Category>\n"
      "<Port Name=\"Device\"/>\n"
      "<Port Name=\"ChunkPortImage\"><ChunkID>00000001</ChunkID></Port>\n"
      "<Port Name=\"ChunkPortFrame\"><ChunkID>0000A001</ChunkID></Port>\n"
      "<Port Name=\"ChunkPortExpGain\"><ChunkID>0000A002</ChunkID></Port>\n"
      "<Port Name=\"ChunkPortBBox\"><ChunkID>A004</ChunkID></Port>\n"
      "<Port Name=\"ChunkPortWide\"><ChunkID>1234567890ABCDEF</ChunkID></Port>\n"
      "<Port Name=\"ChunkPortGuid\"><ChunkID>0123456789ABCDEF0011223344556677</ChunkID></Port>\n"
      "<Port Name=\"ChunkPortDup\"><ChunkID>0xA001</ChunkID></Port>\n"
      "<Port Name=\"EventExposureEndPort\"><EventID>9001</EventID></Port>\n"
      "<Port Name=\"EventFrameStartPort\"><EventID>9002</EventID></Port>\n";
  xml += reg("IntReg", "ChunkFrameID", "ChunkPortFrame", 0, 8, leU);
  // ChunkPortDup has the same ID as ChunkPortFrame in another spelling, so one chunk has to serve
  // both ports.
  xml += reg("IntReg", "ChunkFrameIDLow", "ChunkPortDup", 0, 4, leU);
  xml += reg("FloatReg", "ChunkExposureTime", "ChunkPortExpGain", 0, 8, le);
  // The gain shares a chunk with the exposure time and starts right after that 8-byte value.
  xml += reg("FloatReg", "ChunkGain", "ChunkPortExpGain", 8, 4, le);
  // The register is deliberately longer than the 20-byte chunk the tests supply, which lets them
  // provoke an out of range read.
  xml += reg("Register", "ChunkBoundingBox", "ChunkPortBBox", 0, 64);
  xml += reg("IntReg", "ChunkWidth", "ChunkPortWide", 0, 4, leU);
  xml += reg("IntReg", "ChunkGuidValue", "ChunkPortGuid", 0, 4, leU);
  // This overlays the first four bytes of ChunkFrameID in the opposite byte order, so the bytes 0,
  // 0, 0, 7 read as 7.
  xml += reg("IntReg", "ChunkBigEndianID", "ChunkPortFrame", 0, 4, be);
  // Event features address the event item: GigE Vision timestamp at 8, data at 16.
  xml += reg("IntReg", "EventExposureEndTimestamp", "EventExposureEndPort", 8, 8, be);
  xml += reg("IntReg", "EventExposureEndFrameID", "EventExposureEndPort", 16, 4, be);
  xml += reg("IntReg", "EventFrameStartFrameID", "EventFrameStartPort", 16, 4, be);
  xml += "</RegisterDescription>\n";
  return xml;
}

std::unique_ptr<INodeMap> LoadDescription(const std::string& xml) {
  CNodeMapFactory factory(ContentType_Xml, xml.data(), xml.size());
  return std::unique_ptr<INodeMap>(factory.CreateNodeMap("Device"));
}

}  // namespace kvadapt
