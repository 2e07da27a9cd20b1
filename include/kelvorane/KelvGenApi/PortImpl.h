#pragma once
// Kelvorane::GenApi::CPortImpl: the base of a concrete register port. A derived port adds
// GetAccessMode, Read and Write; the node map that connects to it hands it the node that stands
// for it (SetPortImpl), which Replay invalidates after replaying a write list.

#include "../KelvoraneDefs.h"
#include "Pointer.h"
#include "Port.h"

namespace Kelvorane {
namespace GenApi {

class CPortImpl : public IPortConstruct, public IPortReplay {
 public:
  CPortImpl() = default;
  virtual ~CPortImpl() {}

  // The port must be a node (a port node of the node map being connected); anything else, and a
  // null port, leave this port without a node.
  void SetPortImpl(IPort* port) override { m_ptrPort = static_cast<IBase*>(port); }

  EYesNo GetSwapEndianess() override { return No; }

  void Replay(IPortWriteList* list, bool invalidate) override {
    if (list != nullptr) list->Replay(this);
    if (invalidate && m_ptrPort.IsValid()) m_ptrPort->InvalidateNode();
  }

 protected:
  CPointer<INode, IBase> m_ptrPort;
};

}  // namespace GenApi
}  // namespace Kelvorane
