/*
 * Allocates 64-byte aligned image and signal buffers and frees them. Both image forms go through
 * AllocRows, which pads the rows and reports their step in bytes. Memory comes back uninitialised,
 * or null on failure, and the caller returns it through FreeImage.
 */
#include <cstdlib>

#include "kelvprim/Primitives.h"

namespace Kelvorane {
namespace Primitives {
namespace {

constexpr size_t kAlignment = 64;

void* AllocRows(Size size, int channels, int sampleBytes, int32_t* step) {
  if (step) *step = 0;
  if (size.width <= 0 || size.height <= 0 || channels < 1 || channels > 4) return nullptr;
  // Rounds the row up to a multiple of 32 bytes: 5 pixels of 3 16-bit samples take 30 bytes and
  // get 32.
  const uint64_t row = (uint64_t(size.width) * uint64_t(channels) * uint64_t(sampleBytes) + 31) & ~uint64_t(31);
  if (row > uint64_t(INT32_MAX)) return nullptr;
  const uint64_t bytes = row * uint64_t(size.height);
  // Dividing back exposes a product that wrapped.
  if (bytes / row != uint64_t(size.height) || bytes > SIZE_MAX - kAlignment) return nullptr;
  void* memory = nullptr;
  if (posix_memalign(&memory, kAlignment, size_t(bytes)) != 0) return nullptr;
  if (step) *step = int32_t(row);
  return memory;
}

}  // namespace

uint8_t* AllocImage8u(Size size, int channels, int32_t* step) {
  return static_cast<uint8_t*>(AllocRows(size, channels, 1, step));
}

uint16_t* AllocImage16u(Size size, int channels, int32_t* step) {
  return static_cast<uint16_t*>(AllocRows(size, channels, 2, step));
}

int32_t* AllocSignal32s(int64_t count) {
  if (count <= 0 || uint64_t(count) > (SIZE_MAX - kAlignment) / 4) return nullptr;
  void* memory = nullptr;
  if (posix_memalign(&memory, kAlignment, size_t(count) * 4) != 0) return nullptr;
  return static_cast<int32_t*>(memory);
}

void FreeImage(void* memory) { std::free(memory); }

}  // namespace Primitives
}  // namespace Kelvorane
