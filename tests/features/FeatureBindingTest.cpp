// Binding of the feature accessor classes: every member follows the node map it is bound to, by
// name and kind; the fixtures' feature lists are written here, apart from the generated tables.
#include <algorithm>
#include <memory>
#include <set>
#include <type_traits>

// The member lists come before the test support, whose Inspect visits them.
#include "TransportLayerDeviceMembers.h"
#include "TransportLayerInterfaceMembers.h"
#include "TransportLayerStreamMembers.h"
#include "TransportLayerSystemMembers.h"
#include "CameraMembers.h"
// (keep)
#include "FeatureTestSupport.h"
#include "features/FeatureMembers.h"

namespace featuretest {
namespace {

constexpr int kUnboundValue = KELVORANE_ERR_INVALID_HANDLE;  // -1006
constexpr int kUnboundEnumeration = GENICAM_ERR_ACCESS;      // -2006

using Entries = std::vector<std::pair<std::string, int64_t>>;

// A node map for one class: features of the right kind (some register-backed or computed),
// features of another kind under a member's name, and names that are no member of the class.
struct ClassFixture {
  std::vector<FeatureNode> members;
  std::vector<FeatureNode> wrongKind;
  std::vector<FeatureNode> strangers;

  std::vector<FeatureNode> All() const {
    std::vector<FeatureNode> all = members;
    all.insert(all.end(), wrongKind.begin(), wrongKind.end());
    all.insert(all.end(), strangers.begin(), strangers.end());
    return all;
  }
};

template <typename Object>
ClassFixture FixtureFor();

template <>
ClassFixture FixtureFor<TransportLayerSystem>() {
  return {{{"TLID", "String"},
           {"TLVendorName", "StringReg"},
           {"TLType", "Enumeration", Entries{{"Custom", 9}, {"GigEVision", 1}}},
           {"GenTLVersionMajor", "Integer"},
           {"GenTLVersionMinor", "IntReg"},
           {"GevInterfaceMACAddress", "IntSwissKnife"},
           {"InterfaceUpdateList", "Command"},
           {"EnumerateGEVInterfaces", "Boolean"}},
          {{"TLModelName", "Integer"}, {"InterfaceSelector", "String"}, {"EnumerateUSBInterfaces", "Float"}},
          {{"DeviceUpdateList", "Command"}, {"Width", "Integer"}}};
}

template <>
ClassFixture FixtureFor<TransportLayerInterface>() {
  return {{{"InterfaceID", "String"},
           {"InterfaceType", "Enumeration", Entries{{"USB3Vision", 4}, {"GigEVision", 0}}},
           {"DeviceUpdateList", "Command"},
           {"DeviceCount", "IntReg"},
           {"DeviceAccessStatus", "Enumeration", Entries{{"ReadWrite", 2}, {"Busy", 4}}},
           {"GevInterfaceMTU", "IntConverter"},
           {"HostAdapterName", "StringReg"}},
          {{"DeviceID", "Integer"}, {"POEStatus", "Integer"}},
          {{"TLType", "Enumeration", Entries{{"Mixed", 5}}}, {"InterfaceUpdateList", "Command"}}};
}

template <>
ClassFixture FixtureFor<TransportLayerDevice>() {
  return {{{"DeviceID", "String"},
           {"DeviceType", "Enumeration", Entries{{"GigEVision", 0}, {"USB3Vision", 4}}},
           {"GevCCP", "Enumeration", Entries{{"EnumEntry_GevCCP_ExclusiveAccess", 1}}},
           {"DeviceEndianessMechanism", "Enumeration", Entries{{"Legacy", 0}, {"Standard", 1}}},
           {"GenICamXMLPath", "String"},
           {"GevDeviceIPAddress", "IntReg"},
           {"DeviceMulticastMonitorMode", "Boolean"},
           {"GevDeviceForceIP", "Command"}},
          {{"DeviceUserID", "Integer"}, {"DeviceIsUpdater", "Integer"}},
          {{"DeviceEndiannessMechanism", "Integer"}, {"DeviceCount", "Integer"}}};
}

template <>
ClassFixture FixtureFor<TransportLayerStream>() {
  return {{{"StreamID", "String"},
           {"StreamType", "Enumeration", Entries{{"GigEVision", 0}}},
           {"StreamBufferCountManual", "Integer"},
           {"StreamBufferHandlingMode", "Enumeration", Entries{{"NewestOnly", 3}, {"OldestFirst", 0}}},
           {"StreamCRCCheckEnable", "Boolean"},
           {"StreamPacketResendEnable", "Boolean"},
           {"StreamBlockTransferSize", "IntSwissKnife"}},
          {{"StreamIsGrabbing", "Integer"}, {"StreamMode", "Float"}},
          {{"StreamCount", "Integer"}, {"DeviceID", "String"}}};
}

// Every kind, register-backed and computed nodes, and the names whose spelling is unusual.
template <>
ClassFixture FixtureFor<Camera>() {
  return {{{"Width", "Integer"},
           {"PayloadSize", "IntSwissKnife"},
           {"aPAUSEMACCtrlFramesTransmitted", "IntReg"},
           {"Test0001", "Integer"},
           {"ChunkInferenceFrameId", "IntReg"},
           {"ExposureTime", "FloatReg"},
           {"Gain", "Float"},
           {"ChunkInferenceConfidence", "Converter"},
           {"ReverseX", "Boolean"},
           {"V3_3Enable", "Boolean"},
           {"AcquisitionStart", "Command"},
           {"DeviceSerialNumber", "StringReg"},
           {"DeviceVendorName", "String"},
           {"LUTValueAll", "Register"},
           {"FileAccessBuffer", "Register"},
           {"ChunkInferenceBoundingBoxResult", "Register"},
           {"PixelFormat", "Enumeration", Entries{{"BayerRG8", 0x01080009}, {"Mono8", 0x01080001}}},
           {"EventNotification", "Enumeration", Entries{{"Off", 0}, {"On", 1}}},
           {"AutoExposureMeteringMode", "Enumeration", Entries{{"HistgramPeak", 7}}},
           {"LUTSelector", "Enumeration", Entries{{"LUT1", 0}}}},
          {{"SequencerSetValid", "Boolean"}, {"DeviceUserID", "Integer"}, {"LUTEnable", "Integer"}},
          {{"ChunkInferenceFrameID", "Integer"},
           {"aPauseMACCtrlFramesTransmitted", "Integer"},
           {"TLType", "Enumeration", Entries{{"Mixed", 5}}},
           {"StreamID", "String"}}};
}

// Made and bound the way each class is: the transport-layer classes by their node-map constructor
// and assignment, the camera by the binding its Init runs.
template <typename Object>
std::unique_ptr<Object> MakeBound(INodeMap* map) {
  if constexpr (std::is_same_v<Object, Camera>) {
    auto camera = std::make_unique<Camera>();
    if (map != nullptr) Kelvorane::features::BindMembers(*camera, map);
    return camera;
  } else {
    return std::make_unique<Object>(map);
  }
}

template <typename Object>
void Rebind(Object& object, INodeMap& map) {
  if constexpr (std::is_copy_assignable_v<Object>) {
    object = map;
  } else {
    Kelvorane::features::BindMembers(object, &map);
  }
}

template <typename Object>
class FeatureBinding : public ::testing::Test {};

using AccessorClasses =
    ::testing::Types<TransportLayerSystem, TransportLayerInterface, TransportLayerDevice, TransportLayerStream, Camera>;
TYPED_TEST_SUITE(FeatureBinding, AccessorClasses);

bool Contains(const std::vector<FeatureNode>& list, const std::string& name) {
  return std::any_of(list.begin(), list.end(), [&](const FeatureNode& f) { return f.name == name; });
}

bool IsEnumeration(const MemberState& m) { return dynamic_cast<IEnumeration*>(m.node) != nullptr; }

// Every member: bound to the node of its name when the map has one of its kind; otherwise unbound
// for its own operations, with the node operations answering for a node of another kind.
template <typename Object>
void ExpectFollows(Object& object, const ClassFixture& fixture, const INodeMap& map) {
  size_t bound = 0;
  std::set<std::string> names;
  for (const MemberState& m : Inspect(object)) {
    SCOPED_TRACE(m.name);
    ASSERT_NE(m.node, nullptr);
    EXPECT_TRUE(names.insert(m.name).second) << "member visited twice";
    const int unbound = IsEnumeration(m) ? kUnboundEnumeration : kUnboundValue;
    if (Contains(fixture.members, m.name)) {
      ++bound;
      EXPECT_EQ(m.typedError, 0);
      EXPECT_EQ(std::string(m.node->GetName().c_str()), m.name);
      EXPECT_EQ(m.node->GetNodeMap(), &map);
    } else if (Contains(fixture.wrongKind, m.name)) {
      EXPECT_EQ(m.typedError, unbound);
      EXPECT_NE(m.node->GetAccessMode(), NI);
      EXPECT_EQ(std::string(m.node->GetName().c_str()), m.name);
    } else {
      EXPECT_EQ(m.typedError, unbound);
      EXPECT_EQ(m.node->GetAccessMode(), NI);
    }
  }
  // Each listed feature is a member of the class, and found.
  EXPECT_EQ(bound, fixture.members.size());
}

TYPED_TEST(FeatureBinding, MembersFollowTheNodeMap) {
  const ClassFixture fixture = FixtureFor<TypeParam>();
  LoadedMap loaded(fixture.All());

  ExpectFollows(*MakeBound<TypeParam>(&loaded.map), fixture, loaded.map);

  auto rebound = MakeBound<TypeParam>(nullptr);
  Rebind(*rebound, loaded.map);
  Rebind(*rebound, loaded.map);  // binding again changes nothing
  ExpectFollows(*rebound, fixture, loaded.map);
}

TYPED_TEST(FeatureBinding, UnboundMembersAreNotPresent) {
  LoadedMap empty(std::vector<FeatureNode>{{"Unrelated", "Integer"}});
  auto never = MakeBound<TypeParam>(nullptr);
  auto bound = MakeBound<TypeParam>(&empty.map);
  for (TypeParam* object : {never.get(), bound.get()}) {
    for (const MemberState& m : Inspect(*object)) {
      SCOPED_TRACE(m.name);
      EXPECT_EQ(m.node->GetAccessMode(), NI);
      EXPECT_EQ(m.typedError, IsEnumeration(m) ? kUnboundEnumeration : kUnboundValue);
    }
  }
}

// Rebinding to a second map that lacks one feature: that member ends unbound, the others follow
// the second map. Copy assignment leaves both objects as they were.
TYPED_TEST(FeatureBinding, RebindingAndCopyAssignment) {
  ClassFixture fixture = FixtureFor<TypeParam>();
  LoadedMap first(fixture.All());
  const FeatureNode dropped = fixture.members.front();
  fixture.members.erase(fixture.members.begin());
  LoadedMap second(fixture.All());

  auto object = MakeBound<TypeParam>(&first.map);
  Rebind(*object, second.map);
  ExpectFollows(*object, fixture, second.map);
  for (const MemberState& m : Inspect(*object)) {
    if (m.name == dropped.name) {
      EXPECT_EQ(m.node->GetAccessMode(), NI);
    }
  }

  if constexpr (std::is_copy_assignable_v<TypeParam>) {
    auto source = MakeBound<TypeParam>(&first.map);
    const std::vector<MemberState> before = Inspect(*object);
    *object = *source;
    source.reset();
    const std::vector<MemberState> after = Inspect(*object);
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(before[i].node, after[i].node) << before[i].name;
      EXPECT_EQ(before[i].typedError, after[i].typedError) << before[i].name;
    }
    ExpectFollows(*object, fixture, second.map);
  }
}

// A node map that fails on one name, to stop a binding half way.
class FailingNodeMap final : public INodeMap {
 public:
  FailingNodeMap(INodeMap& inner, std::string failing) : m_inner(inner), m_failing(std::move(failing)) {}
  INode* GetNode(const gcstring& name) const override {
    if (m_failing == name.c_str()) throw std::runtime_error("lookup failed");
    return m_inner.GetNode(name);
  }
  void GetNodes(node_vector& nodes) const override { m_inner.GetNodes(nodes); }
  void InvalidateNodes() const override { m_inner.InvalidateNodes(); }
  bool Connect(IPort* port, const gcstring& portName) const override { return m_inner.Connect(port, portName); }
  bool Connect(IPort* port) const override { return m_inner.Connect(port); }
  gcstring GetDeviceName() override { return m_inner.GetDeviceName(); }
  void Poll(int64_t elapsedTime) override { m_inner.Poll(elapsedTime); }
  CLock& GetLock() const override { return m_inner.GetLock(); }
  uint64_t GetNumNodes() const override { return m_inner.GetNumNodes(); }

