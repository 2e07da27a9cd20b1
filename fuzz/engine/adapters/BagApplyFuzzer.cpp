// A feature-set text loaded into a node map: the stream reader, then LoadFromBag writing each entry into
// the features of every kind (with or without the verify pass).
#include <sstream>

#include "FuzzSupport.h"
#include "gcengine/adapters/FeatureBag.h"

using namespace kvfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  CFeatureBag bag;
  try {
    in >> bag;
    gcstring_vector errors;
    const bool loaded = bag.LoadFromBag(&ValueMap(), (data[0] & 1) != 0, &errors);
    if (!loaded && errors.empty()) __builtin_trap();  // a failed load names its problems
  } catch (const GenericException&) {
  }
  return 0;
}
