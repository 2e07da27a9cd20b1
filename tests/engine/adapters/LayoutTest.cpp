// Parsers of device-supplied bytes: chunk IDs, trailer layouts, chunk records and event messages.
#include <gtest/gtest.h>

#include <climits>

#include "AdapterTestSupport.h"
#include "gcengine/adapters/ChunkLayout.h"
#include "gcengine/adapters/EventPackets.h"

using namespace kvadapt;

TEST(BinaryId, HexTextNumbersAndBytesCompareAlike) {
  struct Case {
    const char* text;
    bool ok;
    // The byte count of the text as written, leading zeros included and odd digits rounded up:
    // "0000A001" declares 4, "0xa001" declares 2 and "0" declares 1.
    int declared;
    // Leading zero bytes are dropped, but whole bytes stay, so an ID of one is written "01". Zero
    // itself becomes a single "0".
    const char* canonical;
  } cases[] = {
      {"0000A001", true, 4, "A001"},
      {"0xa001", true, 2, "A001"},
      {"1234567890ABCDEF", true, 8, "1234567890ABCDEF"},
      {"0123456789ABCDEF0011223344556677", true, 16, "0123456789ABCDEF0011223344556677"},
      {"000000000000000000000000000000000001", true, 16, "01"},
      {"10123456789ABCDEF0011223344556677", false, 0, ""},
      {"", false, 0, ""},
      {"0x", false, 0, ""},
      {"12G4", false, 0, ""},
      {"0", true, 1, "0"},
  };
  for (const Case& c : cases) {
    BinaryId id;
    // Starting at -1, a value no case expects, shows a parser that reports success without setting
    // the count.
    int declared = -1;
    EXPECT_EQ(BinaryId::FromHexText(c.text, id, &declared), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(declared, c.declared) << c.text;
      EXPECT_EQ(id.ToHexText(), c.canonical) << c.text;
    }
  }
  BinaryId text;
  ASSERT_TRUE(BinaryId::FromHexText("0000A001", text));
  // Leading zeros do not count in comparisons: the text "0000A001", the number 0xA001 and the
  // bytes 00 00 A0 01 are one ID.
  EXPECT_EQ(text, BinaryId::FromNumber(0xA001));
  const uint8_t bytes[] = {0, 0, 0xA0, 0x01};
  BinaryId fromBytes;
  ASSERT_TRUE(BinaryId::FromBytes(bytes, sizeof bytes, fromBytes));
  EXPECT_EQ(fromBytes, text);
  uint64_t n = 0;
  // Eight bytes of ones are the widest ID that still fits a number; the 16-byte ID below has to be
  // refused instead of cut.
  EXPECT_TRUE(BinaryId::FromNumber(UINT64_MAX).ToNumber(n));
  EXPECT_EQ(n, UINT64_MAX);
  BinaryId wide;
  ASSERT_TRUE(BinaryId::FromHexText("0123456789ABCDEF0011223344556677", wide));
  EXPECT_FALSE(wide.ToNumber(n));
}

