// Chunk adapters and chunk ports over a node map with chunk features.
#include <gtest/gtest.h>

#include "AdapterTestSupport.h"
#include "gcengine/adapters/ChunkAdapter.h"

using namespace kvadapt;

namespace {

// The map is a member of the fixture and the adapters are locals of the test bodies, so each
// adapter is destroyed before the map it is bound to.
class ChunkAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override { map = LoadDescription(ChunkEventDescription()); }

  // 64-byte generic buffer: image, frame ID, exposure + gain, bounding box.
  static Bytes GenericBuffer(uint64_t frameId, double exposure, float gain) {
    // The pieces follow one another without gaps: image at 0, frame ID at 16, exposure at 24, gain
    // at 32, four filler bytes at 36 and the box at 40. GenericRecords repeats these offsets, so
    // the two must change together.
    Bytes b(16, 0x11);
    Append(b, Le64(frameId));
    Append(b, LeDouble(exposure));
    Append(b, LeFloat(gain));
    Append(b, Bytes(4, 0));
    Append(b, Bytes(20, 0xBB));
    return b;
  }
  static std::vector<SingleChunkData_t> GenericRecords() {
    // Each record is an ID, an offset and a length. The third covers exposure and gain, 8 + 4 = 12
    // bytes, and leaves out the filler behind them.
    return {{1, 0, 16}, {0xA001, 16, 8}, {0xA002, 24, 12}, {0xA004, 40, 20}};
  }

  int64_t Int(const char* name) { return Node<IInteger>(*map, name)->GetValue(); }
  double Float(const char* name) { return Node<IFloat>(*map, name)->GetValue(); }
  EAccessMode Mode(const char* name) { return map->GetNode(name)->GetAccessMode(); }

  std::unique_ptr<INodeMap> map;
};

}  // namespace

TEST_F(ChunkAdapterTest, RecordsAttachValuesAndASecondBufferReplacesThem) {
  CChunkAdapterGeneric adapter(map.get(), -1);
  // Only ports with a ChunkID count. The Device port and the two event ports are left out.
  EXPECT_EQ(adapter.GetNumChunkPorts(), 7);
  // The register is declared RO, but its port has no chunk yet, and that takes precedence.
  EXPECT_EQ(Mode("ChunkFrameID"), NA);

  Bytes first = GenericBuffer(0x0102030405060708, 1234.5, 2.5f);
  auto records = GenericRecords();
  AttachStatistics_t stats{};
  adapter.AttachBuffer(first.data(), records.data(), int64_t(records.size()), &stats);
  EXPECT_EQ(stats.NumChunkPorts, 7);
  EXPECT_EQ(stats.NumChunks, 4);
  // The count is of chunks, not of ports served: 0xA001 feeds two ports and still counts once.
  EXPECT_EQ(stats.NumAttachedChunks, 4);
  EXPECT_EQ(Mode("ChunkFrameID"), RO);
  EXPECT_EQ(Int("ChunkFrameID"), 0x0102030405060708);
  // The frame ID is stored in little-endian order, so its first four bytes are the low half,
  // 0x05060708.
  EXPECT_EQ(Int("ChunkFrameIDLow"), 0x05060708) << "two ports share one ID";
  EXPECT_DOUBLE_EQ(Float("ChunkExposureTime"), 1234.5);
  EXPECT_FLOAT_EQ(float(Float("ChunkGain")), 2.5f);

  // The second buffer must not show cached values of the first; a chunk it lacks is not available.
  Bytes second = GenericBuffer(99, 10.0, 1.0f);
  // Exposure and gain are still in the buffer's bytes, but without a record for 0xA002 they must
  // not be reachable.
  std::vector<SingleChunkData_t> onlyFrame{{0xA001, 16, 8}};
  adapter.AttachBuffer(second.data(), onlyFrame.data(), 1, &stats);
  EXPECT_EQ(stats.NumAttachedChunks, 1);
  EXPECT_EQ(Int("ChunkFrameID"), 99);
  EXPECT_EQ(Mode("ChunkExposureTime"), NA);
  EXPECT_THROW(Float("ChunkExposureTime"), AccessException);

  adapter.DetachBuffer();
  EXPECT_EQ(Mode("ChunkFrameID"), NA);
  // Detaching when nothing is attached is allowed and does nothing.
  adapter.DetachBuffer();
}

