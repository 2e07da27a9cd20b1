#pragma once
// Text answers of GenTL info functions and GenTL's ID lists.
#include <gentl/GenTLDefs.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

// One of GenTL's ID lists: the interfaces of a system, the devices of an interface or the data
// streams of a device.
struct IdList {
  GC_ERROR status = GC_ERR_SUCCESS;  // the first failure; the list is empty then
  bool countFailed = false;          // the failure was the count's (otherwise an ID's)
  std::vector<std::string> ids;
};

// Reads an ID list through a module wrapper: the count (`count`, e.g. &TLSystem::GetNumInterfaces),
// then every ID by its index (`idAt`, e.g. &TLSystem::GetInterfaceID) into a zeroed buffer of
// `capacity` bytes; an ID ends at its first zero byte. Stops at the first failure.
template <typename Module, typename CountCall, typename IdCall>
IdList ReadIdList(Module& module, CountCall count, IdCall idAt, size_t capacity) {
  IdList list;
  uint32_t n = 0;
  list.status = (module.*count)(&n);
  if (list.status != GC_ERR_SUCCESS) {
    list.countFailed = true;
    return list;
  }
  std::vector<char> buffer(capacity);
  for (uint32_t i = 0; i < n; ++i) {
    std::fill(buffer.begin(), buffer.end(), '\0');
    size_t size = capacity;
    list.status = (module.*idAt)(i, buffer.data(), &size);
    if (list.status != GC_ERR_SUCCESS) {
      list.ids.clear();
      return list;
    }
    list.ids.push_back(TextOf(buffer.data(), capacity));
  }
  return list;
}

}  // namespace Kelvorane::transport
