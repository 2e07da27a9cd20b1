/*
 * Binds one node to event data: AttachEvent stores a private copy, so the caller's buffer may go
 * afterwards.
 */
#include "gcengine/adapters/EventPort.h"

#include "gcengine/Exceptions.h"
#include "gcengine/adapters/MapLock.h"

namespace gcengine::adapters {

CEventPort::CEventPort(INode* node) : CDataPort("Event port") { AttachNode(node); }

CEventPort::~CEventPort() { DetachNode(); }

bool CEventPort::AttachNode(INode* node) {
  DetachNode();
  return node && Bind(node, node->GetEventID());
}

void CEventPort::DetachNode() {
  if (!IsBound()) return;
  // Must precede Unbind, since dropping the data still locks and invalidates through the bound
  // node.
  DetachEvent();
  Unbind();
}

void CEventPort::AttachEvent(const uint8_t* data, int64_t length) {
  if (length < 0 || (!data && length > 0))
    GCE_THROW(InvalidArgument, "AttachEvent: bad data or length %lld", static_cast<long long>(length));
  {
    const auto lock = LockNodeMap(GetPortNode());
    m_copy.assign(data, data + length);
    // Set again after each assign, which may have moved the buffer.
    SetData(m_copy.data(), length);
  }
  Activate();
  InvalidateNode();
}

void CEventPort::DetachEvent() {
  if (!HasData()) return;
  {
    const auto lock = LockNodeMap(GetPortNode());
    // Clear the reference before the buffer it points to.
    ClearData();
    m_copy.clear();
  }
  InvalidateNode();
}

}  // namespace gcengine::adapters
