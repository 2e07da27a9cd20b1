// The chunk adapters over node maps of the library: refusals, the invalid-handle table of every
// class, and chunk values reaching the features buffer after buffer.
#include <cstring>

#include <kelvorane/KelvGenApi/ChunkAdapterDcam.h>
#include <kelvorane/KelvGenApi/ChunkAdapterGEV.h>
#include <kelvorane/KelvGenApi/ChunkAdapterGeneric.h>
#include <kelvorane/KelvGenApi/ChunkAdapterU3V.h>
#include "ChunkEventTestSupport.h"
#include <kelvorane/KelvGenApi/Lock.h>
#include "genapi/chunkevent/ChunkEventSupport.h"

namespace cetest {
namespace {

// A node map that is not the library's, which also destroys itself.
struct ForeignMap : INodeMap, IDestroy {
  void GetNodes(node_vector&) const override {}
  INode* GetNode(const gcstring&) const override { return nullptr; }
  void InvalidateNodes() const override {}
  bool Connect(IPort*, const gcstring&) const override { return false; }
  bool Connect(IPort*) const override { return false; }
  gcstring GetDeviceName() override { return "Foreign"; }
  void Poll(int64_t) override {}
  CLock& GetLock() const override { return m_lock; }
  uint64_t GetNumNodes() const override { return 0; }
  // The tests create this map as a local variable, so Destroy must not delete it.
  void Destroy() override {}
  // Mutable because GetLock is const but hands out a lock that callers can change.
  mutable CLock m_lock;
};

// An adapter whose engine adapter is gone, as an application's derived class may leave it.
template <class Adapter>
struct Emptied : Adapter {
  // The map must be one the adapter's constructor accepts, as the engine adapter is created first
  // and removed afterwards. Setting the pointer to null lets the members detect the loss, where a
  // dangling one would look valid.
  explicit Emptied(INodeMap* map) : Adapter(map) {
    delete this->m_pImpl;
    this->m_pImpl = nullptr;
  }
};

// One call that must be refused, with the member, unit and type name its exception has to carry.
struct HandleCase {
  const char* function;
  const char* unit;
  const char* type;
  std::function<void()> call;
};

// The expected text is put together from the type name, for example "Invalid handle of type
// CChunkAdapterGEV.", and each case also checks code, unit, function and log entry.
void ExpectInvalidHandles(const std::vector<HandleCase>& cases) {
  for (const HandleCase& c : cases)
    ExpectRaised(c.call, Kelvorane::KELVORANE_ERR_INVALID_HANDLE, std::string("Invalid handle of type ") + c.type + ".",
                 c.unit, c.function);
}

// The base members of an adapter that holds nothing, under the base's unit and type name.
std::vector<HandleCase> BaseCases(CChunkAdapter& a, INodeMap* map) {
  const char* unit = "GenApi/ChunkAdapter";
  // UpdateBuffer refuses a null address with another error, so it needs a real one here. The
  // lambda keeps its own copy of the byte, because the calls run after this function has returned.
  uint8_t byte = 0;
  return {{"AttachNodeMap", unit, "CChunkAdapter", [&a, map] { a.AttachNodeMap(map); }},
          {"DetachNodeMap", unit, "CChunkAdapter", [&a] { a.DetachNodeMap(); }},
          {"ClearCaches", unit, "CChunkAdapter", [&a] { a.ClearCaches(); }},
          {"DetachBuffer", unit, "CChunkAdapter", [&a] { a.DetachBuffer(); }},
          {"UpdateBuffer", unit, "CChunkAdapter", [&a, byte]() mutable { a.UpdateBuffer(&byte); }}};
}

// The two virtuals every adapter forwards, under its own unit and type name.
std::vector<HandleCase> OwnCases(CChunkAdapter& a, const char* unit, const char* type) {
  // The null buffer and zero length do not matter: the missing engine adapter has to be noticed
  // before the arguments are used.
  return {{"CheckBufferLayout", unit, type, [&a] { a.CheckBufferLayout(nullptr, 0); }},
          {"AttachBuffer", unit, type, [&a] { a.AttachBuffer(nullptr, 0, nullptr); }}};
}

// Two ways lead to an adapter that holds nothing. The GEV and U3V classes accept a null map, while
// Generic and Dcam refuse one and have to be emptied after construction.
TEST(ChunkAdapterHandles, EveryClassNamesItsMembersUnitsAndTypes) {
  auto map = LoadedMap();
  {
    Emptied<CChunkAdapterGeneric> generic(map.get());
    auto cases = BaseCases(generic, map.get());
    auto own = OwnCases(generic, "GenApi/ChunkAdapterGeneric", "CChunkAdapterGeneric");
    cases.insert(cases.end(), own.begin(), own.end());
    // The generic adapter has two more AttachBuffer overloads, for numeric and for text chunk IDs.
    // Both report the same member name as the one taking a plain buffer.
    SingleChunkData_t record{};
    SingleChunkDataStr_t text{};
    cases.push_back({"AttachBuffer", "GenApi/ChunkAdapterGeneric", "CChunkAdapterGeneric",
                     [&] { generic.AttachBuffer(nullptr, &record, 1, nullptr); }});
    cases.push_back({"AttachBuffer", "GenApi/ChunkAdapterGeneric", "CChunkAdapterGeneric",
                     [&] { generic.AttachBuffer(nullptr, &text, 1, nullptr); }});
    ExpectInvalidHandles(cases);
  }
  {
    CChunkAdapterGEV gev(nullptr);  // holds nothing, for good
    auto cases = BaseCases(gev, map.get());
    auto own = OwnCases(gev, "GenApi/ChunkAdapterGEV", "CChunkAdapterGEV");
    cases.insert(cases.end(), own.begin(), own.end());
    ExpectInvalidHandles(cases);
  }
  {
    CChunkAdapterU3V u3v(nullptr);
    auto cases = BaseCases(u3v, map.get());
    auto own = OwnCases(u3v, "GenApi/ChunkAdapterU3V", "CChunkAdapterU3V");
    cases.insert(cases.end(), own.begin(), own.end());
    ExpectInvalidHandles(cases);
  }
  {
    Emptied<CChunkAdapterDcam> dcam(map.get());
    auto cases = BaseCases(dcam, map.get());
    auto own = OwnCases(dcam, "GenApi/ChunkAdapterDcam", "CChunkAdapterDcam");
    cases.insert(cases.end(), own.begin(), own.end());
    cases.push_back({"HasCRC", "GenApi/ChunkAdapterDcam", "CChunkAdapterDcam", [&] { dcam.HasCRC(nullptr, 0); }});
    cases.push_back({"CheckCRC", "GenApi/ChunkAdapterDcam", "CChunkAdapterDcam", [&] { dcam.CheckCRC(nullptr, 0); }});
    ExpectInvalidHandles(cases);
  }
}

// A null map is an error for Generic and Dcam but leaves GEV and U3V empty. A map of a foreign
// class is refused by GEV as well, so only null has that meaning.
TEST(ChunkAdapterConstruction, NullAndForeignNodeMapsAreRefusedOrLeaveTheAdapterEmpty) {
  ExpectNotInitialized([] { CChunkAdapterGeneric a(nullptr, -1); }, "INodeMap", "GenApi/ChunkAdapterGeneric",
                       "CChunkAdapterGeneric");
  ExpectNotInitialized([] { CChunkAdapterDcam a(nullptr); }, "INodeMap", "GenApi/ChunkAdapterDcam",
                       "CChunkAdapterDcam");
  ForeignMap foreign;
  ExpectNotInitialized([&] { CChunkAdapterGeneric a(&foreign); }, "INodeMap", "GenApi/ChunkAdapterGeneric",
                       "CChunkAdapterGeneric");
  ExpectNotInitialized([&] { CChunkAdapterGEV a(&foreign); }, "INodeMap", "GenApi/ChunkAdapterGEV", "CChunkAdapterGEV");
  // Capturing starts after the refusals above, which log entries of their own. What remains to be
  // checked is that constructing an empty adapter logs nothing.
  LogCapture log;
  CChunkAdapterGEV gev(nullptr);
  CChunkAdapterU3V u3v(nullptr);
  EXPECT_TRUE(log.Take().empty());
}

TEST(ChunkAdapterAttachNodeMap, RefusedMapsLeaveTheBindingAsItWas) {
  auto map = LoadedMap();
  NodeMap empty("Device");  // no description loaded
  ForeignMap foreign;
  CChunkAdapterGeneric adapter(map.get(), -1);
  // The casts give the three entries one common type, which the braced list needs.
  for (INodeMap* refused :
       {static_cast<INodeMap*>(nullptr), static_cast<INodeMap*>(&empty), static_cast<INodeMap*>(&foreign)})
    ExpectNotInitialized([&] { adapter.AttachNodeMap(refused); }, "INodeMap", "GenApi/ChunkAdapter", "AttachNodeMap");
  // Still bound to the first map.
  Bytes buffer = Le(77, 8);
  // A record holds the chunk ID, the offset in the buffer and the length in bytes. This one places
  // the ID of ChunkFrameID's port on the first eight bytes.
  SingleChunkData_t record{0xA001, 0, 8};
  adapter.AttachBuffer(buffer.data(), &record, 1, nullptr);
  EXPECT_EQ(IntValue(*map, "ChunkFrameID"), 77);

  // A node map without a description may be given to the constructor: the adapter starts unbound
  // and can be bound later.
  CChunkAdapterGeneric late(&empty, -1);
  // The counts start at -1, so the 0 read below was really written by AttachBuffer, even though no
  // port was bound.
  AttachStatistics_t stats{-1, -1, -1};
  late.AttachBuffer(buffer.data(), &record, 1, &stats);
  EXPECT_EQ(stats.NumChunkPorts, 0);
  late.AttachNodeMap(map.get());
  late.AttachBuffer(buffer.data(), &record, 1, &stats);
  // The description has three ports with a chunk ID, for frame, exposure and GUID. The buffer
  // supplies a chunk for just one of them.
  EXPECT_EQ(stats.NumChunkPorts, 3);
  EXPECT_EQ(stats.NumAttachedChunks, 1);
}

TEST(ChunkAdapterGeneric, SuccessiveBuffersShowTheirOwnValues) {
  auto map = LoadedMap();
  CChunkAdapterGeneric adapter(map.get(), -1);
  double exposure = 1234.5;
  // Eight different byte values make a swapped or shortened read visible, which a small number
  // would not.
  Bytes first = Le(0x0102030405060708, 8);
  Bytes bytes(8);
  std::memcpy(bytes.data(), &exposure, 8);
  Append(first, bytes);
  // The first two records describe neighbouring chunks at offsets 0 and 8. No port has the ID of
  // the third, so it counts in NumChunks but not in NumAttachedChunks, giving 3 and 2.
  SingleChunkData_t records[] = {{0xA001, 0, 8}, {0xA002, 8, 8}, {0xBEEF, 0, 4}};
  AttachStatistics_t stats{};
  adapter.AttachBuffer(first.data(), records, 3, &stats);
  EXPECT_EQ(stats.NumChunks, 3);
  EXPECT_EQ(stats.NumAttachedChunks, 2);
  EXPECT_EQ(IntValue(*map, "ChunkFrameID"), 0x0102030405060708);
  EXPECT_DOUBLE_EQ(FloatValue(*map, "ChunkExposureTime"), 1234.5);

  // The second buffer carries only the frame ID: the exposure time is not available any more.
  Bytes second = Le(42, 8);
  // The count of 1 limits the call to the first record, although the array still holds three. The
  // port of the missing chunk must be detached, or the exposure of the previous buffer would still
  // be readable.
  adapter.AttachBuffer(second.data(), records, 1, &stats);
  EXPECT_EQ(IntValue(*map, "ChunkFrameID"), 42);
  EXPECT_FALSE(Readable(*map, "ChunkExposureTime"));

  // Text IDs reach the same ports.
  SingleChunkDataStr_t text[] = {{"0xA001", 0, 8}};
  Bytes third = Le(43, 8);
  adapter.AttachBuffer(third.data(), text, 1, nullptr);
  EXPECT_EQ(IntValue(*map, "ChunkFrameID"), 43);

  adapter.DetachBuffer();
  EXPECT_FALSE(Readable(*map, "ChunkFrameID"));
  // Detaching a buffer or a node map again, or clearing caches with nothing attached, must be
  // accepted without an exception, so cleanup code need not track the state.
  adapter.DetachBuffer();
  adapter.ClearCaches();
  adapter.DetachNodeMap();
  adapter.DetachNodeMap();
}

TEST(ChunkAdapterGeneric, EngineRefusalsAreTranslated) {
  auto map = LoadedMap();
  CChunkAdapterGeneric adapter(map.get(), -1);
  Bytes buffer(8);
  // The offset of -8 lies before the buffer. The engine detects this, so the message carries its
  // exception name, while unit and function are those of the wrapper.
  SingleChunkData_t records[] = {{0xA001, -8, 8}};
  ExpectEngineError([&] { adapter.AttachBuffer(buffer.data(), records, 1, nullptr); },
                    Kelvorane::GENICAM_ERR_INVALID_ARGUMENT, "InvalidArgumentException", "GenApi/ChunkAdapterGeneric",
                    "AttachBuffer");
  ExpectEngineError([&] { adapter.AttachBuffer(buffer.data(), records, -1, nullptr); },
                    Kelvorane::GENICAM_ERR_INVALID_ARGUMENT, "InvalidArgumentException", "GenApi/ChunkAdapterGeneric",
                    "AttachBuffer");
  SingleChunkDataStr_t text[] = {{"nothex", 0, 8}};
  EXPECT_THROW(adapter.AttachBuffer(buffer.data(), text, 1, nullptr), Kelvorane::Exception);
  // A malformed trailer is a negative answer, not an error.
  Bytes garbage{1, 2, 3};
  EXPECT_FALSE(adapter.CheckBufferLayout(garbage.data(), 3));
}

// With 0 as the second constructor argument the adapter reads from the caller's buffer, so that
// memory must stay valid while it is attached. With -1, as in the next test, it keeps a copy.
TEST(ChunkAdapterGeneric, UpdateBufferMovesUncachedChunksAndRefusesNull) {
  auto map = LoadedMap();
  CChunkAdapterGeneric adapter(map.get(), 0);  // nothing cached: reads go to the buffer
  Bytes first = Le(5, 8);
  Bytes moved = Le(6, 8);
  SingleChunkData_t record{0xA001, 0, 8};
  adapter.AttachBuffer(first.data(), &record, 1, nullptr);
  EXPECT_EQ(IntValue(*map, "ChunkFrameID"), 5);
  ExpectNotInitialized([&] { adapter.UpdateBuffer(nullptr); }, "pBaseAddress", "GenApi/ChunkAdapter", "UpdateBuffer");
  // The refused null must leave the old address in place, so the value is still 5.
  EXPECT_EQ(IntValue(*map, "ChunkFrameID"), 5);
  // Moving to the new address also has to drop the value cached in the feature. The read gives 6
  // with no call to ClearCaches in between.
  adapter.UpdateBuffer(moved.data());
  EXPECT_EQ(IntValue(*map, "ChunkFrameID"), 6);
  // Writing straight into the memory is invisible to the adapter, so ClearCaches has to follow
  // before the feature reads the new low byte.
  moved[0] = 9;  // read from the buffer once the feature caches are dropped
  adapter.ClearCaches();
  EXPECT_EQ(IntValue(*map, "ChunkFrameID"), 9);
}

TEST(ChunkAdapterGeneric, CachingAdaptersKeepTheirOwnCopy) {
  auto map = LoadedMap();
  CChunkAdapterGeneric adapter(map.get(), -1);
  Bytes buffer = Le(5, 8);
  SingleChunkData_t record{0xA001, 0, 8};
  adapter.AttachBuffer(buffer.data(), &record, 1, nullptr);
  buffer[0] = 9;  // the buffer goes back to the producer
  // Even with the feature caches dropped, the read returns 5 and not 9, which proves that the
  // chunk bytes were copied during AttachBuffer.
  adapter.ClearCaches();
  EXPECT_EQ(IntValue(*map, "ChunkFrameID"), 5);
}

// One adapter per data stream on one camera node map: each attach shows its own buffer, and an
// adapter that goes hands the chunk ports back to the other.
TEST(ChunkAdapterGeneric, AdaptersOfTwoStreamsShareOneNodeMap) {
  auto map = LoadedMap();
  CChunkAdapterGeneric first(map.get(), -1);
  SingleChunkData_t record{0xA001, 0, 8};
  Bytes one = Le(1, 8), two = Le(2, 8);
  first.AttachBuffer(one.data(), &record, 1, nullptr);
  {
    CChunkAdapterGeneric second(map.get(), -1);
    EXPECT_EQ(IntValue(*map, "ChunkFrameID"), 1) << "binding the second adapter attaches nothing";
    second.AttachBuffer(two.data(), &record, 1, nullptr);
    EXPECT_EQ(IntValue(*map, "ChunkFrameID"), 2);
    // Attaching again takes the ports back from the other adapter. The value follows whichever
    // adapter attached last: 1, 2, 1 and then 2.
    first.AttachBuffer(one.data(), &record, 1, nullptr);
    EXPECT_EQ(IntValue(*map, "ChunkFrameID"), 1);
    second.AttachBuffer(two.data(), &record, 1, nullptr);
  }
  // The second adapter held the ports when its scope ended. Its destruction must not leave them
  // empty or pointing to its data: they show the first adapter's buffer again, with no new attach.
  EXPECT_EQ(IntValue(*map, "ChunkFrameID"), 1);
  first.DetachBuffer();
  EXPECT_FALSE(Readable(*map, "ChunkFrameID"));
}

TEST(ChunkAdapterTransports, TrailersAreCheckedAndAttached) {
  auto map = LoadedMap();
  // Runs the same steps for both transports, which differ in the byte order of the trailer words.
  // The adapter is made inside the loop, since building both up front would bind two to one map.
  struct Case {
    const char* unit;
    bool bigEndian;
    std::function<std::unique_ptr<CChunkAdapter>()> make;
    std::unique_ptr<CChunkAdapter> adapter;
  };
  // One adapter at a time binds the map's chunk ports.
  Case cases[] = {
      {"GenApi/ChunkAdapterGEV", true, [&] { return std::make_unique<CChunkAdapterGEV>(map.get()); }, nullptr},
      {"GenApi/ChunkAdapterU3V", false, [&] { return std::make_unique<CChunkAdapterU3V>(map.get()); }, nullptr}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.unit);
    c.adapter = c.make();
    // Two frames in a row show that the second attach replaces the value of the first.
    for (uint32_t frame : {11u, 12u}) {
      // A chunk of 16 filler bytes stands before the frame ID, so the adapter must walk the
      // trailers to find the right data. No port has the ID 0x1, yet the chunk is counted.
      Bytes buffer = WordTrailer({{0x1, Bytes(16, 0xEE)}, {0xA001, Le(frame, 8)}}, c.bigEndian);
      EXPECT_TRUE(c.adapter->CheckBufferLayout(buffer.data(), static_cast<long>(buffer.size())));
      AttachStatistics_t stats{};
      c.adapter->AttachBuffer(buffer.data(), static_cast<long>(buffer.size()), &stats);
      EXPECT_EQ(stats.NumChunks, 2);
      EXPECT_EQ(IntValue(*map, "ChunkFrameID"), frame);
    }
    Bytes broken = WordTrailer({{0xA001, Le(1, 8)}}, c.bigEndian);
    // Overwrites the low byte of the length in the last four bytes: the final byte in big-endian
    // order, the fourth from the end in little-endian order. The length changes from 8 to 64.
    broken[broken.size() - (c.bigEndian ? 1 : 4)] = 0x40;  // a length beyond the buffer
    EXPECT_FALSE(c.adapter->CheckBufferLayout(broken.data(), static_cast<long>(broken.size())));
    // The same damage gets two answers: the layout check returns false, while attaching raises an
    // error.
    ExpectEngineError([&] { c.adapter->AttachBuffer(broken.data(), static_cast<long>(broken.size()), nullptr); },
                      Kelvorane::GENICAM_ERR_OUT_OF_RANGE, "OutOfRangeException", c.unit, "AttachBuffer");
    c.adapter->DetachBuffer();
    EXPECT_FALSE(Readable(*map, "ChunkFrameID"));
    // The array would keep this adapter alive until the end of the test, so it is released here
    // before the next one binds the ports.
    c.adapter.reset();
  }
}

// HasCRC tells whether a buffer carries a checksum and CheckCRC whether that checksum matches.
// Both work on the buffer passed in and need no attached one.
TEST(ChunkAdapterDcam, GuidChunksAndChecksum) {
  auto map = LoadedMap();
  CChunkAdapterDcam adapter(map.get());
  Bytes plain = DcamBuffer(Le(0xCAFE, 4), false);
  Bytes withCrc = DcamBuffer(Le(0xBEEF, 4), true);
  EXPECT_TRUE(adapter.CheckBufferLayout(plain.data(), static_cast<long>(plain.size())));
  EXPECT_FALSE(adapter.HasCRC(plain.data(), static_cast<long>(plain.size())));
  EXPECT_TRUE(adapter.HasCRC(withCrc.data(), static_cast<long>(withCrc.size())));
  EXPECT_TRUE(adapter.CheckCRC(withCrc.data(), static_cast<long>(withCrc.size())));
  adapter.AttachBuffer(plain.data(), static_cast<long>(plain.size()), nullptr);
  EXPECT_EQ(IntValue(*map, "ChunkGuidValue"), 0xCAFE);
  // Inverting all bits is certain to change the byte, so the stored checksum no longer matches the
  // contents.
  withCrc[0] ^= 0xFF;
  EXPECT_FALSE(adapter.CheckCRC(withCrc.data(), static_cast<long>(withCrc.size())));
}

TEST(ChunkAdapterFreeFunctions, SetGuidAndCastToIDestroy) {
  _KELV_GUID guid{};
  // The last eight arguments fill Data4 in order, so checking its first and last element catches a
  // shifted or reversed assignment.
  SET_GUID(guid, 0x01234567, 0x89AB, 0xCDEF, 1, 2, 3, 4, 5, 6, 7, 8);
  EXPECT_EQ(guid.Data1, 0x01234567u);
  EXPECT_EQ(guid.Data2, 0x89AB);
  EXPECT_EQ(guid.Data3, 0xCDEF);
  EXPECT_EQ(guid.Data4[0], 1);
  EXPECT_EQ(guid.Data4[7], 8);

  auto map = LoadedMap();
  ForeignMap foreign;
  EXPECT_EQ(CastToIDestroy(nullptr), nullptr);
  EXPECT_EQ(CastToIDestroy(map.get()), nullptr);
  // IDestroy is the second base of ForeignMap, so its address differs from that of the INodeMap
  // base. The cast on the right makes that adjustment before the pointers are compared.
  EXPECT_EQ(CastToIDestroy(&foreign), static_cast<IDestroy*>(&foreign));
}

}  // namespace
}  // namespace cetest
