#pragma once
// Text answers of GenTL info functions.
#include <gentl/GenTLDefs.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace Kelvorane::transport {

// Reads a text whose size the producer tells: asks the size with a null buffer, then reads into
// a buffer of that size. When the read answers -1016 (the text grew in between) the size is
// asked again with a null buffer; the size a failed call wrote back is never used, since
// producers differ in what they leave there. The text ends at its first zero byte or at the
// returned size. Returns the first non-zero status of the last attempt.
template <typename Call>
GC_ERROR QueryText(Call&& call, std::string& text) {
  GC_ERROR rc = GC_ERR_BUFFER_TOO_SMALL;
  for (int attempt = 0; attempt < 3 && rc == GC_ERR_BUFFER_TOO_SMALL; ++attempt) {
    size_t size = 0;
    rc = call(nullptr, &size);
    if (rc != GC_ERR_SUCCESS) return rc;
    if (size == 0 || size > (size_t{1} << 20)) return GC_ERR_INVALID_VALUE;
    std::vector<char> buffer(size, '\0');
    size_t given = size;
    rc = call(buffer.data(), &given);
    if (rc == GC_ERR_SUCCESS) {
      const auto end = buffer.begin() + static_cast<std::ptrdiff_t>(given < size ? given : size);
      text.assign(buffer.begin(), std::find(buffer.begin(), end, '\0'));
    }
  }
  return rc;
}

// The text of a fixed-size buffer up to its first zero byte (never beyond the buffer).
inline std::string TextOf(const char* buffer, size_t capacity) {
  return std::string(buffer, strnlen(buffer, capacity));
}

}  // namespace Kelvorane::transport
