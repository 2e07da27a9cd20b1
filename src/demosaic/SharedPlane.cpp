/*
 * Creates reference-counted planes over caller memory or an uninitialised block of their own, and
 * deletes the record with its last reference.
 */
#include "demosaic/SharedPlane.h"

#include <limits>
#include <utility>
#include <new>

namespace Kelvorane {
namespace Demosaic {

void RetainPlane(SharedPlane* plane) { plane->refCount.fetch_add(1); }

// fetch_sub returns the count before the decrement, so 1 means the last reference went.
bool ReleasePlane(SharedPlane* plane) { return plane->refCount.fetch_sub(1) == 1; }

SharedPlane* MakeSharedPlane(int32_t rows, int32_t cols, size_t elementSize, const void* external) {
  auto plane = std::make_unique<SharedPlane>();
  const size_t r = rows > 0 ? static_cast<size_t>(rows) : 0, c = cols > 0 ? static_cast<size_t>(cols) : 0;
  plane->elementCount = r * c;
  if (external) {
    plane->data = const_cast<void*>(external);  // wrapped, never freed
  } else {
    // Dividing the limit avoids overflowing the product being tested; a zero elementSize must skip
    // the division.
    if (elementSize != 0 && plane->elementCount > std::numeric_limits<size_t>::max() / elementSize)
      throw std::bad_alloc();
    plane->ownedBlock.reset(new uint8_t[plane->elementCount * elementSize]);
    plane->data = plane->ownedBlock.get();
  }
  // The count starts at 0, so this reference becomes the caller's.
  RetainPlane(plane.get());
  return plane.release();
}

void ReleaseAndFree(SharedPlane* plane) {
  if (ReleasePlane(plane)) delete plane;  // frees the owned block with the record
}

// Zero bytes still allocates one.
ScratchLease::ScratchLease(size_t bytes) : block_(new uint8_t[bytes > 0 ? bytes : 1]) {}

ScratchLease::~ScratchLease() = default;

}  // namespace Demosaic
}  // namespace Kelvorane