template <ByteOrder Order>
void CheckWordTrailer(TrailerFormat format) {
  const Bytes image(16, 0x55);
  // Each chunk's data is followed by an 8-byte tag that ends in the length. The image fills 0 to
  // 16 and its tag 16 to 24, the second chunk 24 to 32 with a tag to 40, so the empty third one
  // lies at 40.
  const Bytes good = WordTrailerBuffer<Order>({{1, image}, {0xA001, Le64(7)}, {0xA003, {}}});
  std::vector<ChunkExtent> chunks;
  ASSERT_TRUE(ParseChunkTrailer(format, good.data(), int64_t(good.size()), &chunks));
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].ID, BinaryId::FromNumber(1));
  EXPECT_EQ(chunks[0].Offset, 0);
  EXPECT_EQ(chunks[0].Length, 16);
  EXPECT_EQ(chunks[1].ID, BinaryId::FromNumber(0xA001));
  EXPECT_EQ(chunks[1].Offset, 24);
  EXPECT_EQ(chunks[1].Length, 8);
  EXPECT_EQ(chunks[2].Offset, 40);
  EXPECT_EQ(chunks[2].Length, 0);

  // Malformed layouts: each must be refused without reading outside the buffer.
  Bytes tooLong = good;
  Bytes lastTag(tooLong.end() - 8, tooLong.end());
  // The last four bytes of the buffer are the last chunk's length. Just 40 bytes lie before its
  // tag, so 1000 would reach back beyond the start.
  StoreUInt<Order>(tooLong.data() + tooLong.size() - 4, uint32_t(1000));
  Bytes allOnes = good;
  // All ones would turn into -1 if the length were handled as a signed 32-bit value, and could
  // then slip past a simple upper bound.
  StoreUInt<Order>(allOnes.data() + allOnes.size() - 4, uint32_t(0xFFFFFFFF));
  Bytes garbageFirst = good;
  // Parsing runs from the end, so all three tags are still read correctly. What fails is the rest:
  // three bytes remain at the start, too few for another tag.
  garbageFirst.insert(garbageFirst.begin(), {1, 2, 3});
  const std::vector<Bytes> bad = {tooLong, allOnes, garbageFirst, Bytes(7, 0), Bytes(3, 0), Bytes()};
  for (const Bytes& b : bad) {
    chunks.assign(1, ChunkExtent{});
    EXPECT_FALSE(ParseChunkTrailer(format, b.data(), int64_t(b.size()), &chunks)) << b.size();
    // A null list asks for the check alone and must give the same verdict.
    EXPECT_FALSE(ParseChunkTrailer(format, b.data(), int64_t(b.size()), nullptr));
  }
  EXPECT_FALSE(ParseChunkTrailer(format, good.data(), -8, nullptr));
  EXPECT_FALSE(ParseChunkTrailer(format, nullptr, 64, nullptr));

  // Many empty chunks walk to the start.
  const Bytes empties = WordTrailerBuffer<Order>(std::vector<Chunk>(100, Chunk{5, {}}));
  ASSERT_TRUE(ParseChunkTrailer(format, empties.data(), int64_t(empties.size()), &chunks));
  EXPECT_EQ(chunks.size(), 100u);
}

TEST(ChunkTrailer, GigEVisionIsBigEndian) { CheckWordTrailer<ByteOrder::Big>(TrailerFormat::GigEVision); }
TEST(ChunkTrailer, USB3VisionIsLittleEndian) { CheckWordTrailer<ByteOrder::Little>(TrailerFormat::USB3Vision); }

TEST(ChunkTrailer, ByteOrdersDoNotMix) {
  const Bytes gev = WordTrailerBuffer<ByteOrder::Big>({{0xA001, Le64(7)}});
  // Read in the wrong order, the length 8 becomes 0x08000000, far more than the 16 bytes of this
  // buffer.
  EXPECT_FALSE(ParseChunkTrailer(TrailerFormat::USB3Vision, gev.data(), int64_t(gev.size()), nullptr));
}

