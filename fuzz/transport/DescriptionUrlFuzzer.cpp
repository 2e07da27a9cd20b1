// What a module reports about its description: the URL text, the zipped bytes read through the port, and
// the model and serial number that name the cache file. First byte: which; the rest is the input (model
// and serial split at the first NUL). A cache file name never leaves its folder.
#include <cstddef>
#include <cstdint>
#include <string>

#include <kelvorane/Exception.h>
#include "transport/XmlFileUtils.h"

using namespace Kelvorane::XmlFileUtils;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    switch (data[0] % 3) {
      case 0: {
        const UrlInfo info = GetXMLInfoFromUrl(text);
        if (!info.isFile && (info.address == 0 || info.length == 0)) __builtin_trap();
        break;
      }
      case 1:
        UncompressGenICamXML(text);
        break;
      default: {
        const size_t split = text.find('\0');
        const std::string model = text.substr(0, split);
        const std::string serial = split == std::string::npos ? std::string() : text.substr(split + 1);
        const std::string name = GetCacheFileName(model, serial, ".xml");
        if (name.find('/') != std::string::npos || name == "." || name == "..") __builtin_trap();
        break;
      }
    }
  } catch (const Kelvorane::Exception&) {
  }
  return 0;
}