TEST_F(ChunkAdapterTest, CachedChunksSurviveTheBufferAndUncachedOnesFollowIt) {
  Bytes buffer = GenericBuffer(5, 1.0, 1.0f);
  auto records = GenericRecords();
  CChunkAdapterGeneric cached(map.get(), -1);
  cached.AttachBuffer(buffer.data(), records.data(), int64_t(records.size()));
  std::fill(buffer.begin(), buffer.end(), 0);
  // Clearing the caches makes the node read through its port again. The 5 below therefore comes
  // from the adapter's copy of the chunk and not from a value remembered by the node.
  cached.ClearCaches();
  EXPECT_EQ(Int("ChunkFrameID"), 5) << "chunk bytes were copied on attach";
  // The first adapter lets go of the nodes so that the second one alone serves them.
  cached.DetachNodeMap();

  Bytes live = GenericBuffer(5, 1.0, 1.0f);
  CChunkAdapterGeneric uncached(map.get(), 4);  // only chunks of at most 4 bytes are copied
  uncached.AttachBuffer(live.data(), records.data(), int64_t(records.size()));
  // The frame ID is 8 bytes long, over the limit of 4, so it is read from the live buffer.
  EXPECT_EQ(Int("ChunkFrameID"), 5);
  Bytes moved = GenericBuffer(6, 1.0, 1.0f);
  // UpdateBuffer takes only a new base address and keeps the offsets and lengths of the last
  // attach, so the new buffer must have the same layout.
  uncached.UpdateBuffer(moved.data());
  EXPECT_EQ(Int("ChunkFrameID"), 6);
  EXPECT_THROW(uncached.UpdateBuffer(nullptr), InvalidArgumentException);
}

TEST_F(ChunkAdapterTest, BadRecordsAreRefusedAndAttachNothing) {
  CChunkAdapterGeneric adapter(map.get());
  Bytes buffer = GenericBuffer(5, 1.0, 1.0f);
  auto good = GenericRecords();
  adapter.AttachBuffer(buffer.data(), good.data(), int64_t(good.size()));

  // The overload used with these records is not told the buffer's size, so it can refuse only what
  // is impossible in itself. In the last case the offset plus 8 no longer fits in a signed 64-bit
  // number.
  struct Case {
    const char* what;
    std::vector<SingleChunkData_t> records;
  } cases[] = {
      {"negative offset", {{0xA001, -8, 8}}},
      {"length overflows", {{0xA001, 16, UINT64_MAX}}},
      {"end overflows", {{0xA001, INT64_MAX, 8}}},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(adapter.AttachBuffer(buffer.data(), c.records.data(), 1), InvalidArgumentException) << c.what;
    // The records have to be checked before anything is replaced, or a refused call would leave
    // the ports without their old chunks.
    EXPECT_EQ(Int("ChunkFrameID"), 5) << c.what << ": the previous buffer stays attached";
  }
  // The record ends at 60 + 8 = 68, past the end of the buffer. Only the overload that takes the
  // buffer size can notice this.
  std::vector<SingleChunkData_t> outside{{0xA001, 60, 8}};
  EXPECT_THROW(adapter.AttachBuffer(buffer.data(), int64_t(buffer.size()), outside.data(), 1),
               InvalidArgumentException);
  EXPECT_THROW(adapter.AttachBuffer(buffer.data(), good.data(), -1), InvalidArgumentException);
  // The cast selects the overload for numeric IDs, since records with text IDs are accepted too. A
  // null list with a count of 2 is an error.
  EXPECT_THROW(adapter.AttachBuffer(buffer.data(), static_cast<const SingleChunkData_t*>(nullptr), 2),
               InvalidArgumentException);
  // A null list is valid when the count is 0. It counts as a buffer without chunks and so replaces
  // the one attached before.
  adapter.AttachBuffer(buffer.data(), static_cast<const SingleChunkData_t*>(nullptr), 0);
  EXPECT_EQ(Mode("ChunkFrameID"), NA);

  // The checked overload accepts what lies inside.
  adapter.AttachBuffer(buffer.data(), int64_t(buffer.size()), good.data(), int64_t(good.size()));
  EXPECT_EQ(Int("ChunkFrameID"), 5);
}

