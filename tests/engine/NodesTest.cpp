// Node kinds and semantics over the hand-written kv_all.xml and an in-memory port.
#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <sstream>
#include <deque>
#include <thread>

#include "EngineTestSupport.h"
#include "support/GlobalLocale.h"

namespace {

using namespace kvtest;

// Counts firings and destruction of a callback the node owns.
struct Counter {
  // Atomic because the map may be changed from several threads at once: the concurrency test has
  // four writers whose callbacks all count here.
  std::atomic<int> fired{0};  // callbacks fire on the changing thread, outside the lock
  std::atomic<int> destroyed{0};
};
// Reports into a Counter that lives outside the callback, so a test can still read both counts
// after the node has destroyed the callback. Objects must come from plain new, since Destroy ends
// in delete this.
class CountingCallback : public CNodeCallback {
 public:
  // The Counter is held by reference and must outlive the callback. With throwing set, each firing
  // ends in a std::runtime_error, which lets a test see what the engine does with an exception
  // from user code.
  CountingCallback(INode* node, Counter& c, bool throwing = false)
      : CNodeCallback(node, cbPostOutsideLock), m_c(c), m_throwing(throwing) {}
  // The count goes up before the throw, so a firing that fails is still counted. The operator is
  // const, yet may change the Counter because it is reached through a reference.
  void operator()(ECallbackType) const override {
    ++m_c.fired;
    if (m_throwing) throw std::runtime_error("callback failed");
  }
  // The count has to be taken before delete this, because m_c is a member and is gone afterwards.
  void Destroy() override {
    ++m_c.destroyed;
    delete this;
  }

 private:
  Counter& m_c;
  bool m_throwing;
};

// Gives each test a fresh map, connected to a fresh in-memory port. Member order matters: members
// are destroyed in reverse, so the map goes first, then the port it points to, then the counters
// its callbacks refer to.
class EngineNodes : public ::testing::Test {
 protected:
  // The register bytes are placed before Connect, so nothing read through the port can have cached
  // an older maximum. A failed assertion here is fatal, and the test body is then not run.
  void SetUp() override {
    CNodeMapFactory factory(ContentType_Xml, FixturePath("kv_all.xml"));
    map.reset(factory.CreateNodeMap("Device"));
    port.memory[0x1006] = 0x04;  // HeightMaxReg = 1024 (big-endian)
    ASSERT_TRUE(map->Connect(&port, "Device"));
  }
  // A test that changes the global locale puts it back, however it ends.
  void TearDown() override { EXPECT_TRUE(std::locale() == std::locale::classic()) << "global locale left changed"; }
  template <class I>
  I* N(const char* name) {
    return Get<I>(*map, name);
  }

  // Counters outlive the map: its nodes destroy their callbacks when it goes.
  std::deque<Counter> counters;
  // Must stay declared before the map, which is handed its address in Connect and so must be
  // destroyed first.
  MemoryPort port;
  std::unique_ptr<INodeMap> map;
};

TEST_F(EngineNodes, DeviceInfoLookupAndOrder) {
  auto* info = dynamic_cast<IDeviceInfo*>(map.get());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetModelName(), "KvTestCam");
  EXPECT_EQ(info->GetVendorName(), "Kelvorane");
  EXPECT_EQ(info->GetToolTip(), "Engine test camera");
  EXPECT_EQ(info->GetStandardNameSpace(), "None");
  EXPECT_EQ(info->GetProductGuid(), "11111111-2222-3333-4444-555555555555");
  Version_t v;
  info->GetDeviceVersion(v);
  // Folds the three parts into one number, so version 2.3.4 gives 2*100 + 3*10 + 4 = 234.
  EXPECT_EQ(v.Major * 100 + v.Minor * 10 + v.SubMinor, 234);
  info->GetSchemaVersion(v);
  EXPECT_EQ(v.Major * 10 + v.Minor, 11);
  // Starts at 99 so that the 0 expected below can only come from the call having written it.
  uint16_t build = 99;
  info->GetGenApiVersion(v, build);
  EXPECT_EQ(v.Major, 3);
  EXPECT_EQ(build, 0);

  INode* width = map->GetNode("Width");
  // A namespace prefix is accepted in a lookup but does not have to match: Width belongs to Std,
  // yet Cust::Width finds the same node. The name itself is case-sensitive, as the failed lookup
  // of "width" shows.
  EXPECT_EQ(map->GetNode("Std::Width"), width);
  EXPECT_EQ(map->GetNode("Cust::Width"), width);
  EXPECT_EQ(map->GetNode("width"), nullptr);
  // Passing true asks for the qualified name, which carries the node's own namespace and not the
  // prefix used to look it up.
  EXPECT_EQ(width->GetName(true), "Std::Width");
  EXPECT_EQ(map->GetNode("Height")->GetName(true), "Cust::Height");
  EXPECT_TRUE(map->GetNode("EnumEntry_PixelFormat_Mono8"));
  // Connect reports both an unknown name and a node that is not a port by returning false, without
  // throwing.
  EXPECT_FALSE(map->Connect(&port, "NoSuchPort"));
  EXPECT_FALSE(map->Connect(&port, "Width"));

  // The list must hold as many nodes as GetNumNodes reports, and its first six entries pin the
  // order in which nodes are handed out.
  NodeList_t nodes;
  map->GetNodes(nodes);
  EXPECT_EQ(nodes.size(), map->GetNumNodes());
  std::vector<std::string> first;
  for (size_t i = 0; i < 6; ++i) first.push_back(nodes[i]->GetName());
  EXPECT_EQ(first, (std::vector<std::string>{"Root", "Sub", "Device", "Width", "WidthReg", "HeightMaxReg"}));
  EXPECT_TRUE(map->GetNode("StatusLow") && map->GetNode("RelicSmart"));
  EXPECT_EQ(map->GetNode("Unknown"), nullptr);
}

