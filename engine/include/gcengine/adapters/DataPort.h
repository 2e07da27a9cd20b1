// Common ground of chunk and event ports: the binding to one Port node identified by a hex ID, and reads
// and writes bounded by the data the port currently holds (NA while it holds none).
#pragma once

#include <cstdint>

#include "gcengine/Interfaces.h"
#include "gcengine/adapters/BinaryId.h"

namespace gcengine::adapters {

class CDataPort : public IPortConstruct {
 public:
  CDataPort(const CDataPort&) = delete;
  CDataPort& operator=(const CDataPort&) = delete;

  bool IsBound() const { return m_node != nullptr; }
  INode* GetPortNode() const { return m_node; }
  // Invalidates the features on the port and fires their callbacks.
  void InvalidateNode();
  // Makes this port the one its node reads from again, when another port (of another adapter on the
  // same node map) took the node over since; the node's features are then invalidated.
  void Activate();
  EInterfaceType GetPrincipalInterfaceType() const { return intfIPort; }

  // IPort: bounded by the data held.
  void Read(void* buffer, int64_t address, int64_t length) override;
  void Write(const void* buffer, int64_t address, int64_t length) override;
  EAccessMode GetAccessMode() const override { return m_hasData ? RW : NA; }
  // IPortConstruct: such a port takes its data from its owner, never from another port.
  void SetPortImpl(IPort* port) override;
  EYesNo GetSwapEndianess() override { return No; }

 protected:
  explicit CDataPort(const char* kind) : m_kind(kind) {}
  ~CDataPort() override = default;

  // Binds to node (a Port node) when idText is a valid ID, installing this port as its implementation
  // (under the one serving the node now, if any, until Activate).
  bool Bind(INode* node, const gcstring& idText);
  // Releases the node: another port installed on it before (another adapter's) takes over again.
  void Unbind();
  bool Matches(const BinaryId& id) const { return IsBound() && id == m_id; }
  bool Matches(const uint8_t* id, int length) const;
  int IdLength() const { return m_node ? m_idLength : 0; }
  // The bytes that reads and writes address (data may be null when size is 0).
  void SetData(uint8_t* data, int64_t size);
  void ClearData();
  bool HasData() const { return m_hasData; }

 private:
  const char* m_kind;
  INode* m_node = nullptr;
  IPortConstruct* m_construct = nullptr;
  BinaryId m_id;
  int m_idLength = 0;
  uint8_t* m_data = nullptr;
  int64_t m_size = 0;
  bool m_hasData = false;
};

// Checks a transfer of length bytes at address against a data block of size bytes (64-bit safe); raises
// OutOfRangeException when it does not fit and InvalidArgumentException for a null buffer.
void CheckTransfer(const void* buffer, int64_t address, int64_t length, int64_t size, const char* what);

}  // namespace gcengine::adapters
