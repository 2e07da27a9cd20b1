#pragma once
// Kelvorane::GenApi::CEventPort: a register port whose reads are answered from the data of the
// last event attached to it. It owns its implementation and the adapter through which that sees
// the library node it is bound to; the node stays the caller's and must outlive the
// binding.

#include <cstdint>
#include <memory>

#include "../KelvoraneDefs.h"
#include "Pointer.h"
#include "Port.h"

namespace Kelvorane {
namespace GenApi {

class PortAdapter;

class KELVORANE_API CEventPort : public IPortConstruct {
 public:
  explicit CEventPort(INode* pNode = nullptr);
  virtual ~CEventPort();
  CEventPort(const CEventPort&) = delete;
  CEventPort& operator=(const CEventPort&) = delete;

  EAccessMode GetAccessMode() const override;
  virtual EInterfaceType GetPrincipalInterfaceType() const;
  // Reads and writes of the attached event data, bounded by its length.
  void Read(void* pBuffer, int64_t Address, int64_t Length) override;
  void Write(const void* pBuffer, int64_t Address, int64_t Length) override;
  // Always refused (-1006): an event port takes its data from the events attached to it.
  void SetPortImpl(IPort* pPort) override;
  EYesNo GetSwapEndianess() override;

  // Binds to pNode (true when it is an event port node); a failed bind leaves the node as it was.
  bool AttachNode(INode* pNode);
  void DetachNode();
  void InvalidateNode();

  // Copies Length bytes of event data.
  void AttachEvent(unsigned char* pBaseAddress, int64_t Length);
  void DetachEvent();
  int GetEventIDLength();
  bool CheckEventID(unsigned char* pEventIDBuffer, int BufferLength);
  bool CheckEventID(uint64_t EventID);

 private:
  CPointer<INode, IBase> m_ptrNode;
  std::shared_ptr<PortAdapter> m_spPortAdapter;
  class Impl;
  Impl* m_pEventPort;
};

}  // namespace GenApi
}  // namespace Kelvorane
