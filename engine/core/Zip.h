// Extraction of the description member from a ZIP archive (stored or deflated), with every header
// field bounds-checked and the inflated size capped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace gcengine::detail {

constexpr uint64_t MaxDescriptionSize = 64ull << 20;  // 64 MiB, zipped or not

// Returns the bytes of the first member whose name ends in ".xml". Raises RuntimeException on any fault.
std::string ExtractXmlFromZip(const uint8_t* data, size_t size);

}  // namespace gcengine::detail
