// The file-protocol adapter against a simulated device that keeps its files in memory.
#include <gtest/gtest.h>

#include <map>

#include "AdapterTestSupport.h"
#include "gcengine/adapters/FileProtocolAdapter.h"

using namespace kvadapt;

namespace {

// Register map of the simulated file device.
enum : int64_t {
  // Addresses of little-endian registers of four bytes each. FileDescription builds its register
  // nodes from these constants, but it spells the buffer's address and length out as 256 and 64,
  // so a change to RegBuffer or BufferSize has to be made there too.
  RegFile = 0x00,
  RegOperation = 0x04,
  RegExecute = 0x08,
  RegOpenMode = 0x0C,
  RegOffset = 0x10,
  RegLength = 0x14,
  RegStatus = 0x18,
  RegResult = 0x1C,
  RegBuffer = 0x100,
  BufferSize = 64
};
// The order must match the FileOperationSelector entries in FileDescription, which are numbered
// from 0: "Read" is the third there and OpRead is 2 here.
enum Operation { OpOpen, OpClose, OpRead, OpWrite, OpDelete };

// A device that performs the selected file operation when the execute register is written.
class FileDevice : public MemoryPort {
 public:
  // File 1 is the ReadOnlyFile entry and starts with 100 bytes. File 0, UserFile, does not exist
  // until an operation creates it.
  FileDevice() { files[1] = Bytes(100, 'r'); }

  void Read(void* buffer, int64_t address, int64_t length) override {
    // The execute register reads 1 while a command runs. Each busy read uses up one of busyReads;
    // after that the register is cleared, unless neverDone is set. With busyReads at 3 the fourth
    // read is the first to show the end.
    if (address == RegExecute && busyReads > 0) {
      --busyReads;
    } else if (address == RegExecute && !neverDone) {
      SetLe32(RegExecute, 0);
    }
    MemoryPort::Read(buffer, address, length);
  }
  void Write(const void* buffer, int64_t address, int64_t length) override {
    // The bytes are stored first, because the check below looks at the register's new content. The
    // operation then runs inside this write, so status and result are ready before the first poll
    // of the execute register.
    MemoryPort::Write(buffer, address, length);
    if (address == RegExecute && Le32(RegExecute) == 1) Perform();
  }

  void Perform() {
    const uint32_t file = Le32(RegFile);
    const int64_t offset = Le32(RegOffset);
    const int64_t length = Le32(RegLength);
    bool ok = true;
    int64_t result = 0;
    switch (Le32(RegOperation)) {
      case OpOpen:
        // File 1 can be opened just in mode 0, Read. A failed open also marks the file as closed.
        ok = !(file == 1 && Le32(RegOpenMode) != 0);
        open[file] = ok;
        break;
      case OpClose:
        ok = open[file];
        open[file] = false;
        break;
      case OpWrite: {
        ok = open[file];
        Bytes& f = files[file];
        if (ok) {
          // Writing grows the file and never shortens it. For a step at offset 256 with length 44
          // the size becomes 300.
          if (f.size() < size_t(offset + length)) f.resize(size_t(offset + length));
          std::copy(At(RegBuffer, length), At(RegBuffer, length) + length, f.begin() + offset);
          result = length;
        }
        break;
      }
      case OpRead: {
        const Bytes& f = files[file];
        // The count is cut to what the file still holds: with 300 bytes, offset 256 and length 64
        // give 44. At or past the end the difference is zero or negative, and the outer max makes
        // it 0.
        const int64_t n = std::max<int64_t>(0, std::min<int64_t>(length, int64_t(f.size()) - offset));
        // A read at the end of the file therefore reports Failure with a result of 0, not Success.
        ok = open[file] && n > 0;
        if (n > 0) std::copy(f.begin() + offset, f.begin() + offset + n, At(RegBuffer, n));
        result = n;
        break;
      }
      case OpDelete:
        // erase returns the number of entries removed, so deleting a file that does not exist is a
        // failure.
        ok = files.erase(file) > 0;
        break;
    }
    // 0 and 1 are the values of the Success and Failure entries of FileOperationStatus.
    SetLe32(RegStatus, ok ? 0 : 1);
    // A forced result changes the reported count alone, not the bytes moved. This is how a test
    // lets the device claim 1000 bytes after a step of 10.
    SetLe32(RegResult, uint32_t(forcedResult >= 0 ? forcedResult : result));
  }

