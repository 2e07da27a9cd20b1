/*
 * Splits raw event messages of three transports into EventItem entries, each an ID with a pointer
 * and a length. The parsers check the header, then either walk a run of sized items or take the
 * payload as one event. Nothing is copied: the items point into the message, which must outlive
 * them. A parser that returns false leaves the list empty.
 */
#include "gcengine/adapters/EventPackets.h"

#include "gcengine/adapters/ByteOrder.h"

namespace gcengine::adapters {

namespace {

// Walks a run of sized items in [begin, begin + length): a size of 0 means "head only" when
// zeroMeansHead, otherwise "the rest". Each item must hold its head and fit in what remains.
template <ByteOrder Order>
bool WalkItems(const uint8_t* begin, int64_t length, int64_t headSize, int64_t idOffset, bool zeroMeansHead,
               std::vector<EventItem>& events) {
  int64_t pos = 0;
  while (pos < length) {
    const int64_t remaining = length - pos;
    // The head must be complete before its size and ID fields are read.
    if (remaining < headSize) return false;
    const uint8_t* item = begin + pos;
    int64_t size = LoadUInt<Order, uint16_t>(item);
    if (size == 0) size = zeroMeansHead ? headSize : remaining;
    // The lower bound also keeps the walk moving. With 40 bytes remaining and a head of 16, sizes
    // 16 to 40 pass, while 8 or 48 fail the whole message.
    if (size < headSize || size > remaining) return false;
    events.push_back({BinaryId::FromNumber(LoadUInt<Order, uint16_t>(item + idOffset)), item, size});
    pos += size;
  }
  return true;
}

// Drops items collected before the fault; returning false lets it stand behind || in the parsers.
bool Fail(std::vector<EventItem>& events) {
  events.clear();
  return false;
}

}  // namespace

bool ParseGevEventPacket(const uint8_t* message, int64_t count, std::vector<EventItem>& events) {
  events.clear();
  if (!message || count < GvcpHeaderSize || message[0] != GvcpKey) return false;
  const uint16_t command = LoadBE16(message + 2);
  const int64_t length = LoadBE16(message + 4);
  // Bytes after the announced length are tolerated, but an empty payload is not.
  if (length > count - GvcpHeaderSize || length == 0) return false;
  const int64_t headSize = (message[1] & GvcpFlagExtendedId) ? GvcpExtendedItemSize : GvcpItemSize;
  const uint8_t* payload = message + GvcpHeaderSize;
  if (command == GvcpEventCmd)
    return WalkItems<ByteOrder::Big>(payload, length, headSize, 2, true, events) || Fail(events);
  if (command == GvcpEventDataCmd) {
    if (length < headSize) return false;
    // A data event is one item spanning the whole payload; its own size field is not consulted.
    events.push_back({BinaryId::FromNumber(LoadBE16(payload + 2)), payload, length});
    return true;
  }
  return false;
}

bool ParseU3vEventMessage(const uint8_t* message, int64_t count, std::vector<EventItem>& events) {
  events.clear();
  if (!message || count < U3vHeaderSize || LoadLE32(message) != U3vEventPrefix || LoadLE16(message + 6) != U3vEventCmd)
    return false;
  const int64_t scdLength = LoadLE16(message + 8);
  if (scdLength > count - U3vHeaderSize || scdLength < U3vEventHeadSize) return false;
  return WalkItems<ByteOrder::Little>(message + U3vHeaderSize, scdLength, U3vEventHeadSize, 2, false, events) ||
         Fail(events);
}

bool Parse1394Event(const uint8_t* message, int64_t count, std::vector<EventItem>& events) {
  events.clear();
  if (!message || count < Ieee1394HeadSize) return false;
  events.push_back({BinaryId::FromNumber(LoadBE16(message)), message, count});
  return true;
}

int64_t GevPacketSizeFromHeader(const GVCP_REQUEST_HEADER* header) {
  if (!header) return -1;
  const auto* bytes = reinterpret_cast<const uint8_t*>(header);
  const int64_t length = LoadBE16(bytes + 4);
  // -1 marks a length that cannot be believed, which callers must test before using it as a size.
  return length <= GvcpMaxLength ? GvcpHeaderSize + length : -1;
}

int64_t U3vMessageSizeFromHeader(const U3V_EVENT_MESSAGE* message) {
  if (!message) return -1;
  const auto* bytes = reinterpret_cast<const uint8_t*>(message);
  return U3vHeaderSize + LoadLE16(bytes + 8);
}

}  // namespace gcengine::adapters
