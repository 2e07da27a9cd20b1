/*
 * Lets a port node read and write a plain block of memory. Bind ties the object to a node and an
 * ID, SetData supplies the block, and Activate makes this object the one that serves the node. The
 * block is not copied, so it must stay valid until ClearData or the next SetData.
 */
#include "gcengine/adapters/DataPort.h"

#include <cstring>

#include "gcengine/Exceptions.h"

namespace gcengine::adapters {

void CheckTransfer(const void* buffer, int64_t address, int64_t length, int64_t size, const char* what) {
  if (length < 0 || (!buffer && length > 0)) GCE_THROW(InvalidArgument, "%s: bad buffer or length", what);
  // Subtracting avoids overflow in address + length. With 16 bytes available, 4 bytes at address
  // 12 pass and at 13 they throw.
  if (address < 0 || length > size || address > size - length)
    GCE_THROW(OutOfRange, "%s: %lld bytes at address %lld lie outside the %lld bytes available", what,
              static_cast<long long>(length), static_cast<long long>(address), static_cast<long long>(size));
}

bool CDataPort::Bind(INode* node, const gcstring& idText) {
  auto* construct = dynamic_cast<IPortConstruct*>(node);
  BinaryId id;
  int idLength = 0;
  // All lookups finish before a member is set, so a failed Bind changes nothing.
  if (!node || !construct || !BinaryId::FromHexText(idText, id, &idLength)) return false;
  m_node = node;
  m_construct = construct;
  m_id = id;
  m_idLength = idLength;
  // Installed under a port already serving the node (another adapter's, on the same node map): that
  // one keeps serving until this port attaches data (Activate) or goes.
  IPort* serving = construct->GetPortImpl();
  construct->SetPortImpl(this);
  if (serving && serving != static_cast<IPort*>(this)) construct->SetPortImpl(serving);
  return true;
}

void CDataPort::Unbind() {
  if (!m_node) return;
  // Kept locally because the members are cleared first; the port is already unbound when the node
  // releases it.
  IPortConstruct* construct = m_construct;
  m_node = nullptr;
  m_construct = nullptr;
  m_id = BinaryId();
  m_idLength = 0;
  construct->ReleasePortImpl(this);
}

void CDataPort::Activate() {
  if (m_construct && m_construct->GetPortImpl() != static_cast<IPort*>(this)) m_construct->SetPortImpl(this);
}

bool CDataPort::Matches(const uint8_t* id, int length) const {
  BinaryId other;
  return id && length >= 0 && BinaryId::FromBytes(id, static_cast<size_t>(length), other) && Matches(other);
}

void CDataPort::SetData(uint8_t* data, int64_t size) {
  m_data = data;
  m_size = size;
  // A separate flag lets an empty block, even one with a null pointer, count as attached.
  m_hasData = true;
}

void CDataPort::ClearData() {
  m_data = nullptr;
  m_size = 0;
  m_hasData = false;
}

void CDataPort::InvalidateNode() {
  if (m_node) m_node->InvalidateNode();
}

void CDataPort::Read(void* buffer, int64_t address, int64_t length) {
  if (!m_hasData) GCE_THROW(Access, "%s: no data attached", m_kind);
  CheckTransfer(buffer, address, length, m_size, m_kind);
  // A zero length may come with a null buffer, which memcpy must not receive.
  if (length > 0) std::memcpy(buffer, m_data + address, static_cast<size_t>(length));
}

void CDataPort::Write(const void* buffer, int64_t address, int64_t length) {
  if (!m_hasData) GCE_THROW(Access, "%s: no data attached", m_kind);
  CheckTransfer(buffer, address, length, m_size, m_kind);
  // For a cached chunk this changes the private copy, not the original buffer.
  if (length > 0) std::memcpy(m_data + address, buffer, static_cast<size_t>(length));
}

void CDataPort::SetPortImpl(IPort*) {
  GCE_THROW(LogicalError, "%s: the port takes its data from its adapter, not from another port", m_kind);
}

}  // namespace gcengine::adapters
