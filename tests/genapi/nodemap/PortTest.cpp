// Connecting a node map to a port, the port adapter, port nodes, write lists, recording and replay.
#include <memory>

#include <kelvorane/KelvGenApi/IInteger.h>
#include "NodeMapFixture.h"
#include <kelvorane/KelvGenApi/PortNode.h>
#include <kelvorane/KelvGenApi/PortReplay.h>
#include <kelvorane/KelvGenApi/PortWriteList.h>
#include "genapi/nodemap/PortAdapter.h"

namespace nodemaptest {
namespace {

struct Connected : ::testing::Test {
  void SetUp() override {
    map.LoadXMLFromString(kDescription.c_str());
    ASSERT_TRUE(map.Connect(&port));
  }
  IInteger& Height() { return *dynamic_cast<IInteger*>(map.GetNode("Height")); }
  PortNode& DevicePort() { return *dynamic_cast<PortNode*>(map.GetNode("Device")); }
  NodeMap map{"Device"};
  MemoryPort port;
};

TEST_F(Connected, FeatureAccessEndsInThePortAndThePortLearnsItsNode) {
  EXPECT_EQ(port.Bound(), map.GetNode("Device"));
  port.memory[0] = 0x34;
  port.memory[1] = 0x12;
  EXPECT_EQ(Height().GetValue(), 0x1234);
  Height().SetValue(0x55);
  ASSERT_EQ(port.writes.size(), 1u);
  EXPECT_EQ(port.writes[0], (std::pair<int64_t, int64_t>(0, 4)));
  EXPECT_EQ(port.memory[0], 0x55);
  // the map's port node reads through the same port
  uint8_t bytes[2] = {};
  DevicePort().Read(bytes, 0, 2);
  EXPECT_EQ(bytes[0], 0x55);
}

TEST_F(Connected, ConnectByNameAndToAMissingPortNode) {
  MemoryPort other;
  EXPECT_TRUE(map.Connect(&other, "Device"));
  EXPECT_EQ(other.Bound(), map.GetNode("Device"));
  MemoryPort stray;
  EXPECT_FALSE(map.Connect(&stray, "NoSuchPort"));
  EXPECT_EQ(stray.Bound(), nullptr);
}

// A map reconnected again and again (every camera Init and DeInit does it) reads through the port
// connected last, and no longer touches one connected before, which may be gone.
TEST_F(Connected, ReconnectedMapUsesOnlyTheLastPort) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto earlier = std::make_unique<MemoryPort>();
    ASSERT_TRUE(map.Connect(earlier.get(), "Device"));
    MemoryPort last;
    last.memory[0] = static_cast<uint8_t>(0x40 + round);
    ASSERT_TRUE(map.Connect(&last));
    earlier.reset();
    EXPECT_EQ(last.Bound(), map.GetNode("Device"));
    EXPECT_EQ(Height().GetValue(), 0x40 + round);
    Height().SetValue(0x66);
    EXPECT_EQ(last.memory[0], 0x66);
  }
  // Disconnected: a read reaches no port at all.
  ASSERT_TRUE(map.Connect(nullptr));
  EXPECT_NE(ErrorOf([&] { Height().GetValue(false, true); }), 0);
}

TEST(PortAdapter, OverAPortThatIsNoNode) {
  MemoryPort port;
  PortAdapter adapter(&port, nullptr);
  gcengine::IPort& engineView = adapter;
  EXPECT_EQ(engineView.GetAccessMode(), gcengine::RW);
  const uint8_t data[2] = {7, 8};
  engineView.Write(data, 4, 2);
  uint8_t back[2] = {};
  engineView.Read(back, 4, 2);
  EXPECT_EQ(back[1], 8);
  EXPECT_EQ(adapter.GetSwapEndianess(), gcengine::No);
  EXPECT_EQ(ErrorOf([&] { adapter.GetName(false); }), -1006);
  EXPECT_EQ(ErrorOf([&] { adapter.GetChunkID(); }), -1006);
  EXPECT_EQ(ErrorOf([&] { adapter.IsFeature(); }), -1006);
  gcengine::NodeList_t nodes;
  EXPECT_EQ(ErrorOf([&] { adapter.GetChildren(nodes, gcengine::ctReadingChildren); }), -1003);
  EXPECT_EQ(ErrorOf([&] { adapter.RegisterCallback(nullptr); }), -1003);
  EXPECT_EQ(ErrorOf([&] { adapter.StartRecording(nullptr); }), -1003);

  PortAdapter empty(nullptr, nullptr);
  EXPECT_EQ(empty.GetAccessMode(), gcengine::NA);
  empty.SetPortImpl(nullptr);
  empty.StopRecording();
  EXPECT_EQ(ErrorOf([&] { empty.GetSwapEndianess(); }), -1006);
  EXPECT_EQ(ErrorOf([&] { empty.CacheChunkData(); }), -1006);
}

