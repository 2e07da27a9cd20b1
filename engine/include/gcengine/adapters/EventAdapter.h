// Event adapters deliver device event messages to the event ports of a node map (its Port nodes with an
// EventID). Each event is copied into every port with its ID, whose features are then invalidated and
// whose callbacks run on the delivering thread. Unknown IDs are ignored; malformed messages raise
// InvalidArgumentException and deliver nothing. Delivery holds the node map's lock throughout.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gcengine/Interfaces.h"
#include "gcengine/adapters/EventPackets.h"
#include "gcengine/adapters/EventPort.h"
#include "gcengine/adapters/PortBinding.h"

namespace gcengine::adapters {

class CEventAdapter {
 public:
  virtual ~CEventAdapter();
  CEventAdapter(const CEventAdapter&) = delete;
  CEventAdapter& operator=(const CEventAdapter&) = delete;

  // Collects the event ports of the node map; attaching again replaces the previous binding.
  // A null map raises InvalidArgumentException.
  virtual void AttachNodeMap(INodeMap* nodeMap);
  virtual void DetachNodeMap();
  INodeMap* GetNodeMap() const { return m_binding.Map(); }
  int GetNumEventPorts() const { return static_cast<int>(m_binding.Ports().size()); }

  // Parses a message of count bytes in the adapter's transport format and delivers its events.
  virtual void DeliverMessage(const uint8_t* message, uint32_t count) = 0;

 protected:
  explicit CEventAdapter(INodeMap* nodeMap);
  // Delivers one event; returns the number of ports that took it.
  int Deliver(const BinaryId& id, const uint8_t* data, int64_t length);
  void DeliverAll(const std::vector<EventItem>& events);

 private:
  CPortBinding<CEventPort> m_binding;
};

// Events whose ID the caller knows; the data is handed over as it is.
class CEventAdapterGeneric : public CEventAdapter {
 public:
  explicit CEventAdapterGeneric(INodeMap* nodeMap = nullptr);
  // Without an ID a message cannot be routed: raises LogicalErrorException.
  void DeliverMessage(const uint8_t* message, uint32_t count) override;
  // The ID as hex text ("9001" or "0x9001"); the text ends at its first NUL.
  void DeliverMessage(const uint8_t* message, uint32_t count, const std::string& eventId);
  void DeliverMessage(const uint8_t* message, uint32_t count, uint64_t eventId);
};

class CEventAdapterGEV : public CEventAdapter {
 public:
  explicit CEventAdapterGEV(INodeMap* nodeMap = nullptr);
  void DeliverMessage(const uint8_t* message, uint32_t count) override;
  // Packets without a byte count: the header's length is believed up to the protocol's maximum, so the
  // caller must hold the whole packet.
  void DeliverEventMessage(const GVCP_EVENT_REQUEST* request);
  void DeliverEventMessage(const GVCP_EVENTDATA_REQUEST* request);

 private:
  void DeliverPacket(const GVCP_REQUEST_HEADER* header);
};

class CEventAdapterU3V : public CEventAdapter {
 public:
  explicit CEventAdapterU3V(INodeMap* nodeMap = nullptr);
  void DeliverMessage(const uint8_t* message, uint32_t count) override;
  // The caller must hold the header and the scd_length bytes that it announces.
  void DeliverEventMessage(const U3V_EVENT_MESSAGE* message);
};

class CEventAdapter1394 : public CEventAdapter {
 public:
  explicit CEventAdapter1394(INodeMap* nodeMap = nullptr);
  void DeliverMessage(const uint8_t* message, uint32_t count) override;
  void DeliverEventMessage(const EventData1394& message, uint32_t count);
};

}  // namespace gcengine::adapters