TEST_F(ChunkAdapterTest, RegisterLongerThanItsChunkIsOutOfRange) {
  CChunkAdapterGeneric adapter(map.get());
  Bytes buffer = GenericBuffer(5, 1.0, 1.0f);
  auto records = GenericRecords();
  adapter.AttachBuffer(buffer.data(), records.data(), int64_t(records.size()));
  uint8_t box[64];
  // The attached chunk has 20 bytes and the register asks for 64, so the read is refused as a
  // whole instead of running on past the chunk.
  EXPECT_THROW(Node<IRegister>(*map, "ChunkBoundingBox")->Get(box, 64), OutOfRangeException);
}

TEST_F(ChunkAdapterTest, TextIdsWideIdsAndGuidIds) {
  CChunkAdapterGeneric generic(map.get());
  Bytes buffer = Le32(0x1234);
  // The text is read as hexadecimal digits and must match the 64-bit ID of ChunkPortWide. The
  // numeric record further down names the same ID.
  std::vector<SingleChunkDataStr_t> text{{"1234567890ABCDEF", 0, 4}};
  generic.AttachBuffer(buffer.data(), text.data(), 1);
  EXPECT_EQ(Int("ChunkWidth"), 0x1234);
  std::vector<SingleChunkDataStr_t> bad{{"xyz", 0, 4}};
  EXPECT_THROW(generic.AttachBuffer(buffer.data(), bad.data(), 1), InvalidArgumentException);
  std::vector<SingleChunkData_t> wide{{0x1234567890ABCDEF, 0, 4}};
  generic.AttachBuffer(buffer.data(), wide.data(), 1);
  EXPECT_EQ(Int("ChunkWidth"), 0x1234);
  generic.DetachNodeMap();

  CChunkAdapterDcam dcam(map.get());
  Bytes dcamBuffer =
      DcamBuffer({{0x01234567, 0x89AB, 0xCDEF, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}, Le32(42)}}, true);
  EXPECT_TRUE(dcam.CheckBufferLayout(dcamBuffer.data(), int64_t(dcamBuffer.size())));
  EXPECT_TRUE(dcam.HasCRC(dcamBuffer.data(), int64_t(dcamBuffer.size())));
  EXPECT_TRUE(dcam.CheckCRC(dcamBuffer.data(), int64_t(dcamBuffer.size())));
  AttachStatistics_t stats{};
  dcam.AttachBuffer(dcamBuffer.data(), int64_t(dcamBuffer.size()), &stats);
  EXPECT_EQ(stats.NumAttachedChunks, 1);
  EXPECT_EQ(Int("ChunkGuidValue"), 42);
}

