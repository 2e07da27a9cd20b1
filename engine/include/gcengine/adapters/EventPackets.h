// Event messages of the transports and their parsers. The parsers take untrusted bytes as (pointer, byte
// count), check every length against the bytes received and hand out the events they find; an event's
// bytes start at its item head, so event features address the head and the data behind it.
//
// GigE Vision (GVCP, big-endian): header { u8 key 0x42; u8 flags; u16 command; u16 length; u16 req_id },
//   length = bytes after the header. EVENT_CMD (0x00C0) carries items, EVENTDATA_CMD (0x00C2) one item
//   followed by its data. Item head, 16 bytes: { u16 event_size; u16 event_id; u16 stream_channel;
//   u16 block_id; u32 timestamp_high; u32 timestamp_low }. With the extended-ID flag (0x10) the head is
//   24 bytes: { u16 event_size; u16 event_id; u16 stream_channel; u16 reserved; u64 block_id;
//   u64 timestamp }. event_size 0 means "head only" (older devices); otherwise it is the item's total size
//   including data, at least the head and at most what remains.
// USB3 Vision (little-endian): { u32 prefix "U3VE" (0x45563355); u16 flags; u16 command 0x0C00;
//   u16 scd_length; u16 request_id } then the SCD of scd_length bytes holding events
//   { u16 event_size; u16 event_id; u64 timestamp; data }. event_size 0 means the event fills the SCD;
//   otherwise events follow each other, each of event_size bytes (at least 12).
// IEEE 1394 (our own layout, big-endian): { u16 event_id; u16 reserved; u32 timestamp; data }; the byte
//   count handed with the message covers the whole message.
#pragma once

#include <cstdint>
#include <vector>

#include "gcengine/adapters/BinaryId.h"

namespace gcengine::adapters {

// Packets as received, fields in the transport's byte order.
#pragma pack(push, 1)
struct GVCP_REQUEST_HEADER {
  uint8_t Magic;
  uint8_t Flags;
  uint16_t Command;
  uint16_t Length;
  uint16_t ReqId;
};
struct GVCP_EVENT_ITEM_BASIC {
  uint16_t Reserved;
  uint16_t EventID;
  uint16_t StreamChannelIndex;
  uint16_t BlockID;
  uint32_t TimestampHigh;
  uint32_t TimestampLow;
};
struct GVCP_EVENT_REQUEST {
  GVCP_REQUEST_HEADER Header;
  GVCP_EVENT_ITEM_BASIC Items[1];
};
struct GVCP_EVENTDATA_REQUEST {
  GVCP_REQUEST_HEADER Header;
  GVCP_EVENT_ITEM_BASIC Event;
  uint32_t Data[1];
};
struct U3V_EVENT_MESSAGE {
  uint32_t Prefix;
  uint16_t Flags;
  uint16_t CommandId;
  uint16_t ScdLength;
  uint16_t RequestId;
  uint16_t Reserved;
  uint16_t EventID;
  uint64_t Timestamp;
};
struct EventData1394 {
  uint8_t EventID[2];
  uint8_t Reserved[2];
  uint8_t Timestamp[4];
  uint8_t Data[1];
};
#pragma pack(pop)
static_assert(sizeof(GVCP_EVENT_REQUEST) == 24, "GVCP event layout");
static_assert(sizeof(GVCP_EVENTDATA_REQUEST) == 28, "GVCP event data layout");
static_assert(sizeof(U3V_EVENT_MESSAGE) == 24, "U3V event layout");

constexpr uint8_t GvcpKey = 0x42;
constexpr uint8_t GvcpFlagExtendedId = 0x10;
constexpr uint16_t GvcpEventCmd = 0x00C0;
constexpr uint16_t GvcpEventDataCmd = 0x00C2;
constexpr int64_t GvcpHeaderSize = 8;
constexpr int64_t GvcpItemSize = 16;
constexpr int64_t GvcpExtendedItemSize = 24;
// A GVCP datagram carries at most 540 bytes after its header.
constexpr int64_t GvcpMaxLength = 540;

constexpr uint32_t U3vEventPrefix = 0x45563355;
constexpr uint16_t U3vEventCmd = 0x0C00;
constexpr int64_t U3vHeaderSize = 12;
constexpr int64_t U3vEventHeadSize = 12;

constexpr int64_t Ieee1394HeadSize = 8;

// One event found in a message.
struct EventItem {
  BinaryId ID;
  const uint8_t* Data;  // the item, head included
  int64_t Length;
};

// Each returns false for a malformed message; events then holds nothing.
bool ParseGevEventPacket(const uint8_t* message, int64_t count, std::vector<EventItem>& events);
bool ParseU3vEventMessage(const uint8_t* message, int64_t count, std::vector<EventItem>& events);
bool Parse1394Event(const uint8_t* message, int64_t count, std::vector<EventItem>& events);

// The byte count that the header of a packet given without one claims, bounded by the protocol;
// -1 when the header is unusable.
int64_t GevPacketSizeFromHeader(const GVCP_REQUEST_HEADER* header);
int64_t U3vMessageSizeFromHeader(const U3V_EVENT_MESSAGE* message);

}  // namespace gcengine::adapters
