// Buffer counts by mode and memory budget, the caller's buffers, and frames as the producer
// delivers them: incomplete, dropped, with chunk data.
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "CameraFixture.h"
#include <kelvorane/Image.h>
#include <kelvorane/ImagePtr.h>
#include <kelvorane/KelvGenApi/IBoolean.h>
#include <kelvorane/KelvGenApi/IEnumeration.h>
#include <kelvorane/KelvGenApi/IInteger.h>
#include <kelvorane/KelvGenApi/INodeMap.h>
#include <kelvorane/KelvGenApi/Pointer.h>
#include <kelvorane/TransportLayerStream.h>
#include "camera/MemoryBudget.h"

using namespace cameratest;
using Kelvorane::ImagePtr;
namespace GenApi = Kelvorane::GenApi;

namespace {

// Each test gets a fresh camera that is already initialized but not streaming. A test fakes the
// free memory, sets stream features by name, starts acquisition and then compares the published
// maximum with the number of buffers announced. Free memory and stream features have to be set
// before BeginAcquisition, which is where the count is worked out.
class Buffers : public ::testing::Test, protected CameraFixture {
 protected:
  void SetUp() override {
    // Saved before anything else in SetUp can fail, so TearDown has the real sources to put back.
    saved_ = Kelvorane::detail::GetMemoryBudgetSources();
    Open({{"call_log", "1"}});
    camera = MakeCamera();
    camera->Init();
  }
  void TearDown() override {
    Kelvorane::detail::SetMemoryBudgetSources(saved_);
    // A test may end while still streaming, as BudgetTooSmallForOneImage does. The null check
    // covers a SetUp that failed before the camera was made.
    if (camera && camera->IsStreaming(0)) camera->EndAcquisition(false);
    // The camera is dropped before Close takes down the fixture it came from.
    camera.reset();
    Close();
  }
  // Free memory as the budget reads it, from a fixture meminfo.
  void FreeMemory(uint64_t bytes) {
    // The process id keeps test processes running in parallel from overwriting each other's file.
    const std::string path = ::testing::TempDir() + "kelv_meminfo_" + std::to_string(::getpid());
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is handed over. The value is cut to whole kB: 300 images plus 100
    // bytes become exactly 90000 kB.
    std::ofstream(path) << "MemTotal: 99999999 kB\nMemAvailable: " << bytes / 1024 << " kB\n";
    // Starts from the saved sources on every call, so only the meminfo path differs and repeated
    // calls do not build on each other.
    auto sources = saved_;
    sources.meminfoPath = path;
    Kelvorane::detail::SetMemoryBudgetSources(sources);
  }
  // Sets an enumeration by its integer value or an integer node directly. The pointer is invalid
  // when the node is not an enumeration, and the integer path is taken then.
  void SetStream(const char* feature, int64_t value) {
    GenApi::INodeMap& map = camera->GetTLStreamNodeMap(0);
    GenApi::CPointer<GenApi::IEnumeration> e(map.GetNode(feature));
    if (e.IsValid()) {
      e->SetIntValue(value);
      return;
    }
    GenApi::CPointer<GenApi::IInteger>(map.GetNode(feature))->SetValue(value);
  }
  int64_t Stream(const char* feature) {
    return GenApi::CPointer<GenApi::IInteger>(camera->GetTLStreamNodeMap(0).GetNode(feature))->GetValue();
  }
  size_t Announced() { return camera->GetStream(0)->GetAnnouncedCount(); }