TEST_F(ChunkAdapterTest, TransportTrailersAttachOrRefuseWhole) {
  CChunkAdapterGEV gev(map.get());
  // ChunkBigEndianID covers the first four bytes of the second chunk, 0, 0, 0, 7, and so reads 7.
  Bytes gevBuffer = WordTrailerBuffer<ByteOrder::Big>({{1, Bytes(8, 0)}, {0xA001, {0, 0, 0, 7, 0, 0, 0, 0}}});
  EXPECT_TRUE(gev.CheckBufferLayout(gevBuffer.data(), int64_t(gevBuffer.size())));
  gev.AttachBuffer(gevBuffer.data(), int64_t(gevBuffer.size()));
  EXPECT_EQ(Int("ChunkBigEndianID"), 7);
  // The tags are walked from the end of the payload, so a size that is one byte short shifts every
  // word that is read.
  EXPECT_FALSE(gev.CheckBufferLayout(gevBuffer.data(), int64_t(gevBuffer.size()) - 1));
  // Dropping the last word leaves 28 bytes that end in the ID 0xA001. Read as a length, that
  // claims 40961 bytes, far more than the buffer holds.
  EXPECT_THROW(gev.AttachBuffer(gevBuffer.data(), int64_t(gevBuffer.size()) - 4), OutOfRangeException);
  EXPECT_EQ(Int("ChunkBigEndianID"), 7) << "a refused buffer attaches nothing";
  EXPECT_THROW(gev.AttachBuffer(gevBuffer.data(), -1), OutOfRangeException);
  gev.DetachNodeMap();

  CChunkAdapterU3V u3v(map.get());
  // The unknown ID 0xBEEF appears twice, once with no data at all. The walk has to step over both
  // to find the frame ID between them.
  Bytes u3vBuffer = WordTrailerBuffer<ByteOrder::Little>({{0xBEEF, Le32(1)}, {0xA001, Le64(77)}, {0xBEEF, {}}});
  AttachStatistics_t stats{};
  u3v.AttachBuffer(u3vBuffer.data(), int64_t(u3vBuffer.size()), &stats);
  EXPECT_EQ(Int("ChunkFrameID"), 77);
  EXPECT_EQ(stats.NumChunks, 3) << "unknown chunks count but are not kept";
  EXPECT_EQ(stats.NumAttachedChunks, 1);
  u3v.DetachNodeMap();

  CChunkAdapterGeneric generic(map.get());
  // No records are given here, so the generic adapter has to recognise the trailer layout from the
  // bytes alone.
  EXPECT_TRUE(generic.CheckBufferLayout(u3vBuffer.data(), int64_t(u3vBuffer.size())));
  generic.AttachBuffer(u3vBuffer.data(), int64_t(u3vBuffer.size()));
  EXPECT_EQ(Int("ChunkFrameID"), 77);

  // Unbound transport adapters have no ports to attach to.
  CChunkAdapterGEV unbound;
  EXPECT_EQ(unbound.GetNumChunkPorts(), 0);
  // With no ports bound, a well-formed buffer is accepted without effect and does not throw.
  unbound.AttachBuffer(gevBuffer.data(), int64_t(gevBuffer.size()));
  EXPECT_THROW(unbound.AttachNodeMap(nullptr), InvalidArgumentException);
}

TEST_F(ChunkAdapterTest, AttachingAgainReplacesTheBinding) {
  CChunkAdapterGeneric adapter(map.get());
  adapter.AttachNodeMap(map.get());
  // The count stays at 7 because the second binding replaces the first. Adding to it would give
  // 14.
  EXPECT_EQ(adapter.GetNumChunkPorts(), 7);
  Bytes buffer = Le64(3);
  std::vector<SingleChunkData_t> records{{0xA001, 0, 8}};
  AttachStatistics_t stats{};
  adapter.AttachBuffer(buffer.data(), records.data(), 1, &stats);
  EXPECT_EQ(stats.NumChunkPorts, 7);
  EXPECT_EQ(Int("ChunkFrameID"), 3);
  adapter.DetachNodeMap();
  EXPECT_EQ(Mode("ChunkFrameID"), NA) << "detaching the map releases the port nodes";
  // A second detach finds nothing bound and must pass without an exception.
  adapter.DetachNodeMap();
}

