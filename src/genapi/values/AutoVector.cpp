/*
 * A vector handle with a shared, atomic reference count: copies point to the same elements, and
 * the last one released deletes both vector and count.
 */
#include <kelvorane/KelvGenApi/AutoVector.h>

#include <memory>
#include <new>

namespace Kelvorane {
namespace GenApi {

template <typename T>
AutoVector<T>::AutoVector() : _pv(new std::vector<T>()), _pCount(nullptr) {
  // If allocating the count throws, the destructor does not run, so the guard frees the vector.
  std::unique_ptr<std::vector<T>> guard(_pv);
  _pCount = new std::atomic<uint32_t>(1);
  guard.release();
}

template <typename T>
AutoVector<T>::AutoVector(size_t n) : _pv(nullptr), _pCount(nullptr) {
  // Refuse a count whose byte size does not fit before anything is allocated for the elements.
  if (n > std::vector<T>().max_size()) throw std::bad_alloc();
  std::unique_ptr<std::vector<T>> storage(new std::vector<T>());
  storage->resize(n, T());
  _pCount = new std::atomic<uint32_t>(1);
  _pv = storage.release();
}

template <typename T>
AutoVector<T>::AutoVector(const AutoVector& other) : _pv(other._pv), _pCount(other._pCount) {
  _pCount->fetch_add(1, std::memory_order_seq_cst);
}

template <typename T>
AutoVector<T>& AutoVector<T>::operator=(const AutoVector& other) {
  // Handles on the same vector already share one count, so there is nothing to change.
  if (this != &other && _pv != other._pv) {
    Release();
    _pv = other._pv;
    _pCount = other._pCount;
    _pCount->fetch_add(1, std::memory_order_seq_cst);
  }
  return *this;
}

template <typename T>
AutoVector<T>::~AutoVector() {
  Release();
}

template <typename T>
void AutoVector<T>::Release() {
  // fetch_sub returns the count before the subtraction: with two handles the first release sees 2
  // and deletes nothing, the second sees 1 and deletes.
  if (_pCount->fetch_sub(1, std::memory_order_seq_cst) == 1) {
    delete _pv;
    delete _pCount;
  }
  _pv = nullptr;
  _pCount = nullptr;
}

template <typename T>
void* AutoVector<T>::operator new(size_t size) {
  return ::operator new(size);
}

template <typename T>
void AutoVector<T>::operator delete(void* p) {
  ::operator delete(p);
}

// The member bodies are only in this source file, so another element type needs its own line here.
template class AutoVector<int64_t>;
template class AutoVector<double>;

}  // namespace GenApi
}  // namespace Kelvorane
