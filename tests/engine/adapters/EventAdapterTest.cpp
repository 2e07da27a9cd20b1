// Event adapters and event ports over a node map with event features.
#include <gtest/gtest.h>

#include <thread>

#include "AdapterTestSupport.h"
#include "gcengine/adapters/EventAdapter.h"

using namespace kvadapt;

namespace {

// Counts callback calls and the threads they ran on.
class CountingCallback : public CNodeCallback {
 public:
  // Both references point at variables of the test body, so these must outlive any call of the
  // callback.
  CountingCallback(INode* node, int& count, std::thread::id& thread)
      : CNodeCallback(node, cbPostInsideLock), m_count(count), m_thread(thread) {}
  // The method is const, yet it can count: constness covers the reference members, not what they
  // refer to. Nothing locks the plain int, so a test that delivers on another thread must join it
  // before reading the count.
  void operator()(ECallbackType) const override {
    ++m_count;
    m_thread = std::this_thread::get_id();
  }
  // The object deletes itself here, so it has to be created with new and never on the stack.
  void Destroy() override { delete this; }

 private:
  int& m_count;
  std::thread::id& m_thread;
};

class EventAdapterTest : public ::testing::Test {
 protected:
  // gtest builds a fresh fixture for each test, so events delivered in one test leave no port
  // attached or value cached for the next.
  void SetUp() override { map = LoadDescription(ChunkEventDescription()); }
  // The node pointer is not checked, so the name must belong to an integer feature of the
  // description. A read the port cannot serve throws, and tests below rely on that.
  int64_t Int(const char* name) { return Node<IInteger>(*map, name)->GetValue(); }
  EAccessMode Mode(const char* name) { return map->GetNode(name)->GetAccessMode(); }
  std::unique_ptr<INodeMap> map;
};

}  // namespace

TEST_F(EventAdapterTest, GenericDeliveryCopiesTheDataUntilTheNextEvent) {
  CEventAdapterGeneric adapter;
  adapter.AttachNodeMap(map.get());
  EXPECT_EQ(adapter.GetNumEventPorts(), 2);
  EXPECT_EQ(Mode("EventExposureEndFrameID"), NA);

  Bytes event = GevItemWithData(0x9001, 0x1122334455667788, 41);
  adapter.DeliverMessage(event.data(), uint32_t(event.size()), uint64_t(0x9001));
  // A port that had kept the pointer instead of a copy would now read all ones rather than 41.
  std::fill(event.begin(), event.end(), 0xFF);  // the receive buffer is reused at once
  EXPECT_EQ(Int("EventExposureEndFrameID"), 41);
  EXPECT_EQ(Int("EventExposureEndTimestamp"), 0x1122334455667788);
  EXPECT_EQ(Mode("EventFrameStartFrameID"), NA) << "other IDs are untouched";

  const Bytes next = GevItemWithData(0x9001, 1, 42);
  // Text IDs are hexadecimal with or without a prefix in either case, so all three spellings mean
  // the number 0x9001.
  for (const char* id : {"9001", "0x9001", "0X9001"}) {
    adapter.DeliverMessage(next.data(), uint32_t(next.size()), std::string(id));
    EXPECT_EQ(Int("EventExposureEndFrameID"), 42) << id;
  }
  // The explicit length 9 keeps the NUL and "junk" inside the string. The bytes were built for
  // 0x9001, but the ID argument picks the port, so 42 shows up in the frame start feature.
  adapter.DeliverMessage(next.data(), uint32_t(next.size()), std::string("9002\0junk", 9));
  EXPECT_EQ(Int("EventFrameStartFrameID"), 42) << "the text ID ends at its NUL";
  EXPECT_THROW(adapter.DeliverMessage(next.data(), uint32_t(next.size()), std::string("zz")), InvalidArgumentException);

  adapter.DeliverMessage(next.data(), uint32_t(next.size()), uint64_t(0x4444));  // unknown: nothing happens
  const Bytes shortEvent = GevItemWithData(0x9001, 1, 43);
  // The frame ID is read at address 16, so an event cut to 12 bytes attaches but ends before it.
  adapter.DeliverMessage(shortEvent.data(), 12, uint64_t(0x9001));
  EXPECT_THROW(Int("EventExposureEndFrameID"), OutOfRangeException) << "reads stop at the event's length";
  // A null pointer is accepted with length 0 and refused with any claimed length, here 4.
  adapter.DeliverMessage(nullptr, 0, uint64_t(0x9001));
  EXPECT_THROW(adapter.DeliverMessage(nullptr, 4, uint64_t(0x9001)), InvalidArgumentException);
  // The generic adapter knows no message format to take an ID from, so the overload without an ID
  // is an error of use.
  EXPECT_THROW(adapter.DeliverMessage(next.data(), uint32_t(next.size())), LogicalErrorException);

  adapter.DetachNodeMap();
  EXPECT_EQ(Mode("EventExposureEndFrameID"), NA);
  // After detaching, a known ID reaches no port: the call does not throw, and the features stay
  // unavailable.
  adapter.DeliverMessage(next.data(), uint32_t(next.size()), uint64_t(0x9001));
  EXPECT_EQ(Mode("EventExposureEndFrameID"), NA);
}

