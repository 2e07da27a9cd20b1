// The feature-set stream reader, then writing the result and reading it back.
#include <sstream>

#include "FuzzSupport.h"
#include "gcengine/adapters/FeatureBag.h"

using namespace kvfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  CFeatureBag bag;
  try {
    in >> bag;
  } catch (const GenericException&) {
    return 0;
  }
  if (bag.GetNames().size() != bag.GetValues().size()) __builtin_trap();
  std::stringstream again;
  again << bag;
  CFeatureBag copy;
  again >> copy;
  return 0;
}
