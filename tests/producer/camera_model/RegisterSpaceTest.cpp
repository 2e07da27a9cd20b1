// Register-level behaviour of the simulated camera: byte order, validation, locking, derived
// values, selectors, commands, user sets and the file store.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "CameraTestUtil.h"

using namespace camtest;

namespace {

class RegisterSpaceTest : public ::testing::TestWithParam<Transport> {
 protected:
  RegisterSpace space{Settings(GetParam())};
  bool big = GetParam() == Transport::GEV;
};

uint32_t EntryIndex(std::string_view selector, std::string_view entry) {
  const auto& d = Def(selector);
  for (uint32_t i = 0; i < d.entryCount; ++i)
    if (entry == d.entries[i].name) return i;
  ADD_FAILURE() << selector << " has no entry " << entry;
  return 0;
}

}  // namespace

TEST_P(RegisterSpaceTest, ValuesRoundTripInTheTransportsByteOrder) {
  // Integer, enumeration and boolean: the bytes read back are the written value in register order.
  struct Case {
    const char* feature;
    uint64_t value;
  } cases[] = {{"Width", 320},  {"Height", 240},    {"OffsetY", 10},       {"PixelFormat", kMono16},
               {"ReverseX", 1}, {"TriggerMode", 1}, {"AcquisitionMode", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.feature);
    ASSERT_EQ(Poke(space, c.feature, c.value), 0);
    EXPECT_EQ(space.GetInteger(c.feature), int64_t(c.value));
    EXPECT_EQ(Peek(space, Address(c.feature), Def(c.feature).length), Encode(c.value, Def(c.feature).length, big));
  }
  // Float: an IEEE double in register order.
  ASSERT_EQ(PokeFloat(space, "ExposureTime", 1234.5), 0);
  EXPECT_DOUBLE_EQ(space.GetFloat("ExposureTime"), 1234.5);
  // String: written bytes, read up to the terminating zero.
  const std::string name = "cam-7";
  size_t size = name.size() + 1;
  ASSERT_EQ(space.Write(Address("DeviceUserID"), name.c_str(), &size), 0);
  EXPECT_EQ(space.GetString("DeviceUserID"), name);
  EXPECT_EQ(space.GetString("DeviceModelName"), "SimCam");
  EXPECT_EQ(space.GetString("DeviceSerialNumber"), "4711");
  // Endianness is announced by the camera itself.
  EXPECT_EQ(space.GetInteger("DeviceRegistersEndianness"), big ? 1 : 0);
  EXPECT_EQ(space.GetInteger("DeviceTLType"), big ? 0 : 4);
}

