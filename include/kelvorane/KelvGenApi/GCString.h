#pragma once
// Kelvorane::GenICam::gcstring: the text type of the node-access interface.
// It keeps its characters in a standard string (zero bytes allowed) and turns allocation
// failures into Kelvorane::Exception -2010 ("GenICam::BadAllocException= ...").

#include <cstddef>
#include <new>
#include <ostream>
#include <string>

#include "../KelvoraneDefs.h"

namespace Kelvorane {
namespace GenICam {

class KELVORANE_API gcstring {
 public:
  gcstring();
  gcstring(const char* pc);            // null gives the empty text
  gcstring(const char* pc, size_t n);  // exactly n bytes; null gives the empty text
  gcstring(size_t count, char ch);
  gcstring(const gcstring& str);  // copies the text up to its first zero byte
  virtual ~gcstring();

  virtual gcstring& append(const gcstring& str);
  virtual gcstring& append(size_t count, char ch);
  virtual gcstring& assign(const gcstring& str);
  virtual gcstring& assign(size_t count, char ch);
  virtual gcstring& assign(const char* pc);            // null gives the empty text
  virtual gcstring& assign(const char* pc, size_t n);  // null gives the empty text
  // Compares both whole texts, zero bytes included.
  virtual int compare(const gcstring& str) const;
  virtual const char* c_str() const;
  virtual bool empty() const;
  virtual size_t find(char ch, size_t offset = 0) const;
  virtual size_t find(const gcstring& str, size_t offset = 0) const;
  virtual size_t find(const gcstring& str, size_t offset, size_t count) const;
  virtual size_t find(const char* pc, size_t offset = 0) const;  // null finds nothing
  virtual size_t find(const char* pc, size_t offset, size_t count) const;
  virtual size_t length() const;
  virtual size_t size() const;
  virtual void resize(size_t n);
  virtual size_t max_size() const;
  virtual gcstring substr(size_t offset = 0, size_t count = _npos()) const;
  virtual size_t find_first_of(const gcstring& str, size_t offset = 0) const;
  virtual size_t find_first_not_of(const gcstring& str, size_t offset = 0) const;
  virtual void swap(gcstring& other);

  gcstring& operator=(const gcstring& str);
  gcstring& operator+=(const gcstring& str);
  gcstring& operator+=(char ch);
  gcstring& operator+=(const char* pc);
  bool operator==(const gcstring& str) const;
  bool operator!=(const gcstring& str) const;
  bool operator<(const gcstring& str) const;
  bool operator>(const gcstring& str) const;
  bool operator==(const char* pc) const;
  bool operator!=(const char* pc) const;
  operator const char*() const;

  static size_t _npos();

  static void* operator new(size_t size);
  static void* operator new(size_t size, void* place);
  static void operator delete(void* p);
  static void operator delete(void* p, void* place);

 private:
  void Sync();

  const char* m_psz;
  std::string m_str;
};

KELVORANE_API gcstring operator+(const gcstring& a, const gcstring& b);
KELVORANE_API gcstring operator+(const char* pc, const gcstring& b);
KELVORANE_API gcstring operator+(const gcstring& a, const char* pc);

// Logs and raises -2010 "GenICam::BadAllocException= ".
[[noreturn]] KELVORANE_API void ThrowBadAlloc();

inline std::ostream& operator<<(std::ostream& out, const gcstring& str) {
  try {
    const char* text = str.c_str();
    if (text == nullptr) {
      out.setstate(std::ios::badbit);
    } else {
      out << text;
    }
  } catch (const std::bad_alloc&) {
    ThrowBadAlloc();
  }
  return out;
}

}  // namespace GenICam
}  // namespace Kelvorane
