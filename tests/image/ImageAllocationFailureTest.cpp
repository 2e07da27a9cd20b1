// An allocation failure while an image gets a new buffer is a library error (-1021), and the
// image stays as it was. The replaced global operator new of support/FailLargeAllocations.h fails
// every large request while armed; under AddressSanitizer or ThreadSanitizer the suite is skipped.
#include <gtest/gtest.h>

#include <kelvorane/Exception.h>
#include <kelvorane/Image.h>
// Under ThreadSanitizer this suite keeps the standard allocator too.
#define KELV_NO_ALLOCATOR_REPLACEMENT_UNDER_TSAN 1
#include "support/FailLargeAllocations.h"
#include "support/Raised.h"

namespace {
constexpr size_t kLarge = size_t(1) << 20;
}  // namespace

using namespace Kelvorane;

namespace {

using kvsupport::ErrorOf;

TEST(ImageAllocationFailure, ResetAndDeepCopyKeepTheImage) {
#ifdef KELV_NO_ALLOCATOR_REPLACEMENT
  GTEST_SKIP() << "the sanitizer owns the allocator";
#endif
  ImagePtr image = Image::Create(16, 16, 0, 0, PixelFormat_Mono8, nullptr);
  void* const data = image->GetData();
  static_cast<uint8_t*>(data)[0] = 42;
  {
    kvsupport::FailLargeAllocations armed(kLarge);
    EXPECT_EQ(ErrorOf([&] { image->ResetImage(2048, 2048, 0, 0, PixelFormat_Mono8); }), KELVORANE_ERR_OUT_OF_MEMORY);
  }
  EXPECT_EQ(image->GetData(), data);
  EXPECT_EQ(image->GetWidth(), 16u);
  EXPECT_EQ(image->GetBufferSize(), 256u);
  EXPECT_EQ(static_cast<uint8_t*>(image->GetData())[0], 42);

  ImagePtr large = Image::Create(2048, 2048, 0, 0, PixelFormat_Mono8, nullptr);
  ImagePtr copy = Image::Create();
  {
    kvsupport::FailLargeAllocations armed(kLarge);
    EXPECT_EQ(ErrorOf([&] { copy->DeepCopy(large); }), KELVORANE_ERR_OUT_OF_MEMORY);
  }
  EXPECT_EQ(copy->GetPixelFormat(), PixelFormat_Uninitialized);
  EXPECT_EQ(copy->GetData(), nullptr);
  copy->DeepCopy(large);  // and works once memory is there
  EXPECT_EQ(copy->GetWidth(), 2048u);
}

}  // namespace
