/*
 * Wraps a standard vector in a class whose named operations are virtual, with two nested iterators
 * for walking the elements. Access by index goes through at, which checks, or operator[], which
 * does not; iterators come from begin and end, and their difference counts elements. An iterator
 * is a bare address with no link to its vector, so growing, inserting or erasing can leave earlier
 * ones dangling: fetch begin and end again afterwards.
 */
#pragma once
// The one vector template behind gcstring_vector, node_vector and value_vector.
// Each vector holds a separately allocated standard vector; its iterators are raw element
// pointers (null for an empty vector). With ConvertErrors set (gcstring_vector) the growing
// members turn std::length_error into -2002 and std::bad_alloc into -2010; otherwise standard
// errors pass through unchanged. Index checks (at) always throw std::out_of_range.
//
// Only the three instances of the aliases are built into the library.

#include <cstddef>
#include <vector>

#include "../KelvoraneDefs.h"

namespace Kelvorane {
namespace detail {

// Callers reach the virtual members by their position in the vtable, so adding, removing or
// reordering them requires rebuilding all code compiled against this header.
template <typename T, bool ConvertErrors>
class KELVORANE_API GCVector {
 public:
  class const_iterator {
   public:
    // Drops const so that the derived iterator can share the one pointer; the accessors of this
    // class put const back on what they return.
    const_iterator(const T* p = nullptr) : _ps(const_cast<T*>(p)) {}
    const T& operator*() const { return *_ps; }
    const T* operator->() const { return _ps; }
    const_iterator& operator++() {
      ++_ps;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old(*this);
      ++_ps;
      return old;
    }
    const_iterator& operator--() {
      --_ps;
      return *this;
    }
    const_iterator operator--(int) {
      const_iterator old(*this);
      --_ps;
      return old;
    }
    const_iterator& operator+=(long n) {
      _ps += n;
      return *this;
    }
    // Chosen only for a const iterator: it returns a moved copy and leaves the iterator where it
    // was, while the overload above moves it in place.
    const_iterator operator+=(long n) const { return const_iterator(_ps + n); }
    const_iterator& operator-=(long n) {
      _ps -= n;
      return *this;
    }
    const_iterator operator-=(long n) const { return const_iterator(_ps - n); }
    const_iterator operator+(long n) const { return const_iterator(_ps + n); }
    const_iterator operator-(long n) const { return const_iterator(_ps - n); }
    long long operator-(const const_iterator& other) const { return _ps - other._ps; }
    const T& operator[](long n) const { return _ps[n]; }
    bool operator==(const const_iterator& o) const { return _ps == o._ps; }
    bool operator!=(const const_iterator& o) const { return _ps != o._ps; }
    bool operator<(const const_iterator& o) const { return _ps < o._ps; }
    bool operator>(const const_iterator& o) const { return _ps > o._ps; }
    bool operator<=(const const_iterator& o) const { return _ps <= o._ps; }
    bool operator>=(const const_iterator& o) const { return _ps >= o._ps; }
    friend const_iterator operator+(long n, const const_iterator& it) { return it + n; }

   protected:
    T* _ps;
  };

  // Deriving from const_iterator lets an iterator be passed or compared where a const_iterator is
  // expected. The moving operators are declared again so that their results stay writable
  // iterators.
  class iterator : public const_iterator {
   public:
    iterator(T* p = nullptr) : const_iterator(p) {}
    T& operator*() const { return *this->_ps; }
    T* operator->() const { return this->_ps; }
    iterator& operator++() {
      ++this->_ps;
      return *this;
    }
    iterator operator++(int) {
      iterator old(*this);
      ++this->_ps;
      return old;
    }
    iterator& operator--() {
      --this->_ps;
      return *this;
    }
    iterator operator--(int) {
      iterator old(*this);
      --this->_ps;
      return old;
    }
    iterator& operator+=(long n) {
      this->_ps += n;
      return *this;
    }
    iterator operator+=(long n) const { return iterator(this->_ps + n); }
    iterator& operator-=(long n) {
      this->_ps -= n;
      return *this;
    }
    iterator operator-=(long n) const { return iterator(this->_ps - n); }
    iterator operator+(long n) const { return iterator(this->_ps + n); }
    iterator operator-(long n) const { return iterator(this->_ps - n); }
    // The operator-(long) of this class hides both inherited forms, so the distance has to be
    // declared again. With it at element 5 and begin at element 0 it gives 5.
    long long operator-(const const_iterator& other) const { return const_iterator::operator-(other); }
    T& operator[](long n) const { return this->_ps[n]; }
    friend iterator operator+(long n, const iterator& it) { return it + n; }
  };

  GCVector();
  // Explicit, so a number never turns silently into a vector of that many elements.
  explicit GCVector(size_t n, const T& val = T());
  GCVector(const GCVector& other);
  GCVector& operator=(const GCVector& other);
  virtual ~GCVector();

  virtual void assign(size_t n, const T& val);
  virtual void clear();
  virtual iterator erase(iterator pos);
  virtual T& at(size_t index);
  virtual const T& at(size_t index) const;
  virtual T& back();
  virtual const T& back() const;
  virtual iterator begin();
  virtual const_iterator begin() const;
  virtual size_t capacity() const;
  virtual iterator end();
  virtual const_iterator end() const;
  virtual T& front();
  virtual const T& front() const;
  virtual size_t max_size() const;
  virtual size_t size() const;
  virtual iterator insert(iterator pos, const T& val);
  virtual bool empty() const;
  virtual void pop_back();
  virtual void push_back(const T& val);
  virtual void resize(size_t n, const T& val = T());
  virtual void reserve(size_t n);
  virtual void assign(const GCVector& other);
  // A plain erase(0) comes here, not to the iterator form: converting 0 to size_t ranks above
  // building an iterator from a null pointer. The same holds for insert(0, val).
  virtual void erase(size_t index);
  virtual void insert(size_t index, const T& val);

  T& operator[](size_t index) { return (*_pv)[index]; }
  // Constness of the object does not reach through _pv, so the const return type is what keeps the
  // element read-only.
  const T& operator[](size_t index) const { return (*_pv)[index]; }

  // Hides the global placement form: constructing in place needs ::new.
  static void* operator new(size_t size);
  static void operator delete(void* p);

 private:
  // A memberwise copy would share this pointer, hence the hand-declared copy operations.
  std::vector<T>* _pv;
};

}  // namespace detail
}  // namespace Kelvorane