  std::map<uint32_t, Bytes> files;
  std::map<uint32_t, bool> open;
  int busyReads = 0;
  bool neverDone = false;
  // Any negative value means that the true result is reported. 0 cannot serve as the off value,
  // since a test forces exactly that.
  int64_t forcedResult = -1;
};

std::string FileDescription() {
  // The registers are not cached because the device changes status, result and the execute
  // register by itself; a cached copy would hide the end of a command.
  auto reg = [](const char* name, int64_t address, const char* extra = "") {
    return std::string("<IntReg Name=\"") + name + "\"><Address>" + std::to_string(address) +
           "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
           "<Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess>" +
           extra + "</IntReg>\n";
  };
  // Values are given by position from 0, so the order of names passed in is part of the device's
  // protocol.
  auto entries = [](std::initializer_list<const char*> names) {
    std::string xml;
    int value = 0;
    for (const char* n : names)
      xml += std::string("<EnumEntry Name=\"") + n + "\"><Value>" + std::to_string(value++) + "</Value></EnumEntry>";
    return xml;
  };
  std::string xml =
      "<?xml version=\"1.0\"?>\n<RegisterDescription ModelName=\"FileCam\" VendorName=\"Kelvorane\" "
      "xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n<Port Name=\"Device\"/>\n";
  xml += "<Enumeration Name=\"FileSelector\">" + entries({"UserFile", "ReadOnlyFile"}) +
         "<pValue>FileSelectorReg</pValue></Enumeration>\n";
  xml += "<Enumeration Name=\"FileOperationSelector\">" + entries({"Open", "Close", "Read", "Write", "Delete"}) +
         "<pValue>FileOperationReg</pValue></Enumeration>\n";
  xml += "<Enumeration Name=\"FileOpenMode\">" + entries({"Read", "Write", "ReadWrite"}) +
         "<pValue>FileOpenModeReg</pValue></Enumeration>\n";
  xml += "<Enumeration Name=\"FileOperationStatus\">" + entries({"Success", "Failure"}) +
         "<pValue>FileStatusReg</pValue></Enumeration>\n";
  xml +=
      "<Command "
      "Name=\"FileOperationExecute\"><pValue>FileExecuteReg</pValue><CommandValue>1</CommandValue></Command>\n";
  xml += "<Integer Name=\"FileAccessOffset\"><pValue>FileOffsetReg</pValue><Min>0</Min><Max>65535</Max></Integer>\n";
  // The maximum equals the buffer size. It limits one operation to 64 bytes, so longer transfers
  // have to be split into steps.
  xml += "<Integer Name=\"FileAccessLength\"><pValue>FileLengthReg</pValue><Min>0</Min><Max>64</Max></Integer>\n";
  xml += "<Integer Name=\"FileOperationResult\"><pValue>FileResultReg</pValue></Integer>\n";
  xml +=
      "<Register Name=\"FileAccessBuffer\"><Address>256</Address><Length>64</Length><AccessMode>RW</AccessMode>"
      "<pPort>Device</pPort><Cachable>NoCache</Cachable></Register>\n";
  xml += reg("FileSelectorReg", RegFile) + reg("FileOperationReg", RegOperation) + reg("FileExecuteReg", RegExecute) +
         reg("FileOpenModeReg", RegOpenMode) + reg("FileOffsetReg", RegOffset) + reg("FileLengthReg", RegLength) +
         reg("FileStatusReg", RegStatus) + reg("FileResultReg", RegResult);
  xml += "</RegisterDescription>\n";
  return xml;
}

class FileAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    map = LoadDescription(FileDescription());
    // A fatal failure in SetUp keeps gtest from running the test body, so the tests may take a
    // connected device and an attached adapter for granted.
    ASSERT_TRUE(map->Connect(&device, "Device"));
    ASSERT_TRUE(files.attach(map.get()));
    files.SetTimeout(std::chrono::milliseconds(200));
  }
  // Members are destroyed in reverse order. The device comes first so that it outlives the map
  // connected to it, and the map in turn outlives the adapter attached to it.
  FileDevice device;
  std::unique_ptr<INodeMap> map;
  FileProtocolAdapter files;
};

}  // namespace