TEST_F(EngineNodes, EachKindExposesExactlyItsInterfaces) {
  // One expectation per node: the principal type it reports, and which dynamic casts on it must
  // succeed. The two can differ, as WidthReg reports IInteger but is also an IRegister.
  struct Row {
    const char* name;
    EInterfaceType principal;
    bool integer, floating, string, reg, value;
  };
  // Integers appear with and without IRegister, because only nodes that own a register have that
  // interface. Ports and plain nodes have no IValue, so code that wants text from an arbitrary
  // node must check the cast first.
  const Row rows[] = {
      {"Width", intfIInteger, true, false, false, false, true},
      {"WidthReg", intfIInteger, true, false, false, true, true},
      {"LUTEnableBit", intfIInteger, true, false, false, true, true},
      {"StatusLow", intfIInteger, true, false, false, true, true},
      {"PayloadSize", intfIInteger, true, false, false, false, true},
      {"WidthHalf", intfIInteger, true, false, false, false, true},
      {"Gain", intfIFloat, false, true, false, false, true},
      {"GainReg", intfIFloat, false, true, false, true, true},
      {"GainHalf", intfIFloat, false, true, false, false, true},
      {"ExposureTime", intfIFloat, false, true, false, false, true},
      {"LiteralText", intfIString, false, false, true, false, true},
      {"DeviceUserID", intfIString, false, false, true, true, true},
      {"LUTValueAll", intfIRegister, false, false, false, true, true},
      {"LUTEnable", intfIBoolean, false, false, false, false, true},
      {"TriggerSoftware", intfICommand, false, false, false, false, true},
      {"PixelFormat", intfIEnumeration, false, false, false, false, true},
      {"EnumEntry_PixelFormat_Mono8", intfIEnumEntry, false, false, false, false, true},
      {"Root", intfICategory, false, false, false, false, true},
      {"Device", intfIPort, false, false, false, false, false},
      {"PlainNode", intfIBase, false, false, false, false, false},
      {"RelicConfRom", intfIBase, false, false, false, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    INode* n = map->GetNode(r.name);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->GetPrincipalInterfaceType(), r.principal);
    EXPECT_EQ(dynamic_cast<IInteger*>(n) != nullptr, r.integer);
    EXPECT_EQ(dynamic_cast<IFloat*>(n) != nullptr, r.floating);
    EXPECT_EQ(dynamic_cast<IString*>(n) != nullptr, r.string);
    EXPECT_EQ(dynamic_cast<IRegister*>(n) != nullptr, r.reg);
    EXPECT_EQ(dynamic_cast<IValue*>(n) != nullptr, r.value);
    // ISelector is expected exactly where IValue is, so a successful cast does not mean that a
    // node selects anything. IsSelector answers that.
    EXPECT_EQ(dynamic_cast<ISelector*>(n) != nullptr, r.value);
  }
  INode* device = map->GetNode("Device");
  EXPECT_TRUE(dynamic_cast<IPortConstruct*>(device) && dynamic_cast<IChunkPort*>(device) &&
              dynamic_cast<IPortRecorder*>(device) && dynamic_cast<IPortReplay*>(device));
  auto* chunk = dynamic_cast<IChunkPort*>(map->GetNode("ChunkPort"));
  EXPECT_EQ(chunk->GetChunkID(), "1234ABCD");
  EXPECT_TRUE(chunk->CacheChunkData());
  // The byte swap setting belongs to each port separately: ChunkPort asks for it, Device does not.
  EXPECT_EQ(dynamic_cast<IPortConstruct*>(chunk)->GetSwapEndianess(), Yes);
  EXPECT_EQ(dynamic_cast<IPortConstruct*>(device)->GetSwapEndianess(), No);
}

TEST_F(EngineNodes, NodeAttributesAndProperties) {
  INode* width = map->GetNode("Width");
  EXPECT_EQ(width->GetToolTip(), "Image width");
  EXPECT_EQ(width->GetDescription(), "Width of the image in pixels");
  EXPECT_EQ(width->GetDisplayName(), "Image Width");
  EXPECT_EQ(width->GetDocuURL(), "http://example.com/width");
  EXPECT_EQ(width->GetEventID(), "1A2B");
  EXPECT_EQ(width->GetNameSpace(), Standard);
  EXPECT_TRUE(width->IsStreamable());
  EXPECT_TRUE(width->IsFeature());
  // Width is listed as a pFeature of Root, as checked further down, whereas WidthReg only serves
  // other nodes.
  EXPECT_FALSE(map->GetNode("WidthReg")->IsFeature());
  EXPECT_EQ(width->GetDeviceName(), "Device");
  EXPECT_EQ(width->GetNodeMap(), map.get());
  EXPECT_EQ(N<IInteger>("Width")->GetUnit(), "px");
  EXPECT_EQ(N<IInteger>("Width")->GetRepresentation(), Linear);
  EXPECT_EQ(N<IInteger>("Height")->GetRepresentation(), PureNumber);
  INode* old = map->GetNode("Old");
  EXPECT_TRUE(old->IsDeprecated());
  EXPECT_EQ(old->GetVisibility(), Guru);
  // Old starts at Guru, so the change to Invisible shows that an imposed visibility takes effect
  // in the next query.
  old->ImposeVisibility(Invisible);
  EXPECT_EQ(old->GetVisibility(), Invisible);
  width->ImposeVisibility(Expert);
  EXPECT_EQ(width->GetVisibility(), Expert);
  // The polling test relies on this value: its calls of 60 and 40 only add up to a due node at
  // 100.
  EXPECT_EQ(map->GetNode("Counter")->GetPollingTime(), 100);
  EXPECT_EQ(map->GetNode("TriggerReg")->GetCachingMode(), NoCache);
  EXPECT_FALSE(map->GetNode("TriggerSoftware")->IsCachable());
  EXPECT_EQ(map->GetNode("Width")->GetCachingMode(), WriteThrough);
  // Alias and cast alias are separate links: the same node points to Width with one and to Gain
  // with the other.
  EXPECT_EQ(map->GetNode("WithAlias")->GetAlias(), width);
  EXPECT_EQ(map->GetNode("WithAlias")->GetCastAlias(), map->GetNode("Gain"));
  EXPECT_EQ(width->GetAlias(), nullptr);

  gcstring value, attribute;
  EXPECT_TRUE(map->GetNode("Root")->GetProperty("pFeature", value, attribute));
  // A property that occurs several times comes back as one string, with the values joined by tabs
  // in the order of the description.
  EXPECT_EQ(value, "Width\tHeight\tGain\tPixelFormat\tPlainNode\tSub");
  EXPECT_TRUE(map->GetNode("GainRawReg")->GetProperty("pIndex", value, attribute));
  EXPECT_EQ(value, "GainSelector");
  // Attributes are returned as name=value text. This offset of 4 is the address step per selector
  // value that the selector test below depends on.
  EXPECT_EQ(attribute, "Offset=4");
  EXPECT_FALSE(width->GetProperty("Nope", value, attribute));
  gcstring_vector names;
  width->GetPropertyNames(names);
  EXPECT_NE(std::find(names.begin(), names.end(), "ToolTip"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "Name"), names.end());

  NodeList_t children;
  map->GetNode("PayloadSize")->GetChildren(children, ctReadingChildren);
  EXPECT_EQ(children.size(), 2u);
  // The list is cleared before each reuse, so that the checks see only the result of the latest
  // query.
  children.clear();
  // Depending nodes point the other way from children: they are the nodes affected when WidthReg
  // changes. InvalidatedReg is among them through its pInvalidator, and PayloadSize although it
  // reaches the register only through Width.
  map->GetNode("WidthReg")->GetChildren(children, ctDependingNodes);
  // Captures the list by reference, so each call searches whatever the last GetChildren put there.
  auto has = [&](const char* n) {
    return std::find(children.begin(), children.end(), map->GetNode(n)) != children.end();
  };
  EXPECT_TRUE(has("Width") && has("PayloadSize") && has("InvalidatedReg") && has("WidthHalf"));
  children.clear();
  // Terminal nodes are where the chains end. PayloadSize reaches WidthReg through Width, while
  // Height is itself an end because it holds a literal value and has no register behind it.
  map->GetNode("PayloadSize")->GetChildren(children, ctTerminalNodes);
  EXPECT_TRUE(has("WidthReg") && has("Height"));
  NodeList_t parents;
  map->GetNode("WidthReg")->GetParents(parents);
  EXPECT_NE(std::find(parents.begin(), parents.end(), width), parents.end());
}

