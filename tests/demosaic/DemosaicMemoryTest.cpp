// The directional filter (methods 11 and 12) keeps nothing of a call once it returns: the work planes are
// allocated by the call and freed before it ends. A counting operator new in this executable measures the
// bytes the library holds before and after a call.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "demosaic/Demosaic.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KELV_NO_COUNTING_ALLOCATOR 1
#endif

namespace {
std::atomic<long long> g_liveBytes{0};
}  // namespace

#ifndef KELV_NO_COUNTING_ALLOCATOR
// The replacements below pair malloc with free themselves.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  g_liveBytes += static_cast<long long>(malloc_usable_size(p));
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  g_liveBytes -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
#endif

namespace {

using Kelvorane::Demosaic::DemosaicImage;

TEST(DemosaicMemory, DirectionalFilterFreesItsWorkPlanesWhenTheCallEnds) {
#ifdef KELV_NO_COUNTING_ALLOCATOR
  GTEST_SKIP() << "the sanitizer owns the allocator";
#endif
  const struct {
    int sourceLayout;  // 0: 8-bit, 1: 16-bit
    unsigned method;
  } cases[] = {{0, 11}, {0, 12}, {1, 11}, {1, 12}};
  constexpr int kSmall = 16, kLarge = 512;
  for (const auto& c : cases) {
    SCOPED_TRACE("method " + std::to_string(c.method) + (c.sourceLayout ? " 16-bit" : " 8-bit"));
    const size_t sampleBytes = c.sourceLayout == 1 ? 2 : 1;
    std::vector<uint8_t> source(size_t{kLarge} * kLarge * sampleBytes, 0x5A);
    std::vector<uint8_t> destination(size_t{kLarge} * kLarge * 3);
    // A first small call starts whatever lives for the process (the worker pool).
    ASSERT_EQ(DemosaicImage(c.sourceLayout, source.data(), kSmall, kSmall, 2, destination.data(), c.method, 0), 0);
    const long long before = g_liveBytes.load();
    ASSERT_EQ(DemosaicImage(c.sourceLayout, source.data(), kLarge, kLarge, 2, destination.data(), c.method, 0), 0);
    const long long after = g_liveBytes.load();
    // The work planes of the large call alone take more than 15 bytes per pixel.
    EXPECT_LT(after - before, 4096) << "bytes kept after the call: " << after - before;
  }
}

}  // namespace
