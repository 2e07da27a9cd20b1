// An event port serves the registers of one Port node that has an EventID from a copy of the last event
// delivered with that ID. Before the first event the port reports NA; the copy stays readable until the
// next event with the ID, DetachEvent or DetachNode, so features can be read later on another thread.
#pragma once

#include <cstdint>
#include <vector>

#include "gcengine/adapters/DataPort.h"

namespace gcengine::adapters {

class CEventPort : public CDataPort {
 public:
  // Binds to node when it is a Port node with a valid EventID; otherwise the event port starts unbound.
  explicit CEventPort(INode* node = nullptr);
  ~CEventPort() override;

  // Binds to another port node (releasing the current one first); false, and unbound, when node is null
  // or not a Port node with a valid EventID.
  bool AttachNode(INode* node);
  void DetachNode();

  // Copies length bytes of event data and invalidates the features on the port.
  void AttachEvent(const uint8_t* data, int64_t length);
  void DetachEvent();

  int GetEventIDLength() const { return IdLength(); }
  bool CheckEventID(const uint8_t* id, int length) const { return Matches(id, length); }
  bool CheckEventID(uint64_t id) const { return Matches(BinaryId::FromNumber(id)); }
  bool CheckEventID(const BinaryId& id) const { return Matches(id); }

 private:
  std::vector<uint8_t> m_copy;
};

}  // namespace gcengine::adapters