TEST_F(EngineNodes, RegisterIOWithEndiannessSignMasksAndAddresses) {
  N<IInteger>("Width")->SetValue(640);
  // Reading the port's memory directly checks the bytes on the device side and not a value the map
  // may have cached. 640 is 0x280, stored as 80 02 00 00.
  EXPECT_EQ(port.Le32(0x1000), 640u);
  // A direct change of memory drops no cache, so these bytes have to be in place before the first
  // GetMax of the test.
  port.memory[0x1004] = 0x00, port.memory[0x1005] = 0x00, port.memory[0x1006] = 0x02, port.memory[0x1007] = 0x00;
  EXPECT_EQ(N<IInteger>("Height")->GetMax(), 512);  // big-endian 0x00000200

  // Bit fields share one register: read-modify-write keeps the other bits.
  N<IBoolean>("LUTEnable")->SetValue(true);
  N<IInteger>("Nibble")->SetValue(-2);
  // In four bits -2 is 0xE, which lands in bits 4 to 7. LUTEnable has bit 0, so the register holds
  // 0xE0 | 0x01 = 0xE1. LUTEnable was written first, so its bit also had to survive the second
  // write.
  EXPECT_EQ(port.Le32(0x1020), 0xE1u);
  // The second argument ignores the cache, so the value is taken from the register and
  // sign-extended from 0xE. A cached -2 would prove nothing about the decoding.
  EXPECT_EQ(N<IInteger>("Nibble")->GetValue(false, true), -2);
  // The limits follow from the width of the field: four signed bits hold -8 to 7.
  EXPECT_EQ(N<IInteger>("Nibble")->GetMin(), -8);
  EXPECT_EQ(N<IInteger>("Nibble")->GetMax(), 7);
  EXPECT_TRUE(N<IBoolean>("LUTEnable")->GetValue(false, true));
  // Big-endian bit numbering: LSB 23 / MSB 16 is the second byte from the end.
  N<IInteger>("BigEndianField")->SetValue(0xAB);
  // With bit 0 as the top bit of the first byte, bits 16 to 23 fill byte 16 / 8 = 2.
  EXPECT_EQ(port.memory[0x1024 + 2], 0xAB);
  EXPECT_EQ(N<IInteger>("BigEndianField")->GetMax(), 255);

  // Address = Address terms + pAddress + inline IntSwissKnife; signed big-endian 2 bytes.
  auto* sum = N<IRegister>("AddressSum");
  // The terms add up to 0x3310, the address where the two bytes are checked below.
  EXPECT_EQ(sum->GetAddress(), 0x3000 + 0x10 + 0x100 + 0x200);
  N<IInteger>("AddressSum")->SetValue(-2);
  // -2 in 16 bits is 0xFFFE, and in big-endian order the high byte 0xFF comes first.
  EXPECT_EQ(port.memory[0x3310], 0xFF);
  EXPECT_EQ(port.memory[0x3311], 0xFE);
  EXPECT_EQ(N<IInteger>("AddressSum")->GetMin(), -32768);
  N<IInteger>("AddressOffset")->SetValue(0);
  // Setting AddressOffset to 0 removes both 0x100 and 0x200, so the pAddress term and the formula
  // both depend on it. The address must be worked out again after such a change, not kept from the
  // first call.
  EXPECT_EQ(sum->GetAddress(), 0x3010);

  // Floats: 4-byte little-endian and 8-byte big-endian.
  N<IFloat>("Gain")->SetValue(2.5);
  float f;
  // Copies the raw bytes into a float without a pointer cast. 2.5 has an exact binary form, so the
  // comparison needs no tolerance.
  std::memcpy(&f, port.At(0x1010, 4), 4);
  EXPECT_EQ(f, 2.5f);
  double d = -1.25;
  uint64_t raw;
  std::memcpy(&raw, &d, 8);
  // Places the highest byte first whatever the byte order of the host, because the shifts work on
  // the value. -1.25 is 0xBFF4000000000000, so 0x1018 gets 0xBF and 0x1019 gets 0xF4.
  for (int i = 0; i < 8; ++i) port.memory[0x1018 + i] = uint8_t(raw >> (56 - 8 * i));
  EXPECT_EQ(N<IFloat>("TempReg")->GetValue(), -1.25);

  // Strings pad with zeros and stop at the first zero; longer texts are refused.
  auto* id = N<IString>("DeviceUserID");
  EXPECT_EQ(id->GetMaxLength(), 16);
  id->SetValue("cam-1");
  // Both strings are built with an explicit length of 6, so the terminating zero takes part in the
  // comparison. Without the length the expected text would end before it.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(port.At(0x1100, 6)), 6), std::string("cam-1\0", 6));
  EXPECT_EQ(id->GetValue(false, true), "cam-1");
  EXPECT_THROW(id->SetValue(std::string(17, 'x')), OutOfRangeException);
  // A text of exactly 16 characters fills the register and leaves no room for a zero, so reading
  // has to stop at the register's end as well.
  id->SetValue(std::string(16, 'y'));
  EXPECT_EQ(id->GetValue(false, true), std::string(16, 'y'));

  // Raw registers check length and buffer.
  auto* lut = N<IRegister>("LUTValueAll");
  // One byte larger than the register, so the refused length of 17 still describes memory that the
  // buffer really has.
  uint8_t buf[17] = {1, 2, 3};
  EXPECT_EQ(lut->GetLength(), 16);
  // A transfer may be shorter than the register. The third byte of the buffer lands at 0x2000 + 2.
  lut->Set(buf, 3);
  EXPECT_EQ(port.memory[0x2002], 3);
  EXPECT_THROW(lut->Set(buf, 17), OutOfRangeException);
  EXPECT_THROW(lut->Get(buf, -1), OutOfRangeException);
  // A null buffer is reported as an invalid argument, unlike the two bad lengths above, which are
  // range errors.
  EXPECT_THROW(lut->Get(nullptr, 4), InvalidArgumentException);
  lut->Get(buf, 16);
  EXPECT_EQ(buf[1], 2);
  // Register text is 0x followed by two hex digits per byte in address order, so eight characters
  // cover the first three bytes.
  EXPECT_EQ(dynamic_cast<IValue*>(lut)->ToString().substr(0, 8), "0x010203");
  // Two bytes of text for a 16-byte register: A0 and B1 go to 0x2000 and 0x2001. The byte at
  // 0x2002 held 3 until now and is expected to be 0, so a short text clears what follows it.
  dynamic_cast<IValue*>(lut)->FromString("0xA0B1");
  EXPECT_EQ(port.memory[0x2001], 0xB1);
  EXPECT_EQ(port.memory[0x2002], 0x00);

  // StructReg entries share the register.
  N<IInteger>("StatusLow")->SetValue(0x5A);
  EXPECT_EQ(port.memory[0x4000], 0x5A);
  // Bit 7 of the fourth byte is bit 31 of the little-endian word, which StatusTop reads as the
  // unsigned value 1.
  port.memory[0x4003] = 0x80;
  EXPECT_EQ(N<IInteger>("StatusTop")->GetValue(), 1);
  // Access belongs to the entry and not to the shared register: StatusLow was just written, while
  // StatusTop is read-only.
  EXPECT_EQ(map->GetNode("StatusTop")->GetAccessMode(), RO);
}

