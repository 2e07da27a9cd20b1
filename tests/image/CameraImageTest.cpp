// Acquired images end to end: the library's cameras and data streams over the simulated
// producer, with chunk data and the stream's CRC check, incomplete and truncated frames, and
// release, also by two image handlers at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include <kelvorane/KelvGenApi/BooleanNode.h>
#include "CameraFixture.h"
#include <kelvorane/EventHandler.h>
#include <kelvorane/KelvGenApi/IBoolean.h>
#include <kelvorane/KelvGenApi/INodeMap.h>
#include <kelvorane/KelvGenApi/Pointer.h>
#include <kelvorane/Image.h>
#include <kelvorane/ImageStatistics.h>
#include <kelvorane/ImageUtility.h>
#include <kelvorane/ImageUtilityCCM.h>
#include <kelvorane/ImageUtilityHeatmap.h>
#include <kelvorane/ImageUtilityPolarization.h>
#include <kelvorane/KelvGenApi/NodeMap.h>
#include <log4cpp/LoggingEvent.hh>
#include <sys/stat.h>

#include "foundation/Logger.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace cameratest;
using namespace Kelvorane;

namespace {

class CameraImageTest : public ::testing::Test, protected CameraFixture {
 protected:
  void TearDown() override { Close(); }

  void EnableChunks(const char* id) {
    ASSERT_EQ(sim.SetInteger(id, "ChunkModeActive", 1), GC_ERR_SUCCESS);
    for (int selector = 0; selector < 12; ++selector) {
      ASSERT_EQ(sim.SetInteger(id, "ChunkSelector", selector), GC_ERR_SUCCESS);
      ASSERT_EQ(sim.SetInteger(id, "ChunkEnable", 1), GC_ERR_SUCCESS);
    }
  }
  static void EnableCrcCheck(CameraBaseImpl& camera) {
    auto* check = dynamic_cast<GenApi::IBoolean*>(camera.GetTLStreamNodeMap(0).GetNode("StreamCRCCheckEnable"));
    ASSERT_NE(check, nullptr);
    check->SetValue(true);
  }
};

TEST_F(CameraImageTest, ChunksAndCrcThroughTheCamera) {
  Open();
  for (const char* id : {kGevId, kU3vId}) {
    SCOPED_TRACE(id);
    auto camera = MakeCamera(id);
    camera->Init();
    EnableChunks(id);
    EnableCrcCheck(*camera);
    camera->BeginAcquisition();
    for (int i = 0; i < 5; ++i) {
      ImagePtr image = camera->GetNextImage(5000, 0);
      EXPECT_EQ(image->GetImageStatus(), IMAGE_NO_ERROR) << Image::GetImageStatusDescription(image->GetImageStatus());
      ASSERT_TRUE(image->HasCRC());
      EXPECT_TRUE(image->CheckCRC());
      EXPECT_EQ(image->GetChunkData().GetFrameID(), int64_t(image->GetFrameID()));
      EXPECT_EQ(image->GetChunkData().GetWidth(), 640);
      EXPECT_EQ(image->GetChunkData().GetHeight(), 480);
      EXPECT_EQ(image->GetImageSize(), 640u * 480);
      // A changed byte no longer matches the camera's CRC.
      static_cast<uint8_t*>(image->GetData())[1000] ^= 0x5A;
      EXPECT_FALSE(image->CheckCRC());
      image->Release();
      EXPECT_EQ(camera->GetNumImagesInUse(0), 0u);
      EXPECT_EQ(ErrorOf([&] { image->Release(); }), KELVORANE_ERR_INVALID_BUFFER);
    }
    // Dropping an unreleased image gives its buffer back.
    {
      ImagePtr image = camera->GetNextImage(5000, 0);
      EXPECT_EQ(camera->GetNumImagesInUse(0), 1u);
    }
    EXPECT_EQ(camera->GetNumImagesInUse(0), 0u);
    camera->EndAcquisition(false);
    camera->DeInit();
  }
}

// Chunk records that the producer lists wrongly: a record outside the filled bytes is refused
// before anything is read (ASan shows a read past the buffer otherwise), the image is delivered with
// its chunk data marked invalid, and the camera's chunk features show nothing of it. A zero-length
// record is inside the buffer but carries none of its feature's bytes, so reading the feature marks
// the chunk data invalid; an overlapping record is inside the buffer and read where it points.
TEST_F(CameraImageTest, ChunkRecordsOutsideTheBuffer) {
  enum class Outcome { Valid, Refused, Unreadable, Overlapped };
  const struct {
    const char* records;
    Outcome outcome;
  } rows[] = {
      {"valid", Outcome::Valid},      {"offset_past_end", Outcome::Refused}, {"length_past_end", Outcome::Refused},
      {"wrapping", Outcome::Refused}, {"zero_length", Outcome::Unreadable},  {"overlapping", Outcome::Overlapped},
  };
  Open();
  auto camera = MakeCamera(kU3vId);
  camera->Init();
  EnableChunks(kU3vId);  // the CRC chunk is listed first
  for (const auto& row : rows) {
    SCOPED_TRACE(row.records);
    ASSERT_EQ(sim.SetOption("chunk_records", row.records), GC_ERR_SUCCESS);
    camera->BeginAcquisition();
    for (int i = 0; i < 3; ++i) {
      ImagePtr image = camera->GetNextImage(5000, 0);
      const auto* data = static_cast<const uint8_t*>(image->GetData());
      ASSERT_NE(data, nullptr);
      EXPECT_EQ(image->GetImageSize(), 640u * 480);
      EXPECT_EQ(data[0], uint8_t(image->GetFrameID()));  // the pattern's first sample
      const bool invalid = row.outcome == Outcome::Refused || row.outcome == Outcome::Unreadable;
      EXPECT_EQ(image->GetImageStatus(), invalid ? IMAGE_CHUNK_DATA_INVALID : IMAGE_NO_ERROR)
          << Image::GetImageStatusDescription(image->GetImageStatus());
      EXPECT_EQ(image->IsIncomplete(), invalid);
      EXPECT_EQ(image->HasCRC(), !invalid);
      if (row.outcome == Outcome::Refused) {
        EXPECT_EQ(image->GetChunkData().GetFrameID(), 0);
        GenApi::INode* frameId = camera->GetNodeMap().GetNode("ChunkFrameID");
        ASSERT_NE(frameId, nullptr);
        EXPECT_FALSE(GenApi::IsReadable(frameId));
      } else if (row.outcome != Outcome::Unreadable) {
        EXPECT_EQ(image->GetChunkData().GetFrameID(), int64_t(image->GetFrameID()));
      }
      if (row.outcome == Outcome::Overlapped) {
        // The CRC record points at the image's first bytes (little-endian on USB3 Vision).
        const uint32_t first =
            uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
        EXPECT_EQ(image->GetChunkData().GetCRC(), int64_t(first));
        EXPECT_FALSE(image->CheckCRC());
      } else if (row.outcome == Outcome::Valid) {
        EXPECT_TRUE(image->CheckCRC());
      }
      image->Release();
    }
    camera->EndAcquisition(false);
  }
  camera->DeInit();
}

TEST_F(CameraImageTest, IncompleteAndTruncatedFrames) {
  for (const char* option : {"incomplete_every", "truncate_every"}) {
    SCOPED_TRACE(option);
    Open({{option, "2"}});
    auto camera = MakeCamera(kU3vId);
    camera->Init();
    camera->BeginAcquisition();
    int bad = 0;
    for (int i = 0; i < 6; ++i) {
      ImagePtr image = camera->GetNextImage(5000, 0);
      if (image->GetImageStatus() == IMAGE_NO_ERROR) {
        EXPECT_FALSE(image->IsIncomplete());
        continue;
      }
      ++bad;
      // Incomplete frames carry the producer's missing-packets flag; truncated ones are found
      // by their filled size.
      EXPECT_EQ(image->GetImageStatus(),
                std::string(option) == "incomplete_every" ? IMAGE_MISSING_PACKETS : IMAGE_INFO_CORRUPTED);
      EXPECT_TRUE(image->IsIncomplete());
      EXPECT_LT(image->GetValidPayloadSize(), image->GetImageSize());
    }
    EXPECT_EQ(bad, 3);
    camera->EndAcquisition(false);
    camera->DeInit();
    camera.reset();
    Close();
  }
}

// Every image handler gets the same image; when each releases it, exactly one gives the buffer back
// and the other is told there is nothing to release (TSan watches the handle).
TEST_F(CameraImageTest, TwoHandlersReleasingTheSameImage) {
  class Handler : public ImageEventHandler {
   public:
    Handler(std::mutex& mutex, std::map<uint64_t, std::pair<int, int>>& frames) : m_mutex(mutex), m_frames(frames) {}
    void OnImageEvent(ImagePtr image) override {
      const int error = ErrorOf([&] { image->Release(); });
      std::lock_guard<std::mutex> lock(m_mutex);
      auto& [seen, released] = m_frames[image->GetFrameID()];
      ++seen;
      if (error == KELVORANE_ERR_SUCCESS) {
        ++released;
      } else if (error != KELVORANE_ERR_INVALID_BUFFER) {
        ++unexpected;
      }
      ++count;
    }
    std::atomic<int> count{0};
    int unexpected = 0;

   private:
    std::mutex& m_mutex;
    std::map<uint64_t, std::pair<int, int>>& m_frames;
  };
  Open();
  auto camera = MakeCamera(kU3vId);
  camera->Init();
  std::mutex mutex;
  std::map<uint64_t, std::pair<int, int>> frames;  // frame ID: handlers that saw it, releases that succeeded
  Handler first(mutex, frames), second(mutex, frames);
  camera->RegisterEventHandler(first, 0);
  camera->RegisterEventHandler(second, 0);
  camera->BeginAcquisition();
  while (first.count < 40 || second.count < 40) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  camera->EndAcquisition(false);
  camera->UnregisterEventHandler(first);
  camera->UnregisterEventHandler(second);
  EXPECT_EQ(camera->GetNumImagesInUse(0), 0u);
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(first.unexpected + second.unexpected, 0);
  for (const auto& [frame, tally] : frames) {
    EXPECT_LE(tally.second, 1) << "frame " << frame << " released twice";
    if (tally.first == 2) {
      EXPECT_EQ(tally.second, 1) << "frame " << frame;
    }
  }
  camera->DeInit();
}

// An acquired image lives in a stream buffer of the frame's size: a deep copy of a larger image into it is
// refused and leaves its pixels as they were; an image that no stream gave out has nothing to release.
TEST_F(CameraImageTest, StreamBufferRefusals) {
  Open();
  auto camera = MakeCamera(kU3vId);
  camera->Init();
  camera->BeginAcquisition();
  {
    ImagePtr image = camera->GetNextImage(5000, 0);
    ASSERT_EQ(image->GetImageSize(), 640u * 480);
    const std::vector<uint8_t> before(static_cast<const uint8_t*>(image->GetData()),
                                      static_cast<const uint8_t*>(image->GetData()) + 640 * 480);
    ImagePtr larger = Image::Create();
    larger->ResetImage(640, 481, 0, 0, PixelFormat_Mono8);
    std::string message;
    EXPECT_EQ(ErrorOf([&] { image->DeepCopy(larger); }, &message), KELVORANE_ERR_INVALID_BUFFER);
    EXPECT_NE(message.find("System-managed destination image buffer size is too small."), std::string::npos) << message;
    EXPECT_EQ(std::memcmp(image->GetData(), before.data(), before.size()), 0);
    ImagePtr same = Image::Create();
    same->ResetImage(640, 480, 0, 0, PixelFormat_Mono8);
    std::memset(same->GetData(), 0x3C, 640 * 480);
    image->DeepCopy(same);  // a copy that fits is made
    EXPECT_EQ(static_cast<const uint8_t*>(image->GetData())[640 * 480 - 1], 0x3C);
    image->Release();
  }
  camera->EndAcquisition(false);
  camera->DeInit();

  ImagePtr own = Image::Create();
  own->ResetImage(8, 4, 0, 0, PixelFormat_Mono8);
  std::string message;
  EXPECT_EQ(ErrorOf([&] { own->Release(); }, &message), KELVORANE_ERR_NOT_AVAILABLE);
  EXPECT_NE(message.find("No Stream Available"), std::string::npos) << message;
}

// A log callback that uses the released image it is told of, as an application's logging handler may: it
// can, only when the refusal is logged with no lock of the image held.
const ImagePtr* g_loggedImage = nullptr;
int g_loggedUses = 0;
void UseTheLoggedImage(const log4cpp::LoggingEvent& event) {
  if (g_loggedImage == nullptr || event.message.find("has been released") == std::string::npos) return;
  const ImagePtr& image = *g_loggedImage;
  g_loggedImage = nullptr;
  try {
    image->Convert(PixelFormat_BGR8);
  } catch (const Exception&) {
  }
  ++g_loggedUses;
}

// An image given back to its stream shows a buffer the producer fills again: every call that reads the
// pixels (or writes them) is refused with -1002 and a text that says the image was released, whatever else
// would be wrong with the call, while the stream streams, after the acquisition ended and after DeInit. The
// same calls before the release, and on an image whose buffer only the end of the acquisition took back, get
// no such refusal.
TEST_F(CameraImageTest, ReleasedImageRefusesEveryPixelRead) {
  Open();
  const std::string folder = ::testing::TempDir() + "kelv_released_" + std::to_string(::getpid());
  ::mkdir(folder.c_str(), 0755);
  auto camera = MakeCamera(kGevId);
  camera->Init();
  camera->BeginAcquisition();
  ImagePtr image = camera->GetNextImage(5000, 0);
  ImagePtr other = Image::Create(640, 480, 0, 0, PixelFormat_Mono8, nullptr);
  ImageStatistics statistics;
  statistics.EnableAll();
  const CCMSettings ccm{};
  BMPOption indexed;
  indexed.indexed8Bit = true;
  const std::string png = folder + "/released.png", raw = folder + "/released.raw", jpg = folder + "/released.jpg";
  const struct {
    const char* name;
    std::function<void()> call;
  } calls[] = {
      {"Convert", [&] { image->Convert(PixelFormat_BGR8); }},
      {"Convert into an ImagePtr", [&] { image->Convert(Image::Create(), PixelFormat_BGR8); }},
      {"Convert into an Image",
       [&] {
         Image into;
         static_cast<Image&>(*image).Convert(PixelFormat_BGR8, into);
       }},
      {"Convert into it", [&] { other->Convert(image, PixelFormat_Mono8); }},
      {"Save by extension", [&] { image->Save(png.c_str()); }},
      {"Save RAW", [&] { image->Save(raw.c_str(), RAW); }},
      {"Save with an option", [&] { image->Save(jpg.c_str(), JPEGOption{}); }},
      {"Save indexed BMP", [&] { image->Save(folder.c_str(), indexed); }},
      {"CalculateStatistics", [&] { image->CalculateStatistics(statistics); }},
      {"CheckCRC", [&] { image->CheckCRC(); }},
      {"Create from it", [&] { Image::Create(image); }},
      {"DeepCopy from it", [&] { other->DeepCopy(image); }},
      {"DeepCopy into it", [&] { image->DeepCopy(other); }},
      {"CreateScaled", [&] { ImageUtility::CreateScaled(image, ImageUtility::NEAREST_NEIGHBOR, 0.5); }},
      {"CreateNormalized", [&] { ImageUtility::CreateNormalized(image, PixelFormat_Mono8); }},
      {"CreateColorCorrected", [&] { ImageUtilityCCM::CreateColorCorrected(image, ccm); }},
      {"CreateColorCorrected into it", [&] { ImageUtilityCCM::CreateColorCorrected(other, image, ccm); }},
      {"CreateHeatmap", [&] { ImageUtilityHeatmap::CreateHeatmap(image); }},
      {"ExtractPolarQuadrant",
       [&] { ImageUtilityPolarization::ExtractPolarQuadrant(image, ImageUtilityPolarization::QUADRANT_I0); }},
  };
  auto expectNoReleaseRefusal = [&](const char* when) {
    for (const auto& c : calls) {
      std::string message;
      ErrorOf(c.call, &message);
      EXPECT_EQ(message.find("released"), std::string::npos) << when << ", " << c.name << ": " << message;
    }
  };
  auto expectReleaseRefusal = [&](const char* when) {
    for (const auto& c : calls) {
      std::string message;
      EXPECT_EQ(ErrorOf(c.call, &message), KELVORANE_ERR_NOT_INITIALIZED) << when << ", " << c.name << ": " << message;
      EXPECT_NE(message.find("The image has been released"), std::string::npos)
          << when << ", " << c.name << ": " << message;
    }
  };
  expectNoReleaseRefusal("before the release");
  image->Release();
  for (int i = 0; i < 5; ++i) camera->GetNextImage(5000, 0)->Release();
  expectReleaseRefusal("streaming");
  CPPLogger::GetLogger(1).RegisterLogCallback(UseTheLoggedImage);
  g_loggedImage = &image;
  EXPECT_EQ(ErrorOf([&] { image->Convert(PixelFormat_BGR8); }), KELVORANE_ERR_NOT_INITIALIZED);
  CPPLogger::GetLogger(1).ClearLogCallbacks();
  EXPECT_EQ(g_loggedUses, 1);

  // A buffer that the end of the acquisition took back, never released, keeps serving.
  ImagePtr held = camera->GetNextImage(5000, 0);
  camera->EndAcquisition(false);
  expectReleaseRefusal("after EndAcquisition");
  EXPECT_NO_THROW(held->Convert(PixelFormat_BGR8));
  EXPECT_NO_THROW(held->Save(png.c_str()));
  held = ImagePtr();
  camera->DeInit();
  expectReleaseRefusal("after DeInit");
  image = ImagePtr();
  std::filesystem::remove_all(folder);
}

}  // namespace
