/*
 * Takes event messages from several transports and hands their contents to the event ports of a
 * node map. Each transport's entry points pass the raw bytes through ParseOrThrow, which yields a
 * list of EventItem, and DeliverAll sends the items one by one to Deliver. The generic adapter
 * skips parsing, because its caller supplies the event ID. Deliver offers the data to the ports
 * held in m_binding, which AttachNodeMap fills and DetachNodeMap releases.
 */
#include "gcengine/adapters/EventAdapter.h"

#include <cstring>

#include "gcengine/Exceptions.h"
#include "gcengine/adapters/MapLock.h"

namespace gcengine::adapters {

CEventAdapter::CEventAdapter(INodeMap* nodeMap) {
  if (nodeMap) AttachNodeMap(nodeMap);
}

CEventAdapter::~CEventAdapter() { DetachNodeMap(); }

// The factory makes a port only for a node that is a port construct and has a non-empty event ID;
// for other nodes it returns null.
void CEventAdapter::AttachNodeMap(INodeMap* nodeMap) {
  m_binding.Attach(nodeMap, [](INode* node) {
    return dynamic_cast<IPortConstruct*>(node) && !node->GetEventID().empty() ? std::make_unique<CEventPort>(node)
                                                                              : nullptr;
  });
}

void CEventAdapter::DetachNodeMap() { m_binding.Detach(); }

// Returns how many ports took the event. Zero means that no port has this ID, which is not an
// error here. Null data is accepted only with length 0.
int CEventAdapter::Deliver(const BinaryId& id, const uint8_t* data, int64_t length) {
  if (length < 0 || (!data && length > 0)) GCE_THROW(InvalidArgument, "DeliverMessage: bad message or byte count");
  int taken = 0;
  // One engine call: a feature on several ports with this ID fires its callbacks once.
  RunAsOneCall(m_binding.Map(), [&] {
    for (auto& port : m_binding.Ports()) {
      if (port->CheckEventID(id)) {
        port->AttachEvent(data, length);
        ++taken;
      }
    }
  });
  return taken;
}

void CEventAdapter::DeliverAll(const std::vector<EventItem>& events) {
  // Every item is a separate Deliver call, so when two items of one message carry the same ID, the
  // second replaces the first in the port.
  for (const EventItem& event : events) Deliver(event.ID, event.Data, event.Length);
}

namespace {

// Parses with parser or raises InvalidArgumentException naming the transport; a negative count (from a
// header that cannot be believed) is refused too.
template <class Parser>
std::vector<EventItem> ParseOrThrow(Parser parser, const void* message, int64_t count, const char* transport) {
  std::vector<EventItem> events;
  // The sign is tested first, so the parser never sees a negative count. The whole message is
  // parsed before anything is delivered, so a malformed tail means that no item reaches a port.
  if (count < 0 || !parser(static_cast<const uint8_t*>(message), count, events))
    GCE_THROW(InvalidArgument, "DeliverMessage: malformed %s event message of %lld bytes", transport,
              static_cast<long long>(count));
  return events;
}

}  // namespace

// Generic

CEventAdapterGeneric::CEventAdapterGeneric(INodeMap* nodeMap) : CEventAdapter(nodeMap) {}

void CEventAdapterGeneric::DeliverMessage(const uint8_t*, uint32_t) {
  GCE_THROW(LogicalError, "DeliverMessage: a generic event needs its event ID");
}

void CEventAdapterGeneric::DeliverMessage(const uint8_t* message, uint32_t count, const std::string& eventId) {
  BinaryId id;
  // Going through c_str() cuts the text at the first embedded NUL, so the ID parsed is the same
  // text the error message prints.
  if (!BinaryId::FromHexText(std::string(eventId.c_str()), id))
    GCE_THROW(InvalidArgument, "DeliverMessage: '%s' is not an event ID", eventId.c_str());
  Deliver(id, message, count);
}

void CEventAdapterGeneric::DeliverMessage(const uint8_t* message, uint32_t count, uint64_t eventId) {
  Deliver(BinaryId::FromNumber(eventId), message, count);
}

// GigE Vision

CEventAdapterGEV::CEventAdapterGEV(INodeMap* nodeMap) : CEventAdapter(nodeMap) {}

void CEventAdapterGEV::DeliverMessage(const uint8_t* message, uint32_t count) {
  DeliverAll(ParseOrThrow(ParseGevEventPacket, message, count, "GigE Vision"));
}

void CEventAdapterGEV::DeliverPacket(const GVCP_REQUEST_HEADER* header) {
  // The size comes from the header itself, so the memory behind it must hold as many bytes as its
  // length field announces. A null header gives -1, which ParseOrThrow refuses.
  DeliverAll(ParseOrThrow(ParseGevEventPacket, header, GevPacketSizeFromHeader(header), "GigE Vision"));
}

void CEventAdapterGEV::DeliverEventMessage(const GVCP_EVENT_REQUEST* request) {
  // A null request is passed on as a null header and ends as an InvalidArgument exception.
  DeliverPacket(request ? &request->Header : nullptr);
}

void CEventAdapterGEV::DeliverEventMessage(const GVCP_EVENTDATA_REQUEST* request) {
  DeliverPacket(request ? &request->Header : nullptr);
}

// USB3 Vision

CEventAdapterU3V::CEventAdapterU3V(INodeMap* nodeMap) : CEventAdapter(nodeMap) {}

void CEventAdapterU3V::DeliverMessage(const uint8_t* message, uint32_t count) {
  DeliverAll(ParseOrThrow(ParseU3vEventMessage, message, count, "USB3 Vision"));
}

void CEventAdapterU3V::DeliverEventMessage(const U3V_EVENT_MESSAGE* message) {
  DeliverAll(ParseOrThrow(ParseU3vEventMessage, message, U3vMessageSizeFromHeader(message), "USB3 Vision"));
}

// IEEE 1394

CEventAdapter1394::CEventAdapter1394(INodeMap* nodeMap) : CEventAdapter(nodeMap) {}

void CEventAdapter1394::DeliverMessage(const uint8_t* message, uint32_t count) {
  DeliverAll(ParseOrThrow(Parse1394Event, message, count, "IEEE 1394"));
}

void CEventAdapter1394::DeliverEventMessage(const EventData1394& message, uint32_t count) {
  // The count may exceed the size of the structure, and the caller must own that many bytes from
  // its address on.
  DeliverAll(ParseOrThrow(Parse1394Event, &message, count, "IEEE 1394"));
}

}  // namespace gcengine::adapters