TEST_F(Connected, AdapterOverAPortNodeAnswersAsThatNode) {
  PortNode& node = DevicePort();
  PortAdapter adapter(&node, nullptr);
  EXPECT_EQ(adapter.GetName(false), "Device");
  EXPECT_EQ(adapter.GetPrincipalInterfaceType(), gcengine::intfIPort);
  EXPECT_EQ(adapter.GetNodeMap(), map.GetNodeMapHandle());
  EXPECT_EQ(adapter.GetAlias(), nullptr);
  gcengine::gcstring value = "old", attribute = "old";
  EXPECT_FALSE(adapter.GetProperty("NoSuchProperty", value, attribute));
  EXPECT_EQ(value, "");
}

TEST_F(Connected, PortNodeBindingAndUnbinding) {
  PortNode own;
  uint8_t byte = 0;
  EXPECT_EQ(ErrorOf([&] { own.Read(&byte, 0, 1); }), -1006);
  EXPECT_EQ(own.GetAccessMode(), NI);
  own.SetReference(static_cast<INode*>(&DevicePort()));
  port.memory[3] = 9;
  own.Read(&byte, 3, 1);
  EXPECT_EQ(byte, 9);
  EXPECT_EQ(own.GetName(), gcstring("Device"));
  EXPECT_EQ(own.GetSwapEndianess(), No);
  own.SetReference(static_cast<IPort*>(&port));  // a port that is no node unbinds
  EXPECT_EQ(ErrorOf([&] { own.Write(&byte, 0, 1); }), -1006);
  // a null list to replay is nothing to do, also unbound
  own.Replay(nullptr, true);
  CPortWriteList list;
  EXPECT_EQ(ErrorOf([&] { own.StartRecording(&list); }), -1006);
  // the node map's own port node stays on its node
  EXPECT_EQ(ErrorOf([&] { DevicePort().SetReference(static_cast<INode*>(nullptr)); }), -2005);
  EXPECT_EQ(DevicePort().GetName(), gcstring("Device"));
  EXPECT_EQ(ErrorOf([&] { DevicePort().Read(&byte, 0, 1); }), 0);
  // bound to a node that is no port: the port operations report an invalid handle
  own.SetReference(map.GetNode("Width"));
  EXPECT_EQ(ErrorOf([&] { own.Read(&byte, 0, 1); }), -1006);
  EXPECT_EQ(ErrorOf([&] { own.GetChunkID(); }), -1006);
  // write lists of another class are refused
  struct OtherList final : IPortWriteList {
    void Write(const void*, int64_t, int64_t) override {}
    void Replay(IPort*) override {}
    void SetCookie(int64_t) override {}
    int64_t GetCookie() override { return 0; }
  } other;
  EXPECT_EQ(ErrorOf([&] { DevicePort().StartRecording(&other); }), -2001);
  EXPECT_EQ(ErrorOf([&] { DevicePort().StartRecording(nullptr); }), -2001);
  EXPECT_EQ(ErrorOf([&] { DevicePort().Replay(&other, true); }), -2001);
  // replaying onto no port: the adapter has nothing to write to
  list.Write(&byte, 0, 1);
  EXPECT_EQ(ErrorOf([&] { list.Replay(nullptr); }), -1006);
}

// A node map's own port node serves its own node map only: connecting a second node map to it is
// refused, directly or through the port node's SetPortImpl, and both maps work on as before.
TEST_F(Connected, AnotherNodeMapCannotTakeThisMapsPortNode) {
  NodeMap second{"Device"};
  second.LoadXMLFromString(kDescription.c_str());
  MemoryPort secondPort;
  ASSERT_TRUE(second.Connect(&secondPort));
  auto& secondDevice = *dynamic_cast<PortNode*>(second.GetNode("Device"));
  EXPECT_EQ(ErrorOf([&] { second.Connect(&DevicePort()); }), -2005);
  EXPECT_EQ(ErrorOf([&] { second.Connect(&DevicePort(), "Device"); }), -2005);
  EXPECT_EQ(ErrorOf([&] { DevicePort().SetPortImpl(&secondDevice); }), -2005);
  EXPECT_EQ(ErrorOf([&] { secondDevice.SetPortImpl(&DevicePort()); }), -2005);

  port.memory[0] = 0x21;
  secondPort.memory[0] = 0x43;
  EXPECT_EQ(Height().GetValue(true, true), 0x21);
  EXPECT_EQ(dynamic_cast<IInteger*>(second.GetNode("Height"))->GetValue(true, true), 0x43);
  EXPECT_EQ(DevicePort().GetName(), gcstring("Device"));
  uint8_t byte = 0;
  secondDevice.Read(&byte, 0, 1);
  EXPECT_EQ(byte, 0x43);
  EXPECT_EQ(secondPort.Bound(), second.GetNode("Device"));

  // A port node of one's own (not a node map's) may still be handed around.
  PortNode own;
  own.SetPortImpl(&secondDevice);
  own.Read(&byte, 0, 1);
  EXPECT_EQ(byte, 0x43);
}