TEST(DcamTrailer, GuidTagsWithAndWithoutChecksum) {
  // The tag of this format is 24 bytes: a GUID of 16, the length and the bitwise inverse of the
  // length. The GUID's fields, written one after the other in hex, give the text ID expected
  // below.
  const DcamChunk guid{0x01234567, 0x89AB, 0xCDEF, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}, Le32(42)};
  const DcamChunk image{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}, Bytes(12, 9)};
  for (bool withCrc : {false, true}) {
    const Bytes b = DcamBuffer({image, guid}, withCrc);
    std::vector<ChunkExtent> chunks;
    ASSERT_TRUE(ParseChunkTrailer(TrailerFormat::Dcam, b.data(), int64_t(b.size()), &chunks)) << withCrc;
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[1].ID.ToHexText(), "0123456789ABCDEF0011223344556677");
    // The image's 12 bytes and its 24-byte tag put the second chunk at 36. The checksum does not
    // move it, so the same offsets are expected in both passes.
    EXPECT_EQ(chunks[1].Offset, 36);
    EXPECT_EQ(chunks[1].Length, 4);
    EXPECT_EQ(DcamHasCRC(b.data(), int64_t(b.size())), withCrc);
    // Without a checksum the check gives false, not true: nothing to compare does not count as a
    // match.
    EXPECT_EQ(DcamCheckCRC(b.data(), int64_t(b.size())), withCrc);
  }
  Bytes corrupted = DcamBuffer({image, guid}, true);
  // One flipped bit in the image data leaves the tags intact. The layout still shows that a
  // checksum is there, but its value no longer fits.
  corrupted[3] ^= 1;
  EXPECT_TRUE(DcamHasCRC(corrupted.data(), int64_t(corrupted.size())));
  EXPECT_FALSE(DcamCheckCRC(corrupted.data(), int64_t(corrupted.size())));

  Bytes inverse = DcamBuffer({guid}, false);
  // The last byte belongs to the inverse length, so length and inverse no longer agree.
  inverse[inverse.size() - 1] ^= 0x10;
  Bytes zeroLength = DcamBuffer({guid}, false);
  StoreUInt<ByteOrder::Little>(zeroLength.data() + zeroLength.size() - 8, uint32_t(0));
  // The inverse is made to fit the zero length, so comparing the two cannot be what refuses this
  // buffer.
  StoreUInt<ByteOrder::Little>(zeroLength.data() + zeroLength.size() - 4, uint32_t(~0u));
  // 23 bytes are one short of a single tag. In the 27 zero bytes length and inverse are both 0,
  // which are not inverses of each other.
  for (const Bytes& b : {inverse, zeroLength, Bytes(23, 0), Bytes(27, 0)}) {
    EXPECT_FALSE(ParseChunkTrailer(TrailerFormat::Dcam, b.data(), int64_t(b.size()), nullptr)) << b.size();
    EXPECT_FALSE(DcamHasCRC(b.data(), int64_t(b.size())));
    EXPECT_FALSE(DcamCheckCRC(b.data(), int64_t(b.size())));
  }
  EXPECT_FALSE(DcamHasCRC(nullptr, 100));
  EXPECT_FALSE(DcamCheckCRC(corrupted.data(), -1));
  // CRC-16/XMODEM check value.
  const char* check = "123456789";
  EXPECT_EQ(Crc16Xmodem(reinterpret_cast<const uint8_t*>(check), 9), 0x31C3);
}

TEST(ChunkRecords, ExtentChecksAreOverflowSafe) {
  struct Case {
    int64_t offset;
    uint64_t length;
    // Sane needs no buffer size: the offset is not negative and offset plus length stays within
    // int64_t. Offset 8 with length INT64_MAX fails because the sum would overflow.
    bool sane;
    // The same record against 64 bytes. An empty record may sit exactly at the end, offset 64, but
    // not at 65, and 16 + 49 = 65 is one byte too many.
    bool inside64;
  } cases[] = {
      {0, 64, true, true},           {16, 48, true, true},
      {16, 49, true, false},         {-1, 4, false, false},
      {64, 0, true, true},           {65, 0, true, false},
      {8, UINT64_MAX, false, false}, {8, uint64_t(INT64_MAX), false, false},
      {INT64_MAX, 1, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsChunkRecordSane(c.offset, c.length), c.sane) << c.offset << " " << c.length;
    EXPECT_EQ(IsChunkRecordInside(c.offset, c.length, 64), c.inside64) << c.offset << " " << c.length;
  }
  // A negative buffer size holds nothing, not even an empty record at 0.
  EXPECT_FALSE(IsChunkRecordInside(0, 0, -1));
}

TEST(ChunkRecords, GuidIsFilledFieldByField) {
  GUID g{};
  SET_GUID(g, 0x01020304, 0x0506, 0x0708, 9, 10, 11, 12, 13, 14, 15, 16);
  EXPECT_EQ(g.Data1, 0x01020304u);
  EXPECT_EQ(g.Data2, 0x0506);
  EXPECT_EQ(g.Data3, 0x0708);
  EXPECT_EQ(g.Data4[0], 9);
  EXPECT_EQ(g.Data4[7], 16);
  // These offsets are checked at compile time, so padding or a changed field type stops the build
  // instead of shifting the fields of a record.
  static_assert(offsetof(GUID, Data2) == 4 && offsetof(GUID, Data3) == 6 && offsetof(GUID, Data4) == 8);
  static_assert(offsetof(SingleChunkData_t, ChunkOffset) == 8 && offsetof(SingleChunkData_t, ChunkLength) == 16);
}

// --- events ---

// A message and the events (ID, item length) it must give; no events means the message is refused.
struct EventCase {
  const char* what;
  Bytes message;
  std::vector<std::pair<uint16_t, int64_t>> events;
};

using EventParser = bool (*)(const uint8_t*, int64_t, std::vector<EventItem>&);