TEST_F(ChunkAdapterTest, ChunkPortBindingAndIdentity) {
  auto* framePort = dynamic_cast<IPort*>(map->GetNode("ChunkPortFrame"));
  auto* widePort = dynamic_cast<IPort*>(map->GetNode("ChunkPortWide"));
  auto* guidPort = dynamic_cast<IPort*>(map->GetNode("ChunkPortGuid"));
  auto* plainPort = dynamic_cast<IPort*>(map->GetNode("Device"));
  // This must be fatal, because a null framePort or plainPort would make the checks below
  // meaningless.
  ASSERT_TRUE(framePort && widePort && guidPort && plainPort);

  CChunkPort port;
  EXPECT_EQ(port.GetChunkIDLength(), 0);
  // Device has no ChunkID, so there is nothing to match chunks against. The refusal is reported by
  // the return value, not by an exception.
  EXPECT_FALSE(port.AttachPort(plainPort));
  EXPECT_FALSE(port.AttachPort(nullptr));
  EXPECT_FALSE(port.CheckChunkID(uint64_t(0xA001)));

  ASSERT_TRUE(port.AttachPort(framePort));
  // The ID is written with eight hexadecimal digits, 0000A001, and leading zeros count, so it is
  // four bytes long.
  EXPECT_EQ(port.GetChunkIDLength(), 4);
  EXPECT_TRUE(port.CheckChunkID(uint64_t(0xA001)));
  // The bytes are in big-endian order and may be longer than the port's ID if the surplus in front
  // is zero. Cut to seven bytes they read as 0xA0, which does not match.
  const uint8_t idBytes[] = {0, 0, 0, 0, 0, 0, 0xA0, 0x01};
  EXPECT_TRUE(port.CheckChunkID(idBytes, 8));
  EXPECT_FALSE(port.CheckChunkID(idBytes, 7));
  EXPECT_EQ(port.GetAccessMode(), NA);
  EXPECT_EQ(port.GetPrincipalInterfaceType(), intfIPort);
  EXPECT_EQ(port.GetSwapEndianess(), No);

  Bytes chunk = Le64(11);
  // The last argument turns copying off, so the port works directly on these bytes. That is why
  // the Write below changes chunk itself, and why chunk has to outlive the attachment.
  port.AttachChunk(chunk.data(), 0, 8, false);
  EXPECT_EQ(port.GetAccessMode(), RW);
  EXPECT_EQ(Int("ChunkFrameID"), 11);
  uint8_t out[8];
  // Four bytes in, a read of 8 would end at 12, beyond the 8 bytes of the chunk.
  EXPECT_THROW(port.Read(out, 4, 8), OutOfRangeException);
  EXPECT_THROW(port.Read(out, -1, 1), OutOfRangeException);
  // 1 + INT64_MAX does not fit in a signed 64-bit number, so the bounds check has to hold without
  // relying on that sum.
  EXPECT_THROW(port.Read(out, 1, INT64_MAX), OutOfRangeException);
  const uint8_t nine = 9;
  port.Write(&nine, 0, 1);
  EXPECT_EQ(chunk[0], 9);
  // A chunk port serves its data from the attached chunk and does not accept another port to
  // forward to.
  EXPECT_THROW(port.SetPortImpl(plainPort), LogicalErrorException);
  EXPECT_THROW(port.AttachChunk(chunk.data(), -4, 8, false), InvalidArgumentException);
}

