// The handler vocabulary: event types set by the handler classes, one EventHandler per handler,
// the device-event fields, callback records, the producer event numbers and the payload parsers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <kelvorane/DeviceEventUtility.h>
#include <kelvorane/EventHandler.h>
#include <kelvorane/Exception.h>
#include "events/EventCallbackInfo.h"

using namespace Kelvorane;

namespace {

// Small concrete handlers with empty callbacks let the tests read the event type that each library
// base class sets. Further tests check the device-event fields, callback records that are copied
// and then called, and the table from producer name and event type to event number. The payload
// tests build byte buffers by hand and check both the decoded fields and that a refused size
// leaves the output record alone. No producer or event thread is involved; everything runs
// directly on the test's thread.
struct Device : DeviceEventHandler {
  void OnDeviceEvent(GenICam::gcstring) override {}
};
struct Iface : InterfaceEventHandler {
  void OnDeviceArrival(uint64_t) override {}
  void OnDeviceRemoval(uint64_t) override {}
};
struct System : SystemEventHandler {
  void OnInterfaceArrival(std::string) override {}
  void OnInterfaceRemoval(std::string) override {}
};
struct Arrival : DeviceArrivalEventHandler {
  void OnDeviceArrival(uint64_t) override {}
};
struct IfaceRemoval : InterfaceRemovalEventHandler {
  void OnInterfaceRemoval(std::string) override {}
};

TEST(Handlers, EachClassSetsItsEventTypeOnOneSharedBase) {
  Device device;
  Iface iface;
  System system;
  Arrival arrival;
  IfaceRemoval removal;
  EXPECT_EQ(device.GetEventType(), EVENT_DEVICE);
  // An arrival-only handler still reports the combined arrival and removal type, so the type alone
  // doesn't tell which callbacks a handler has.
  EXPECT_EQ(arrival.GetEventType(), EVENT_DEVICE_ARRIVAL_REMOVAL);
  EXPECT_EQ(removal.GetEventType(), EVENT_INTERFACE_ARRIVAL_REMOVAL);
  EXPECT_EQ(system.GetEventType(), EVENT_INTERFACE_ARRIVAL_REMOVAL);
  // One EventHandler whichever interface it is reached through.
  EventHandler& viaArrival = static_cast<IDeviceArrivalEventHandler&>(iface);
  EventHandler& viaRemoval = static_cast<IDeviceRemovalEventHandler&>(iface);
  // If each interface carried its own EventHandler, the addresses would differ and a type set
  // through one would stay unseen through the other.
  EXPECT_EQ(&viaArrival, &viaRemoval);
  EXPECT_EQ(viaRemoval.GetEventType(), EVENT_DEVICE_ARRIVAL_REMOVAL);
  viaArrival.SetEventType(EVENT_UNKNOWN);
  EXPECT_EQ(viaRemoval.GetEventType(), EVENT_UNKNOWN);
}

TEST(Handlers, FreshDeviceEventHandlerHasNoEvent) {
  Device device;
  EXPECT_EQ(device.GetDeviceEventId(), 0u);
  EXPECT_STREQ(device.GetDeviceEventName().c_str(), "");
  EXPECT_EQ(device.GetEventPayloadData(), nullptr);
  EXPECT_EQ(device.GetEventPayloadDataSize(), 0u);
  uint8_t bytes[3] = {1, 2, 3};
  device.SetEventPayload(bytes, sizeof bytes);
  // The same address comes back, so the handler refers to the caller's buffer instead of copying
  // it: the bytes must outlive their use through the handler.
  EXPECT_EQ(device.GetEventPayloadData(), bytes);
  EXPECT_EQ(device.GetEventPayloadDataSize(), 3u);
}

TEST(Handlers, CopiedRecordCallsTheSameHandlerThroughItsOverride) {
  struct Counting : DeviceArrivalEventHandler {
    std::vector<uint64_t> serials;
    void OnDeviceArrival(uint64_t serial) override { serials.push_back(serial); }
  } handler;
  // The record's callback captures this raw pointer, so the handler has to outlive the record and
  // its copies.
  IDeviceArrivalEventHandler* viaInterface = &handler;
  EventCallbackInfo record(
      &handler, CALLBACK_DEVICE_ARRIVAL,
      EventCallbackInfo::SerialCallback([viaInterface](uint64_t s) { viaInterface->OnDeviceArrival(s); }));
  const EventCallbackInfo copy(record);
  copy.CallSerialCallback(42);
  record.CallSerialCallback(7);
  // Both calls land in one handler, in call order: 42 through the copy, then 7 through the
  // original.
  EXPECT_EQ(handler.serials, (std::vector<uint64_t>{42, 7}));
  EXPECT_EQ(copy.handler, &handler);
  EXPECT_FALSE(copy.interfaceCallback);
  // Only the callback kind given to the constructor is set; calling another kind meets an empty
  // std::function, which throws.
  EXPECT_THROW(copy.CallInterfaceCallback("x"), std::bad_function_call);
}

TEST(Handlers, ProducerEventNumbers) {
  // The same event type can map to different numbers: arrival and removal of devices is 1001 for
  // one producer and 1004 for the other. The last two rows differ from a known name by one
  // letter's case or a trailing space and get 1000 instead of 4. A known producer's logging event
  // is 1000 too, so that number doesn't prove an unknown name.
  const struct {
    const char* producer;
    EventType type;
    uint32_t expected;
  } kCases[] = {
      {"NORQ GenTL Producer", EVENT_DEVICE_ARRIVAL_REMOVAL, 1001},
      {"NORQ GenTL Producer", EVENT_DEVICE, 4},
      {"NORQ GenTL Producer", EVENT_DEVICE_SPECIFIC, 1002},
      {"NORQ GenTL Producer", EVENT_NEW_BUFFER, 1},
      {"NORQ GenTL Producer", EVENT_INTERFACE_ARRIVAL_REMOVAL, 1003},
      {"NORQ GenTL Producer", EVENT_LOGGING, 1000},
      {"EuresysCoaxlink", EVENT_DEVICE_ARRIVAL_REMOVAL, 1004},
      {"EuresysCoaxlink", EVENT_DEVICE, 4},
      {"EuresysCoaxlink", EVENT_NEW_BUFFER, 1},
      {"EuresysCoaxlink", EVENT_INTERFACE_ARRIVAL_REMOVAL, 1000},
      {"NORQ GenTL producer", EVENT_DEVICE, 1000},  // exact comparison
      {"NORQ GenTL Producer ", EVENT_DEVICE, 1000},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(MapProducerEventId(c.producer, c.type), c.expected) << c.producer << " " << c.type;
  }
}

// Packs result at offset 0, confidence at 4 and frame at 8, 4 + 4 + 8 = 16 bytes, in the host's
// byte order.
std::vector<uint8_t> InferencePayload(int32_t result, uint32_t confidence, uint64_t frame) {
  std::vector<uint8_t> p(16);
  std::memcpy(p.data(), &result, 4);
  std::memcpy(p.data() + 4, &confidence, 4);
  std::memcpy(p.data() + 8, &frame, 8);
  return p;
}

TEST(PayloadParsers, InferenceOfExactlySixteenBytes) {
  const std::vector<uint8_t> p = InferencePayload(-3, 32767, 0x1122334455667788ull);
  DeviceEventInferenceData out{};
  DeviceEventUtility::ParseDeviceEventInference(p.data(), p.size(), out);
  EXPECT_EQ(out.result, -3);
  EXPECT_NEAR(out.confidence, 0.49999f, 1e-5);
  EXPECT_EQ(out.frameID, 0x1122334455667788ull);
  // Confidence is the raw number divided by 65535 and isn't clamped: 131070 gives 2.0. These
  // quotients are exact in a float, so plain equality works here, unlike 32767 / 65535 above.
  for (auto [confidence, expected] : {std::pair{65535u, 1.0f}, std::pair{0u, 0.0f}, std::pair{131070u, 2.0f}}) {
    const std::vector<uint8_t> q = InferencePayload(0, confidence, 0);
    DeviceEventUtility::ParseDeviceEventInference(q.data(), q.size(), out);
    EXPECT_EQ(out.confidence, expected);
  }
}

TEST(PayloadParsers, WrongSizesAreRefusedAndLeaveTheRecord) {
  // The buffer is as long as the largest size tried, so even a parser that wrongly accepted 17
  // would stay inside it.
  const std::vector<uint8_t> p(17, 0xAB);
  // Eight is the length the exposure-end parser accepts, while 15 and 17 miss the required 16 by
  // one on either side.
  for (size_t size : {size_t{0}, size_t{8}, size_t{15}, size_t{17}}) {
    DeviceEventInferenceData out{5, 0.5f, 9};
    try {
      DeviceEventUtility::ParseDeviceEventInference(p.data(), size, out);
      // Reached only when the parser failed to throw; the streamed size names the case.
      ADD_FAILURE() << size;
    } catch (const Exception& e) {
      EXPECT_EQ(e.GetError(), KELVORANE_ERR_INVALID_VALUE);
      EXPECT_NE(std::string(e.GetErrorMessage()).find("EventInference payload data cannot be parsed."),
                std::string::npos);
    }
    // The values set before the call must survive, so the size has to be checked before any field
    // is written.
    EXPECT_EQ(out.result, 5);
    EXPECT_EQ(out.frameID, 9u);
  }
  // Sixteen is the inference length, refused here because this payload must be exactly 8 bytes.
  for (size_t size : {size_t{0}, size_t{7}, size_t{9}, size_t{16}}) {
    DeviceEventExposureEndData out{77};
    try {
      DeviceEventUtility::ParseDeviceEventExposureEnd(p.data(), size, out);
      ADD_FAILURE() << size;
    } catch (const Exception& e) {
      EXPECT_EQ(e.GetError(), KELVORANE_ERR_INVALID_VALUE);
    }
    EXPECT_EQ(out.frameID, 77u);
  }
  const uint64_t frame = 123456789;
  DeviceEventExposureEndData out{};
  DeviceEventUtility::ParseDeviceEventExposureEnd(reinterpret_cast<const uint8_t*>(&frame), 8, out);
  EXPECT_EQ(out.frameID, frame);
}

}  // namespace