void ExpectEvents(EventParser parse, const std::vector<EventCase>& cases) {
  for (const EventCase& c : cases) {
    std::vector<EventItem> events;
    // The expected verdict is derived from the case: an empty event list means that the parser
    // must return false.
    EXPECT_EQ(parse(c.message.data(), int64_t(c.message.size()), events), !c.events.empty()) << c.what;
    // A fatal check is needed here, because the loop below indexes both lists with the same
    // counter.
    ASSERT_EQ(events.size(), c.events.size()) << c.what;
    for (size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].ID, BinaryId::FromNumber(c.events[i].first)) << c.what;
      EXPECT_EQ(events[i].Length, c.events[i].second) << c.what;
      // Events point into the message and are no copies, so the message has to outlive them. Both
      // ends of each event must lie within its bytes.
      EXPECT_GE(events[i].Data, c.message.data());
      EXPECT_LE(events[i].Data + events[i].Length, c.message.data() + c.message.size());
    }
  }
}

// lengthDelta falsifies the length field without touching the bytes: a 16-byte item with a delta
// of 4 declares 20. The header is 8 bytes long, and its length field counts the payload alone.
Bytes GevPacket(uint8_t flags, uint16_t command, const Bytes& payload, int lengthDelta = 0) {
  Bytes p{GvcpKey, flags};
  Put<ByteOrder::Big>(p, command);
  Put<ByteOrder::Big>(p, static_cast<uint16_t>(payload.size() + lengthDelta));
  Put<ByteOrder::Big>(p, uint16_t(1));
  Append(p, payload);
  return p;
}

// The size is written as given and not computed, so a case can make it disagree with the real
// bytes. The head takes 16 bytes, or 24 with the extended field.
Bytes GevItem(uint16_t id, uint16_t size = 0, bool extended = false, const Bytes& data = {}) {
  Bytes item;
  Put<ByteOrder::Big>(item, size);
  Put<ByteOrder::Big>(item, id);
  Put<ByteOrder::Big>(item, uint16_t(0));
  Put<ByteOrder::Big>(item, uint16_t(0));
  if (extended) Put<ByteOrder::Big>(item, uint64_t(77));
  Put<ByteOrder::Big>(item, uint64_t(0x1122334455667788));
  Append(item, data);
  return item;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) Append(out, p);
  return out;
}

TEST(GevEvents, PacketsAndItems) {
  // Size 0 means that none is given: an event-data packet is then one event to its end, 16 + 8 =
  // 24, while an event packet is split into bare heads of 16 or 24 bytes. A given size counts head
  // and data, 16 + 4 = 20. One bad item refuses the whole packet, even when a good one comes
  // before it.
  ExpectEvents(
      ParseGevEventPacket,
      {
          {"event data", GevPacket(1, GvcpEventDataCmd, Cat({GevItem(0x9001), Bytes(8, 1)})), {{0x9001, 24}}},
          {"two items",
           GevPacket(0, GvcpEventCmd, Cat({GevItem(0x9001), GevItem(0x9002)})),
           {{0x9001, 16}, {0x9002, 16}}},
          {"same id twice",
           GevPacket(0, GvcpEventCmd, Cat({GevItem(0x9001), GevItem(0x9001)})),
           {{0x9001, 16}, {0x9001, 16}}},
          {"extended ids",
           GevPacket(GvcpFlagExtendedId, GvcpEventCmd, Cat({GevItem(0x9001, 0, true), GevItem(0x9002, 0, true)})),
           {{0x9001, 24}, {0x9002, 24}}},
          {"sized items",
           GevPacket(0, GvcpEventCmd, Cat({GevItem(0x9001, 20, false, Bytes(4, 3)), GevItem(0x9002, 16)})),
           {{0x9001, 20}, {0x9002, 16}}},
          {"bad key",
           [] {
             Bytes p = GevPacket(0, GvcpEventCmd, GevItem(1));
             p[0] = 0x43;
             return p;
           }(),
           {}},
          {"bad command", GevPacket(0, 0x0080, GevItem(1)), {}},
          {"length beyond received", GevPacket(0, GvcpEventCmd, GevItem(1), 4), {}},
          {"event data too short", GevPacket(0, GvcpEventDataCmd, Bytes(12, 0)), {}},
          {"partial item", GevPacket(0, GvcpEventCmd, Cat({GevItem(1), Bytes(8, 0)})), {}},
          {"item size beyond rest", GevPacket(0, GvcpEventCmd, GevItem(1, 40)), {}},
          {"item size below head", GevPacket(0, GvcpEventCmd, Cat({GevItem(1, 4), Bytes(12, 0)})), {}},
          {"header only", Bytes{GvcpKey, 0, 0, 0xC0}, {}},
          {"zero length", GevPacket(0, GvcpEventCmd, {}), {}},
      });
  // Without a byte count the header's length is bounded by the protocol.
  Bytes big = GevPacket(0, GvcpEventCmd, Bytes(600, 0));
  // The 600-byte payload and the header make 608 bytes, more than is accepted, so -1 is returned
  // instead of a size. The small packet below gives 8 + 16 = 24.
  EXPECT_EQ(GevPacketSizeFromHeader(reinterpret_cast<const GVCP_REQUEST_HEADER*>(big.data())), -1);
  Bytes small = GevPacket(0, GvcpEventCmd, GevItem(1));
  EXPECT_EQ(GevPacketSizeFromHeader(reinterpret_cast<const GVCP_REQUEST_HEADER*>(small.data())), 24);
}

