// The ZIP reader alone: finding the description member and inflating it, with every header field taken
// from the input. Whatever it returns is bounded by the inflation cap.
#include <cstddef>
#include <cstdint>

#include "Zip.h"
#include "gcengine/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const std::string xml = gcengine::detail::ExtractXmlFromZip(data, size);
    if (xml.size() > gcengine::detail::MaxDescriptionSize) __builtin_trap();
  } catch (const gcengine::GenericException&) {
  }
  return 0;
}
