#pragma once
// From the engine's list of valid values to the library's (internal).

#include <cstddef>
#include <vector>

#include <kelvorane/KelvGenApi/AutoVector.h>

namespace Kelvorane::GenApi::detail {

template <typename T>
AutoVector<T> ToValidValueList(const std::vector<T>& values) {
  AutoVector<T> list(values.size());
  for (size_t i = 0; i < values.size(); ++i) list[i] = values[i];
  return list;
}

}  // namespace Kelvorane::GenApi::detail