TEST_F(EventAdapterTest, CallbacksFireOncePerDeliveryOnTheDeliveringThread) {
  int count = 0;
  std::thread::id thread;
  INode* feature = map->GetNode("EventExposureEndFrameID");
  feature->RegisterCallback(new CountingCallback(feature, count, thread));
  CEventAdapterGeneric adapter(map.get());
  adapter.AttachNodeMap(map.get());  // attaching again must not double the ports
  EXPECT_EQ(adapter.GetNumEventPorts(), 2);
  // Registering and attaching may already have run the callback, so the count starts again just
  // before the delivery under test.
  count = 0;
  const Bytes event = GevItemWithData(0x9001, 1, 5);
  std::thread deliverer([&] { adapter.DeliverMessage(event.data(), uint32_t(event.size()), uint64_t(0x9001)); });
  // The ID has to be taken before join, because a joined std::thread reports the empty ID.
  const std::thread::id delivererId = deliverer.get_id();
  deliverer.join();
  EXPECT_EQ(count, 1);
  EXPECT_EQ(thread, delivererId);
}

TEST_F(EventAdapterTest, ReadsOnAnotherThreadSeeWholeEvents) {
  // The event thread delivers while a dispatcher reads: every value read is one that was delivered whole.
  CEventAdapterGeneric adapter(map.get());
  const Bytes first = GevItemWithData(0x9001, 0, 0);
  // One event is delivered before the reader starts, since a port without an event is not
  // available and the first read would throw.
  adapter.DeliverMessage(first.data(), uint32_t(first.size()), uint64_t(0x9001));
  constexpr uint32_t count = 2000;
  std::thread deliverer([&] {
    for (uint32_t i = 1; i <= count; ++i) {
      // Both 32-bit halves of the timestamp equal i: i = 5 gives 0x0000000500000005. A mix of two
      // events, such as 0x0000000600000005, is no multiple of 0x100000001 and fails the modulo
      // check below.
      const Bytes event = GevItemWithData(0x9001, uint64_t(i) * 0x100000001ull, i);
      adapter.DeliverMessage(event.data(), uint32_t(event.size()), uint64_t(0x9001));
    }
  });
  int64_t last = 0;
  // The loop ends when the ID of the last event, 2000, is read. The reader may skip IDs or see one
  // twice, but it may not see them go back.
  while (last < int64_t(count)) {
    const int64_t id = Int("EventExposureEndFrameID");
    // This is a second, separate read, so a newer event may have arrived since the ID was read.
    // The two values are therefore checked one by one and not against each other.
    const int64_t timestamp = Int("EventExposureEndTimestamp");
    ASSERT_GE(id, last);
    ASSERT_LE(id, int64_t(count));
    ASSERT_EQ(timestamp % 0x100000001ll, 0);
    last = id;
  }
  deliverer.join();
}

