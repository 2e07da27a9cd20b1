// The file-access adapter against a device whose answers come from the input: the description's buffer
// size and length limit (first three bytes), then for each executed operation its status and the byte
// count it reports. Reads and writes go to exact-size buffers, so a reported size the adapter believed
// beyond the request is caught; what it returns must lie within the request.
#include "FuzzSupport.h"
#include "gcengine/adapters/FileProtocolAdapter.h"

using namespace kvfuzz;

namespace {

// Byte addresses on the device's port: eight 4-byte registers from 0 to 31, then the data buffer
// at 256. FileDescription writes the buffer address out as a literal 256, so it has to change
// together with RegBuffer.
enum : int64_t {
  RegFile = 0,
  RegOperation = 4,
  RegExecute = 8,
  RegOpenMode = 12,
  RegOffset = 16,
  RegLength = 20,
  RegStatus = 24,
  RegResult = 28,
  RegBuffer = 0x100
};

std::string FileDescription(int bufferLength, int lengthMax) {
  auto reg = [](const char* name, int64_t address) {
    return std::string("<IntReg Name=\"") + name + "\"><Address>" + std::to_string(address) +
           "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
           "<Cachable>NoCache</Cachable><Sign>Signed</Sign><Endianess>LittleEndian</Endianess></IntReg>\n";
  };
  // Numbers the entries from 0 in the order given, so the order of each list fixes the register
  // values: for FileOperationStatus, Success is 0 and Failure is 1, which is what AnsweringDevice
  // stores.
  auto choice = [](const char* name, const char* value, std::initializer_list<const char*> entries) {
    std::string xml = std::string("<Enumeration Name=\"") + name + "\">";
    int index = 0;
    for (const char* e : entries)
      xml += std::string("<EnumEntry Name=\"") + e + "\"><Value>" + std::to_string(index++) + "</Value></EnumEntry>";
    return xml + "<pValue>" + value + "</pValue></Enumeration>\n";
  };
  std::string xml = "<Port Name=\"Device\"/>\n";
  xml += choice("FileSelector", "SelectorReg", {"UserFile", "ReadOnlyFile"});
  xml += choice("FileOperationSelector", "OperationReg", {"Open", "Close", "Read", "Write", "Delete"});
  xml += choice("FileOpenMode", "ModeReg", {"Read", "Write", "ReadWrite"});
  xml += choice("FileOperationStatus", "StatusReg", {"Success", "Failure"});
  xml +=
      "<Command Name=\"FileOperationExecute\"><pValue>ExecuteReg</pValue><CommandValue>1</CommandValue></Command>\n"
      "<Integer Name=\"FileAccessOffset\"><pValue>OffsetReg</pValue><Min>0</Min><Max>65535</Max></Integer>\n"
      "<Integer Name=\"FileAccessLength\"><pValue>LengthReg</pValue><Min>0</Min><Max>" +
      std::to_string(lengthMax) +
      "</Max></Integer>\n"
      "<Integer Name=\"FileOperationResult\"><pValue>ResultReg</pValue></Integer>\n"
      "<Register Name=\"FileAccessBuffer\"><Address>256</Address><Length>" +
      std::to_string(bufferLength) +
      "</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable></Register>\n";
  xml += reg("SelectorReg", RegFile) + reg("OperationReg", RegOperation) + reg("ExecuteReg", RegExecute) +
         reg("ModeReg", RegOpenMode) + reg("OffsetReg", RegOffset) + reg("LengthReg", RegLength) +
         reg("StatusReg", RegStatus) + reg("ResultReg", RegResult);
  return kvsupport::Describe(xml);
}

// Completes each operation at once with the next status and byte count of the input (zeros when used up).
class AnsweringDevice : public MemoryPort {
 public:
  // The port holds 0x200 bytes, which leaves 256 for the buffer at 0x100, exactly the largest
  // bufferLength that one input byte can give (1 + 255).
  AnsweringDevice(const uint8_t* data, size_t size) : MemoryPort(0x200), m_data(data), m_size(size) {}
  // Stores every write first and reacts only to the execute register, so selectors, offset, length
  // and buffer behave as plain memory.
  void Write(const void* buffer, int64_t address, int64_t length) override {
    MemoryPort::Write(buffer, address, length);
    if (address != RegExecute) return;
    uint8_t answer[5] = {};
    // Each operation uses up five bytes, and m_at carries on from one operation to the next. The
    // bytes 1, 3, 0, 0, 0 mean Failure with a count of 3.
    for (uint8_t& b : answer) b = m_at < m_size ? m_data[m_at++] : 0;
    const uint32_t status = answer[0] & 1;
    uint32_t result;
    // All 32 bits are taken as they come. ResultReg is signed, so FF FF FF FF reaches the adapter
    // as -1.
    std::memcpy(&result, answer + 1, 4);
    const uint32_t done = 0;
    // The qualified calls go straight to the base class and bypass the override above. The execute
    // register is put back to 0 so that it no longer holds the command value 1.
    MemoryPort::Write(&status, RegStatus, 4);
    MemoryPort::Write(&result, RegResult, 4);
    MemoryPort::Write(&done, RegExecute, 4);
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Five header bytes come before the answers.
  if (size < 5) return 0;
  const int bufferLength = 1 + data[0];
  const int lengthMax = data[1] | (data[2] << 8);
  // From 1 to 766 bytes in steps of 3, so a request can be larger than the buffer (at most 256)
  // and need several operations.
  const size_t request = 1 + size_t(data[3]) * 3;
  const int64_t offset = data[4];
  std::unique_ptr<INodeMap> map;
  try {
    map = LoadDescription(FileDescription(bufferLength, lengthMax));
  } catch (const GenericException&) {
    return 0;
  }
  AnsweringDevice device(data + 5, size - 5);
  map->Connect(&device, "Device");
  FileProtocolAdapter files;
  files.SetTimeout(std::chrono::milliseconds(1));
  // The description always declares the file features, so a refusal to attach is a bug and not bad
  // input.
  if (!files.attach(map.get())) __builtin_trap();
  // One try covers the whole sequence: an exception from any operation skips the ones after it.
  // The traps inside are not exceptions and still end the run.
  try {
    files.openFile("UserFile", std::ios_base::in | std::ios_base::out);
    std::vector<char> in(request), out(request, 'w');
    const int64_t read = files.read(in.data(), offset, int64_t(request), "UserFile");
    const int64_t written = files.write(out.data(), offset, int64_t(request), "UserFile");
    if (read < 0 || read > int64_t(request) || written < 0 || written > int64_t(request)) __builtin_trap();
    // The step may not exceed the length of the FileAccessBuffer register, even when lengthMax is
    // larger.
    const int64_t step = files.getBufSize("UserFile", std::ios_base::in);
    if (step < 0 || step > bufferLength) __builtin_trap();
    files.closeFile("UserFile");
    files.deleteFile("UserFile");
  } catch (const GenericException&) {
  }
  return 0;
}