 private:
  INodeMap& m_inner;
  std::string m_failing;
};

// A failure half way through a rebinding reaches the caller unchanged; the members before the
// failing one follow the new map and the others are unbound, never left on the old map's nodes.
TYPED_TEST(FeatureBinding, FailedBindingLeavesTheRestUnbound) {
  const ClassFixture fixture = FixtureFor<TypeParam>();
  LoadedMap first(fixture.All());
  LoadedMap second(fixture.All());
  auto object = MakeBound<TypeParam>(&first.map);

  const std::vector<MemberState> members = Inspect(*object);
  const size_t failing = members.size() / 2;
  FailingNodeMap faulty(second.map, members[failing].name);
  EXPECT_THROW(Rebind(*object, faulty), std::runtime_error);

  const std::vector<MemberState> after = Inspect(*object);
  for (size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE(after[i].name);
    if (i >= failing) {
      EXPECT_EQ(after[i].node->GetAccessMode(), NI);
    } else if (Contains(fixture.members, after[i].name)) {
      EXPECT_EQ(after[i].node->GetNodeMap(), &second.map);
    }
  }

  // The node-map constructor frees what it made and passes the failure on (the leak checker of
  // the sanitizer build sees any wrapper left behind).
  if constexpr (std::is_copy_assignable_v<TypeParam>) {
    EXPECT_THROW(TypeParam{&faulty}, std::runtime_error);
  }
}

}  // namespace
}  // namespace featuretest
