#pragma once
// Decimal text of a number as the library writes numbers into messages: grouped as the
// process's global locale says at the time of the call (no separators under "C").
#include <sstream>
#include <string>

namespace Kelvorane::detail {

template <typename N>
std::string FormatLocaleNumber(N value) {
  std::ostringstream out;  // carries the global locale
  out << value;
  return out.str();
}

}  // namespace Kelvorane::detail