TEST(CPortImpl, ReplayWritesTheListAndInvalidatesTheBoundNode) {
  NodeMap map("Device");
  map.LoadXMLFromString(kDescription.c_str());
  MemoryPort port;
  CPortWriteList list;
  const uint8_t data[4] = {1, 2, 3, 4};
  list.Write(data, 0x20, 4);
  list.Write(data, 0x30, 2);
  port.Replay(&list, true);  // not yet bound: writes only
  ASSERT_EQ(port.writes.size(), 2u);
  EXPECT_EQ(port.writes[1], (std::pair<int64_t, int64_t>(0x30, 2)));
  EXPECT_EQ(port.memory[0x23], 4);
  ASSERT_TRUE(map.Connect(&port));
  auto& height = *dynamic_cast<IInteger*>(map.GetNode("Height"));
  EXPECT_EQ(height.GetValue(), 0);
  port.memory[0] = 5;
  EXPECT_EQ(height.GetValue(), 0);  // cached
  port.Replay(nullptr, false);
  EXPECT_EQ(height.GetValue(), 0);
  port.Replay(nullptr, true);  // invalidates the port node and what depends on it
  EXPECT_EQ(height.GetValue(), 5);
  EXPECT_EQ(port.GetSwapEndianess(), No);
  EXPECT_EQ(list.GetCookie(), -1);
  list.SetCookie(42);
  EXPECT_EQ(list.GetCookie(), 42);
}

TEST_F(Connected, RecordingCollectsWritesThatReplayOntoAnotherPort) {
  CPortWriteList list;
  PortRecorder recorder;
  EXPECT_EQ(ErrorOf([&] { recorder.StartRecording(&list); }), -1006);
  EXPECT_EQ(ErrorOf([&] { recorder.GetAccessMode(); }), -1006);
  PortReplay replay;
  EXPECT_EQ(ErrorOf([&] { replay.Replay(&list, true); }), -1006);
  EXPECT_EQ(replay.GetPortReplayHandle(), nullptr);

  recorder.SetReference(static_cast<IPort*>(&DevicePort()));
  EXPECT_EQ(recorder.GetAccessMode(), DevicePort().GetAccessMode());
  recorder.StartRecording(&list);
  Height().SetValue(0x77);
  recorder.StopRecording();
  Height().SetValue(0x78);  // after the stop: not recorded

  MemoryPort other;
  list.Replay(&other);
  ASSERT_EQ(other.writes.size(), 1u);
  EXPECT_EQ(other.memory[0], 0x77);

  replay.SetReference(static_cast<IPort*>(&DevicePort()));
  EXPECT_NE(replay.GetPortReplayHandle(), nullptr);
  replay.SetReference(static_cast<IPort*>(nullptr));  // changes nothing
  replay.Replay(&list, true);
  EXPECT_EQ(port.memory[0], 0x77);
  EXPECT_EQ(Height().GetValue(), 0x77);

  // the map's own port node records too
  CPortWriteList second;
  DevicePort().StartRecording(&second);
  Height().SetValue(0x79);
  DevicePort().StopRecording();
  MemoryPort third;
  second.Replay(&third);
  EXPECT_EQ(third.memory[0], 0x79);
}

TEST_F(Connected, AListDestroyedWhileRecordedIntoEndsTheRecording) {
  {
    auto list = std::make_unique<CPortWriteList>();
    DevicePort().StartRecording(list.get());
    Height().SetValue(1);
  }
  Height().SetValue(2);  // must not touch the freed list
  EXPECT_EQ(port.memory[0], 2);
  {
    PortRecorder recorder;
    recorder.SetReference(static_cast<IPort*>(&DevicePort()));
    auto list = std::make_unique<CPortWriteList>();
    recorder.StartRecording(list.get());
  }
  Height().SetValue(3);
  EXPECT_EQ(port.memory[0], 3);
}

TEST(PortRecording, ANodeMapDestroyedWhileRecordingLeavesTheListSafe) {
  CPortWriteList list;
  {
    NodeMap map("Device");
    map.LoadXMLFromString(kDescription.c_str());
    MemoryPort port;
    ASSERT_TRUE(map.Connect(&port));
    dynamic_cast<PortNode*>(map.GetNode("Device"))->StartRecording(&list);
  }
  list.SetCookie(1);  // the list's end must not reach the gone port
}

}  // namespace
}  // namespace nodemaptest