TEST_F(ChunkAdapterTest, WideAndGuidIdLengths) {
  CChunkPort wide(dynamic_cast<IPort*>(map->GetNode("ChunkPortWide")));
  EXPECT_EQ(wide.GetChunkIDLength(), 8);
  EXPECT_TRUE(wide.CheckChunkID(uint64_t(0x1234567890ABCDEF)));
  CChunkPort guid(dynamic_cast<IPort*>(map->GetNode("ChunkPortGuid")));
  EXPECT_EQ(guid.GetChunkIDLength(), 16);
  // The number equals the last eight bytes of the GUID. A match on part of the ID is not enough,
  // all 16 bytes must agree.
  EXPECT_FALSE(guid.CheckChunkID(uint64_t(0x0011223344556677)));
  const uint8_t bytes[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                           0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
  EXPECT_TRUE(guid.CheckChunkID(bytes, 16));
}

namespace {

// Two data streams of one camera: one adapter each on the same node map, and a feature computed
// from two chunk ports.
std::string TwoStreamDescription() {
  // Both registers sit at address 0 because addresses count from the start of each port's own
  // chunk.
  return kvsupport::Describe(
      "<Port Name=\"PortA\"><ChunkID>A001</ChunkID></Port>\n"
      "<Port Name=\"PortB\"><ChunkID>A002</ChunkID></Port>\n"
      "<IntReg Name=\"ChunkA\"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode>"
      "<pPort>PortA</pPort><Endianess>LittleEndian</Endianess></IntReg>\n"
      "<IntReg Name=\"ChunkB\"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode>"
      "<pPort>PortB</pPort><Endianess>LittleEndian</Endianess></IntReg>\n"
      "<IntSwissKnife Name=\"Sum\"><pVariable Name=\"A\">ChunkA</pVariable><pVariable Name=\"B\">ChunkB</pVariable>"
      "<Formula>A + B</Formula></IntSwissKnife>\n");
}

// Counts how often a node's callback fires. Destroy deletes the object, so it must be created with
// new, and the counter it refers to must live as long as callbacks can arrive.
struct Firings : CNodeCallback {
  Firings(INode* node, int& count) : CNodeCallback(node, cbPostInsideLock), m_count(count) {}
  void operator()(ECallbackType) const override { ++m_count; }
  void Destroy() override { delete this; }
  int& m_count;
};

}  // namespace

TEST(ChunkAdapterSharing, AdaptersOfSeveralStreamsShareOneNodeMap) {
  std::unique_ptr<INodeMap> map = LoadDescription(TwoStreamDescription());
  auto value = [&](const char* name) { return Node<IInteger>(*map, name)->GetValue(); };
  Bytes first = Le32(1), second = Le32(2), otherB = Le32(20);
  std::vector<SingleChunkData_t> a{{0xA001, 0, 4}}, b{{0xA002, 0, 4}};

  CChunkAdapterGeneric streamOne(map.get(), 0);
  {
    // The inner block ends the second adapter's life while the first still has a buffer attached,
    // which is the situation checked after it.
    CChunkAdapterGeneric streamTwo(map.get(), 0);
    streamOne.AttachBuffer(first.data(), a.data(), 1);
    EXPECT_EQ(value("ChunkA"), 1);
    streamTwo.AttachBuffer(second.data(), a.data(), 1);
    EXPECT_EQ(value("ChunkA"), 2) << "the node map shows the buffer attached last";
    streamOne.AttachBuffer(first.data(), a.data(), 1);
    EXPECT_EQ(value("ChunkA"), 1);
    // Stream one still holds a chunk A001, but it must not show through, since the values of two
    // buffers would then appear side by side as if they belonged together.
    streamTwo.AttachBuffer(otherB.data(), b.data(), 1);
    EXPECT_EQ(value("ChunkB"), 20);
    EXPECT_EQ(map->GetNode("ChunkA")->GetAccessMode(), NA) << "stream two's buffer has no chunk A001";
  }
  // Stream two went: stream one's ports serve the nodes again, with its buffer still attached.
  EXPECT_EQ(value("ChunkA"), 1);
  // Chunk B came only from stream two's buffer, so it goes away together with that adapter.
  EXPECT_EQ(map->GetNode("ChunkB")->GetAccessMode(), NA);

  // Detaching one adapter leaves the other's binding alone.
  CChunkAdapterGeneric streamThree(map.get(), 0);
  streamThree.AttachBuffer(second.data(), a.data(), 1);
  // Stream three bound the nodes later and serves them now. Stream one must remove only its own
  // ports, so the value stays 2.
  streamOne.DetachNodeMap();
  EXPECT_EQ(value("ChunkA"), 2);
}

TEST(ChunkAdapterSharing, AFeatureOnTwoChunkPortsFiresOncePerAttach) {
  std::unique_ptr<INodeMap> map = LoadDescription(TwoStreamDescription());
  int fired = 0;
  map->GetNode("Sum")->RegisterCallback(new Firings(map->GetNode("Sum"), fired));
  // The adapter is held by pointer so that the test can destroy it before the end and count what
  // that fires.
  auto adapter = std::make_unique<CChunkAdapterGeneric>(map.get(), -1);
  // Sum depends on both ports. Handling them one at a time would fire twice, so the changes have
  // to be gathered before callbacks run.
  EXPECT_EQ(fired, 1) << "binding both ports";
  Bytes buffer = Le32(3);
  Append(buffer, Le32(4));
  std::vector<SingleChunkData_t> both{{0xA001, 0, 4}, {0xA002, 4, 4}};
  adapter->AttachBuffer(buffer.data(), both.data(), 2);
  EXPECT_EQ(fired, 2);
  // The two chunks hold 3 and 4, and a correct sum of 7 shows that both were in place.
  EXPECT_EQ(Node<IInteger>(*map, "Sum")->GetValue(), 7);
  adapter->AttachBuffer(buffer.data(), both.data(), 2);
  // Attaching the same buffer with the same records counts as a change too, because the bytes
  // behind the pointer may differ.
  EXPECT_EQ(fired, 3);
  adapter->UpdateBuffer(buffer.data());
  EXPECT_EQ(fired, 3) << "cached chunks do not move";
  // Nodes have to be read afresh after this call even though the chunks stay the same, so it fires
  // once more.
  adapter->ClearCaches();
  EXPECT_EQ(fired, 4);
  adapter->DetachBuffer();
  EXPECT_EQ(fired, 5);
  adapter.reset();
  EXPECT_EQ(fired, 6) << "releasing both ports";
}
