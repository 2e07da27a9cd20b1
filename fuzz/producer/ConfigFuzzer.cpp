// The producer's configuration file: sections, keys and values, camera settings, interface and fault
// lines, options. A refused file names its problem.
#include <sstream>

#include "Config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  norq::sim::Config config;
  std::string error;
  if (!norq::sim::ParseConfig(in, &config, &error) && error.empty()) __builtin_trap();
  if (config.placements.size() > config.cameras.size()) __builtin_trap();
  return 0;
}
