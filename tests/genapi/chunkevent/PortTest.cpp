// The chunk port and the event port: their states, the invalid-handle answers of each state, and
// chunk and event data read back through the port interface.
#include "ChunkEventTestSupport.h"
#include <kelvorane/KelvGenApi/ChunkPort.h>
#include <kelvorane/KelvGenApi/EventPort.h>

namespace cetest {
namespace {

IPort* PortOf(INodeMap& map, const char* name) { return dynamic_cast<IPort*>(map.GetNode(name)); }

std::vector<uint8_t> ReadAll(IPort& port, int64_t length) {
  std::vector<uint8_t> out(static_cast<size_t>(length));
  port.Read(out.data(), 0, length);
  return out;
}

void ExpectPortHandle(const std::function<void()>& call, const char* function) {
  ExpectRaised(call, Kelvorane::KELVORANE_ERR_INVALID_HANDLE, "Invalid handle of type Port.", "GenApi/ChunkPort",
               function);
}

TEST(ChunkPort, WithoutAPortNodeOnlyTheChunkMembersAnswer) {
  auto map = LoadedMap();  // outlives the port bound to one of its nodes below
  CChunkPort port(nullptr);
  ExpectPortHandle([&] { port.GetAccessMode(); }, "GetAccessMode");
  ExpectPortHandle([&] { port.GetPrincipalInterfaceType(); }, "GetPrincipalInterfaceType");
  EXPECT_EQ(port.GetSwapEndianess(), No);
  EXPECT_EQ(port.GetChunkIDLength(), 0);
  EXPECT_FALSE(port.CheckChunkID(0xA001));
  port.InvalidateNode();
  ExpectEngineError([&] { ReadAll(port, 4); }, Kelvorane::GENICAM_ERR_ACCESS, "AccessException", "GenApi/ChunkPort",
                    "Read");

  Bytes chunk{1, 2, 3, 4, 5, 6};
  port.AttachChunk(chunk.data(), 2, 4, false);
  EXPECT_EQ(ReadAll(port, 4), (Bytes{3, 4, 5, 6}));
  ExpectEngineError([&] { ReadAll(port, 5); }, Kelvorane::GENICAM_ERR_OUT_OF_RANGE, "OutOfRangeException",
                    "GenApi/ChunkPort", "Read");
  ExpectEngineError([&] { port.AttachChunk(nullptr, 0, 4, true); }, Kelvorane::GENICAM_ERR_INVALID_ARGUMENT,
                    "InvalidArgumentException", "GenApi/ChunkPort", "AttachChunk");

  // Without a port node SetPortImpl binds; the new engine port starts without a chunk.
  port.SetPortImpl(PortOf(*map, "ChunkPortFrame"));
  EXPECT_EQ(port.GetChunkIDLength(), 4);
  EXPECT_EQ(port.GetAccessMode(), NA);
  ExpectEngineError([&] { ReadAll(port, 4); }, Kelvorane::GENICAM_ERR_ACCESS, "AccessException", "GenApi/ChunkPort",
                    "Read");
}

TEST(ChunkPort, BoundToAChunkPortNode) {
  auto map = LoadedMap();
  CChunkPort port(PortOf(*map, "ChunkPortFrame"));
  EXPECT_EQ(port.GetAccessMode(), NA);
  EXPECT_EQ(port.GetPrincipalInterfaceType(), intfIPort);
  EXPECT_EQ(port.GetChunkIDLength(), 4);
  uint8_t id[] = {0x00, 0x00, 0xA0, 0x01};
  EXPECT_TRUE(port.CheckChunkID(id, 4));
  EXPECT_TRUE(port.CheckChunkID(0xA001));
  EXPECT_FALSE(port.CheckChunkID(0xA002));

  Bytes first = Le(21, 8);
  Bytes moved = Le(22, 8);
  port.AttachChunk(first.data(), 0, 8, false);
  EXPECT_EQ(port.GetAccessMode(), RW);
  ExpectNotInitialized([&] { port.UpdateBuffer(nullptr); }, "pBaseAddress", "GenApi/ChunkPort", "UpdateBuffer");
  port.UpdateBuffer(moved.data());
  EXPECT_EQ(ReadAll(port, 8), moved);
  port.ClearCache();
  port.DetachChunk();
  EXPECT_EQ(port.GetAccessMode(), NA);

  // Refused while a port node is held; nothing changes.
  ExpectPortHandle([&] { port.SetPortImpl(nullptr); }, "SetPortImpl");
  EXPECT_EQ(port.GetChunkIDLength(), 4);

  // A port node without a ChunkID: false, and the object holds the new port node.
  EXPECT_FALSE(port.AttachPort(PortOf(*map, "Device")));
  EXPECT_EQ(port.GetAccessMode(), NA);
  EXPECT_EQ(port.GetChunkIDLength(), 0);
  EXPECT_FALSE(port.AttachPort(nullptr));
  EXPECT_TRUE(port.AttachPort(PortOf(*map, "ChunkPortExp")));

  port.DetachPort();
  port.DetachPort();
  ExpectPortHandle([&] { port.GetAccessMode(); }, "GetAccessMode");
  port.AttachChunk(first.data(), 0, 8, true);  // the engine port is still there
  EXPECT_EQ(ReadAll(port, 8), first);
  port.SetPortImpl(PortOf(*map, "ChunkPortFrame"));
  EXPECT_TRUE(port.CheckChunkID(0xA001));
}

// A port that is no node and no chunk port.
struct PlainPort final : IPort {
  EAccessMode GetAccessMode() const override { return RW; }
  void Read(void*, int64_t, int64_t) override {}
  void Write(const void*, int64_t, int64_t) override {}
};

TEST(ChunkPort, AFailedAttachKeepsThePortNode) {
  auto map = LoadedMap();
  PlainPort plain;
  CChunkPort port(PortOf(*map, "ChunkPortFrame"));
  // The engine asks the plain port for its ChunkID, which it cannot answer.
  EXPECT_THROW(port.AttachPort(&plain), Kelvorane::Exception);
  EXPECT_EQ(port.GetAccessMode(), NA);  // still the port node's answer, not -1006
  ExpectPortHandle([&] { port.SetPortImpl(&plain); }, "SetPortImpl");
}

TEST(EventPort, EveryStateReachesTheEnginePort) {
  CEventPort unbound(nullptr);
  EXPECT_EQ(unbound.GetAccessMode(), NA);
  EXPECT_EQ(unbound.GetPrincipalInterfaceType(), intfIPort);
  EXPECT_EQ(unbound.GetSwapEndianess(), No);
  unbound.InvalidateNode();
  EXPECT_EQ(unbound.GetEventIDLength(), 0);
  EXPECT_FALSE(unbound.AttachNode(nullptr));
  for (IPort* given : {static_cast<IPort*>(nullptr), static_cast<IPort*>(&unbound)})
    ExpectRaised([&] { unbound.SetPortImpl(given); }, Kelvorane::KELVORANE_ERR_INVALID_HANDLE,
                 "Parameter is already set. CEventPort was expected to be NULL.", "GenApi/EventPort", "SetPortImpl");

  auto map = LoadedMap();
  CEventPort port(map->GetNode("EventExposureEndPort"));
  EXPECT_EQ(port.GetEventIDLength(), 2);
  uint8_t id[] = {0x90, 0x01};
  EXPECT_TRUE(port.CheckEventID(id, 2));
  EXPECT_TRUE(port.CheckEventID(0x9001));
  EXPECT_FALSE(port.CheckEventID(0x9002));
  ExpectEngineError([&] { ReadAll(port, 1); }, Kelvorane::GENICAM_ERR_ACCESS, "AccessException", "GenApi/EventPort",
                    "Read");

  Bytes event{9, 8, 7, 6};
  port.AttachEvent(event.data(), 4);
  event[0] = 0;  // the port keeps its own copy
  EXPECT_EQ(ReadAll(port, 4), (Bytes{9, 8, 7, 6}));
  EXPECT_EQ(port.GetAccessMode(), RW);
  Bytes written{1};
  port.Write(written.data(), 3, 1);
  EXPECT_EQ(ReadAll(port, 4), (Bytes{9, 8, 7, 1}));
  ExpectEngineError([&] { port.Write(written.data(), 4, 1); }, Kelvorane::GENICAM_ERR_OUT_OF_RANGE,
                    "OutOfRangeException", "GenApi/EventPort", "Write");
  ExpectEngineError([&] { port.AttachEvent(nullptr, 4); }, Kelvorane::GENICAM_ERR_INVALID_ARGUMENT,
                    "InvalidArgumentException", "GenApi/EventPort", "AttachEvent");
  port.DetachEvent();
  EXPECT_EQ(port.GetAccessMode(), NA);

  // A node without an EventID: false, and the port is unbound.
  EXPECT_FALSE(port.AttachNode(map->GetNode("Device")));
  EXPECT_EQ(port.GetEventIDLength(), 0);
  EXPECT_TRUE(port.AttachNode(map->GetNode("EventExposureEndPort")));
  port.DetachNode();
  port.DetachNode();
  EXPECT_EQ(port.GetEventIDLength(), 0);
  port.AttachEvent(event.data(), 4);  // still reaches the engine port
  EXPECT_EQ(ReadAll(port, 1), (Bytes{0}));
}

}  // namespace
}  // namespace cetest
