// An allocation failure while an image gets a new buffer is a library error (-1021), and the
// image stays as it was. A replaced global operator new fails every large request while armed;
// AddressSanitizer owns the allocator, so under it the suite is skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "Exception.h"
#include "Image.h"

namespace {
constexpr size_t kLarge = size_t(1) << 20;
bool g_failLarge = false;

struct FailLarge {
  FailLarge() { g_failLarge = true; }
  ~FailLarge() { g_failLarge = false; }
};
}  // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KELV_NO_ALLOCATOR_REPLACEMENT 1
#else
void* operator new(size_t size) {
  if (g_failLarge && size >= kLarge) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
#endif

using namespace Kelvorane;

namespace {

Error CodeOf(void (*f)(ImagePtr&), ImagePtr& image) {
  try {
    f(image);
  } catch (const Exception& e) {
    return e.GetError();
  }
  return KELVORANE_ERR_SUCCESS;
}

TEST(ImageAllocationFailure, ResetAndDeepCopyKeepTheImage) {
#ifdef KELV_NO_ALLOCATOR_REPLACEMENT
  GTEST_SKIP() << "the sanitizer owns the allocator";
#endif
  ImagePtr image = Image::Create(16, 16, 0, 0, PixelFormat_Mono8, nullptr);
  void* const data = image->GetData();
  static_cast<uint8_t*>(data)[0] = 42;
  {
    FailLarge armed;
    EXPECT_EQ(CodeOf([](ImagePtr& i) { i->ResetImage(2048, 2048, 0, 0, PixelFormat_Mono8); }, image),
              KELVORANE_ERR_OUT_OF_MEMORY);
  }
  EXPECT_EQ(image->GetData(), data);
  EXPECT_EQ(image->GetWidth(), 16u);
  EXPECT_EQ(image->GetBufferSize(), 256u);
  EXPECT_EQ(static_cast<uint8_t*>(image->GetData())[0], 42);

  ImagePtr large = Image::Create(2048, 2048, 0, 0, PixelFormat_Mono8, nullptr);
  ImagePtr copy = Image::Create();
  static ImagePtr* source = &large;
  {
    FailLarge armed;
    EXPECT_EQ(CodeOf([](ImagePtr& i) { i->DeepCopy(*source); }, copy), KELVORANE_ERR_OUT_OF_MEMORY);
  }
  EXPECT_EQ(copy->GetPixelFormat(), PixelFormat_Uninitialized);
  EXPECT_EQ(copy->GetData(), nullptr);
  copy->DeepCopy(large);  // and works once memory is there
  EXPECT_EQ(copy->GetWidth(), 2048u);
}

}  // namespace