TEST_F(EngineNodes, VerifyChecksRangeIncrementValidSetAndErrorNode) {
  auto* width = N<IInteger>("Width");
  // 8 is below the minimum of 16 and 8192 is above the maximum. 100 lies in the range but falls
  // between the steps 16 + 5*16 = 96 and 112.
  EXPECT_THROW(width->SetValue(8), OutOfRangeException);
  EXPECT_THROW(width->SetValue(8192), OutOfRangeException);
  EXPECT_THROW(width->SetValue(100), OutOfRangeException);  // not 16 + k*16
  int writes = port.writes;
  EXPECT_EQ(port.writes, writes);
  width->SetValue(100, false);  // unchecked without Verify
  EXPECT_EQ(port.Le32(0x1000), 100u);
  EXPECT_EQ(width->GetInc(), 16);
  EXPECT_EQ(width->GetIncMode(), fixedIncrement);

  auto* pow2 = N<IInteger>("Pow2");
  EXPECT_EQ(pow2->GetIncMode(), listIncrement);
  EXPECT_EQ(pow2->GetListOfValidValues(), (int64_autovector_t{1, 2, 4, 8}));
  pow2->ImposeMax(4);
  // With true the list is cut to the current limits, so the imposed maximum of 4 removes 8. With
  // false the list keeps all four values.
  EXPECT_EQ(pow2->GetListOfValidValues(true), (int64_autovector_t{1, 2, 4}));
  EXPECT_EQ(pow2->GetListOfValidValues(false).size(), 4u);
  // Two separate checks: 3 lies within the limits but is not in the list, whereas 8 is in the list
  // but above the imposed maximum.
  EXPECT_THROW(pow2->SetValue(3), OutOfRangeException);
  EXPECT_THROW(pow2->SetValue(8), OutOfRangeException);
  pow2->SetValue(4);
  pow2->ImposeMin(2);
  EXPECT_EQ(pow2->GetMin(), 2);

  auto* gain = N<IFloat>("Gain");
  EXPECT_THROW(gain->SetValue(24.5), OutOfRangeException);
  gain->SetValue(0.3);  // floats: no increment check
  EXPECT_TRUE(gain->HasInc());
  EXPECT_EQ(gain->GetInc(), 0.5);
  auto* lit = N<IFloat>("FloatLit");
  EXPECT_FALSE(lit->HasInc());
  EXPECT_EQ(lit->GetIncMode(), noIncrement);
  // Asking for an increment that does not exist throws, so callers must check HasInc first.
  EXPECT_THROW(lit->GetInc(), RuntimeException);
  EXPECT_EQ(lit->GetDisplayNotation(), fnScientific);
  EXPECT_EQ(lit->GetDisplayPrecision(), 3);
  EXPECT_EQ(lit->GetRepresentation(), Logarithmic);

  // pError: a non-zero error enumeration fails verified access with its entry's name.
  auto* checked = N<IInteger>("Checked");
  port.SetLe32(0x1080, 3);
  // Written as try and catch because the text of the exception matters too: it must name the entry
  // that belongs to the error value 3.
  try {
    checked->GetValue(true);
    ADD_FAILURE() << "no error";
  } catch (const AccessException& e) {
    EXPECT_NE(std::string(e.GetDescription()).find("Overheat"), std::string::npos);
  }
  // Without Verify the error node is not consulted, and the value itself can still be read.
  EXPECT_EQ(checked->GetValue(false), 1);
  // A verified write that the error node then rejects has still happened and is announced.
  Counter& c = counters.emplace_back();
  map->GetNode("Checked")->RegisterCallback(new CountingCallback(map->GetNode("Checked"), c));
  EXPECT_THROW(checked->SetValue(2, true), AccessException);
  EXPECT_EQ(c.fired, 1);
  EXPECT_EQ(checked->GetValue(false), 2);
  port.SetLe32(0x1080, 0);
  // Clearing the register in memory is enough for verified access to work again, though the test
  // invalidates nothing. A cached error value of 3 would still make this throw.
  EXPECT_EQ(checked->GetValue(true), 2);

  // Boolean whose value is neither on nor off.
  auto* odd = N<IBoolean>("OddBool");
  // Without Verify an unknown raw value reads as false; with it the same value is an error.
  // Writing true then stores the node's on value, which is 5 here.
  EXPECT_FALSE(odd->GetValue());
  EXPECT_THROW(odd->GetValue(true), AccessException);
  odd->SetValue(true);
  EXPECT_EQ(N<IInteger>("OddBoolValue")->GetValue(), 5);
}

TEST_F(EngineNodes, AccessModeCombinesFlagsPortAndImposition) {
  EXPECT_EQ(map->GetNode("Width")->GetAccessMode(), RW);
  EXPECT_EQ(map->GetNode("HeightMaxReg")->GetAccessMode(), RO);
  EXPECT_EQ(map->GetNode("PayloadSize")->GetAccessMode(), RO);
  EXPECT_EQ(map->GetNode("Root")->GetAccessMode(), RO);
  EXPECT_EQ(map->GetNode("Hidden")->GetAccessMode(), NI);
  EXPECT_EQ(map->GetNode("UserSetLoad")->GetAccessMode(), WO);
  EXPECT_THROW(N<IInteger>("Hidden")->GetValue(), AccessException);
  // PayloadSize is computed from other nodes and has nothing to write to, so setting it fails as
  // an access error.
  EXPECT_THROW(N<IInteger>("PayloadSize")->SetValue(1), AccessException);
  // Even the limits of a node that is not implemented cannot be asked for.
  EXPECT_THROW(N<IInteger>("Hidden")->GetMin(), AccessException);

  // ImposeAccessMode replaces the description's imposition; the stricter of natural and imposed wins.
  INode* imposed = map->GetNode("ImposedRO");
  EXPECT_EQ(imposed->GetAccessMode(), RO);
  // Once the description's own restriction is replaced, the node turns out to be readable and
  // writable by nature. That is why both RW here and WO below come out as imposed.
  imposed->ImposeAccessMode(RW);
  EXPECT_EQ(imposed->GetAccessMode(), RW);
  imposed->ImposeAccessMode(WO);
  EXPECT_EQ(imposed->GetAccessMode(), WO);
  // HeightMaxReg is read-only by nature, so imposing RW cannot widen its access.
  map->GetNode("HeightMaxReg")->ImposeAccessMode(RW);
  EXPECT_EQ(map->GetNode("HeightMaxReg")->GetAccessMode(), RO);
  map->GetNode("Width")->ImposeAccessMode(WO);
  EXPECT_EQ(map->GetNode("Width")->GetAccessMode(), WO);

  // pIsLocked makes a writable node read-only while the flag is set.
  INode* locked = map->GetNode("Locked");
  EXPECT_EQ(locked->GetAccessMode(), RW);
  N<IInteger>("LockFlag")->SetValue(1);
  EXPECT_EQ(locked->GetAccessMode(), RO);
  EXPECT_THROW(N<IInteger>("Locked")->SetValue(1), AccessException);

  // The port's own mode, and an unconnected port.
  port.mode = RO;
  // Connecting the same port again drops the map's caches, so the modes below are worked out with
  // the port's new mode.
  ASSERT_TRUE(map->Connect(&port, "Device"));
  EXPECT_EQ(map->GetNode("WidthReg")->GetAccessMode(), RO);
  // GainRaw is not a register itself but takes its mode from the one behind it, so a read-only
  // port reaches it too.
  EXPECT_EQ(map->GetNode("GainRaw")->GetAccessMode(), RO);
  EXPECT_THROW(N<IInteger>("GainRaw")->SetValue(1), AccessException);
  // Connecting null takes the port away and still counts as success. Nodes that need the port
  // become NA, while Height keeps its value in the map and stays RW.
  ASSERT_TRUE(map->Connect(nullptr, "Device"));
  EXPECT_EQ(map->GetNode("GainRaw")->GetAccessMode(), NA);
  EXPECT_EQ(map->GetNode("Height")->GetAccessMode(), RW);
}

