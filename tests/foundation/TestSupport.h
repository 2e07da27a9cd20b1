#pragma once
// Small fixtures shared by the foundation suites.
#include <gtest/gtest.h>

#include <functional>
#include <locale>
#include <string>

#include <kelvorane/Exception.h>
#include "support/GlobalLocale.h"

namespace kelvtest {

// Digit grouping "1,234" under a global locale (only C locales are installed here).
struct GroupingNumpunct : std::numpunct<char> {
  char do_thousands_sep() const override { return ','; }
  std::string do_grouping() const override { return "\3"; }
};

class GroupingLocale : public kvsupport::ScopedGlobalLocale {
 public:
  GroupingLocale() : ScopedGlobalLocale(std::locale(std::locale::classic(), new GroupingNumpunct)) {}
};

// Runs body, expects a Kelvorane::Exception with the given code and function name, and
// returns it for further checks.
inline Kelvorane::Exception ExpectRaise(const std::function<void()>& body, Kelvorane::Error code,
                                        const char* function) {
  try {
    body();
  } catch (const Kelvorane::Exception& e) {
    EXPECT_EQ(e.GetError(), code);
    EXPECT_STREQ(e.GetFunctionName(), function);
    return e;
  }
  ADD_FAILURE() << "no Kelvorane::Exception";
  return Kelvorane::Exception();
}

}  // namespace kelvtest
