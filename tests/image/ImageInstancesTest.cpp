// The process-wide converter entry and image filer exist exactly while at least one image does: the first
// image made creates them, the last one destroyed deletes them, and a later image creates them again. The
// suite has an executable of its own, so no image of another suite is alive while it runs.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <kelvorane/Exception.h>
#include <kelvorane/Image.h>
#include "image/ImageInstances.h"

using namespace Kelvorane;

namespace {

// Both instances exist, or neither does.
void ExpectInstances(bool exist) {
  EXPECT_EQ(ImageConverterDispatcherExists(), exist);
  EXPECT_EQ(ImageFilerExists(), exist);
}

TEST(ImageInstances, FollowTheFirstAndTheLastImage) {
  ExpectInstances(false);
  // The converter behind the entry lives on its own: its settings are reachable without an image.
  EXPECT_GE(Image::GetNumDecompressionThreads(), 1u);
  ExpectInstances(false);

  ImagePtr first = Image::Create(8, 4, 0, 0, PixelFormat_Mono8, nullptr);
  ExpectInstances(true);
  ImagePtr second = Image::Create();
  first = nullptr;
  ExpectInstances(true);  // the second image still holds them
  second = nullptr;
  ExpectInstances(false);

  // A shared facade is an image of its own: it keeps them after the image it came from is gone.
  ImagePtr original = Image::Create(8, 4, 0, 0, PixelFormat_Mono8, nullptr);
  ImagePtr shared = static_cast<Image*>(original.get())->CreateShared();
  original = nullptr;
  ExpectInstances(true);
  // Conversions make and drop images of their own (the result, a temporary); only the result stays.
  ImagePtr converted = shared->Convert(PixelFormat_BGR8);
  shared = nullptr;
  ExpectInstances(true);
  converted = nullptr;
  ExpectInstances(false);

  // A refused Create leaves no image behind, and nothing holds them.
  EXPECT_THROW(Image::Create(8, 4, 0, 0, PixelFormat_Mono8, nullptr, PAYLOADTYPE_IMAGE, 32), Exception);
  ExpectInstances(false);

  // A later image creates them again.
  ImagePtr again = Image::Create();
  ExpectInstances(true);
  again = nullptr;
  ExpectInstances(false);
}

TEST(ImageInstances, ImagesMadeAndDroppedOnManyThreads) {
  ExpectInstances(false);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 200; ++i) {
        ImagePtr image = Image::Create(4, 4, 0, 0, PixelFormat_Mono8, nullptr);
        // While this image lives, nobody may delete them.
        if (!ImageConverterDispatcherExists() || !ImageFilerExists()) ADD_FAILURE() << "deleted under an image";
      }
    });
  }
  for (std::thread& t : threads) t.join();
  ExpectInstances(false);
}

}  // namespace
