/*
 * Builds event messages as flat byte blocks and reads the event ID back out of a remote-device
 * message. The arrival messages share one helper for flag and text and have fixed sizes, while a
 * remote-device message takes its layout and byte order from the transport. Blocks start zeroed,
 * so bytes that are not written stay 0.
 */
#include "EventMessages.h"

#include "Config.h"

#include <algorithm>
#include <cstdlib>

namespace norq::sim {
namespace {

// A fixed-size message: int32 flag at 0 and a NUL-terminated text at `textOffset`.
EventItem FlagAndText(size_t size, bool arrival, size_t textOffset, const std::string& text) {
  std::vector<uint8_t> bytes(size, 0);
  const int32_t flag = arrival ? 1 : 0;
  std::memcpy(bytes.data(), &flag, sizeof flag);
  // Cuts the text so that one zero byte remains as its end: 251 characters fit in an interface
  // message (260 - 8 - 1), 127 in a device message (144 - 16 - 1).
  const size_t n = std::min(text.size(), size - textOffset - 1);
  std::memcpy(bytes.data() + textOffset, text.data(), n);
  EventItem item;
  item.Assign(bytes.data(), bytes.size());
  return item;
}

}  // namespace

EventItem InterfaceArrivalMessage(bool arrival, const std::string& interfaceId) {
  return FlagAndText(kInterfaceEventSize, arrival, 8, interfaceId);
}

EventItem DeviceArrivalMessage(bool arrival, const std::string& serial, const std::string& deviceId) {
  EventItem item = FlagAndText(kDeviceArrivalEventSize, arrival, 16, deviceId);
  // Takes the leading decimal digits: "123AB" gives 123, and a serial that does not start with a
  // number gives 0.
  const uint64_t number = std::strtoull(serial.c_str(), nullptr, 10);
  std::memcpy(item.bytes.data() + 8, &number, sizeof number);
  return item;
}

EventItem CxpInterfaceMessage(int32_t eventId) {
  std::vector<uint8_t> bytes(kCxpInterfaceEventSize, 0);
  std::memcpy(bytes.data() + 8, &eventId, sizeof eventId);
  EventItem item;
  item.Assign(bytes.data(), bytes.size());
  return item;
}

bool CxpInterfaceEvents() { return GlobalOptions().TlId() == "EuresysCoaxlink"; }

EventItem RemoteDeviceMessage(camera::Transport transport, uint64_t eventId, uint64_t timestampNs, const void* payload,
                              size_t payloadSize) {
  const camera::EventHeaderLayout h = camera::EventHeader(transport);
  const bool bigEndian = transport == camera::Transport::GEV;
  EventItem item;
  item.id = eventId;
  // The item returned here has its ID set but size 0, which DeviceModule tests before it queues a
  // message.
  if (h.size + payloadSize > kRemoteDeviceEventSizeMax) return item;
  std::vector<uint8_t> bytes(h.size + payloadSize, 0);
  PutValue(bytes.data() + h.eventIdOffset, eventId, 2, bigEndian);
  PutValue(bytes.data() + h.timestampOffset, timestampNs, 8, bigEndian);
  if (payloadSize != 0) std::memcpy(bytes.data() + h.size, payload, payloadSize);
  item.Assign(bytes.data(), bytes.size());
  return item;
}

bool RemoteDeviceEventId(camera::Transport transport, const void* message, size_t size, uint64_t* eventId) {
  const camera::EventHeaderLayout h = camera::EventHeader(transport);
  if (size < h.size) return false;
  *eventId = GetValue(static_cast<const uint8_t*>(message) + h.eventIdOffset, 2, transport == camera::Transport::GEV);
  return true;
}

}  // namespace norq::sim