TEST_P(RegisterSpaceTest, BadAccessIsRefusedWithTheRightCode) {
  struct Case {
    const char* what;
    const char* feature;
    uint64_t value;
    int rc;
  } cases[] = {
      {"read-only register", "SensorWidth", 100, -1005},
      {"below minimum", "Width", 0, -1009},
      {"off the increment", "Width", 321, -1009},
      {"wider than the sensor", "Width", 648, -1009},
      {"pixel format the camera does not offer", "PixelFormat", 0x01100005 /* Mono12 */, -1009},
      {"value that is no entry", "AcquisitionMode", 7, -1009},
      {"boolean other than 0/1", "ReverseY", 2, -1009},
      {"image chunk cannot be turned off", "ChunkEnable", 0, -1009},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string feature = c.feature == std::string("ChunkEnable") ? "ChunkEnable[Image]" : c.feature;
    const int64_t before = space.GetInteger(feature);
    EXPECT_EQ(Poke(space, c.feature, c.value), c.rc);
    EXPECT_EQ(space.GetInteger(feature), before);
  }
  // Width and OffsetX together must fit the sensor.
  ASSERT_EQ(Poke(space, "Width", 600), 0);
  EXPECT_EQ(Poke(space, "OffsetX", 48), -1009);
  EXPECT_EQ(Poke(space, "OffsetX", 40), 0);
  EXPECT_EQ(Poke(space, "Width", 608), -1009);
  // Floats outside their range, and frame rates above the camera's maximum.
  EXPECT_EQ(PokeFloat(space, "Gain", 30.0), -1009);
  EXPECT_EQ(PokeFloat(space, "ExposureTime", std::nan("")), -1009);
  space.SetFloat("AcquisitionFrameRateMax", 100.0);
  EXPECT_EQ(PokeFloat(space, "AcquisitionFrameRate", 120.0), -1009);
  EXPECT_EQ(PokeFloat(space, "AcquisitionFrameRate", 99.0), 0);

  uint8_t buffer[8] = {};
  size_t size = sizeof buffer;
  EXPECT_EQ(space.Read(0x7FFF0000, buffer, &size), -1015);
  EXPECT_EQ(space.Write(0x7FFF0000, buffer, &size), -1015);
  size = 0;
  EXPECT_EQ(space.Read(Address("Width"), buffer, &size), -1009);
  size = 4;
  EXPECT_EQ(space.Read(Address("Width"), nullptr, &size), -1009);
  size = 8;  // a write may not run past its register
  EXPECT_EQ(space.Write(Address("TLParamsLocked"), buffer, &size), -1009);
  size = 4;  // descriptions are read-only
  EXPECT_EQ(space.Write(norq::camera::detail::kDescriptionAddress, buffer, &size), -1005);
}

TEST_P(RegisterSpaceTest, GeometryAndPixelFormatAreLockedWhileTLParamsLocked) {
  ASSERT_EQ(Poke(space, "TLParamsLocked", 1), 0);
  for (const char* feature : {"Width", "Height", "OffsetX", "OffsetY", "PixelFormat", "ChunkModeActive"}) {
    SCOPED_TRACE(feature);
    EXPECT_EQ(Poke(space, feature, feature == std::string("PixelFormat") ? kMono16 : 16), -1004);
  }
  EXPECT_EQ(space.GetInteger("Width"), 640);
  EXPECT_EQ(PokeFloat(space, "ExposureTime", 500.0), 0);  // not a locked feature
  EXPECT_EQ(Poke(space, "TLParamsLocked", 2), -1009);
  ASSERT_EQ(Poke(space, "TLParamsLocked", 0), 0);
  EXPECT_EQ(Poke(space, "Width", 16), 0);
}

TEST_P(RegisterSpaceTest, PayloadSizeAndPixelSizeFollowThePixelFormat) {
  struct Case {
    uint64_t format;
    int64_t pixelSize;  // PixelSize entry value (index), not the bit count
    int64_t bitsPerPixel;
    int64_t colorFilter;
  } cases[] = {{kMono8, 3, 8, 0}, {kMono10p, 4, 10, 0}, {kMono12Packed, 5, 12, 0}, {kMono16, 7, 16, 0},
               {kRGB8, 9, 24, 0}, {kBGRa8, 11, 32, 0},  {kBayerRG8, 3, 8, 1}};
  ASSERT_EQ(Poke(space, "Width", 88), 0);
  ASSERT_EQ(Poke(space, "Height", 6), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    ASSERT_EQ(Poke(space, "PixelFormat", c.format), 0);
    EXPECT_EQ(space.GetInteger("PixelSize"), c.pixelSize);
    EXPECT_EQ(space.GetInteger("PayloadSize"), (88 * 6 * c.bitsPerPixel + 7) / 8);
    EXPECT_EQ(space.GetInteger("PixelColorFilter"), c.colorFilter);
    EXPECT_EQ(int64_t(PeekInt(space, "PayloadSize")), space.GetInteger("PayloadSize"));
  }
  // Producer-side changes update the derived values too.
  space.SetInteger("Height", 10);
  EXPECT_EQ(space.GetInteger("PayloadSize"), 88 * 10 * 8 / 8);
}