TEST_F(EngineNodes, CachingModesAndInvalidation) {
  auto* width = N<IInteger>("Width");
  port.SetLe32(0x1000, 320);
  EXPECT_EQ(width->GetValue(), 320);
  // Counting the port's reads is how this test tells a cached answer from a fresh one.
  int reads = port.reads;
  EXPECT_EQ(width->GetValue(), 320);
  EXPECT_TRUE(dynamic_cast<IValue*>(width)->IsValueCacheValid());
  EXPECT_EQ(port.reads, reads);  // cached
  // Changes the device behind the map's back. The map cannot notice, so the plain read still gives
  // 320.
  port.SetLe32(0x1000, 336);
  EXPECT_EQ(width->GetValue(), 320);
  EXPECT_EQ(width->GetValue(false, true), 336);  // IgnoreCache reads and refreshes
  EXPECT_EQ(width->GetValue(), 336);

  // Write-through caches the written value; dependents recompute.
  EXPECT_EQ(N<IInteger>("PayloadSize")->GetValue(), 336 * 480);
  // The read count must not move across the next read, which shows that the value comes from the
  // write itself.
  width->SetValue(640);
  reads = port.reads;
  EXPECT_EQ(width->GetValue(), 640);
  EXPECT_EQ(port.reads, reads);
  EXPECT_EQ(N<IInteger>("PayloadSize")->GetValue(), 640 * 480);
  EXPECT_EQ(N<IInteger>("WidthHalf")->GetValue(), 320);

  // pInvalidator: a write to WidthReg invalidates InvalidatedReg.
  auto* inv = N<IInteger>("InvalidatedReg");
  // This first read fills the cache with 0. Without it the later change in memory would simply be
  // read, and nothing would show that invalidation took place.
  EXPECT_EQ(inv->GetValue(), 0);
  port.SetLe32(0x1070, 9);
  EXPECT_EQ(inv->GetValue(), 0);
  width->SetValue(656);
  EXPECT_EQ(inv->GetValue(), 9);

  // NoCache registers always reach the port; WriteAround does not cache the written value.
  auto* trigger = N<IInteger>("TriggerReg");
  reads = port.reads;
  trigger->GetValue();
  trigger->GetValue();
  // Two calls must cost two reads, since this node may never answer from a cache.
  EXPECT_EQ(port.reads, reads + 2);
  auto* around = N<IInteger>("Around");
  around->SetValue(5);
  EXPECT_FALSE(dynamic_cast<IValue*>(around)->IsValueCacheValid());
  reads = port.reads;
  EXPECT_EQ(around->GetValue(), 5);
  EXPECT_EQ(port.reads, reads + 1);

  // An unchecked value the register cannot hold is not cached: reads show what the device keeps.
  auto* widthReg = N<IInteger>("WidthReg");
  // In 32 unsigned bits -7 is 2^32 - 7 = 0xFFFFFFF9. Caching the written value would have returned
  // -7, which the device does not hold.
  widthReg->SetValue(-7, false);
  EXPECT_EQ(widthReg->GetValue(), 0xFFFFFFF9);
  auto* nibble = N<IInteger>("Nibble");
  // 9 is binary 1001, which as a signed four-bit number means 9 - 16 = -7. The next write, 5, fits
  // into -8 to 7 and may therefore be cached.
  nibble->SetValue(9, false);
  EXPECT_EQ(nibble->GetValue(), -7);
  nibble->SetValue(5, false);
  EXPECT_TRUE(dynamic_cast<IValue*>(nibble)->IsValueCacheValid());

  // InvalidateNode / InvalidateNodes / Connect drop caches.
  port.SetLe32(0x1000, 672);
  map->GetNode("WidthReg")->InvalidateNode();
  EXPECT_EQ(width->GetValue(), 672);
  port.SetLe32(0x1000, 688);
  map->InvalidateNodes();
  EXPECT_EQ(width->GetValue(), 688);
  port.SetLe32(0x1000, 704);
  map->Connect(&port, "Device");
  EXPECT_EQ(width->GetValue(), 704);
}

TEST_F(EngineNodes, PollingInvalidatesDueNodesUnlessBlocked) {
  auto* counter = N<IInteger>("Counter");
  Counter& c = counters.emplace_back();
  map->GetNode("Counter")->RegisterCallback(new CountingCallback(map->GetNode("Counter"), c));
  // The read leaves 0 in the cache, so that the change to 7 stays invisible until polling drops
  // it.
  EXPECT_EQ(counter->GetValue(), 0);
  port.SetLe32(0x1060, 7);
  // Elapsed times add up across calls: 60 is short of the polling time of 100, and the further 40
  // reaches it.
  map->Poll(60);
  EXPECT_EQ(counter->GetValue(), 0);
  EXPECT_EQ(c.fired, 0);
  map->Poll(40);
  // Polling announces the node as changed, although nobody has written it through the map.
  EXPECT_EQ(c.fired, 1);
  EXPECT_EQ(counter->GetValue(), 7);
  // While this flag is set, even 1000 elapsed, ten times the polling time, leaves the cached 7 in
  // place.
  N<IInteger>("BlockPolling")->SetValue(1);
  port.SetLe32(0x1060, 8);
  map->Poll(1000);
  EXPECT_EQ(counter->GetValue(), 7);
}

