#pragma once
// Sets the process's global C++ locale for one scope and puts the previous one back when the scope
// ends, also when a failed assertion leaves the test early: a locale left behind would change the
// number texts of every later test in the same executable.
#include <locale>

namespace kvsupport {

class ScopedGlobalLocale {
 public:
  explicit ScopedGlobalLocale(const std::locale& locale) : m_old(std::locale::global(locale)) {}
  ~ScopedGlobalLocale() { std::locale::global(m_old); }
  ScopedGlobalLocale(const ScopedGlobalLocale&) = delete;
  ScopedGlobalLocale& operator=(const ScopedGlobalLocale&) = delete;

 private:
  std::locale m_old;
};

}  // namespace kvsupport