TEST_P(RegisterSpaceTest, ResultingFrameRateIsBoundByTheExposure) {
  EXPECT_DOUBLE_EQ(space.GetFloat("AcquisitionResultingFrameRate"), 30.0);
  ASSERT_EQ(PokeFloat(space, "ExposureTime", 50000.0), 0);  // 20 frames per second at most
  EXPECT_DOUBLE_EQ(space.GetFloat("AcquisitionResultingFrameRate"), 20.0);
  ASSERT_EQ(PokeFloat(space, "ExposureTime", 1000.0), 0);
  ASSERT_EQ(Poke(space, "AcquisitionFrameRateEnable", 0), 0);  // free running: as fast as the camera can
  space.SetFloat("AcquisitionFrameRateMax", 400.0);
  EXPECT_DOUBLE_EQ(space.GetFloat("AcquisitionResultingFrameRate"), 400.0);
}

TEST_P(RegisterSpaceTest, SelectorIndexedFeaturesKeepOneValuePerEntry) {
  const uint32_t frameStart = EntryIndex("TriggerSelector", "FrameStart");
  const uint32_t acqStart = EntryIndex("TriggerSelector", "AcquisitionStart");
  ASSERT_EQ(Poke(space, "TriggerMode", 1, acqStart), 0);
  EXPECT_EQ(space.GetInteger("TriggerMode[AcquisitionStart]"), 1);
  EXPECT_EQ(space.GetInteger("TriggerMode[FrameStart]"), 0);
  // Without an entry the selector's current value chooses the element, as a node map would.
  EXPECT_EQ(space.GetInteger("TriggerMode"), 0);
  ASSERT_EQ(Poke(space, "TriggerSelector", acqStart), 0);
  EXPECT_EQ(space.GetInteger("TriggerMode"), 1);
  ASSERT_EQ(Poke(space, "TriggerSelector", frameStart), 0);
  EXPECT_EQ(space.GetInteger("TriggerMode"), 0);

  EXPECT_EQ(space.GetInteger("ChunkEnable[Image]"), 1);
  EXPECT_EQ(space.GetInteger("ChunkEnable[ChunkCRC]"), 0);
  ASSERT_EQ(Poke(space, "ChunkEnable", 1, EntryIndex("ChunkSelector", "CRC")), 0);
  EXPECT_EQ(space.GetInteger("ChunkEnable[CRC]"), 1);
  EXPECT_EQ(space.GetInteger("ChunkEnable[ChunkCRC]"), 1);

  ASSERT_EQ(Poke(space, "EventNotification", 1, EntryIndex("EventSelector", "ExposureEnd")), 0);
  EXPECT_EQ(space.GetInteger("EventNotification[ExposureEnd]"), 1);
  EXPECT_EQ(space.GetInteger("EventNotification[Inference]"), 0);

  // An integer selector (LUTIndex) indexes by number; the identity table is the default.
  EXPECT_EQ(space.GetInteger("LUTValue[200]"), 200);
  ASSERT_EQ(Poke(space, "LUTValue", 7, 200), 0);
  EXPECT_EQ(space.GetInteger("LUTValue[200]"), 7);

  EXPECT_THROW(space.GetInteger("TriggerMode[Nope]"), std::out_of_range);
  EXPECT_THROW(space.GetInteger("LUTValue[256]"), std::out_of_range);
  EXPECT_THROW(space.GetInteger("NoSuchFeature"), std::out_of_range);
  EXPECT_THROW(space.GetInteger("ExposureTime"), std::invalid_argument);
}

