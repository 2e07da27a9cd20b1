#pragma once
// Evaluating a whole description without a device: a port of zeros, connecting it to every port
// node, and reading every readable value as text (what a consumer listing all features does).
// Used by nodemap-check, the description fuzz target and the tests that read whole descriptions.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gcengine/Interfaces.h"

namespace gcengine {

// A register space of zeros that accepts every write.
class ZeroPort : public IPort {
 public:
  EAccessMode GetAccessMode() const override { return RW; }
  void Read(void* buffer, int64_t, int64_t length) override {
    if (length > 0) std::memset(buffer, 0, size_t(length));
  }
  void Write(const void*, int64_t, int64_t) override {}
};

// Connects port to every Port node of the map.
void ConnectEveryPort(INodeMap& map, IPort& port);

struct ReadAllResult {
  size_t read = 0;                    // values read as text
  size_t unreadable = 0;              // values neither RO nor RW (event and chunk data unattached, NA, NI)
  std::vector<std::string> failures;  // "<feature>: <error>" for each read that threw
};

// Reads every readable value of the map as text; categories are left out.
ReadAllResult ReadEveryValue(INodeMap& map);

}  // namespace gcengine