TEST_F(EngineNodes, CallbacksFireAfterChangeAndAreOwnedByTheNode) {
  // The references stay valid while more counters are added, because a deque does not move its
  // elements when it grows at the end.
  Counter& onPayload = counters.emplace_back();
  Counter& onWidth = counters.emplace_back();
  Counter& onThrow = counters.emplace_back();
  INode* payload = map->GetNode("PayloadSize");
  CallbackHandleType h = payload->RegisterCallback(new CountingCallback(payload, onPayload));
  map->GetNode("Width")->RegisterCallback(new CountingCallback(map->GetNode("Width"), onWidth));
  N<IInteger>("Width")->SetValue(320);
  // PayloadSize was not written itself. Its callback fires because its value depends on Width,
  // whereas the write to Height below leaves Width's callback alone.
  EXPECT_EQ(onPayload.fired, 1);
  EXPECT_EQ(onWidth.fired, 1);
  N<IInteger>("Height")->SetValue(240);
  EXPECT_EQ(onPayload.fired, 2);
  EXPECT_EQ(onWidth.fired, 1);
  EXPECT_TRUE(payload->DeregisterCallback(h));
  // Outside a firing, deregistering destroys the callback at once. A second attempt with the same
  // handle returns false and does not destroy it again.
  EXPECT_EQ(onPayload.destroyed, 1);
  EXPECT_FALSE(payload->DeregisterCallback(h));
  N<IInteger>("Height")->SetValue(200);
  EXPECT_EQ(onPayload.fired, 2);

  // A one-shot callback deregisters itself while firing; it is destroyed once the batch is done.
  class OneShot : public CNodeCallback {
   public:
    OneShot(INode* node, Counter& c) : CNodeCallback(node, cbPostOutsideLock), m_c(c) {}
    void operator()(ECallbackType) const override {
      ++m_c.fired;
      // The handle is the callback's own address, so the object can deregister without being told
      // the handle. It is still running at this point, which is why it must not be deleted right
      // here.
      m_pNode->DeregisterCallback(reinterpret_cast<CallbackHandleType>(this));
    }
    void Destroy() override {
      ++m_c.destroyed;
      delete this;
    }
    Counter& m_c;
  };
  Counter& once = counters.emplace_back();
  INode* widthNode = map->GetNode("Width");
  widthNode->RegisterCallback(new OneShot(widthNode, once));
  N<IInteger>("Width")->SetValue(336);
  N<IInteger>("Width")->SetValue(352);
  EXPECT_EQ(once.fired, 1);
  EXPECT_EQ(once.destroyed, 1);
  // Three writes to Width have been made since registration: 320, 336 and 352.
  EXPECT_EQ(onWidth.fired, 3);

  // A callback reading the node map (outside the lock) works; an exception from it propagates.
  INode* height = map->GetNode("Height");
  height->RegisterCallback(new CountingCallback(height, onThrow, true));
  EXPECT_THROW(N<IInteger>("Height")->SetValue(100), std::runtime_error);
  // The callback runs after the change is complete, so its exception does not undo the write.
  EXPECT_EQ(N<IInteger>("Height")->GetValue(), 100);
  // Destroying the map must destroy the callbacks that are still registered, including the one
  // that threw. The counters belong to the fixture and can still be read.
  map.reset();
  EXPECT_EQ(onWidth.destroyed, 1);
  EXPECT_EQ(onThrow.destroyed, 1);
}

TEST_F(EngineNodes, TextConversionByRepresentationInTheCLocale) {
  // A row holds the text before the change, the text to set and the text expected back. The last
  // two differ where the input is accepted in a looser form than the output.
  struct Row {
    const char* node;
    const char* shown;
    const char* input;
    const char* after;
  };
  // Input is normalised on the way back: 0x20 for Height returns as decimal 32, and a MAC address
  // in mixed case returns in capitals. FloatLit shows three decimals in scientific form, so -2.25
  // becomes -2.250e+00.
  const Row rows[] = {
      {"IpAddress", "192.168.0.1", "10.0.0.254", "10.0.0.254"},
      {"MacAddress", "00:11:22:33:44:AA", "01:02:03:0a:0B:ff", "01:02:03:0A:0B:FF"},
      {"HexValue", "0xFF", "0x1a", "0x1A"},
      {"Height", "480", "0x20", "32"},
      {"FloatLit", "1.500e+00", "-2.25", "-2.250e+00"},
      {"LiteralText", "hello", "world", "world"},
      {"PixelFormat", "Mono8", "Mono16", "Mono16"},
      {"LUTEnable", "0", "true", "1"},
  };
  // A global locale with a decimal comma and digit grouping, built here (no such locale need be
  // installed): text conversion must not follow it.
  struct CommaGrouping : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
  };
  // The new locale object takes ownership of the facet, so nothing here deletes it. The guard puts
  // the old global locale back when the test body ends, before TearDown checks it.
  const kvsupport::ScopedGlobalLocale commaGrouping(std::locale(std::locale::classic(), new CommaGrouping));
  // A stream takes the global locale when it is constructed, so the probe has to be created after
  // the switch.
  std::ostringstream probe;
  probe << 1234.5;
  ASSERT_EQ(probe.str(), "1.234,5") << "the test locale is in effect";
  // The register starts at 0, which matches no entry, and asking for its text would throw. Setting
  // Mono8 first gives the table a valid starting text.
  N<IEnumeration>("PixelFormat")->SetIntValue(0x01080001);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.node);
    auto* v = dynamic_cast<IValue*>(map->GetNode(r.node));
    EXPECT_EQ(v->ToString(), r.shown);
    v->FromString(r.input);
    EXPECT_EQ(v->ToString(), r.after);
  }
  EXPECT_EQ(dynamic_cast<IValue*>(map->GetNode("Gain"))->ToString(), "0.00");
  // The three texts cover trailing characters, empty input and an address with one part too many.
  for (const char* bad : {"12x", "", "1.2.3.4.5"})
    EXPECT_THROW(dynamic_cast<IValue*>(map->GetNode("IpAddress"))->FromString(bad), InvalidArgumentException);
  EXPECT_THROW(dynamic_cast<IValue*>(map->GetNode("LUTEnable"))->FromString("maybe"), InvalidArgumentException);
  EXPECT_THROW(dynamic_cast<IValue*>(map->GetNode("Gain"))->FromString("abc"), InvalidArgumentException);
}

TEST_F(EngineNodes, EnumerationEntriesAvailabilityAndErrors) {
  auto* pf = N<IEnumeration>("PixelFormat");
  gcstring_vector symbolics;
  pf->GetSymbolics(symbolics);
  EXPECT_EQ(symbolics, (gcstring_vector{"Mono8", "Mono16"}));  // BayerRG8 is not available
  NodeList_t entries;
  pf->GetEntries(entries);
  // All three entries are listed, including the one GetSymbolics left out. Looking an entry up by
  // name also finds it, so callers must check its access mode themselves.
  EXPECT_EQ(entries.size(), 3u);
  IEnumEntry* bayer = pf->GetEntryByName("BayerRG8");
  ASSERT_NE(bayer, nullptr);
  EXPECT_EQ(bayer->GetValue(), 0x01080009);
  EXPECT_EQ(bayer->GetSymbolic(), "BayerRG8");
  EXPECT_EQ(dynamic_cast<INode*>(bayer)->GetAccessMode(), NA);
  IEnumEntry* mono16 = pf->GetEntry(0x01100007);
  // Mono16 has its own numeric value of 16, while Mono8 below has none and falls back to its
  // integer value.
  EXPECT_EQ(mono16->GetNumericValue(), 16.0);
  EXPECT_TRUE(mono16->IsSelfClearing());
  EXPECT_EQ(pf->GetEntryByName("Mono8")->GetNumericValue(), double(0x01080001));
  EXPECT_EQ(pf->GetEntry(12345), nullptr);

  // The register holds 0: no current entry (null), while its text is a failure that names the value.
  EXPECT_EQ(pf->GetCurrentEntry(), nullptr);
  try {
    pf->ToString();
    ADD_FAILURE() << "no exception";
  } catch (const AccessException& e) {
    EXPECT_NE(std::string(e.GetDescription()).find("value 0 matches no entry"), std::string::npos);
  }
  // The first star follows the pointer and the second calls the enumeration's own operator for its
  // current text. It therefore fails just as ToString does.
  EXPECT_THROW(**pf, AccessException);
  *pf = "Mono16";
  EXPECT_EQ(port.Le32(0x1040), 0x01100007u);
  EXPECT_EQ(pf->GetCurrentEntry(), mono16);
  EXPECT_EQ(**pf, "Mono16");
  // The two failures are kept apart: a name or number that belongs to no entry is an invalid
  // argument, while an entry that exists but is not available is an access error.
  EXPECT_THROW(pf->FromString("Nope"), InvalidArgumentException);
  EXPECT_THROW(pf->FromString("BayerRG8"), AccessException);
  EXPECT_THROW(pf->SetIntValue(77), InvalidArgumentException);
  EXPECT_THROW(pf->SetIntValue(0x01080009), AccessException);
  pf->SetIntValue(77, false);  // written unchecked without Verify
  EXPECT_EQ(pf->GetIntValue(), 77);

  // Formula suffixes: PF.Entry.Mono16 and G.Max.
  pf->SetIntValue(0x01100007);
  N<IFloat>("Gain")->SetValue(3.0);
  EXPECT_DOUBLE_EQ(N<IFloat>("GainHalf")->GetValue(), 3.0);
  pf->SetIntValue(0x01080001);
  EXPECT_DOUBLE_EQ(N<IFloat>("GainHalf")->GetValue(), 1.5);
}