TEST_P(RegisterSpaceTest, CommandsReachTheHookAndSelfClear) {
  std::vector<std::string> commands;
  int answer = 0;
  space.SetCommandHook([&](std::string_view c) {
    commands.emplace_back(c);
    (void)space.GetInteger("Width");  // hooks may call back into the camera
    return answer;
  });
  EXPECT_EQ(Execute(space, "AcquisitionStart"), 0);
  EXPECT_EQ(Execute(space, "TriggerSoftware"), 0);
  answer = -1004;
  EXPECT_EQ(Execute(space, "AcquisitionStop"), -1004);
  EXPECT_EQ((std::vector<std::string>{"AcquisitionStart", "TriggerSoftware", "AcquisitionStop"}), commands);
  EXPECT_EQ(PeekInt(space, "AcquisitionStart"), 0u);  // self-clearing: IsDone right away
  EXPECT_EQ(Poke(space, "AcquisitionStart", 0), 0);   // writing 0 runs nothing
  EXPECT_EQ(commands.size(), 3u);
  // Commands act on the element their selector chose.
  space.SetInteger("CounterValue[Counter0]", 5);
  space.SetInteger("CounterValue[Counter1]", 9);
  answer = 0;
  EXPECT_EQ(Execute(space, "CounterReset", EntryIndex("CounterSelector", "Counter1")), 0);
  EXPECT_EQ(space.GetInteger("CounterValue[Counter0]"), 5);
  EXPECT_EQ(space.GetInteger("CounterValue[Counter1]"), 0);
  EXPECT_EQ(commands.back(), "CounterReset");

  std::vector<std::string> changes;
  space.SetChangeHook([&](std::string_view f) { changes.emplace_back(f); });
  ASSERT_EQ(Poke(space, "Width", 320), 0);
  ASSERT_EQ(Poke(space, "Width", 320), 0);  // unchanged: no notification
  EXPECT_EQ((std::vector<std::string>{"Width", "PayloadSize"}), changes);
  space.SetInteger("Height", 100);  // producer-side: no hook
  EXPECT_EQ(changes.size(), 2u);
}

TEST_P(RegisterSpaceTest, UserSetsSaveAndRestoreSettings) {
  ASSERT_EQ(Poke(space, "Width", 320), 0);
  ASSERT_EQ(PokeFloat(space, "ExposureTime", 777.0), 0);
  ASSERT_EQ(Poke(space, "TriggerMode", 1, 0), 0);
  ASSERT_EQ(Poke(space, "UserSetSelector", EntryIndex("UserSetSelector", "UserSet1")), 0);
  ASSERT_EQ(Execute(space, "UserSetSave"), 0);

  ASSERT_EQ(Poke(space, "Width", 64), 0);
  ASSERT_EQ(PokeFloat(space, "ExposureTime", 50.0), 0);
  ASSERT_EQ(Poke(space, "TriggerMode", 0, 0), 0);
  std::vector<std::string> changes;
  space.SetChangeHook([&](std::string_view f) { changes.emplace_back(f); });
  ASSERT_EQ(Execute(space, "UserSetLoad"), 0);
  EXPECT_EQ(space.GetInteger("Width"), 320);
  EXPECT_DOUBLE_EQ(space.GetFloat("ExposureTime"), 777.0);
  EXPECT_EQ(space.GetInteger("TriggerMode[FrameStart]"), 1);
  EXPECT_EQ(space.GetInteger("PayloadSize"), 320 * 480);
  EXPECT_NE(std::find(changes.begin(), changes.end(), "Width"), changes.end());
  EXPECT_NE(std::find(changes.begin(), changes.end(), "PayloadSize"), changes.end());

  // The factory set restores the start-up values and cannot be overwritten.
  ASSERT_EQ(Poke(space, "UserSetSelector", EntryIndex("UserSetSelector", "Default")), 0);
  EXPECT_EQ(Execute(space, "UserSetSave"), -1005);
  ASSERT_EQ(Poke(space, "TLParamsLocked", 1), 0);
  EXPECT_EQ(Execute(space, "UserSetLoad"), -1004);
  ASSERT_EQ(Poke(space, "TLParamsLocked", 0), 0);
  ASSERT_EQ(Execute(space, "UserSetLoad"), 0);
  EXPECT_EQ(space.GetInteger("Width"), 640);
  EXPECT_DOUBLE_EQ(space.GetFloat("ExposureTime"), 10000.0);
}