  // 307200 bytes, exactly 300 kB, so whole multiples survive the rounding in FreeMemory.
  static constexpr uint64_t kImage = 640 * 480;  // Mono8
  std::shared_ptr<Kelvorane::CameraBaseImpl> camera;
  Kelvorane::detail::MemoryBudgetSources saved_;
};

// With 30 images free the budget holds 10, so a manual count of 50 becomes 10 and is written back
// to the node. Handling mode 1 announces 7 + 2 = 9 buffers but leaves the manual value at 7; with
// 21 images free the same sum is capped at 21 / 3 = 7.
TEST_F(Buffers, CountByModeWithinTheBudget) {
  struct Case {
    const char* name;
    uint64_t freeImages;  // free memory in images (the budget is a third of it)
    int64_t mode, manual, handling;
    size_t expected;
    int64_t manualAfter;
  } cases[] = {
      {"manual within the budget", 300, 0, 7, 0, 7, 7},
      {"manual above the budget is lowered", 30, 0, 50, 0, 10, 10},
      {"overwrite adds two", 300, 0, 7, 1, 9, 7},
      {"overwrite never beyond the budget", 21, 0, 7, 1, 7, 7},
      {"auto: twice the frame rate maximum", 3000, 1, 5, 0, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreeMemory(c.freeImages * kImage + 100);
    SetStream("StreamBufferHandlingMode", c.handling);
    SetStream("StreamBufferCountManual", c.manual);
    SetStream("StreamBufferCountMode", c.mode);
    camera->BeginAcquisition();
    EXPECT_EQ(Stream("StreamBufferCountMax"), static_cast<int64_t>(c.freeImages / 3));
    // The automatic case does not use its expected and manualAfter values, since its count depends
    // on the camera's frame rate range.
    if (c.mode == 0) {
      EXPECT_EQ(Announced(), c.expected);
      EXPECT_EQ(Stream("StreamBufferCountManual"), c.manualAfter);
    } else {
      // The automatic count follows the frame rate's maximum (2 x max, at least 10).
      EXPECT_GE(Stream("StreamBufferCountAuto"), 10);
      EXPECT_EQ(Announced(), static_cast<size_t>(Stream("StreamBufferCountAuto")));
    }
    camera->EndAcquisition(false);
    // Ending acquisition must revoke every buffer, so the next case counts from zero.
    EXPECT_EQ(Announced(), 0u);
  }
}

// Two free images are 600 kB, and a third of that, 200 kB, cannot hold a 300 kB image. Three free
// images give exactly 300 kB, so a manual count of one starts with a single buffer.
TEST_F(Buffers, BudgetTooSmallForOneImage) {
  FreeMemory(2 * kImage);  // a third of it is less than one image
  std::string message;
  EXPECT_EQ(ErrorOf([&] { camera->BeginAcquisition(); }, &message), Kelvorane::KELVORANE_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(message, "Not enough available memory to allocate buffers for streaming.");
  EXPECT_FALSE(camera->IsStreaming(0));
  // A manual count whose minimum the budget cannot meet.
  FreeMemory(3 * kImage + 100);
  SetStream("StreamBufferCountMode", 0);
  SetStream("StreamBufferCountManual", 1);
  camera->BeginAcquisition();
  EXPECT_EQ(Announced(), 1u);
}

// With plenty of free memory a small image fits more buffers than the stream module takes: the
// published maximum stops at the node's own maximum and acquisition starts.
TEST_F(Buffers, SmallImagesStayWithinTheStreamsMaximum) {
  const uint64_t kFree = 23ull << 30;
  const uint64_t budget = (kFree / 5) * 4;
  GenApi::INodeMap& map = camera->GetNodeMap();
  const int64_t accepted =
      GenApi::CPointer<GenApi::IInteger>(camera->GetTLStreamNodeMap(0).GetNode("StreamBufferCountMax"))->GetMax();
  ASSERT_GT(accepted, 0);
  // Without a real upper limit on the node, the minimum taken below would never test the cap.
  ASSERT_LT(accepted, std::numeric_limits<int64_t>::max());
  struct Case {
    int64_t width, height;  // Mono8
  } cases[] = {{8, 2}, {64, 2}, {128, 128}, {160, 120}, {640, 480}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    FreeMemory(kFree);
    GenApi::CPointer<GenApi::IInteger>(map.GetNode("Width"))->SetValue(c.width);
    GenApi::CPointer<GenApi::IInteger>(map.GetNode("Height"))->SetValue(c.height);
    SetStream("StreamBufferCountMode", 0);
    // A small fixed count keeps the allocation low while the published maximum varies with the
    // image size.
    SetStream("StreamBufferCountManual", 4);
    camera->BeginAcquisition();
    const uint64_t image = static_cast<uint64_t>(c.width * c.height);
    EXPECT_EQ(Stream("StreamBufferCountMax"), std::min<int64_t>(accepted, static_cast<int64_t>(budget / image)));
    EXPECT_EQ(Announced(), 4u);
    ImagePtr frame = camera->GetNextImage(5000, 0);
    EXPECT_EQ(frame->GetWidth(), static_cast<size_t>(c.width));
    EXPECT_EQ(frame->GetHeight(), static_cast<size_t>(c.height));
    frame = ImagePtr();
    camera->EndAcquisition(false);
  }
}

// Each stream's own typed features: bound to that stream's module node map.
TEST_F(Buffers, StreamInfoReachesTheStreamModule) {
  Kelvorane::TransportLayerStream& info = camera->TransportLayerStreamInfo(0);
  // Both ways of reaching the stream's features must give the same object, not two copies.
  EXPECT_EQ(&info, camera->GetStream(0)->TransportLayerStreamInfo());
  EXPECT_FALSE(std::string(info.StreamID->GetValue().c_str()).empty());
  // Written through the typed feature and read by name, then the other way round, to show that
  // both act on one node.
  info.StreamBufferCountManual->SetValue(6);
  EXPECT_EQ(Stream("StreamBufferCountManual"), 6);
  SetStream("StreamBufferCountManual", 5);
  EXPECT_EQ(info.StreamBufferCountManual->GetValue(), 5);
  EXPECT_EQ(ErrorOf([&] { camera->TransportLayerStreamInfo(1); }), Kelvorane::KELVORANE_ERR_NOT_AVAILABLE);
}

TEST_F(Buffers, CallerBuffersBlockAndArray) {
  // Block form: room for 4 images; the count is lowered to what fits.
  std::vector<uint8_t> block(4 * kImage + 17);
  camera->SetBufferOwnership(Kelvorane::BUFFER_OWNERSHIP_USER);
  camera->SetUserBuffers(block.data(), block.size());
  // The number of buffers in a block is unknown until BeginAcquisition divides it by the image
  // size; the 17 spare bytes then add no fifth buffer.
  EXPECT_EQ(ErrorOf([&] { camera->GetUserBufferCount(); }), Kelvorane::KELVORANE_ERR_INVALID_PARAMETER);
  SetStream("StreamBufferCountMode", 0);
  SetStream("StreamBufferCountManual", 10);
  camera->BeginAcquisition();
  EXPECT_EQ(camera->GetUserBufferCount(), 4u);
  EXPECT_EQ(camera->GetUserBufferSize(), kImage);
  EXPECT_EQ(Announced(), 4u);
  // Six images from four buffers mean that at least one buffer is used again after its release.
  for (int i = 0; i < 6; ++i) {
    ImagePtr image = camera->GetNextImage(5000, 0);
    const auto* data = static_cast<const uint8_t*>(image->GetData());
    EXPECT_GE(data, block.data());
    EXPECT_LE(data + kImage, block.data() + block.size());
  }
  // Acquisition has to end inside the test body: the block is a local and is freed before TearDown
  // runs.
  camera->EndAcquisition(false);

  // Array form: 3 buffers; too small ones are refused.
  std::vector<std::vector<uint8_t>> memory(3, std::vector<uint8_t>(kImage));
  std::vector<void*> pointers{memory[0].data(), memory[1].data(), memory[2].data()};
  camera->SetUserBuffers(pointers.data(), 3, kImage);
  camera->BeginAcquisition();
  EXPECT_EQ(Announced(), 3u);
  ImagePtr image = camera->GetNextImage(5000, 0);
  EXPECT_TRUE(image->GetData() == pointers[0] || image->GetData() == pointers[1] || image->GetData() == pointers[2]);
  image = ImagePtr();
  camera->EndAcquisition(false);
  // One byte too few is accepted here and refused only at the start, whereas a null array is
  // refused by the setter itself.
  camera->SetUserBuffers(pointers.data(), 3, kImage - 1);
  EXPECT_EQ(ErrorOf([&] { camera->BeginAcquisition(); }), Kelvorane::KELVORANE_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(ErrorOf([&] { camera->SetUserBuffers(nullptr, 3, kImage); }), Kelvorane::KELVORANE_ERR_INVALID_PARAMETER);
  camera->SetBufferOwnership(Kelvorane::BUFFER_OWNERSHIP_SYSTEM);
}

TEST_F(Buffers, IncompleteAndDroppedFrames) {
  sim.SetOption("incomplete_every", "3");
  sim.SetOption("drop_every", "4");
  camera->BeginAcquisition();
  uint64_t last = 0;
  int incomplete = 0, gaps = 0;
  for (int i = 0; i < 24; ++i) {
    ImagePtr image = camera->GetNextImage(5000, 0);
    if (image->IsIncomplete()) ++incomplete;
    // The first frame has no predecessor to compare with. After that, any step other than one
    // counts as a single gap, however many frames were lost.
    if (last != 0 && image->GetFrameID() != last + 1) ++gaps;
    last = image->GetFrameID();
  }
  EXPECT_GT(incomplete, 0);
  EXPECT_GT(gaps, 0);
  camera->EndAcquisition(false);
}

TEST_F(Buffers, ChunkDataOn) {
  GenApi::INodeMap& map = camera->GetNodeMap();
  // Chunk settings are made before the start because the camera's parameters are locked while it
  // acquires. The selector comes before ChunkEnable, which applies to the selected chunk only.
  GenApi::CPointer<GenApi::IBoolean>(map.GetNode("ChunkModeActive"))->SetValue(true);
  GenApi::CPointer<GenApi::IEnumeration> selector(map.GetNode("ChunkSelector"));
  selector->FromString("FrameID");
  GenApi::CPointer<GenApi::IBoolean>(map.GetNode("ChunkEnable"))->SetValue(true);
  camera->BeginAcquisition();
  for (int i = 0; i < 5; ++i) {
    ImagePtr image = camera->GetNextImage(5000, 0);
    // Compares the number carried in the chunk data with the image's own frame ID, so chunk data
    // from another frame would be noticed.
    EXPECT_EQ(image->GetChunkData().GetFrameID(), static_cast<int64_t>(image->GetFrameID()));
    EXPECT_EQ(image->GetImageStatus(), Kelvorane::IMAGE_NO_ERROR);
  }
  camera->EndAcquisition(false);
}

}  // namespace
