#pragma once
// Device memory behind an engine port, with counters of the calls that reached it: the one test port
// of the engine, adapter and value-wrapper suites.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "gcengine/Interfaces.h"

namespace kvsupport {

class MemoryPort : public gcengine::IPort {
 public:
  explicit MemoryPort(size_t size) : memory(size, 0) {}
  gcengine::EAccessMode GetAccessMode() const override { return mode; }
  void Read(void* buffer, int64_t address, int64_t length) override {
    ++reads;
    std::memcpy(buffer, At(address, length), static_cast<size_t>(length));
  }
  void Write(const void* buffer, int64_t address, int64_t length) override {
    ++writes;
    std::memcpy(At(address, length), buffer, static_cast<size_t>(length));
  }
  // The bytes at address, which must lie inside the memory (std::out_of_range otherwise).
  uint8_t* At(int64_t address, int64_t length) {
    if (address < 0 || length < 0 || static_cast<uint64_t>(address) + static_cast<uint64_t>(length) > memory.size())
      throw std::out_of_range("address outside the test port");
    return memory.data() + address;
  }
  // Little-endian values of length bytes (at most 8).
  int64_t Le(int64_t address, int64_t length) {
    int64_t v = 0;
    std::memcpy(&v, At(address, length), static_cast<size_t>(length));
    return v;
  }
  void SetLe(int64_t address, int64_t length, int64_t v) {
    std::memcpy(At(address, length), &v, static_cast<size_t>(length));
  }
  uint32_t Le32(int64_t address) { return static_cast<uint32_t>(Le(address, 4)); }
  void SetLe32(int64_t address, uint32_t v) { SetLe(address, 4, v); }

  std::vector<uint8_t> memory;
  gcengine::EAccessMode mode = gcengine::RW;
  std::atomic<int> reads{0}, writes{0};
};

}  // namespace kvsupport
