// A list of port writes (bytes, address, length), filled by a recording port node or by hand and
// replayed onto a port in insertion order. The cookie is the owner's tag, -1 until set.
#pragma once

#include <cstdint>
#include <vector>

#include "gcengine/Interfaces.h"

namespace gcengine::adapters {

class CPortWriteList : public IPortWriteList {
 public:
  // Destroying the list ends every recording into it.
  CPortWriteList() = default;
  ~CPortWriteList() override { EndRecordings(); }
  CPortWriteList(const CPortWriteList&) = delete;
  CPortWriteList& operator=(const CPortWriteList&) = delete;

  // Copies the bytes; a null buffer with a positive length or a negative length raises
  // InvalidArgumentException.
  void Write(const void* buffer, int64_t address, int64_t length) override;
  // Writes every entry to port in order; a null port raises InvalidArgumentException.
  void Replay(IPort* port) override;
  void SetCookie(int64_t cookie) override { m_cookie = cookie; }
  int64_t GetCookie() override { return m_cookie; }

  size_t GetNumEntries() const { return m_entries.size(); }
  void Clear() { m_entries.clear(); }

  struct Entry {
    std::vector<uint8_t> bytes;
    int64_t address;
  };
  const std::vector<Entry>& GetEntries() const { return m_entries; }

 private:
  std::vector<Entry> m_entries;
  int64_t m_cookie = -1;
};

}  // namespace gcengine::adapters
