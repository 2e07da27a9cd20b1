// The image classes as an application reaches them: through <kelvorane/Image.h> and the
// shared library's exports alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <kelvorane/Exception.h>
#include <kelvorane/Image.h>

using namespace Kelvorane;

TEST(PublicImage, CreateConvertSaveAndInspect) {
  uint8_t pixels[16 * 8];
  for (size_t i = 0; i < sizeof pixels; ++i) pixels[i] = uint8_t(i);
  // The image wraps the caller's array instead of copying it, as the pointer comparison below
  // shows, so pixels must outlive image. Its size is 16 * 8 = 128 bytes at one byte per pixel.
  ImagePtr image = Image::Create(16, 8, 0, 0, PixelFormat_Mono8, pixels, PAYLOADTYPE_IMAGE, sizeof pixels);
  EXPECT_EQ(image->GetData(), pixels);
  EXPECT_EQ(std::string(image->GetPixelFormatName().c_str()), "Mono8");
  EXPECT_EQ(image->GetPixelFormatIntType(), UINT8);

  ImagePtr colour = image->Convert(PixelFormat_BGR8);
  EXPECT_EQ(colour->GetPixelFormat(), PixelFormat_BGR8);
  EXPECT_EQ(colour->GetColorProcessing(), Image::GetDefaultColorProcessing());

  // The process id keeps test runs in parallel from writing the same file.
  const std::string path = ::testing::TempDir() + "kelv_public_image_" + std::to_string(getpid()) + ".png";
  colour->Save(path.c_str());
  FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  char magic[4] = {};
  ASSERT_EQ(std::fread(magic, 1, 4, file), 4u);
  std::fclose(file);
  // A PNG file starts with byte 0x89 and the letters PNG; the hex escape ends at P, which is no
  // hex digit.
  EXPECT_EQ(std::memcmp(magic, "\x89PNG", 4), 0);
  std::remove(path.c_str());

  EXPECT_EQ(image->GetChunkData().GetFrameID(), 0);
  const unsigned char chunk[] = {3, 0, 0, 18};
  EXPECT_EQ(InferenceBoundingBoxResult(chunk, 4).GetVersion(), 3);
  EXPECT_STREQ(Image::GetImageStatusDescription(IMAGE_CRC_CHECK_FAILED), "Image failed CRC check.");
  try {
    image->Save("");
    // FAIL returns from the test, so a save that does not throw is reported here and does not
    // reach the handler.
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.GetError(), KELVORANE_ERR_INVALID_PARAMETER);
  }
}
