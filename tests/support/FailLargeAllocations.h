#pragma once
// A replaced global operator new that fails every request of at least a given size while a
// FailLargeAllocations guard is alive, for the suites that check how the library survives running out
// of memory. Include it in exactly one source file of a test executable: it defines the replacement.
//
// AddressSanitizer owns the allocator, so under it nothing is replaced. A suite that must not replace
// the allocator under ThreadSanitizer either defines KELV_NO_ALLOCATOR_REPLACEMENT_UNDER_TSAN before the
// include. Where nothing is replaced, KELV_NO_ALLOCATOR_REPLACEMENT is defined and the suite skips.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || (defined(__SANITIZE_THREAD__) && defined(KELV_NO_ALLOCATOR_REPLACEMENT_UNDER_TSAN))
#define KELV_NO_ALLOCATOR_REPLACEMENT 1
#endif

namespace kvsupport {

// The size from which requests fail; 0 while no guard is alive. Atomic: the library's threads
// allocate while a test sets and clears it.
inline std::atomic<std::size_t> g_failAllocationsFrom{0};

// Fails every allocation of at least `from` bytes while it lives.
class FailLargeAllocations {
 public:
  explicit FailLargeAllocations(std::size_t from) { g_failAllocationsFrom = from; }
  ~FailLargeAllocations() { g_failAllocationsFrom = 0; }
  FailLargeAllocations(const FailLargeAllocations&) = delete;
  FailLargeAllocations& operator=(const FailLargeAllocations&) = delete;
};

}  // namespace kvsupport

#ifndef KELV_NO_ALLOCATOR_REPLACEMENT
// Kept out of line: inlined, the compiler would see memory from malloc reach operator delete and
// warn of a mismatched pair (-Wmismatched-new-delete) in the suites that include this.
__attribute__((noinline)) void* operator new(std::size_t size) {
  const std::size_t from = kvsupport::g_failAllocationsFrom.load(std::memory_order_relaxed);
  if (from != 0 && size >= from) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void* operator new[](std::size_t size) { return operator new(size); }
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif
