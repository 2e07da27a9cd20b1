// Images made, copied, shared, converted and saved on many threads at once, while the default
// colour processing changes: the process-wide converter entry and image filer are counted under
// their own locks (run under ThreadSanitizer in CI).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <kelvorane/Exception.h>
#include <kelvorane/Image.h>

using namespace Kelvorane;
namespace fs = std::filesystem;

namespace {

TEST(ImageThreads, CreateCopyShareConvertAndSaveConcurrently) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("kelv_image_threads_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  std::thread toggler([&] {
    while (!done) {
      Image::SetDefaultColorProcessing(COLOR_PROCESSING_BILINEAR);
      Image::SetDefaultColorProcessing(COLOR_PROCESSING_BLOCK);
    }
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t) {
    workers.emplace_back([&, t] {
      try {
        for (int i = 0; i < 40; ++i) {
          ImagePtr image = Image::Create(32 + t, 8, 0, 0, PixelFormat_Mono8, nullptr);
          static_cast<uint8_t*>(image->GetData())[0] = uint8_t(i);
          ImagePtr copy = Image::Create(image);
          ImagePtr shared = static_cast<Image*>(copy.get())->CreateShared();
          ImagePtr same = image->Convert(PixelFormat_Mono8);
          if (static_cast<uint8_t*>(same->GetData())[0] != uint8_t(i) || shared->GetWidth() != size_t(32 + t)) {
            ++failures;
          }
          if (i % 10 == 0) image->Save((dir / ("t" + std::to_string(t) + ".png")).c_str());
        }
      } catch (const Exception&) {
        ++failures;
      }
    });
  }
  for (std::thread& w : workers) w.join();
  done = true;
  toggler.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(Image::GetDefaultColorProcessing(), COLOR_PROCESSING_BLOCK);
  fs::remove_all(dir);
}

}  // namespace