TEST_F(FileAccessTest, WriteReadBackAndDeleteInSteps) {
  // With a buffer of 64 bytes, 300 bytes take five steps: four full ones and a last one of 44.
  std::string data(300, '\0');
  // The pattern repeats every 26 bytes, which does not divide 64, so steps written in the wrong
  // order would show in the comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = char('a' + i % 26);
  EXPECT_EQ(files.getBufSize("UserFile", std::ios::out), BufferSize);
  EXPECT_EQ(files.getBufSize("UserFile", std::ios::in), BufferSize);
  // A mode with neither in nor out names no direction, so there is no buffer size to give.
  EXPECT_EQ(files.getBufSize("UserFile", std::ios::openmode()), 0);
  ASSERT_TRUE(files.openFile("UserFile", std::ios::out));
  EXPECT_EQ(files.write(data.data(), 0, int64_t(data.size()), "UserFile"), 300);
  EXPECT_TRUE(files.closeFile("UserFile"));
  ASSERT_EQ(device.files[0].size(), 300u);

  ASSERT_TRUE(files.openFile("UserFile", std::ios::in));
  std::string back(400, '\0');
  // The fifth step returns 44 bytes and the sixth, at offset 300, none. Reading past the end thus
  // yields a short count and no exception.
  EXPECT_EQ(files.read(&back[0], 0, 400, "UserFile"), 300) << "a step that moves nothing ends the read";
  EXPECT_EQ(back.substr(0, 300), data);
  EXPECT_EQ(files.read(&back[0], 290, 5, "UserFile"), 5);
  EXPECT_TRUE(files.closeFile("UserFile"));
  EXPECT_TRUE(files.deleteFile("UserFile"));
  EXPECT_EQ(device.files.count(0), 0u);
}

TEST_F(FileAccessTest, RefusalsAndBadArguments) {
  char buffer[16];
  EXPECT_FALSE(files.openFile("NoSuchFile", std::ios::in));
  // Bad names, negative offsets or lengths and null pointers all give a count of 0, the same
  // answer as a transfer that moved nothing.
  EXPECT_EQ(files.read(buffer, 0, 16, "NoSuchFile"), 0);
  EXPECT_FALSE(files.openFile("ReadOnlyFile", std::ios::out)) << "the device answers Failure";
  EXPECT_FALSE(files.openFile("UserFile", std::ios::openmode()));
  EXPECT_EQ(files.read(buffer, -1, 16, "UserFile"), 0);
  EXPECT_EQ(files.read(buffer, 0, -16, "UserFile"), 0);
  EXPECT_EQ(files.write(nullptr, 0, 16, "UserFile"), 0);
  EXPECT_EQ(files.read(buffer, 0, 16, nullptr), 0);

  FileProtocolAdapter unattached;
  EXPECT_FALSE(unattached.attach(nullptr));
  EXPECT_FALSE(unattached.openFile("UserFile", std::ios::in));
  // This map has a port but none of the file features, so attach must refuse it.
  auto other = LoadDescription(kvsupport::Describe("<Port Name=\"Device\"/>"));
  EXPECT_FALSE(unattached.attach(other.get()));
}

TEST_F(FileAccessTest, MisbehavingDeviceCannotOverrunOrHang) {
  ASSERT_TRUE(files.openFile("ReadOnlyFile", std::ios::in));
  // A result larger than the step is clamped: no byte beyond the caller's 10 is written.
  device.forcedResult = 1000;
  // The string is two characters longer than the read; if the claimed 1000 bytes were believed,
  // the "##" at its end would be overwritten.
  std::string small(12, '#');
  EXPECT_EQ(files.read(&small[0], 0, 10, "ReadOnlyFile"), 10);
  EXPECT_EQ(small, std::string(10, 'r') + "##");
  // Success with nothing moved ends the loop.
  device.forcedResult = 0;
  std::string more(64, '\0');
  EXPECT_EQ(files.read(&more[0], 0, 64, "ReadOnlyFile"), 0);
  device.forcedResult = -1;
  // A slow command is waited for; one that never completes times out.
  device.busyReads = 3;
  EXPECT_EQ(files.read(&more[0], 0, 8, "ReadOnlyFile"), 8);
  device.neverDone = true;
  // The register already reads 1 and, with neverDone set, no read clears it. The adapter can
  // therefore leave its wait just through the 200 ms set in SetUp.
  device.SetLe32(RegExecute, 1);
  EXPECT_THROW(files.read(&more[0], 0, 8, "ReadOnlyFile"), TimeoutException);
}
