#pragma once
// Kelvorane::GenApi::CPortWriteList: a list of register writes, filled by a recording port node
// (or by hand) and replayed in order onto a port.

#include <cstdint>
#include <memory>

#include "../KelvoraneDefs.h"
#include "Port.h"

namespace Kelvorane {
namespace GenApi {

class KELVORANE_API CPortWriteList : public virtual IPortWriteList {
 public:
  CPortWriteList();
  // Ends every recording that a port node of the library still makes into this list.
  virtual ~CPortWriteList();
  CPortWriteList(const CPortWriteList&) = delete;
  CPortWriteList& operator=(const CPortWriteList&) = delete;

  void Write(const void* buffer, int64_t address, int64_t length) override;
  void Replay(IPort* port) override;
  void SetCookie(int64_t value) override;
  int64_t GetCookie() override;

  // The engine write list this object owns (for the library's port classes).
  void* GetPortWriteListHandle() const;

 private:
  struct Impl;  // the engine write list
  Impl* m_pImpl;
};

}  // namespace GenApi
}  // namespace Kelvorane
