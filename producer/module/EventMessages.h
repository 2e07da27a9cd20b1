// The event messages the module delivers, one builder per layout:
//   interface arrival/removal (system, 1003): 260 bytes: int32 flag (1 arrival, 0 removal) @0,
//     interface ID @8, NUL-terminated;
//   device arrival/removal (interface, 1001): 144 bytes: int32 flag @0, uint64 serial number @8
//     (the decimal DeviceSerialNumber), device ID @16, NUL-terminated;
//   CoaXPress interface events (interface, 1004; only while the module reports the TL ID
//     "EuresysCoaxlink"): 24 bytes: int32 event ID (0xC000 ... 0xC037) @8;
//   remote-device events (device, EVENT_REMOTE_DEVICE): the camera's event header (16-bit event
//     ID, 64-bit time stamp, in the camera's byte order) followed by the payload.
#pragma once

#include "EventQueue.h"
#include "camera/CameraModel.h"

#include <string>

namespace norq::sim {

constexpr size_t kInterfaceEventSize = 260;
constexpr size_t kDeviceArrivalEventSize = 144;
constexpr size_t kRemoteDeviceEventSizeMax = 512;
constexpr size_t kCxpInterfaceEventSize = 24;
constexpr EVENT_TYPE kCxpInterfaceEvent = 1004;
constexpr int32_t kCxpDeviceArrival = 0xC000, kCxpDeviceRemoval = 0xC010;

EventItem InterfaceArrivalMessage(bool arrival, const std::string& interfaceId);
EventItem DeviceArrivalMessage(bool arrival, const std::string& serial, const std::string& deviceId);
EventItem CxpInterfaceMessage(int32_t eventId);
// Whether interfaces report device arrival and removal as CoaXPress interface events.
bool CxpInterfaceEvents();
// Returns an item of size 0 when header and payload exceed kRemoteDeviceEventSizeMax.
EventItem RemoteDeviceMessage(camera::Transport transport, uint64_t eventId, uint64_t timestampNs, const void* payload,
                              size_t payloadSize);
// The event ID in a remote-device message; false when the message is shorter than its header.
bool RemoteDeviceEventId(camera::Transport transport, const void* message, size_t size, uint64_t* eventId);

}  // namespace norq::sim
