// Members of the three vector types of the node-access interface.
#include <stdexcept>

#include <kelvorane/KelvGenApi/GCStringVector.h>
#include <kelvorane/KelvGenApi/NodeVectors.h>
#include "foundation/StdErrorGuard.h"

// Each vector object owns one heap-allocated std::vector through _pv, and the members forward to
// it. Iterators handed out wrap raw element pointers, so members that take a position turn it into
// an index from begin() and turn the result back into a pointer. The flag C decides at compile
// time whether a step wrapped in KELV_VECTOR_STEP goes through the length and allocation guard or
// runs bare. The instantiations at the end set it for strings alone.
KELV_SOURCE_UNIT("GenApi/GCStringVector");

namespace Kelvorane::detail {

namespace {
// Runs a growing step; the string vector reports standard failures the GenICam way.
#define KELV_VECTOR_STEP(function, ...)                   \
  do {                                                    \
    if constexpr (C) {                                    \
      KELV_GUARD_LENGTH_AND_ALLOC(function, __VA_ARGS__); \
    } else {                                              \
      __VA_ARGS__;                                        \
    }                                                     \
  } while (false)
}  // namespace

template <typename T, bool C>
GCVector<T, C>::GCVector() : _pv(new std::vector<T>) {}

template <typename T, bool C>
GCVector<T, C>::GCVector(size_t n, const T& val) : _pv(new std::vector<T>(n, val)) {}

// Copies the elements into a new vector: sharing _pv would make two destructors delete the same
// one.
template <typename T, bool C>
GCVector<T, C>::GCVector(const GCVector& other) : _pv(new std::vector<T>(*other._pv)) {}

template <typename T, bool C>
GCVector<T, C>& GCVector<T, C>::operator=(const GCVector& other) {
  if (this != &other) KELV_VECTOR_STEP("operator=", *_pv = *other._pv);
  return *this;
}

template <typename T, bool C>
GCVector<T, C>::~GCVector() {
  delete _pv;
}

template <typename T, bool C>
void GCVector<T, C>::assign(size_t n, const T& val) {
  _pv->assign(n, val);
}
template <typename T, bool C>
void GCVector<T, C>::clear() {
  _pv->clear();
}

template <typename T, bool C>
typename GCVector<T, C>::iterator GCVector<T, C>::erase(iterator pos) {
  // pos must refer to an existing element of this vector.
  const auto index = pos - begin();
  auto it = _pv->erase(_pv->begin() + index);
  // The end position must not be dereferenced. Erasing index 2 of three elements leaves size 2 and
  // nothing after the gap, so end() is answered.
  return it == _pv->end() ? end() : iterator(&*it);
}

template <typename T, bool C>
T& GCVector<T, C>::at(size_t index) {
  // An index at or past size() throws std::out_of_range.
  return _pv->at(index);
}
template <typename T, bool C>
const T& GCVector<T, C>::at(size_t index) const {
  return _pv->at(index);
}
template <typename T, bool C>
T& GCVector<T, C>::back() {
  // The vector must not be empty.
  return _pv->back();
}
template <typename T, bool C>
const T& GCVector<T, C>::back() const {
  return _pv->back();
}
template <typename T, bool C>
typename GCVector<T, C>::iterator GCVector<T, C>::begin() {
  // An empty vector gives null here and in end(), even with capacity left, so the two compare
  // equal and a loop ends at once.
  return iterator(_pv->empty() ? nullptr : _pv->data());
}
template <typename T, bool C>
typename GCVector<T, C>::const_iterator GCVector<T, C>::begin() const {
  return const_iterator(_pv->empty() ? nullptr : _pv->data());
}
template <typename T, bool C>
size_t GCVector<T, C>::capacity() const {
  return _pv->capacity();
}
template <typename T, bool C>
typename GCVector<T, C>::iterator GCVector<T, C>::end() {
  return iterator(_pv->empty() ? nullptr : _pv->data() + _pv->size());
}
template <typename T, bool C>
typename GCVector<T, C>::const_iterator GCVector<T, C>::end() const {
  return const_iterator(_pv->empty() ? nullptr : _pv->data() + _pv->size());
}
template <typename T, bool C>
T& GCVector<T, C>::front() {
  return _pv->front();
}
template <typename T, bool C>
const T& GCVector<T, C>::front() const {
  return _pv->front();
}
template <typename T, bool C>
size_t GCVector<T, C>::max_size() const {
  return _pv->max_size();
}
template <typename T, bool C>
size_t GCVector<T, C>::size() const {
  return _pv->size();
}

template <typename T, bool C>
typename GCVector<T, C>::iterator GCVector<T, C>::insert(iterator pos, const T& val) {
  // Taken before the insertion, which may reallocate and leave pos dangling. Inserting at end() of
  // two elements gives index 2, an append.
  const auto index = pos - begin();
  // Declared outside the step, since the macro opens a scope of its own.
  typename std::vector<T>::iterator it;
  KELV_VECTOR_STEP("insert", it = _pv->insert(_pv->begin() + index, val));
  return it == _pv->end() ? end() : iterator(&*it);
}

template <typename T, bool C>
bool GCVector<T, C>::empty() const {
  return _pv->empty();
}
template <typename T, bool C>
void GCVector<T, C>::pop_back() {
  _pv->pop_back();
}
template <typename T, bool C>
void GCVector<T, C>::push_back(const T& val) {
  KELV_VECTOR_STEP("push_back", _pv->push_back(val));
}

template <typename T, bool C>
void GCVector<T, C>::resize(size_t n, const T& val) {
  if (n > _pv->size()) {
    KELV_VECTOR_STEP("resize", _pv->resize(n, val));
  } else {
    // With n = 3 and size 5 the last two elements go; val is not used and capacity stays.
    _pv->resize(n);
  }
}

template <typename T, bool C>
void GCVector<T, C>::reserve(size_t n) {
  KELV_VECTOR_STEP("reserve", _pv->reserve(n));
}
template <typename T, bool C>
void GCVector<T, C>::assign(const GCVector& other) {
  *this = other;
}
template <typename T, bool C>
void GCVector<T, C>::erase(size_t index) {
  // Unchecked: index must be below size().
  _pv->erase(_pv->begin() + static_cast<std::ptrdiff_t>(index));
}
template <typename T, bool C>
void GCVector<T, C>::insert(size_t index, const T& val) {
  // Unchecked: index may equal size(), which appends.
  _pv->insert(_pv->begin() + static_cast<std::ptrdiff_t>(index), val);
}

template <typename T, bool C>
void* GCVector<T, C>::operator new(size_t size) {
  // This allocates the vector object itself, not its elements.
  void* p = nullptr;
  KELV_VECTOR_STEP("operator new", p = ::operator new(size));
  return p;
}
template <typename T, bool C>
void GCVector<T, C>::operator delete(void* p) {
  ::operator delete(p);
}

// The member definitions are visible only in this source, so another element type needs its own
// instantiation here to link.
template class GCVector<GenICam::gcstring, true>;
template class GCVector<GenApi::INode*, false>;
template class GCVector<GenApi::IValue*, false>;

}  // namespace Kelvorane::detail