namespace {

// Drives the file store the way a host's file-access adapter does: through the registers.
struct FileDriver {
  RegisterSpace& s;
  uint32_t file;

  int Run(const char* operation) {
    EXPECT_EQ(Poke(s, "FileOperationSelector", EntryIndex("FileOperationSelector", operation), file), 0);
    EXPECT_EQ(Execute(s, "FileOperationExecute", file), 0);
    return int(PeekInt(s, "FileOperationStatus"));
  }
  int Open(const char* mode) {
    EXPECT_EQ(Poke(s, "FileOpenMode", EntryIndex("FileOpenMode", mode), file), 0);
    return Run("Open");
  }
  int Write(uint64_t offset, const std::string& data) {
    std::string padded = data;
    padded.resize(Def("FileAccessBuffer").length, '\0');
    size_t size = padded.size();
    EXPECT_EQ(s.Write(Address("FileAccessBuffer"), padded.data(), &size), 0);
    EXPECT_EQ(Poke(s, "FileAccessOffset", offset), 0);
    EXPECT_EQ(Poke(s, "FileAccessLength", data.size()), 0);
    return Run("Write");
  }
  std::string Read(uint64_t offset, size_t length) {
    EXPECT_EQ(Poke(s, "FileAccessOffset", offset), 0);
    EXPECT_EQ(Poke(s, "FileAccessLength", length), 0);
    if (Run("Read") != 0) return "<failed>";
    const auto bytes = Peek(s, Address("FileAccessBuffer"), Def("FileAccessBuffer").length);
    return std::string(bytes.begin(), bytes.begin() + PeekInt(s, "FileOperationResult"));
  }
};

}  // namespace

TEST_P(RegisterSpaceTest, FileStoreWorksThroughTheFileAccessRegisters) {
  enum { kSuccess = 0, kFailure = 1, kOverflow = 2 };
  FileDriver userFile{space, EntryIndex("FileSelector", "UserFile1")};
  EXPECT_EQ(userFile.Run("Close"), kFailure);  // not open
  ASSERT_EQ(userFile.Open("Write"), kSuccess);
  EXPECT_EQ(userFile.Open("Write"), kFailure);  // already open
  EXPECT_EQ(userFile.Read(0, 4), "<failed>");   // opened for writing only
  ASSERT_EQ(userFile.Write(0, "hello "), kSuccess);
  ASSERT_EQ(userFile.Write(6, "world"), kSuccess);
  EXPECT_EQ(PeekInt(space, "FileOperationResult"), 5u);
  EXPECT_EQ(userFile.Write(20, "gap"), kFailure);  // no holes
  ASSERT_EQ(userFile.Run("Close"), kSuccess);
  EXPECT_EQ(space.GetInteger("FileSize[UserFile1]"), 11);

  ASSERT_EQ(userFile.Open("Read"), kSuccess);
  EXPECT_EQ(userFile.Read(0, 64), "hello world");
  EXPECT_EQ(userFile.Read(6, 3), "wor");
  EXPECT_EQ(userFile.Read(11, 8), "");  // end of file: success with nothing read
  EXPECT_EQ(userFile.Write(0, "x"), kFailure);
  EXPECT_EQ(userFile.Run("Delete"), kFailure);  // still open
  ASSERT_EQ(userFile.Run("Close"), kSuccess);
  ASSERT_EQ(userFile.Run("Delete"), kSuccess);
  EXPECT_EQ(space.GetInteger("FileSize[UserFile1]"), 0);

  // A file fills up to its capacity and reports the overflow.
  const auto capacity = norq::camera::detail::kFiles[userFile.file].capacity;
  ASSERT_EQ(userFile.Open("ReadWrite"), kSuccess);
  const std::string block(Def("FileAccessBuffer").length, 'z');
  uint64_t written = 0;
  while (written + block.size() <= capacity) {
    ASSERT_EQ(userFile.Write(written, block), kSuccess);
    written += block.size();
  }
  EXPECT_EQ(userFile.Write(written, block), kOverflow);
  EXPECT_EQ(PeekInt(space, "FileOperationResult"), capacity - written);
  ASSERT_EQ(userFile.Run("Close"), kSuccess);

  // The factory file can be read but not written or deleted.
  FileDriver factory{space, EntryIndex("FileSelector", "UserSetDefault")};
  EXPECT_EQ(factory.Open("Write"), kFailure);
  EXPECT_EQ(factory.Run("Delete"), kFailure);
  ASSERT_EQ(factory.Open("Read"), kSuccess);
  EXPECT_EQ(factory.Read(0, 5), "NORQ ");
}

