// The event adapters over node maps of the library: refusals, the invalid-handle table of every
// class, and event data reaching the features and their callbacks.
#include <atomic>
#include <vector>

#include "ChunkEventTestSupport.h"
#include <kelvorane/KelvGenApi/EventAdapter1394.h>
#include <kelvorane/KelvGenApi/EventAdapterGEV.h>
#include <kelvorane/KelvGenApi/EventAdapterGeneric.h>
#include <kelvorane/KelvGenApi/EventAdapterU3V.h>
#include <kelvorane/KelvGenApi/NodeCallback.h>
#include <kelvorane/KelvGenApi/Pointer.h>
#include "genapi/chunkevent/ChunkEventSupport.h"

namespace cetest {
namespace {

// Takes the adapter through its normal null-map construction, then frees the implementation and
// leaves the pointer null, so that a call has no object to forward to and must give its
// invalid-handle answer. Clearing the pointer after the delete matters, as the adapter's own code,
// its destructor included, would otherwise see a dangling one. The base is a template parameter,
// so the inherited member is found only through this->.
template <class Adapter>
struct Emptied : Adapter {
  Emptied() : Adapter(nullptr) {
    delete this->m_pImpl;
    this->m_pImpl = nullptr;
  }
};

// Records the value of a feature each time its callback fires.
struct ValueRecorder : CNodeCallback {
  // The vector is borrowed, not copied: it has to outlive every firing of the callback.
  ValueRecorder(INode* node, std::vector<int64_t>* seen) : CNodeCallback(node, cbPostOutsideLock), m_seen(seen) {}
  // The node must be an integer feature, because the result of the cast is used unchecked. A const
  // operator can still append, since constness covers the pointer and not the vector behind it.
  void operator()(ECallbackType) const override {
    // Binding and unbinding the port notify too, while there is no event to read.
    if (IsReadable(m_pNode)) m_seen->push_back(dynamic_cast<IInteger*>(m_pNode)->GetValue());
  }
  // Frees the object itself, so a recorder must be created with new and never placed on the stack.
  void Destroy() override { delete this; }
  std::vector<int64_t>* m_seen;
};

// Event bytes as the generic adapter gets them: a GigE Vision event item, then the data.
Bytes GevItem(uint64_t timestamp, uint32_t frameID) {
  // The first eight bytes stay zero, as the tests hand the event ID to DeliverMessage as a
  // separate argument. The timestamp follows at offset 8 and the frame ID at offset 16, which
  // makes 20 bytes.
  Bytes item(8, 0);
  Append(item, Be(timestamp, 8));
  Append(item, Be(frameID, 4));
  return item;
}

// Builds the full message from the type name: "event adapter" gives "Invalid handle of type event
// adapter.".
void ExpectHandle(const std::function<void()>& call, const char* unit, const char* type, const char* function) {
  ExpectRaised(call, Kelvorane::KELVORANE_ERR_INVALID_HANDLE, std::string("Invalid handle of type ") + type + ".", unit,
               function);
}

// Members implemented in the common base report the base's unit and type name, whichever adapter
// class they are called on.
template <class Adapter>
void ExpectBaseHandles(Adapter& a, INodeMap* map) {
  const char* unit = "GenApi/EventAdapter";
  ExpectHandle([&] { a.AttachNodeMap(map); }, unit, "event adapter", "AttachNodeMap");
  ExpectHandle([&] { a.DetachNodeMap(); }, unit, "event adapter", "DetachNodeMap");
  // The qualified name runs the base version itself; a plain call would pick the derived class's
  // DeliverMessage, which reports a unit of its own.
  ExpectHandle([&] { a.CEventAdapter::DeliverMessage(nullptr, 0); }, unit, "event adapter", "DeliverMessage");
}

// The calls pass null data, null requests or a zero length, so getting the handle error also shows
// that the handle is checked ahead of the arguments.
TEST(EventAdapterHandles, EveryClassNamesItsMembersUnitsAndTypes) {
  auto map = LoadedMap();
  {
    Emptied<CEventAdapterGeneric> a;
    ExpectBaseHandles(a, map.get());
    const char* unit = "GenApi/EventAdapterGeneric";
    const char* type = "CEventAdapterGeneric";
    ExpectHandle([&] { a.DeliverMessage(nullptr, 0); }, unit, type, "DeliverMessage");
    // The type of the third argument selects the overload: a string ID here, a numeric one in the
    // next call.
    ExpectHandle([&] { a.DeliverMessage(nullptr, 0, gcstring("9001")); }, unit, type, "DeliverMessage");
    ExpectHandle([&] { a.DeliverMessage(nullptr, 0, 0x9001ul); }, unit, type, "DeliverMessage");
  }
  {
    Emptied<CEventAdapterGEV> a;
    ExpectBaseHandles(a, map.get());
    const char* unit = "GenApi/EventAdapterGEV";
    ExpectHandle([&] { a.DeliverMessage(nullptr, 0); }, unit, "CEventAdapterGEV", "DeliverMessage");
    // A bare nullptr would fit both request types, so the cast names the overload that is meant.
    ExpectHandle([&] { a.DeliverEventMessage(static_cast<const GVCP_EVENT_REQUEST*>(nullptr)); }, unit,
                 "CEventAdapterGEV", "DeliverEventMessage");
    ExpectHandle([&] { a.DeliverEventMessage(static_cast<const GVCP_EVENTDATA_REQUEST*>(nullptr)); }, unit,
                 "CEventAdapterGEV", "DeliverEventMessage");
  }
  {
    Emptied<CEventAdapterU3V> a;
    ExpectBaseHandles(a, map.get());
    const char* unit = "GenApi/EventAdapterU3V";
    ExpectHandle([&] { a.DeliverMessage(nullptr, 0); }, unit, "CEventAdapterU3V", "DeliverMessage");
    ExpectHandle([&] { a.DeliverEventMessage(nullptr); }, unit, "CEventAdapterU3V", "DeliverEventMessage");
  }
  {
    Emptied<CEventAdapter1394> a;
    ExpectBaseHandles(a, map.get());
    const char* unit = "GenApi/EventAdapter1394";
    ExpectHandle([&] { a.DeliverMessage(nullptr, 0); }, unit, "CEventAdapter1394", "DeliverMessage");
    // This member takes its event by reference, so it needs a real object where the other
    // transports accept a null pointer.
    EventData1394 data{};
    ExpectHandle([&] { a.DeliverEventMessage(data, 9); }, unit, "CEventAdapter1394", "DeliverEventMessage");
  }
}

TEST(EventAdapterConstruction, ForeignAndUnloadedMaps) {
  auto map = LoadedMap();
  NodeMap empty("Device");
  CEventAdapterGEV gev(nullptr);
  // A map with no description loaded is refused with the same error as a null map.
  ExpectNotInitialized([&] { gev.AttachNodeMap(&empty); }, "INodeMap", "GenApi/EventAdapter", "AttachNodeMap");
  // Unloaded map in the constructor: unattached, delivery reaches nothing.
  CEventAdapterGeneric unattached(&empty);
  Bytes item = GevItem(1, 2);
  // Passes if nothing is thrown; the constructor accepts the unloaded map that AttachNodeMap
  // refuses.
  unattached.DeliverMessage(item.data(), static_cast<unsigned>(item.size()), 0x9001ul);
  // A refused attach keeps the current binding.
  CEventAdapterGeneric adapter(map.get());
  ExpectNotInitialized([&] { adapter.AttachNodeMap(nullptr); }, "INodeMap", "GenApi/EventAdapter", "AttachNodeMap");
  adapter.DeliverMessage(item.data(), static_cast<unsigned>(item.size()), 0x9001ul);
  // Nothing reached this map earlier in the test, so the 2 can only come from the delivery made
  // after the refused attach.
  EXPECT_EQ(IntValue(*map, "EventExposureEndFrameID"), 2);
}

TEST(EventAdapterGeneric, EventDataReachesCallbacksWithTheRightValues) {
  auto map = LoadedMap();
  std::vector<int64_t> seen;
  INode* frameID = map->GetNode("EventExposureEndFrameID");
  frameID->RegisterCallback(new ValueRecorder(frameID, &seen));

  CEventAdapterGeneric adapter(nullptr);  // as the event processors make it
  adapter.AttachNodeMap(map.get());
  EXPECT_FALSE(Readable(*map, "EventExposureEndFrameID"));  // before the first event
  Bytes first = GevItem(0x1122334455667788, 100);
  adapter.DeliverMessage(first.data(), static_cast<unsigned>(first.size()), 0x9001ul);
  Bytes second = GevItem(7, 101);
  adapter.DeliverMessage(second.data(), static_cast<unsigned>(second.size()), gcstring("0x9001"));
  // One entry for each event, in order of delivery. Notifications from binding the port add none,
  // because the recorder skips a feature that is not readable.
  EXPECT_EQ(seen, (std::vector<int64_t>{100, 101}));
  EXPECT_EQ(IntValue(*map, "EventExposureEndTimestamp"), 7);

  // Unknown IDs reach nothing.
  adapter.DeliverMessage(first.data(), static_cast<unsigned>(first.size()), 0x9999ul);
  // The recorder fires on delivery, so an unchanged count shows that the port was not touched.
  EXPECT_EQ(seen.size(), 2u);
  // Without an ID nothing can be routed.
  ExpectEngineError([&] { adapter.DeliverMessage(first.data(), 4); }, Kelvorane::GENICAM_ERR_LOGICAL,
                    "LogicalErrorException", "GenApi/EventAdapterGeneric", "DeliverMessage");
  // Reattaching does not deliver twice; after detaching nothing arrives.
  adapter.AttachNodeMap(map.get());
  adapter.DeliverMessage(first.data(), static_cast<unsigned>(first.size()), 0x9001ul);
  // A second connection left over from the first attach would have made this 4.
  EXPECT_EQ(seen.size(), 3u);
  adapter.DetachNodeMap();
  adapter.DeliverMessage(second.data(), static_cast<unsigned>(second.size()), 0x9001ul);
  EXPECT_EQ(seen.size(), 3u);
}

// The adapters share one map but live in separate blocks, so each is destroyed before the next one
// attaches. Each delivery carries a new frame ID, so a value left by an earlier one cannot satisfy
// a check.
TEST(EventAdapterTransports, MessagesOfEachTransportReachTheFeatures) {
  auto map = LoadedMap();
  {
    CEventAdapterGEV gev(map.get());
    Bytes packet = GevEventData(0x9001, 5, Be(200, 4));
    gev.DeliverMessage(packet.data(), static_cast<unsigned>(packet.size()));
    EXPECT_EQ(IntValue(*map, "EventExposureEndFrameID"), 200);
    packet = GevEventData(0x9001, 5, Be(201, 4));
    // This entry point is given no length, so the packet behind the pointer has to be complete.
    gev.DeliverEventMessage(reinterpret_cast<const GVCP_EVENTDATA_REQUEST*>(packet.data()));
    EXPECT_EQ(IntValue(*map, "EventExposureEndFrameID"), 201);
    packet[0] = 0x43;  // not a GVCP packet
    ExpectEngineError([&] { gev.DeliverEventMessage(reinterpret_cast<const GVCP_EVENTDATA_REQUEST*>(packet.data())); },
                      Kelvorane::GENICAM_ERR_INVALID_ARGUMENT, "InvalidArgumentException", "GenApi/EventAdapterGEV",
                      "DeliverEventMessage");
    ExpectEngineError([&] { gev.DeliverMessage(packet.data(), 8); }, Kelvorane::GENICAM_ERR_INVALID_ARGUMENT,
                      "InvalidArgumentException", "GenApi/EventAdapterGEV", "DeliverMessage");
  }
  {
    CEventAdapterU3V u3v(nullptr);
    u3v.AttachNodeMap(map.get());
    Bytes message = Le(0x45563355, 4);
    Append(message, Le(0, 2));
    Append(message, Le(0x0C00, 2));
    // The 16 bytes are event_size (2), event ID (2), timestamp (8) and frame ID (4). With the 12
    // bytes in front of them the message has 28.
    Append(message, Le(16, 2));  // scd_length
    Append(message, Le(1, 2));
    Append(message, Le(0, 2));  // event_size 0: the event fills the SCD
    Append(message, Le(0x9001, 2));
    Append(message, Le(9, 8));
    Append(message, Le(300, 4));
    u3v.DeliverEventMessage(reinterpret_cast<const U3V_EVENT_MESSAGE*>(message.data()));
    EXPECT_EQ(IntValue(*map, "EventU3VFrameID"), 300);
    // Only 20 of the 28 bytes are announced, fewer than the 24 of U3V_EVENT_MESSAGE, so the head
    // itself is cut short.
    ExpectEngineError([&] { u3v.DeliverMessage(message.data(), 20); }, Kelvorane::GENICAM_ERR_INVALID_ARGUMENT,
                      "InvalidArgumentException", "GenApi/EventAdapterU3V", "DeliverMessage");
  }
  {
    CEventAdapter1394 ieee(map.get());
    // Eight bytes come before the data, so the frame ID starts at offset 8 and the message is 12
    // bytes long.
    Bytes message = Be(0x9001, 2);
    Append(message, Be(0, 2));
    Append(message, Be(4, 4));
    Append(message, Be(400, 4));
    ieee.DeliverEventMessage(*reinterpret_cast<EventData1394*>(message.data()), static_cast<unsigned>(message.size()));
    EXPECT_EQ(IntValue(*map, "Event1394FrameID"), 400);
    // The same message is refused once the stated length of 4 ends inside those first eight bytes.
    ExpectEngineError([&] { ieee.DeliverEventMessage(*reinterpret_cast<EventData1394*>(message.data()), 4); },
                      Kelvorane::GENICAM_ERR_INVALID_ARGUMENT, "InvalidArgumentException", "GenApi/EventAdapter1394",
                      "DeliverEventMessage");
  }
}

}  // namespace
}  // namespace cetest
