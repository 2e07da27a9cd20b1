// The main road on the simulated producer, once per producer variant: Init, acquisition in
// polling mode with the frames checked against the producer's pattern, EndAcquisition ending a
// wait without a time limit, teardown; plus the refusals of Init/DeInit and acquisition.
#include <atomic>
#include <chrono>
#include <thread>

#include "CameraFixture.h"
#include <kelvorane/Image.h>
#include <kelvorane/ImagePtr.h>
#include <kelvorane/KelvGenApi/IEnumeration.h>
#include <kelvorane/KelvGenApi/INodeMap.h>
#include <kelvorane/KelvGenApi/IRegister.h>
#include <kelvorane/KelvGenApi/IInteger.h>
#include <kelvorane/KelvGenApi/Pointer.h>

using namespace cameratest;
constexpr uint64_t EVENT_TIMEOUT_INFINITE = GENTL_INFINITE;
using Kelvorane::ImagePtr;

namespace {

// Mono8 sample of pixel (x, y) in frame n.
uint8_t Pattern(size_t x, size_t y, uint64_t n) { return static_cast<uint8_t>(x + 2 * y + n); }

void ExpectPattern(const ImagePtr& image) {
  ASSERT_TRUE(image);
  ASSERT_EQ(image->GetWidth(), 640u);
  ASSERT_EQ(image->GetHeight(), 480u);
  const auto* pixels = static_cast<const uint8_t*>(image->GetData());
  const uint64_t n = image->GetFrameID();
  for (size_t y : {size_t{0}, size_t{1}, size_t{239}, size_t{479}}) {
    for (size_t x : {size_t{0}, size_t{3}, size_t{320}, size_t{639}}) {
      ASSERT_EQ(pixels[y * 640 + x], Pattern(x, y, n)) << "x " << x << " y " << y << " frame " << n;
    }
  }
}

class MainRoad : public ::testing::TestWithParam<Variant>, protected CameraFixture {
 protected:
  void SetUp() override { Open(GetParam().options, "frame_rate = 0.01\n"); }
  void TearDown() override { Close(); }
};

TEST_P(MainRoad, InitAcquirePollingEndDeInit) {
  for (const char* id : {kGevId, kU3vId}) {
    auto camera = MakeCamera(id);
    EXPECT_EQ(camera->GetAccessMode(), Kelvorane::GenApi::RO);
    camera->Init();
    EXPECT_TRUE(camera->IsInitialized());
    EXPECT_EQ(camera->GetAccessMode(), Kelvorane::GenApi::RW);
    camera->BeginAcquisition();
    EXPECT_TRUE(camera->IsStreaming(0));
    uint64_t last = 0;
    for (int i = 0; i < 20; ++i) {
      ImagePtr image = camera->GetNextImage(5000, 0);
      ExpectPattern(image);
      EXPECT_GT(image->GetFrameID(), last);
      last = image->GetFrameID();
      EXPECT_FALSE(image->IsIncomplete());
      EXPECT_EQ(camera->GetNumImagesInUse(0), 1u);
      image->Release();
      EXPECT_EQ(camera->GetNumImagesInUse(0), 0u);
    }
    // An image kept over EndAcquisition stays readable.
    ImagePtr kept = camera->GetNextImage(5000, 0);
    camera->EndAcquisition(false);
    EXPECT_FALSE(camera->IsStreaming(0));
    ExpectPattern(kept);
    camera->DeInit();
    EXPECT_FALSE(camera->IsInitialized());
    EXPECT_EQ(camera->GetAccessMode(), Kelvorane::GenApi::RO);
    kept = ImagePtr();
    // A second round on the same object.
    camera->Init();
    camera->BeginAcquisition();
    ExpectPattern(camera->GetNextImage(5000, 0));
    camera->EndAcquisition(false);
    camera->DeInit();
  }
}

// EndAcquisition on another thread ends a wait without a time limit, whether the kill reaches
// the producer before or after the wait starts; no abort leaks into the next acquisition.
TEST_P(MainRoad, EndAcquisitionEndsAnInfiniteWait) {
  sim.SetOption("unthrottled", "0");  // the camera's 0.01 frames per second: one frame, then a long wait
  auto camera = MakeCamera();
  camera->Init();
  for (int i = 0; i < 300; ++i) {
    camera->BeginAcquisition();
    std::atomic<int> code{0};
    std::thread waiter([&] {
      code = ErrorOf([&] {
        for (;;) camera->GetNextImage(EVENT_TIMEOUT_INFINITE, 0);
      });
    });
    if (i % 3 == 1) std::this_thread::sleep_for(std::chrono::microseconds(50 * (i % 7)));
    camera->EndAcquisition(false);
    waiter.join();
    // The wait was ended (-1012), or a call came after acquisition had ended (-1010).
    EXPECT_TRUE(code == Kelvorane::KELVORANE_ERR_ABORT || code == Kelvorane::KELVORANE_ERR_IO) << code;
  }
  // The next acquisition is not aborted by anything left over.
  camera->BeginAcquisition();
  ExpectPattern(camera->GetNextImage(5000, 0));
  camera->EndAcquisition(false);
  camera->DeInit();
}

TEST_P(MainRoad, TeardownWithHeldImagesAndStreamingCamera) {
  auto camera = MakeCamera();
  camera->Init();
  camera->BeginAcquisition();
  ImagePtr held = camera->GetNextImage(5000, 0);
  // Dropping the camera while it streams and an image is held: the image stays readable and its
  // later release reaches no closed handle.
  camera.reset();
  ExpectPattern(held);
  EXPECT_EQ(ErrorOf([&] { held->Release(); }), Kelvorane::KELVORANE_ERR_INVALID_BUFFER);
  held = ImagePtr();
}

INSTANTIATE_TEST_SUITE_P(Producers, MainRoad, ::testing::ValuesIn(ProducerVariants()),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

// ---- refusals and undo paths -----------------------------------------------------------------

class Refusals : public ::testing::Test, protected CameraFixture {
 protected:
  void SetUp() override { Open({{"call_log", "1"}}); }
  void TearDown() override { Close(); }
};

TEST_F(Refusals, BeforeInit) {
  auto camera = MakeCamera();
  std::string message;
  EXPECT_EQ(ErrorOf([&] { camera->BeginAcquisition(); }, &message), Kelvorane::KELVORANE_ERR_NOT_INITIALIZED);
  EXPECT_EQ(message, "Camera is not initialized");
  EXPECT_EQ(ErrorOf([&] { camera->GetNodeMap(); }, &message), Kelvorane::KELVORANE_ERR_NOT_INITIALIZED);
  EXPECT_EQ(message, "Parameter is not initialized. NodeMap is NULL.");
  EXPECT_EQ(ErrorOf([&] { camera->GetGuiXml(); }), Kelvorane::KELVORANE_ERR_NOT_INITIALIZED);
  EXPECT_EQ(ErrorOf([&] { camera->EndAcquisition(false); }), Kelvorane::KELVORANE_ERR_ACCESS_DENIED);
  EXPECT_EQ(ErrorOf([&] { camera->DeInit(); }), 0);  // nothing to undo
  EXPECT_EQ(ErrorOf([&] { camera->GetNextImage(10, 5); }, &message), Kelvorane::KELVORANE_ERR_NOT_INITIALIZED);
  EXPECT_EQ(camera->GetNumImagesInUse(0), 0u);
  EXPECT_EQ(camera->GetNumImagesInUse(5), 0u);  // no such stream: nothing in use, no error
  EXPECT_EQ(ErrorOf([&] { camera->IsStreaming(5); }, &message), Kelvorane::KELVORANE_ERR_NOT_AVAILABLE);
  EXPECT_EQ(message, "No stream available with the specified stream ID = 5");
  EXPECT_NE(camera->GetGenTLNodeMap().GetNode("DeviceID"), nullptr);  // usable from construction on
  EXPECT_EQ(camera->GetUniqueID(), kGevId);
  EXPECT_EQ(camera->GetNumDataStreams(), 1u);
}

TEST_F(Refusals, InitAndAcquisitionStates) {
  auto camera = MakeCamera();
  camera->Init();
  camera->Init();  // does nothing
  std::string message;
  EXPECT_EQ(ErrorOf([&] { camera->GetNextImage(10, 5); }, &message), Kelvorane::KELVORANE_ERR_NOT_AVAILABLE);
  EXPECT_EQ(message, "No stream available with the specified stream ID = 5");
  EXPECT_EQ(ErrorOf([&] { camera->GetNextImage(10, 0); }, &message), Kelvorane::KELVORANE_ERR_IO);
  EXPECT_EQ(message, "Camera is not streaming");
  EXPECT_EQ(ErrorOf([&] { camera->EndAcquisition(false); }, &message), Kelvorane::KELVORANE_ERR_NOT_INITIALIZED);
  EXPECT_EQ(message, "Camera is not started.");
  camera->BeginAcquisition();
  EXPECT_EQ(ErrorOf([&] { camera->BeginAcquisition(); }, &message), Kelvorane::KELVORANE_ERR_RESOURCE_IN_USE);
  EXPECT_EQ(message, "Camera is already streaming");
  EXPECT_EQ(ErrorOf([&] { camera->DeInit(); }, &message), Kelvorane::KELVORANE_ERR_RESOURCE_IN_USE);
  EXPECT_EQ(message, "Can't de-initialize camera. Camera is still streaming.");
  ImagePtr a = camera->GetNextImage(5000, 0), b = camera->GetNextImage(5000, 0);
  EXPECT_EQ(ErrorOf([&] { camera->DeInit(); }, &message), Kelvorane::KELVORANE_ERR_RESOURCE_IN_USE);
  EXPECT_EQ(message, "Can't de-initialize camera. Image cleanup is required as 2 image(s) are locked in the queue.");
  a->Release();
  std::string second;
  EXPECT_EQ(ErrorOf([&] { a->Release(); }, &second), Kelvorane::KELVORANE_ERR_INVALID_BUFFER);
  EXPECT_EQ(second, "Could not find image to release");
  // With every buffer held by the application nothing can arrive: the wait times out (-1011),
  // whatever code the producer gave.
  std::vector<ImagePtr> held{b};
  Kelvorane::GenApi::CPointer<Kelvorane::GenApi::IInteger> result(
      camera->GetTLStreamNodeMap(0).GetNode("StreamBufferCountResult"));
  while (held.size() < static_cast<size_t>(result->GetValue())) held.push_back(camera->GetNextImage(5000, 0));
  EXPECT_EQ(ErrorOf([&] { camera->GetNextImage(1, 0); }), Kelvorane::KELVORANE_ERR_TIMEOUT);
  held.clear();
  b = ImagePtr();
  camera->EndAcquisition(false);
  camera->DeInit();
}

// Register access by address: whole 32-bit words of a GigE Vision camera arrive in host order
// (swapped), a USB3 Vision camera's bytes unchanged; a write never changes the caller's bytes. After
// DeInit reads still work on the read-only device and writes are refused (-1005).
TEST_F(Refusals, PortWordOrder) {
  for (const char* id : {kGevId, kU3vId}) {
    SCOPED_TRACE(id);
    auto camera = MakeCamera(id);
    camera->Init();
    Kelvorane::GenApi::CPointer<Kelvorane::GenApi::IRegister> reg(camera->GetNodeMap().GetNode("FileAccessBuffer"));
    const uint64_t address = static_cast<uint64_t>(reg->GetAddress());
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const bool gev = std::string(id) == kGevId;
    const std::vector<uint8_t> expected =
        gev ? std::vector<uint8_t>{4, 3, 2, 1, 8, 7, 6, 5} : std::vector<uint8_t>(bytes, bytes + 8);
    reg->Set(bytes, 8);
    std::vector<uint8_t> read(8);
    camera->ReadPort(address, read.data(), 8);
    EXPECT_EQ(read, expected);
    uint8_t written[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    camera->WritePort(address, written, 8);
    EXPECT_EQ(std::vector<uint8_t>(written, written + 8), std::vector<uint8_t>(bytes, bytes + 8));
    std::vector<uint8_t> raw(8);
    reg->Get(raw.data(), 8, false, true);
    EXPECT_EQ(raw, expected);
    camera->DeInit();
    // The listed camera stays open read-only: reads still work (and find what WritePort wrote),
    // writes are the producer's to refuse.
    std::vector<uint8_t> again(8);
    camera->ReadPort(address, again.data(), 8);
    EXPECT_EQ(again, std::vector<uint8_t>(bytes, bytes + 8));
    EXPECT_EQ(ErrorOf([&] { camera->WritePort(address, written, 8); }), Kelvorane::KELVORANE_ERR_ACCESS_DENIED);
  }
}

// Register access with arguments no port can take is refused as the producer refuses them, on both
// transports: no crash on a null buffer, no copy of an impossible length (the GigE Vision write copies
// the words to swap them; its register space has 32-bit addresses).
TEST_F(Refusals, PortArgumentsAreChecked) {
  using Kelvorane::KELVORANE_ERR_INVALID_ADDRESS;
  using Kelvorane::KELVORANE_ERR_INVALID_PARAMETER;
  struct Case {
    const char* what;
    bool nullBuffer;
    uint64_t offset;  // from the register
    uint64_t length;
    int gevCode;
    int u3vCode;  // the producer's answer: one register per write
    bool read;    // a read of the same range is refused too (it never reaches the buffer)
  } cases[] = {
      {"null buffer", true, 0, 4, KELVORANE_ERR_INVALID_PARAMETER, KELVORANE_ERR_INVALID_PARAMETER, true},
      {"no bytes", false, 0, 0, KELVORANE_ERR_INVALID_PARAMETER, KELVORANE_ERR_INVALID_PARAMETER, true},
      {"2^63 bytes", false, 0, uint64_t{1} << 63, KELVORANE_ERR_INVALID_ADDRESS, KELVORANE_ERR_INVALID_PARAMETER,
       false},
      {"past the end of the address space", false, ~uint64_t{0}, 8, KELVORANE_ERR_INVALID_ADDRESS,
       KELVORANE_ERR_INVALID_ADDRESS, true},
  };
  for (const char* id : {kGevId, kU3vId}) {
    auto camera = MakeCamera(id);
    camera->Init();
    Kelvorane::GenApi::CPointer<Kelvorane::GenApi::IRegister> reg(camera->GetNodeMap().GetNode("FileAccessBuffer"));
    const uint64_t address = static_cast<uint64_t>(reg->GetAddress());
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(id) + ": " + c.what);
      uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
      void* buffer = c.nullBuffer ? nullptr : bytes;
      const uint64_t at = c.offset == ~uint64_t{0} ? c.offset - 3 : address + c.offset;
      const int code = std::string(id) == kGevId ? c.gevCode : c.u3vCode;
      EXPECT_EQ(ErrorOf([&] { camera->WritePort(at, buffer, c.length); }), code);
      if (c.read) {
        EXPECT_EQ(ErrorOf([&] { camera->ReadPort(at, buffer, c.length); }), code);
      }
    }
    camera->DeInit();
  }
}

// Opening: read-only refused falls back to no access (Init then asks for control itself); a
// failure after the device opened closes everything it opened, so the device opens again.
TEST_F(Refusals, OpeningFallbackAndFailure) {
  sim.SetOption("refuse_readonly", "1");
  auto camera = MakeCamera();
  EXPECT_NE(camera->GetAccessMode(), Kelvorane::GenApi::RW);
  camera->Init();
  EXPECT_EQ(camera->GetAccessMode(), Kelvorane::GenApi::RW);
  camera->DeInit();  // back to read-only, which the producer refuses: the camera keeps a handle
  EXPECT_NE(camera->GetAccessMode(), Kelvorane::GenApi::RW);
  camera.reset();
  sim.SetOption("refuse_readonly", "0");

  sim.InjectFault("DevGetPort", -1001, 0, 1);
  std::string message;
  EXPECT_EQ(ErrorOf([&] { MakeCamera(); }, &message), -1001);
  EXPECT_EQ(message, "Could not open remote Port on device");
  EXPECT_NE(sim.CallLog().find("DevClose"), std::string::npos);
  auto again = MakeCamera();  // the failed attempt left the device closed
  again->Init();
  again->DeInit();
}

// Control access refused, or the description unreadable after the reopen: Init fails and the
// camera is back to read-only access, so that neither it nor another application is blocked.
TEST_F(Refusals, FailedInitRollsBackToReadOnly) {
  auto camera = MakeCamera();
  sim.SetOption("refuse_control", "1");
  std::string message;
  EXPECT_EQ(ErrorOf([&] { camera->Init(); }, &message), Kelvorane::KELVORANE_ERR_ACCESS_DENIED);
  EXPECT_EQ(message,
            "Unable to set \"DeviceAccessStatus\" to Read/Write; The camera may be open by another application.");
  EXPECT_FALSE(camera->IsInitialized());
  EXPECT_EQ(camera->GetAccessMode(), Kelvorane::GenApi::RO);
  sim.SetOption("refuse_control", "0");

  sim.SetOption("fail_port_read", "-1010");
  EXPECT_NE(ErrorOf([&] { camera->Init(); }), 0);
  EXPECT_FALSE(camera->IsInitialized());
  EXPECT_EQ(camera->GetAccessMode(), Kelvorane::GenApi::RO);
  sim.SetOption("fail_port_read", "0");

  camera->Init();  // works once the producer lets it
  EXPECT_EQ(camera->GetAccessMode(), Kelvorane::GenApi::RW);
  camera->DeInit();
}

// Every undo path of BeginAcquisition: the call log shows the stream cleared and the camera's
// start undone, and the next start works.
TEST_F(Refusals, BeginAcquisitionUndo) {
  auto camera = MakeCamera();
  camera->Init();
  struct Case {
    const char* name;
    std::function<void()> inject;
    int code;
    std::vector<std::string> expected;  // in this order in the log
    std::vector<std::string> absent;
  } cases[] = {
      {"announce fails",
       [&] { sim.InjectFault("DSAnnounceBuffer", -1001, 2, 1); },
       -1001,
       {"DSFlushQueue", "DSRevokeBuffer"},
       {"DSStartAcquisition", "Camera TLParamsLocked=1"}},
      {"start fails",
       [&] { sim.InjectFault("DSStartAcquisition", -1021, 0, 1); },
       -1021,
       {"DSFlushQueue", "DSRevokeBuffer"},
       {"Camera TLParamsLocked=1", "DSStopAcquisition"}},
      {"AcquisitionStart fails",
       [&] { sim.SetOption("fail_acquisition_start", "-1005"); },
       -1005,
       {"Camera TLParamsLocked=1", "DSStopAcquisition", "DSFlushQueue", "DSRevokeBuffer", "Camera AcquisitionStop",
        "Camera TLParamsLocked=0"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.ClearCallLog();
    c.inject();
    std::string message;
    EXPECT_EQ(ErrorOf([&] { camera->BeginAcquisition(); }, &message), c.code);
    if (c.code == -1021) {
      EXPECT_EQ(message, "Could not start acquisition. Insufficient memory available.");
    }
    const std::string log = sim.CallLog();
    size_t at = 0;
    for (const auto& step : c.expected) {
      const size_t found = log.find(step, at);
      EXPECT_NE(found, std::string::npos) << step << "\n" << log;
      if (found != std::string::npos) at = found;
    }
    for (const auto& step : c.absent) EXPECT_EQ(log.find(step), std::string::npos) << step;
    EXPECT_FALSE(camera->IsStreaming(0));
    EXPECT_EQ(camera->GetStream(0)->GetAnnouncedCount(), 0u);
    sim.ClearFaults();
    sim.SetOption("fail_acquisition_start", "0");
    camera->BeginAcquisition();
    ExpectPattern(camera->GetNextImage(5000, 0));
    camera->EndAcquisition(false);
  }
  camera->DeInit();
}

// A start that fails undoes itself also when one register write of its roll-back fails: whichever
// write it is (the roll-back's TLParamsLocked = 0 among them), the camera's parameters are unlocked
// again by the next DeInit, or, when that one cannot write either, by the next Init.
TEST_F(Refusals, FailedStartWithAFailedRollBackUnlocksTheParameters) {
  auto camera = MakeCamera();
  const auto locked = [&] {
    int64_t value = -1;
    EXPECT_EQ(sim.GetInteger(kGevId, "TLParamsLocked", &value), 0);
    return value;
  };
  const auto chunkModeWritable = [&] {
    return Kelvorane::GenApi::IsWritable(camera->GetNodeMap().GetNode("ChunkModeActive"));
  };
  for (const bool deInitCannotWrite : {false, true}) {
    for (uint64_t failing = 0; failing <= 5; ++failing) {
      SCOPED_TRACE("write " + std::to_string(failing) + (deInitCannotWrite ? ", DeInit cannot write" : ""));
      camera->Init();
      sim.SetOption("fail_acquisition_start", "-1010");
      sim.InjectFault("GCWritePort", -1010, failing, 1);
      EXPECT_NE(ErrorOf([&] { camera->BeginAcquisition(); }), 0);
      sim.ClearFaults();
      sim.SetOption("fail_acquisition_start", "0");
      EXPECT_FALSE(camera->IsStreaming(0));
      if (deInitCannotWrite) sim.SetOption("fail_port_write", "-1010");
      camera->DeInit();
      sim.SetOption("fail_port_write", "0");
      if (!deInitCannotWrite) {
        EXPECT_EQ(locked(), 0);
      }
      camera->Init();
      EXPECT_EQ(locked(), 0);
      EXPECT_TRUE(chunkModeWritable());
      camera->DeInit();
    }
  }
}

// A frame whose image cannot be built goes back to the producer; the next one is delivered.
TEST_F(Refusals, FailedImageBuildRequeuesTheBuffer) {
  auto camera = MakeCamera();
  camera->Init();
  camera->BeginAcquisition();
  Kelvorane::GenApi::CPointer<Kelvorane::GenApi::IInteger> result(
      camera->GetTLStreamNodeMap(0).GetNode("StreamBufferCountResult"));
  const int64_t buffers = result->GetValue();
  sim.InjectFault("DSGetBufferInfo", -1001, 0, 1);
  EXPECT_NE(ErrorOf([&] { camera->GetNextImage(5000, 0); }), 0);
  // Every buffer still circulates: hold all of them at once.
  std::vector<ImagePtr> held;
  for (int64_t i = 0; i < buffers; ++i) held.push_back(camera->GetNextImage(5000, 0));
  EXPECT_EQ(camera->GetNumImagesInUse(0), static_cast<uint64_t>(buffers));
  held.clear();
  camera->EndAcquisition(false);
  camera->DeInit();
}

}  // namespace
