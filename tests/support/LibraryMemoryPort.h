#pragma once
// Register memory behind a port of the library (CPortImpl), with a count of the reads and a log of the
// writes: the device stand-in of the node-map and feature suites.
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <kelvorane/KelvGenApi/PortImpl.h>

namespace kvsupport {

class LibraryMemoryPort : public Kelvorane::GenApi::CPortImpl {
 public:
  explicit LibraryMemoryPort(size_t size) : memory(size, 0) {}
  Kelvorane::GenApi::EAccessMode GetAccessMode() const override { return Kelvorane::GenApi::RW; }
  void Read(void* buffer, int64_t address, int64_t length) override {
    ++reads;
    std::memcpy(buffer, memory.data() + address, static_cast<size_t>(length));
  }
  void Write(const void* buffer, int64_t address, int64_t length) override {
    writes.push_back({address, length});
    std::memcpy(memory.data() + address, buffer, static_cast<size_t>(length));
  }
  // The port node the library bound to this port, or null.
  Kelvorane::GenApi::INode* Bound() { return m_ptrPort.IsValid() ? m_ptrPort.operator->() : nullptr; }

  std::vector<uint8_t> memory;
  std::vector<std::pair<int64_t, int64_t>> writes;
  int reads = 0;
};

}  // namespace kvsupport