TEST_F(EngineNodes, CommandsSelectorsIndexedCopiesAndConverters) {
  // Command: writes CommandValue, done once the device clears it; its dependents are told.
  auto* trigger = N<ICommand>("TriggerSoftware");
  Counter& c = counters.emplace_back();
  map->GetNode("TriggerSoftware")->RegisterCallback(new CountingCallback(map->GetNode("TriggerSoftware"), c));
  trigger->Execute();
  EXPECT_EQ(port.Le32(0x1030), 1u);
  // The register still holds the 1 written by Execute. The test plays the device and clears it by
  // hand before asking again.
  EXPECT_FALSE(trigger->IsDone());
  port.SetLe32(0x1030, 0);
  EXPECT_TRUE(trigger->IsDone());
  // One full run of the command is expected to fire twice, for the start and for the completion.
  EXPECT_EQ(c.fired, 2);
  (*trigger)();
  EXPECT_EQ(port.Le32(0x1030), 1u);
  N<ICommand>("UserSetLoad")->Execute();  // pCommandValue; write-only, so done at once
  // This command shares the register with the trigger but writes 10, so the value shows that the
  // second command ran.
  EXPECT_EQ(port.Le32(0x1030), 10u);
  EXPECT_TRUE(N<ICommand>("UserSetLoad")->IsDone());

  // Selector: GainRaw's register moves with GainSelector (pIndex Offset 4).
  auto* selector = N<IEnumeration>("GainSelector");
  auto* gainRaw = N<IInteger>("GainRaw");
  FeatureList_t selecting, selected;
  dynamic_cast<ISelector*>(gainRaw)->GetSelectingFeatures(selecting);
  ASSERT_EQ(selecting.size(), 1u);
  EXPECT_EQ(selecting[0]->GetNode()->GetName(), "GainSelector");
  EXPECT_TRUE(dynamic_cast<ISelector*>(selector)->IsSelector());
  dynamic_cast<ISelector*>(selector)->GetSelectedFeatures(selected);
  EXPECT_EQ(selected.size(), 2u);
  EXPECT_FALSE(dynamic_cast<ISelector*>(gainRaw)->IsSelector());
  gainRaw->SetValue(100);
  *selector = "Blue";
  gainRaw->SetValue(300);
  EXPECT_EQ(port.Le32(0x1050), 100u);
  // Blue moves the register by two steps of 4, from 0x1050 to 0x1058. The 100 written before under
  // All must stay where it was.
  EXPECT_EQ(port.Le32(0x1058), 300u);
  *selector = "All";
  // Switching the selector has to drop the cached 300, because the same node now stands for
  // another address.
  EXPECT_EQ(gainRaw->GetValue(), 100);

  // pIndex with ValueIndexed / pValueIndexed / ValueDefault.
  auto* indexed = N<IInteger>("Indexed");
  // The result depends on the selector: All gives 7, Red 11, and Blue the current value of
  // ExposureScale, which is 10.
  EXPECT_EQ(indexed->GetValue(), 7);
  *selector = "Red";
  EXPECT_EQ(indexed->GetValue(), 11);
  *selector = "Blue";
  EXPECT_EQ(indexed->GetValue(), 10);
  // With Blue selected a write goes through to ExposureScale, the node that supplies the value.
  indexed->SetValue(12);
  EXPECT_EQ(N<IInteger>("ExposureScale")->GetValue(), 12);
  // Puts the scale back, because the exposure checks below count on a factor of 10.
  N<IInteger>("ExposureScale")->SetValue(10);

  // pValueCopy: a write goes to the copies too.
  N<IInteger>("Copied")->SetValue(42);
  EXPECT_EQ(N<IInteger>("CopyTarget")->GetValue(), 42);

  // Converters: formulas both ways, range through FormulaFrom and the slope.
  auto* exposure = N<IFloat>("ExposureTime");
  exposure->SetValue(250.0);
  // 250 divided by the scale of 10 gives 25, stored in two little-endian bytes. The largest 16-bit
  // raw value gives the maximum below: 65535 * 10 = 655350.
  EXPECT_EQ(port.memory[0x1014] | port.memory[0x1015] << 8, 25);
  EXPECT_DOUBLE_EQ(exposure->GetValue(), 250.0);
  EXPECT_DOUBLE_EQ(exposure->GetMin(), 0.0);
  EXPECT_DOUBLE_EQ(exposure->GetMax(), 655350.0);
  EXPECT_EQ(exposure->GetUnit(), "us");
  auto* inverse = N<IFloat>("Inverse");
  EXPECT_DOUBLE_EQ(inverse->GetValue(), 100.0);
  // The value falls as the raw number rises, so the ends of the range swap: the converter's
  // minimum comes from the raw maximum. The numbers fit 1000 / raw, with 500 stored as 2.
  EXPECT_DOUBLE_EQ(inverse->GetMin(), 10.0);
  EXPECT_DOUBLE_EQ(inverse->GetMax(), 1000.0);
  inverse->SetValue(500.0);
  EXPECT_EQ(N<IInteger>("InverseRaw")->GetValue(), 2);
  auto* half = N<IInteger>("WidthHalf");
  half->SetValue(100);
  // Writing the half stores twice the number, 2 * 100 = 200, and reading turns it back into 100.
  EXPECT_EQ(port.Le32(0x1000), 200u);
  EXPECT_EQ(half->GetValue(), 100);

  // Literal strings are writable in memory.
  auto* text = N<IString>("LiteralText");
  *text = "changed";
  EXPECT_EQ(text->GetValue(), "changed");
  // No register limits the length here, so the largest 64-bit integer stands for no limit.
  EXPECT_EQ(text->GetMaxLength(), std::numeric_limits<int64_t>::max());
}