// The defaults build a valid message with a 12-byte head, so each bad case changes just the one
// argument it is about.
Bytes U3vMessage(const Bytes& scd, uint32_t prefix = U3vEventPrefix, uint16_t command = U3vEventCmd,
                 int lengthDelta = 0) {
  Bytes m;
  Put<ByteOrder::Little>(m, prefix);
  Put<ByteOrder::Little>(m, uint16_t(0));
  Put<ByteOrder::Little>(m, command);
  Put<ByteOrder::Little>(m, static_cast<uint16_t>(scd.size() + lengthDelta));
  Put<ByteOrder::Little>(m, uint16_t(3));
  Append(m, scd);
  return m;
}

// The head of an event is 12 bytes: size, ID and an 8-byte timestamp. As in GevItem, the size is
// free to contradict the data.
Bytes U3vEvent(uint16_t id, uint16_t size, const Bytes& data) {
  Bytes e;
  Put<ByteOrder::Little>(e, size);
  Put<ByteOrder::Little>(e, id);
  Put<ByteOrder::Little>(e, uint64_t(0x0102030405060708));
  Append(e, data);
  return e;
}

TEST(U3vEvents, MessagesAndEvents) {
  // An event of size 0 runs to the end of the message, 12 + 8 = 20; given sizes of 16 and 12 split
  // it in two. Eight bytes cannot hold an event head, and a size of 40 reaches past the 12 bytes
  // present.
  ExpectEvents(ParseU3vEventMessage,
               {
                   {"single", U3vMessage(U3vEvent(0x9001, 0, Bytes(8, 1))), {{0x9001, 20}}},
                   {"two sized",
                    U3vMessage(Cat({U3vEvent(0x9001, 16, Bytes(4, 1)), U3vEvent(0x9002, 12, {})})),
                    {{0x9001, 16}, {0x9002, 12}}},
                   {"bad prefix", U3vMessage(U3vEvent(1, 0, {}), 0x12345678), {}},
                   {"bad command", U3vMessage(U3vEvent(1, 0, {}), U3vEventPrefix, 0x0800), {}},
                   {"scd beyond received", U3vMessage(U3vEvent(1, 0, {}), U3vEventPrefix, U3vEventCmd, 4), {}},
                   {"scd too short", U3vMessage(Bytes(8, 0)), {}},
                   {"event beyond scd", U3vMessage(U3vEvent(1, 40, {})), {}},
                   {"short message", Bytes(11, 0), {}},
               });
}

TEST(Ieee1394Events, OwnLayout) {
  // The ID is big-endian in the first two bytes. The format has no size field that limits the
  // event, so its length is all 10 bytes, head included.
  const Bytes message{0x90, 0x01, 0, 0, 0, 0, 0, 5, 0xAA, 0xBB};
  std::vector<EventItem> events;
  ASSERT_TRUE(Parse1394Event(message.data(), int64_t(message.size()), events));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].ID, BinaryId::FromNumber(0x9001));
  EXPECT_EQ(events[0].Length, 10);
  // The list still holds the event from the first call. A refused message must clear it, or a
  // caller could deliver the old event again.
  EXPECT_FALSE(Parse1394Event(message.data(), 7, events));
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(Parse1394Event(nullptr, 10, events));
}