TEST_P(RegisterSpaceTest, TimestampLatchAndConcurrentAccess) {
  // The latch keeps the time of the command while the live counter moves on, and a later latch
  // takes a later time.
  ASSERT_EQ(Execute(space, "TimestampLatch"), 0);
  const auto first = PeekInt(space, "TimestampLatchValue");
  uint64_t live = PeekInt(space, "Timestamp");
  while (live <= first) live = PeekInt(space, "Timestamp");
  EXPECT_EQ(PeekInt(space, "TimestampLatchValue"), first);
  ASSERT_EQ(Execute(space, "TimestampLatch"), 0);
  EXPECT_GE(PeekInt(space, "TimestampLatchValue"), live);

  // One writer and one reader at once keep the register consistent (run under the sanitizers):
  // the writer goes on until the reader has seen both values it writes, so the two overlap.
  std::atomic<bool> started{false}, stop{false}, saw64{false}, saw128{false};
  std::thread reader([&] {
    started = true;
    while (!stop) {
      const int64_t w = space.GetInteger("Width");
      EXPECT_TRUE(w == 64 || w == 128 || w == 640) << w;
      const uint64_t raw = PeekInt(space, "Width");  // the register bytes, through the port
      EXPECT_TRUE(raw == 64 || raw == 128 || raw == 640) << raw;
      if (w == 64) saw64 = true;
      if (w == 128) saw128 = true;
    }
  });
  while (!started) std::this_thread::yield();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // a hang guard only
  for (int i = 0; i < 2000 || (!(saw64 && saw128) && std::chrono::steady_clock::now() < deadline); ++i) {
    if (Poke(space, "Width", i % 2 ? 64 : 128) != 0) {
      ADD_FAILURE() << "write " << i << " refused";
      break;
    }
  }
  stop = true;
  reader.join();
  EXPECT_TRUE(saw64 && saw128) << "the reader never ran beside the writer";
}

INSTANTIATE_TEST_SUITE_P(Transports, RegisterSpaceTest, ::testing::Values(Transport::GEV, Transport::U3V),
                         [](const auto& info) { return info.param == Transport::GEV ? "GEV" : "U3V"; });

TEST(RegisterSpaceSettings, BadSettingsAreRefused) {
  auto s = Settings(Transport::U3V);
  s.pixelFormats = {0xDEADBEEF};
  EXPECT_THROW(RegisterSpace{s}, std::invalid_argument);
  s = Settings(Transport::U3V);
  s.sensorWidth = 0;
  EXPECT_THROW(RegisterSpace{s}, std::invalid_argument);
  s = Settings(Transport::U3V);
  s.frameRate = 0;
  EXPECT_THROW(RegisterSpace{s}, std::invalid_argument);
  // No pixel format given: Mono8; an odd sensor width gives the largest Width its increment allows.
  s = Settings(Transport::U3V);
  s.pixelFormats.clear();
  s.sensorWidth = 1001;
  RegisterSpace space(s);
  EXPECT_EQ(uint64_t(space.GetInteger("PixelFormat")), kMono8);
  EXPECT_EQ(space.GetInteger("Width"), 1000);
  EXPECT_EQ(space.GetInteger("WidthMax"), 1001);
}
