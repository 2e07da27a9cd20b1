// Reference-counted work planes of the adaptive demosaic kernels: a SharedPlane owns an allocation or wraps
// caller memory; a PlaneView addresses it by row and column and holds one reference.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Kelvorane {
namespace Demosaic {

struct SharedPlane {
  std::atomic<uint32_t> refCount{0};
  size_t elementCount = 0;                // rows x cols given at creation
  void* data = nullptr;                   // caller memory or ownedBlock
  std::unique_ptr<uint8_t[]> ownedBlock;  // null when the plane wraps caller memory
};

void RetainPlane(SharedPlane* plane);
// Drops one reference; true when this release brought the count to zero (the caller then frees the plane).
bool ReleasePlane(SharedPlane* plane);

// View of a plane of elements of type T (a pixel of Elements values of T for colour destinations).
template <class T, int Elements = 1>
struct PlaneView {
  int32_t rows = 0;
  int32_t cols = 0;
  int32_t step = 0;  // elements from one row to the next; equals cols
  T* data = nullptr;
  SharedPlane* plane = nullptr;

  T* at(ptrdiff_t r, ptrdiff_t c) const {
    return data + (static_cast<size_t>(r) * static_cast<size_t>(step) + static_cast<size_t>(c)) * Elements;
  }
};

// Makes a plane of rows x cols elements of elementSize bytes over external memory, or over a new block when
// external is null, and a view holding its first reference.
SharedPlane* MakeSharedPlane(int32_t rows, int32_t cols, size_t elementSize, const void* external);

template <class T, int Elements = 1>
PlaneView<T, Elements> MakePlaneView(int32_t rows, int32_t cols, const T* external) {
  PlaneView<T, Elements> view;
  view.plane = MakeSharedPlane(rows, cols, sizeof(T) * Elements, external);
  view.rows = rows;
  view.cols = cols;
  view.step = cols;
  view.data = static_cast<T*>(view.plane->data);
  return view;
}

void ReleaseAndFree(SharedPlane* plane);

// Scratch memory for the work planes of one call, allocated when the call makes its planes and freed when it
// ends: nothing of a call outlives it but its destination. Contents are undefined.
class ScratchLease {
 public:
  explicit ScratchLease(size_t bytes);
  ~ScratchLease();
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;
  uint8_t* data() const { return block_.get(); }

 private:
  std::unique_ptr<uint8_t[]> block_;
};

template <class T, int Elements>
void ClearPlaneView(PlaneView<T, Elements>& view) {
  view.data = nullptr;
  view.step = 0;
  SharedPlane* plane = view.plane;
  view.plane = nullptr;
  if (plane) ReleaseAndFree(plane);
}

// Clears a view when it goes out of scope, so every return after the views were made releases them in the
// reverse order of their making.
template <class T, int Elements = 1>
class ScopedPlaneView {
 public:
  ScopedPlaneView(int32_t rows, int32_t cols, const T* external)
      : view_(MakePlaneView<T, Elements>(rows, cols, external)) {}
  ~ScopedPlaneView() { ClearPlaneView(view_); }
  ScopedPlaneView(const ScopedPlaneView&) = delete;
  ScopedPlaneView& operator=(const ScopedPlaneView&) = delete;
  const PlaneView<T, Elements>& view() const { return view_; }

 private:
  PlaneView<T, Elements> view_;
};

}  // namespace Demosaic
}  // namespace Kelvorane