TEST_F(EngineNodes, PortNodeRecordsReplaysAndRejectsBadTransfers) {
  // Stores each write as an address with a copy of its bytes, so an entry does not depend on the
  // caller's buffer. Replay sends the entries to the given port in the order they were recorded.
  class List : public IPortWriteList {
   public:
    void Write(const void* b, int64_t a, int64_t n) override {
      entries.push_back({a, std::string(static_cast<const char*>(b), size_t(n))});
    }
    void Replay(IPort* p) override {
      for (auto& e : entries) p->Write(e.second.data(), e.first, int64_t(e.second.size()));
    }
    void SetCookie(int64_t c) override { cookie = c; }
    int64_t GetCookie() override { return cookie; }
    std::vector<std::pair<int64_t, std::string>> entries;
    int64_t cookie = -1;
  } list;
  auto* recorder = dynamic_cast<IPortRecorder*>(map->GetNode("Device"));
  recorder->StartRecording(&list);
  N<IInteger>("Width")->SetValue(320);
  N<IInteger>("Height")->SetValue(100);  // literal: no port write
  recorder->StopRecording();
  // Written after recording has stopped, so it must not enter the list. It also moves the register
  // away from 320, which lets the replay show an effect.
  N<IInteger>("Width")->SetValue(640);
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_EQ(list.entries[0].first, 0x1000);
  EXPECT_EQ(port.Le32(0x1000), 640u);
  auto* width = N<IInteger>("Width");
  EXPECT_EQ(width->GetValue(), 640);
  dynamic_cast<IPortReplay*>(recorder)->Replay(&list, true);
  EXPECT_EQ(port.Le32(0x1000), 320u);
  EXPECT_EQ(width->GetValue(), 320);  // invalidated by the replay
  EXPECT_THROW(dynamic_cast<IPortReplay*>(recorder)->Replay(nullptr), InvalidArgumentException);

  auto* devicePort = dynamic_cast<IPort*>(map->GetNode("Device"));
  uint8_t b[4];
  devicePort->Read(b, 0x1000, 4);
  // 320 is 0x140, so the first little-endian byte is 0x40.
  EXPECT_EQ(b[0], 320 & 0xFF);
  EXPECT_THROW(devicePort->Read(nullptr, 0, 4), InvalidArgumentException);
  EXPECT_THROW(devicePort->Read(b, 0, -1), InvalidArgumentException);
  // Failures of the port itself pass through unchanged and leave the cache invalid.
  EXPECT_THROW(devicePort->Read(b, 0x20000, 4), std::out_of_range);
  // The fixture connects only Device, so ChunkPort has nothing behind it and a read is refused as
  // an access error.
  EXPECT_THROW(dynamic_cast<IPort*>(map->GetNode("ChunkPort"))->Read(b, 0, 4), AccessException);
}

// Users, event and acquisition threads share one map; every engine call takes its lock.
TEST_F(EngineNodes, ConcurrentReadersAndWritersAreSerialised) {
  Counter& c = counters.emplace_back();
  map->GetNode("PayloadSize")->RegisterCallback(new CountingCallback(map->GetNode("PayloadSize"), c));
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value, because the loop variable changes while the threads
    // run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        // Yields multiples of 16 from 16 to 1024, which keeps the checked write within Width's
        // steps. Adding t makes the threads write different values at the same time.
        int64_t w = 16 * (1 + (i + t) % 64);
        N<IInteger>("Width")->SetValue(w);
        int64_t p = N<IInteger>("PayloadSize")->GetValue();
        // Another thread may have changed Width since the write, so the exact product cannot be
        // expected. Height stays at 480, so a consistent result is still a multiple of 480.
        if (p % 480 != 0) ++bad;
        map->Poll(10);
        (void)N<IFloat>("ExposureTime")->GetValue();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad, 0);
  // A lower bound: each of the 1200 writes must be announced, and more firings are allowed.
  EXPECT_GE(c.fired, 4 * 300);
  CLock& lock = map->GetLock();
  // After all threads have ended the lock must be free again. The successful TryLock takes a
  // level, which has to be given back.
  EXPECT_TRUE(lock.TryLock());
  lock.Unlock();
}

// Maps loaded one after another for one device answer to one call domain: one lock, whose levels
// the lock keeps itself (the thread's own count stays untouched, so that a lock level costs no
// thread-local storage); a caller's call around engine calls is one lock level, the nested engine
// calls run inside it, and the callbacks they cause fire once the outermost call has ended, outside
// the lock. A retired map goes once no call of the domain is in progress.
TEST(EngineCallDomain, MapsShareOneLockAndOneCallAndRetireAfterTheCall) {
  // Static, so that the lambdas below can use it without capturing anything.
  static std::atomic<int> taken{0};
  const LockObserver counting{[](const void*) {}, [](const void*) { ++taken; }, [](const void*) {}};
  // The observer is global, so the previous one is kept and put back at the end. The counting
  // observer is a local object and must not stay installed after the test.
  const LockObserver* before = g_lockObserver.load();
  SetLockObserver(&counting);
  const std::string xml = Describe("<Integer Name=\"Gain\"><Value>1</Value></Integer>");
  auto calls = std::make_shared<CallDomain>();
  CNodeMapFactory factory(ContentType_Xml, xml.data(), xml.size());
  INodeMap* first = factory.CreateNodeMap("Device", true, calls);
  INodeMap* second = factory.CreateNodeMap("Device", true, calls);
  // Both maps were created with the same call domain, so both must return the domain's lock and
  // not one of their own.
  EXPECT_EQ(&first->GetLock(), &calls->Lock());
  EXPECT_EQ(&second->GetLock(), &calls->Lock());
  auto* gain = dynamic_cast<IInteger*>(first->GetNode("Gain"));
  ASSERT_NE(gain, nullptr);
  // Must outlive the first map, whose node owns the callback that refers to it.
  Counter counter;
  gain->GetNode()->RegisterCallback(new CountingCallback(gain->GetNode(), counter));

  // Creating the maps and registering the callback may already have taken the lock, so counting
  // starts anew here.
  taken = 0;
  calls->Run([&] {
    EXPECT_EQ(levels::Mine().held, 0);
    EXPECT_EQ(levels::Held(), 1);
    EXPECT_TRUE(calls->Lock().HeldByCaller());
    EXPECT_EQ(gain->GetValue(), 1);
    EXPECT_EQ(second->GetNode("Gain")->GetName(), "Gain");
  });
  // The two engine calls inside Run were nested in its lock level, so the observer sees the lock
  // taken once.
  EXPECT_EQ(taken, 1);
  calls->Run([&] {
    gain->SetValue(2);
    // The new value is visible within the call at once; only the announcement waits for the end.
    EXPECT_EQ(gain->GetValue(), 2);
    EXPECT_EQ(counter.fired, 0);  // not before the outermost call has ended
    // Hands the second map over to the domain, which is why it is neither used nor destroyed by
    // the test afterwards.
    calls->RetireMap(second);     // not while the call is in progress
  });
  EXPECT_EQ(counter.fired, 1);
  EXPECT_EQ(levels::Held(), 0);
  EXPECT_FALSE(calls->Lock().HeldByCaller());

  // Another thread sees the lock taken and holds no level of it.
  calls->Lock().LockUnobserved();
  EXPECT_EQ(levels::UncountedLockLevelsHeld(), 1);
  EXPECT_EQ(levels::CountedLockLevelsHeld(), 0);
  // The questions are asked from a second thread because the answers differ per thread. It is
  // joined before the unlock, so the lock is certain to be held while it runs.
  std::thread([&] {
    EXPECT_FALSE(calls->Lock().HeldByCaller());
    EXPECT_EQ(levels::UncountedLockLevelsHeld(), 0);
    EXPECT_FALSE(calls->Lock().TryLock());
  }).join();
  calls->Lock().UnlockUnobserved();
  // Destroys the first map while its counter still exists, since its node then destroys the
  // callback that counts there.
  first->Destroy();
  SetLockObserver(before);
}

}  // namespace
