/*
 * Implements gcstring as a wrapper around a std::string, m_str, with m_psz as a second, raw view
 * of the same characters. Methods that change m_str call Sync() afterwards to renew that view. The
 * assignment, appending and comparison operators are thin layers over assign, append and compare,
 * so a change to one of those three reaches the operators as well. Null C strings are accepted and
 * mostly count as empty text.
 */
#include <kelvorane/KelvGenApi/GCString.h>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "foundation/StdErrorGuard.h"

KELV_SOURCE_UNIT("GenApi/GCString");

namespace Kelvorane::GenICam {

// Has to follow each change of m_str: growing may move the characters to a new buffer, and m_psz
// would be left pointing at the old one.
void gcstring::Sync() { m_psz = m_str.c_str(); }

gcstring::gcstring() : m_psz(nullptr) { Sync(); }

gcstring::gcstring(const char* pc) : m_psz(nullptr) {
  KELV_GUARD_BAD_ALLOC("gcstring", if (pc) m_str.assign(pc));
  Sync();
}

// Copies exactly n characters without looking for a terminator, so a non-null pc must have n
// readable characters.
gcstring::gcstring(const char* pc, size_t n) : m_psz(nullptr) {
  KELV_GUARD_BAD_ALLOC("gcstring", if (pc) m_str.assign(pc, n));
  Sync();
}

gcstring::gcstring(size_t count, char ch) : m_psz(nullptr) {
  KELV_GUARD_BAD_ALLOC("gcstring", m_str.assign(count, ch));
  Sync();
}

gcstring::gcstring(const gcstring& str) : m_psz(nullptr) {
  KELV_GUARD_BAD_ALLOC("gcstring", m_str.assign(static_cast<const char*>(str)));
  Sync();
}

gcstring::~gcstring() = default;

gcstring& gcstring::append(const gcstring& str) {
  KELV_GUARD_BAD_ALLOC("append", m_str.append(str.c_str(), str.size()));
  Sync();
  return *this;
}

gcstring& gcstring::append(size_t count, char ch) {
  KELV_GUARD_BAD_ALLOC("append", m_str.append(count, ch));
  Sync();
  return *this;
}

gcstring& gcstring::assign(const gcstring& str) {
  if (&str == this) return *this;
  KELV_GUARD_BAD_ALLOC("assign", m_str.assign(str.c_str(), str.size()));
  Sync();
  return *this;
}

gcstring& gcstring::assign(size_t count, char ch) {
  KELV_GUARD_BAD_ALLOC("assign", m_str.assign(count, ch));
  Sync();
  return *this;
}

// Null clears the string here, whereas operator+= with null leaves it as it was.
gcstring& gcstring::assign(const char* pc) {
  KELV_GUARD_BAD_ALLOC("assign", if (pc) m_str.assign(pc); else m_str.clear());
  Sync();
  return *this;
}

gcstring& gcstring::assign(const char* pc, size_t n) {
  KELV_GUARD_BAD_ALLOC("assign", if (pc) m_str.assign(pc, n); else m_str.clear());
  Sync();
  return *this;
}

// Compares character by character and then by length, so "ab" sorts before "abc". A result of 0
// means equal, negative means this string comes first.
int gcstring::compare(const gcstring& str) const {
  return m_str.compare(0, std::string::npos, str.c_str(), str.size());
}

const char* gcstring::c_str() const { return m_str.c_str(); }
bool gcstring::empty() const { return m_str.empty(); }
size_t gcstring::find(char ch, size_t offset) const { return m_str.find(ch, offset); }
size_t gcstring::find(const gcstring& str, size_t offset) const { return m_str.find(str.c_str(), offset); }
size_t gcstring::find(const gcstring& str, size_t offset, size_t count) const {
  return m_str.find(str.c_str(), offset, count);
}
size_t gcstring::find(const char* pc, size_t offset) const { return pc ? m_str.find(pc, offset) : _npos(); }
// Only the first count characters of pc are searched for: "abcd" with count 2 looks for "ab". Null
// is reported as not found.
size_t gcstring::find(const char* pc, size_t offset, size_t count) const {
  return pc ? m_str.find(pc, offset, count) : _npos();
}
size_t gcstring::length() const { return m_str.length(); }
size_t gcstring::size() const { return m_str.size(); }

// Growing fills the new places with null characters, which count towards size().
void gcstring::resize(size_t n) {
  m_str.resize(n);
  Sync();
}

// A fixed bound, 2^63 - 1 with a 64-bit long long, not the limit of the std::string inside.
size_t gcstring::max_size() const { return static_cast<size_t>(std::numeric_limits<long long>::max()); }

// From "hello", offset 1 and count 3 give "ell". An offset equal to the size gives an empty
// string; a larger one makes std::string throw std::out_of_range.
gcstring gcstring::substr(size_t offset, size_t count) const {
  const std::string part = m_str.substr(offset, count);
  return gcstring(part.data(), part.size());
}

size_t gcstring::find_first_of(const gcstring& str, size_t offset) const {
  return m_str.find_first_of(str.c_str(), offset);
}
size_t gcstring::find_first_not_of(const gcstring& str, size_t offset) const {
  return m_str.find_first_not_of(str.c_str(), offset);
}

void gcstring::swap(gcstring& other) {
  m_str.swap(other.m_str);
  // Both sides need it: short strings may be stored inside the std::string object itself, so
  // swapping does not simply exchange the two pointers.
  Sync();
  other.Sync();
}

gcstring& gcstring::operator=(const gcstring& str) { return assign(str); }
gcstring& gcstring::operator+=(const gcstring& str) { return append(str); }
gcstring& gcstring::operator+=(char ch) { return append(1, ch); }
gcstring& gcstring::operator+=(const char* pc) {
  if (pc == nullptr) return *this;
  return append(gcstring(pc));
}
bool gcstring::operator==(const gcstring& str) const { return compare(str) == 0; }
bool gcstring::operator!=(const gcstring& str) const { return !(*this == str); }
bool gcstring::operator<(const gcstring& str) const { return compare(str) < 0; }
bool gcstring::operator>(const gcstring& str) const { return compare(str) > 0; }
// Null is turned into an empty gcstring first, so an empty string compares equal to a null
// pointer.
bool gcstring::operator==(const char* pc) const { return compare(gcstring(pc)) == 0; }
bool gcstring::operator!=(const char* pc) const { return !(*this == pc); }
gcstring::operator const char*() const { return m_str.c_str(); }

size_t gcstring::_npos() { return std::string::npos; }

void* gcstring::operator new(size_t size) {
  void* p = nullptr;
  KELV_GUARD_BAD_ALLOC("operator new", p = ::operator new(size));
  return p;
}
// The class's own operator new hides the global placement form, so it is declared again here to
// keep construction in given storage possible.
void* gcstring::operator new(size_t, void* place) { return place; }
void gcstring::operator delete(void* p) { ::operator delete(p); }
// Matches the placement form and runs if a constructor throws there; the storage belongs to the
// caller, so nothing is freed.
void gcstring::operator delete(void*, void*) {}

gcstring operator+(const gcstring& a, const gcstring& b) {
  gcstring result(a);
  result.append(b);
  return gcstring(result);
}
gcstring operator+(const char* pc, const gcstring& b) { return gcstring(pc) + b; }
gcstring operator+(const gcstring& a, const char* pc) {
  gcstring result(a);
  result.append(gcstring(pc));
  return gcstring(result);
}

void ThrowBadAlloc() {
  KELV_THROW(GENICAM_ERR_BAD_ALLOCATION, "ThrowBadAlloc", std::string("GenICam::BadAllocException= "));
}

}  // namespace Kelvorane::GenICam