TEST_F(EventAdapterTest, GigEVisionPackets) {
  CEventAdapterGEV adapter(map.get());
  Bytes sized1 = GevItemWithData(0x9001, 7, 1);
  Bytes sized2 = GevItemWithData(0x9002, 8, 2);
  // The first two bytes of an item hold its whole size in big-endian order. Items with data need
  // it when several share a packet, as the parser could not otherwise tell where the second one
  // starts.
  StoreUInt<ByteOrder::Big>(sized1.data(), uint16_t(sized1.size()));
  StoreUInt<ByteOrder::Big>(sized2.data(), uint16_t(sized2.size()));
  const Bytes packet = GevPacket(GvcpEventCmd, [&] {
    Bytes b = sized1;
    Append(b, sized2);
    return b;
  }());
  adapter.DeliverMessage(packet.data(), uint32_t(packet.size()));
  EXPECT_EQ(Int("EventExposureEndFrameID"), 1);
  EXPECT_EQ(Int("EventFrameStartFrameID"), 2);

  const Bytes data = GevPacket(GvcpEventDataCmd, GevItemWithData(0x9001, 9, 3));
  // No byte count is passed here, so the adapter has to take the size from the packet's own
  // header.
  adapter.DeliverEventMessage(reinterpret_cast<const GVCP_EVENTDATA_REQUEST*>(data.data()));
  EXPECT_EQ(Int("EventExposureEndFrameID"), 3);
  EXPECT_EQ(Int("EventExposureEndTimestamp"), 9);

  // One byte less than the header declares is enough to refuse the packet, and this happens before
  // a port is touched: the frame ID stays 3.
  EXPECT_THROW(adapter.DeliverMessage(data.data(), uint32_t(data.size()) - 1), InvalidArgumentException);
  EXPECT_EQ(Int("EventExposureEndFrameID"), 3) << "a refused packet delivers nothing";
  EXPECT_THROW(adapter.DeliverEventMessage(static_cast<const GVCP_EVENT_REQUEST*>(nullptr)), InvalidArgumentException);
}

TEST_F(EventAdapterTest, Usb3VisionAndIeee1394Messages) {
  // Features address the event from its head; the U3V head is 12 bytes, so frame ID 16 lies in the data.
  const Bytes u3v = U3vEventMessage(0x9002, 5, 314);
  CEventAdapterU3V adapter(map.get());
  adapter.DeliverEventMessage(reinterpret_cast<const U3V_EVENT_MESSAGE*>(u3v.data()));
  EXPECT_EQ(Int("EventFrameStartFrameID"), 314);
  EXPECT_THROW(adapter.DeliverMessage(u3v.data(), uint32_t(u3v.size()) - 1), InvalidArgumentException);

  // The ID 0x9001 stands big-endian in the first two bytes, and the frame ID fills bytes 16 to 19,
  // the last of which holds 77.
  Bytes ieee{0x90, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 77};
  CEventAdapter1394 adapter1394(map.get());
  adapter1394.DeliverEventMessage(*reinterpret_cast<const EventData1394*>(ieee.data()), uint32_t(ieee.size()));
  EXPECT_EQ(Int("EventExposureEndFrameID"), 77);
  EXPECT_THROW(adapter1394.DeliverMessage(ieee.data(), 7), InvalidArgumentException);
}

TEST_F(EventAdapterTest, EventPortBindingAndIdentity) {
  CEventPort port;
  EXPECT_EQ(port.GetEventIDLength(), 0);
  // A node that is no event port and a null node are both refused with false instead of an
  // exception, and the port stays free for the next attempt.
  EXPECT_FALSE(port.AttachNode(map->GetNode("Device")));
  EXPECT_FALSE(port.AttachNode(nullptr));
  ASSERT_TRUE(port.AttachNode(map->GetNode("EventExposureEndPort")));
  // The ID 0x9001 takes two bytes. An unbound port reports 0, before binding and again after
  // DetachNode.
  EXPECT_EQ(port.GetEventIDLength(), 2);
  EXPECT_TRUE(port.CheckEventID(uint64_t(0x9001)));
  const uint8_t id[] = {0x90, 0x01};
  EXPECT_TRUE(port.CheckEventID(id, 2));
  // With length 1 just 0x90 is compared, and a leading part of the ID is no match.
  EXPECT_FALSE(port.CheckEventID(id, 1));
  EXPECT_EQ(port.GetAccessMode(), NA);
  const Bytes event = GevItemWithData(0x9001, 1, 8);
  port.AttachEvent(event.data(), int64_t(event.size()));
  EXPECT_EQ(Int("EventExposureEndFrameID"), 8);
  const uint8_t zero[4] = {};
  // The zeros go over the frame ID at address 16. Writing to the port directly does not drop the
  // value cached in the feature, so 8 is still read until InvalidateNode is called.
  port.Write(zero, 16, 4);
  EXPECT_EQ(Int("EventExposureEndFrameID"), 8) << "cached until invalidated";
  port.InvalidateNode();
  EXPECT_EQ(Int("EventExposureEndFrameID"), 0);
  port.DetachEvent();
  EXPECT_EQ(port.GetAccessMode(), NA);
  EXPECT_THROW(port.SetPortImpl(nullptr), LogicalErrorException);
  port.DetachNode();
  // A second detach on a port that is already free must do no harm.
  port.DetachNode();
  EXPECT_EQ(port.GetEventIDLength(), 0);
}
