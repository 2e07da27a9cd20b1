#pragma once
// Kelvorane::GenApi::int64_autovector_t and double_autovector_t: the valid values of an integer or
// float feature, handed out by value. A list is a light handle: copies share one fixed-length
// element array under an atomic holder count (no copy-on-write), and the last holder frees it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../KelvoraneDefs.h"

namespace Kelvorane {
namespace GenApi {

template <typename T>
class KELVORANE_API AutoVector {
 public:
  AutoVector();
  explicit AutoVector(size_t n);  // n elements, each zero
  AutoVector(const AutoVector& other);
  AutoVector& operator=(const AutoVector& other);
  virtual ~AutoVector();

  // No range test: the index must be below size().
  T& operator[](size_t index) { return (*_pv)[index]; }
  const T& operator[](size_t index) const { return (*_pv)[index]; }
  size_t size() const { return _pv->size(); }

  static void* operator new(size_t size);
  static void operator delete(void* p);

 private:
  void Release();

  std::vector<T>* _pv;
  std::atomic<uint32_t>* _pCount;
};

extern template class AutoVector<int64_t>;
extern template class AutoVector<double>;

using int64_autovector_t = AutoVector<int64_t>;
using double_autovector_t = AutoVector<double>;

}  // namespace GenApi
}  // namespace Kelvorane
