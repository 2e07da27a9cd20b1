// Running out of memory while a Bayer image is demosaiced is a library error (-1021) through the public
// Image::Convert; the destination is left with the source's fields and the new geometry and format, not
// marked as converted, and the next conversion works. The directional filter is the colour processing
// that takes work memory (several bytes per pixel, more than any image of the conversion); the replaced
// global operator new of support/FailLargeAllocations.h fails every request from 12 bytes per pixel on.
// Under AddressSanitizer or ThreadSanitizer the suite is skipped.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include <kelvorane/Exception.h>
#include <kelvorane/Image.h>

// Under ThreadSanitizer this suite keeps the standard allocator too (the converter's workers allocate).
#define KELV_NO_ALLOCATOR_REPLACEMENT_UNDER_TSAN 1
#include "support/FailLargeAllocations.h"

using namespace Kelvorane;

namespace {

constexpr size_t kWidth = 256, kHeight = 128, kXOffset = 4, kYOffset = 2;

ImagePtr BayerImage(PixelFormatEnums format) {
  ImagePtr image = Image::Create(kWidth, kHeight, kXOffset, kYOffset, format, nullptr);
  auto* bytes = static_cast<uint8_t*>(image->GetData());
  for (size_t i = 0; i < image->GetBufferSize(); ++i) bytes[i] = uint8_t(i * 13 + i / 251);
  return image;
}

struct Case {
  PixelFormatEnums source;
  PixelFormatEnums destination;
};

// 8- and 16-bit mosaics; a four-channel destination (the alpha fill runs beside the demosaic) and one
// that is demosaiced in the other channel order and then swapped.
constexpr Case kCases[] = {
    {PixelFormat_BayerRG8, PixelFormat_BGR8},
    {PixelFormat_BayerGB8, PixelFormat_RGB8},
    {PixelFormat_BayerBG16, PixelFormat_BGRa8},
    {PixelFormat_BayerGR16, PixelFormat_RGBa8},
};

TEST(BayerAllocationFailure, IsReportedAndLeavesTheDestinationReset) {
#ifdef KELV_NO_ALLOCATOR_REPLACEMENT
  GTEST_SKIP() << "the sanitizer owns the allocator";
#endif
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.source) + " to " + std::to_string(c.destination));
    const ImagePtr source = BayerImage(c.source);
    ImagePtr destination = Image::Create(8, 8, 0, 0, PixelFormat_Mono8, nullptr);
    ASSERT_EQ(destination->GetColorProcessing(), COLOR_PROCESSING_NONE);
    {
      kvsupport::FailLargeAllocations armed(kWidth * kHeight * 12);
      try {
        source->Convert(destination, c.destination, COLOR_PROCESSING_DIRECTIONAL_FILTER);
        ADD_FAILURE() << "the conversion did not fail";
      } catch (const Exception& e) {
        EXPECT_EQ(e.GetError(), KELVORANE_ERR_OUT_OF_MEMORY);
        EXPECT_STREQ(e.GetErrorMessage(), "Allocation error during color processing.");
        EXPECT_STREQ(e.GetFunctionName(), "ProcessImage");
      }
      try {
        source->Convert(c.destination, COLOR_PROCESSING_DIRECTIONAL_FILTER);
        ADD_FAILURE() << "the conversion to a new image did not fail";
      } catch (const Exception& e) {
        EXPECT_EQ(e.GetError(), KELVORANE_ERR_OUT_OF_MEMORY);
      }
    }
    // Reset to the source's geometry and offsets and the asked format, with a buffer for it; the colour
    // processing applied is still the one it had.
    EXPECT_EQ(destination->GetPixelFormat(), c.destination);
    EXPECT_EQ(destination->GetWidth(), kWidth);
    EXPECT_EQ(destination->GetHeight(), kHeight);
    EXPECT_EQ(destination->GetXOffset(), kXOffset);
    EXPECT_EQ(destination->GetYOffset(), kYOffset);
    EXPECT_NE(destination->GetData(), nullptr);
    EXPECT_GE(destination->GetBufferSize(), kWidth * kHeight * destination->GetBitsPerPixel() / 8);
    EXPECT_EQ(destination->GetColorProcessing(), COLOR_PROCESSING_NONE);

    // With memory there again the same call succeeds.
    source->Convert(destination, c.destination, COLOR_PROCESSING_DIRECTIONAL_FILTER);
    EXPECT_EQ(destination->GetColorProcessing(), COLOR_PROCESSING_DIRECTIONAL_FILTER);
    const ImagePtr fresh = source->Convert(c.destination, COLOR_PROCESSING_DIRECTIONAL_FILTER);
    EXPECT_EQ(std::memcmp(fresh->GetData(), destination->GetData(), fresh->GetImageSize()), 0);
  }
}

}  // namespace
