// Feature bags, selector sets, write lists and recording over a node map with selected features.
#include <gtest/gtest.h>

#include <sstream>

#include "AdapterTestSupport.h"
#include "gcengine/adapters/FeatureBag.h"
#include "gcengine/adapters/PortWriteList.h"
#include "gcengine/adapters/SelectorSet.h"

using namespace kvadapt;

namespace {

// The fixture builds an XML camera description from a fixed header plus register nodes, and
// connects it to an in-memory port, so tests can compare feature access with raw bytes. Several
// tests then walk selector combinations, store the streamable features into a bag, pass the bag
// through its text form and load it into a second node map. Others feed hand-written bag text to
// check error reporting and read-back verification. The last ones record port writes into a list,
// replay them elsewhere, and destroy list and port in either order. Register addresses in the
// description and the literal addresses in the tests must change together.
std::string Reg(const char* kind, const char* name, int address, int length, const char* extra = "",
                const char* access = "RW") {
  return std::string("<") + kind + " Name=\"" + name + "\"><Address>" + std::to_string(address) + "</Address><Length>" +
         std::to_string(length) + "</Length><AccessMode>" + access + "</AccessMode><pPort>Device</pPort>" + extra +
         "</" + kind + ">\n";
}

// Nodes differ in one property each, so a test can tell why a feature is stored or left out:
// streamable or not, read-only, a command, unreadable, or behind selectors. GainSelector has four
// entries, but Green takes its availability from Zero, whose value is 0, which leaves All, Red and
// Blue.
std::string PersistDescription() {
  std::string xml =
      "<?xml version=\"1.0\"?>\n<RegisterDescription ModelName=\"BagCam\" VendorName=\"Kelvorane\" "
      "ToolTip=\"Bag camera\" MajorVersion=\"1\" MinorVersion=\"2\" SubMinorVersion=\"3\" "
      "ProductGuid=\"11111111-2222-3333-4444-555555555555\" VersionGuid=\"66666666-7777-8888-9999-000000000000\" "
      "xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n"
      "<Port Name=\"Device\"/>\n"
      "<Enumeration Name=\"GainSelector\"><Streamable>Yes</Streamable>"
      "<EnumEntry Name=\"All\"><Value>0</Value></EnumEntry><EnumEntry Name=\"Red\"><Value>1</Value></EnumEntry>"
      "<EnumEntry Name=\"Green\"><pIsAvailable>Zero</pIsAvailable><Value>3</Value></EnumEntry>"
      "<EnumEntry Name=\"Blue\"><Value>2</Value></EnumEntry>"
      "<pValue>GainSelectorReg</pValue><pSelected>GainRaw</pSelected></Enumeration>\n"
      "<Integer Name=\"Zero\"><Value>0</Value></Integer>\n"
      "<Integer Name=\"GainRaw\"><Streamable>Yes</Streamable><pValue>GainRawReg</pValue></Integer>\n"
      "<Enumeration Name=\"LUTSelector\"><Streamable>Yes</Streamable>"
      "<EnumEntry Name=\"Luminance\"><Value>0</Value></EnumEntry><EnumEntry Name=\"Red\"><Value>1</Value></EnumEntry>"
      "<Value>0</Value><pSelected>LUTIndex</pSelected><pSelected>LUTValue</pSelected></Enumeration>\n"
      "<Integer Name=\"LUTIndex\"><Streamable>Yes</Streamable><Value>0</Value><Min>0</Min><Max>3</Max>"
      "<pSelected>LUTValue</pSelected></Integer>\n"
      "<IntSwissKnife Name=\"LUTBase\"><pVariable Name=\"S\">LUTSelector</pVariable><Formula>S * 16</Formula>"
      "</IntSwissKnife>\n"
      "<Integer Name=\"LUTValue\"><Streamable>Yes</Streamable><pValue>LUTValueReg</pValue></Integer>\n"
      "<Float Name=\"ExposureTime\"><Streamable>Yes</Streamable><pValue>ExposureReg</pValue></Float>\n"
      "<Command Name=\"TriggerSoftware\"><Streamable>Yes</Streamable><pValue>TriggerReg</pValue>"
      "<CommandValue>1</CommandValue></Command>\n";
  xml += Reg("IntReg", "Width", 0x100, 4, "<Streamable>Yes</Streamable>");
  xml += Reg("IntReg", "NotStreamed", 0x104, 4);
  xml += Reg("IntReg", "ReadOnlyValue", 0x108, 4, "<Streamable>Yes</Streamable>", "RO");
  xml += Reg("IntReg", "GainSelectorReg", 0x10C, 4);
  // The selector's value is multiplied by the offset and added to the address: Blue has value 2,
  // so its gain is at 0x110 + 2 * 4 = 0x118.
  xml += Reg("IntReg", "GainRawReg", 0x110, 4, "<pIndex Offset=\"4\">GainSelector</pIndex>");
  // Two selectors move this address. LUTBase adds 16 bytes for each LUTSelector step and LUTIndex
  // adds 4, so Red with index 2 is at 0x200 + 16 + 8 = 0x218. The four indices fill exactly the 16
  // bytes of one selector entry, so no two combinations share a register.
  xml += Reg("IntReg", "LUTValueReg", 0x200, 4, "<pAddress>LUTBase</pAddress><pIndex Offset=\"4\">LUTIndex</pIndex>");
  xml += Reg("FloatReg", "ExposureReg", 0x300, 8);
  xml += Reg("StringReg", "DeviceUserID", 0x400, 16, "<Streamable>Yes</Streamable>");
  xml += Reg("StringReg", "DeviceNote", 0x410, 16, "<Streamable>Yes</Streamable>");
  xml += Reg("IntReg", "TriggerReg", 0x500, 4);
  xml += Reg("IntReg", "BrokenReg", 0x504, 4);
  xml += Reg("IntReg", "HalvedReg", 0x508, 4);
  // Writing 5 puts 5 / 2 = 2 in the register, and reading gives 2 * 2 = 4. The node isn't marked
  // streamable, so only hand-written bag text brings it into a load.
  xml +=
      "<IntConverter Name=\"Halved\"><FormulaTo>FROM / 2</FormulaTo><FormulaFrom>TO * 2</FormulaFrom>"
      "<pValue>HalvedReg</pValue></IntConverter>\n";
  // Reading divides by Zero, so this streamable feature can't deliver a value and a store has to
  // pass over it.
  xml +=
      "<IntConverter Name=\"Broken\"><Streamable>Yes</Streamable><pVariable Name=\"Z\">Zero</pVariable>"
      "<FormulaTo>FROM</FormulaTo><FormulaFrom>TO / Z</FormulaFrom><pValue>BrokenReg</pValue></IntConverter>\n";
  xml += "</RegisterDescription>\n";
  return xml;
}

class PersistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    map = LoadDescription(PersistDescription());
    ASSERT_TRUE(map->Connect(&port, "Device"));
  }
  IInteger& Int(const char* name) { return *Node<IInteger>(*map, name); }
  IValue& Value(const char* name) { return *Node<IValue>(*map, name); }

  // Declared before the map so that it is destroyed after it: the map stays connected to this port
  // for its whole life.
  MemoryPort port;
  std::unique_ptr<INodeMap> map;
};

}  // namespace

TEST_F(PersistTest, SelectorSetWalksAvailableEntriesAsAnOdometerAndRestores) {
  // Start away from the first combination; otherwise a walk that restored nothing could still look
  // right at the end.
  Value("LUTSelector").FromString("Red");
  Int("LUTIndex").SetValue(2);
  CSelectorSet set(map->GetNode("LUTValue"));
  ASSERT_FALSE(set.IsEmpty());
  std::vector<std::string> seen;
  value_vector changed;
  for (bool more = set.SetFirst(); more; more = set.SetNext()) {
    seen.push_back(set.ToString());
    changed.clear();
    // With true, the list holds just the selectors moved by the last step, so a caller need not
    // write the others again.
    set.GetSelectorList(changed, true);
    if (seen.size() == 1) {
      EXPECT_EQ(changed.size(), 2u) << "the first combination writes every digit";
    } else if (seen.size() == 2) {
      EXPECT_EQ(changed.size(), 1u) << "the fastest digit alone";
    }
  }
  // Two LUTSelector entries times four LUTIndex values, with the index running fastest.
  ASSERT_EQ(seen.size(), 8u);
  EXPECT_EQ(seen.front(), "LUTSelector=Luminance, LUTIndex=0");
  EXPECT_EQ(seen[1], "LUTSelector=Luminance, LUTIndex=1");
  EXPECT_EQ(seen.back(), "LUTSelector=Red, LUTIndex=3");
  set.Restore();
  EXPECT_EQ(Value("LUTSelector").ToString(), "Red");
  EXPECT_EQ(Int("LUTIndex").GetValue(), 2);

  CSelectorSet gain(map->GetNode("GainRaw"));
  int combinations = 0;
  for (bool more = gain.SetFirst(); more; more = gain.SetNext()) ++combinations;
  EXPECT_EQ(combinations, 3) << "the unavailable entry is skipped";
  // The loop has just ended on a false from the default call; passing false gives true at that
  // same point, so this result can't serve as an end-of-walk test.
  EXPECT_TRUE(gain.SetNext(false));
  value_vector all;
  gain.GetSelectorList(all);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0], &Value("GainSelector"));

  CSelectorSet none(map->GetNode("Width"));
  EXPECT_TRUE(none.IsEmpty());
  // Without selectors there is no first combination, so a loop of the form used above runs zero
  // times. Code that must handle unselected features too has to check IsEmpty.
  EXPECT_FALSE(none.SetFirst());
  EXPECT_EQ(none.ToString(), "");
  CSelectorSet null(nullptr);
  EXPECT_TRUE(null.IsEmpty());
  null.Restore();
}

TEST_F(PersistTest, StoreWriteReadLoadReproducesTheDevice) {
  Int("Width").SetValue(640);
  // Values go straight into device memory, one for each available gain entry: 10 for All, 11 for
  // Red and 12 for Blue.
  for (int sel = 0; sel < 3; ++sel) port.SetLe32(0x110 + 4 * sel, 10 + sel);
  // The quotient picks the LUTSelector entry and the remainder the index: i = 6 writes 106 to
  // 0x200 + 8 + 16 = 0x218, which is Red with index 2.
  for (int i = 0; i < 8; ++i) port.SetLe32(0x200 + 4 * (i % 4) + 16 * (i / 4), 100 + i);
  Node<IFloat>(*map, "ExposureTime")->SetValue(0.1 + 0.2);
  Node<IString>(*map, "DeviceUserID")->SetValue("cam one");
  // The bag's text form has one feature per line, so a value with a line break has no place in it.
  Node<IString>(*map, "DeviceNote")->SetValue("a\nb");
  Value("GainSelector").FromString("Blue");

  CFeatureBag bag;
  const int64_t count = bag.StoreToBag(map.get());
  EXPECT_EQ(count, int64_t(bag.GetNames().size()));
  EXPECT_EQ(bag.GetInfo(),
            "Device = Kelvorane::BagCam -- Bag camera -- Device version = 1.2.3 -- Product GUID = "
            "11111111-2222-3333-4444-555555555555 -- Product version GUID = 66666666-7777-8888-9999-000000000000");
  EXPECT_EQ(Value("GainSelector").ToString(), "Blue") << "selectors are restored after the walk";
  EXPECT_EQ(bag.GetSkippedFeatures(), (gcstring_vector{"DeviceNote", "Broken"})) << "unreadable and multi-line values";
  const auto& names = bag.GetNames();
  // Each is missing for its own reason: no streamable mark, read-only access, a command, and a
  // value with a line break.
  for (const char* absent : {"NotStreamed", "ReadOnlyValue", "TriggerSoftware", "DeviceNote"})
    EXPECT_EQ(std::count(names.begin(), names.end(), absent), 0) << absent;
  // A selected feature appears once for each combination, so names repeat in the bag: three
  // available gain entries here, and 2 * 4 LUT positions below.
  EXPECT_EQ(std::count(names.begin(), names.end(), "GainRaw"), 3);
  EXPECT_EQ(std::count(names.begin(), names.end(), "LUTValue"), 8);
  // Names and values are parallel lists, so the position found in one indexes the other.
  const auto exposure = std::find(names.begin(), names.end(), "ExposureTime") - names.begin();
  EXPECT_EQ(bag.GetValues()[size_t(exposure)], "0.30000000000000004") << "floats keep every digit";

  std::stringstream stream;
  stream << bag;
  const std::string text = stream.str();
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  EXPECT_EQ(
      text.rfind("# {05D8C294-F295-4dfb-9D01-096BD04049F4}\n# GenApi persistence file (version 3.0.0)\n# Device = ", 0),
      0u);
  CFeatureBag read;
  stream >> read;
  EXPECT_TRUE(read == bag);

  MemoryPort fresh;
  // A second map on an untouched port: registers that agree afterwards were filled by the load,
  // not left over from the store.
  auto other = LoadDescription(PersistDescription());
  ASSERT_TRUE(other->Connect(&fresh, "Device"));
  // The earlier entry shows that a load keeps what the caller's list already holds.
  gcstring_vector errors{"old"};
  EXPECT_TRUE(read.LoadFromBag(other.get(), true, &errors)) << (errors.empty() ? "" : errors.front());
  EXPECT_EQ(errors, gcstring_vector{"old"}) << "nothing appended on success";
  // The range ends before 0x410, where DeviceNote lives, since the store skipped that feature and
  // the new device never receives it. It includes the GainSelector register, so the loaded device
  // must also end on Blue.
  for (int64_t a = 0x100; a < 0x410; a += 4) {
    EXPECT_EQ(fresh.Le32(a), port.Le32(a)) << std::hex << a;
  }
}

TEST_F(PersistTest, LoadReportsProblemsAndGoesOn) {
  CFeatureBag bag;
  // Name and value are separated by a tab. The good line comes last, so Width reaches 320 only if
  // the load continues past both failures.
  std::istringstream in("# {05D8C294-F295-4dfb-9D01-096BD04049F4}\nNoSuchNode\t1\nReadOnlyValue\t5\nWidth\t320\n");
  in >> bag;
  gcstring_vector errors;
  EXPECT_FALSE(bag.LoadFromBag(map.get(), false, &errors));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "Node 'NoSuchNode' does not exist");
  EXPECT_EQ(Int("Width").GetValue(), 320);
  EXPECT_THROW(bag.LoadFromBag(nullptr), InvalidArgumentException);
  EXPECT_THROW(bag.StoreToBag(nullptr), InvalidArgumentException);
}

TEST_F(PersistTest, VerifyReportsAValueThatDoesNotReadBack) {
  // The device keeps half the value, so an odd value reads back one less.
  CFeatureBag bag;
  std::istringstream in("# {05D8C294-F295-4dfb-9D01-096BD04049F4}\nHalved\t5\n");
  in >> bag;
  gcstring_vector errors;
  // Without verification the same bag loads cleanly, and the single message expected below shows
  // that this first call added none.
  EXPECT_TRUE(bag.LoadFromBag(map.get(), false, &errors));
  EXPECT_FALSE(bag.LoadFromBag(map.get(), true, &errors));
  EXPECT_EQ(errors, gcstring_vector{"Node 'Halved': value '4' differs from '5'"});
}

TEST_F(PersistTest, StoreStopsAtTheMaximum) {
  CFeatureBag bag;
  // LUTValue alone would supply eight entries, so five can only come from the limit.
  EXPECT_EQ(bag.StoreToBag(map.get(), 5), 5);
  // Zero is a real limit rather than "no limit", and the result doesn't include the five entries
  // of the previous call.
  EXPECT_EQ(bag.StoreToBag(map.get(), 0), 0);
}

TEST_F(PersistTest, PersistFeatureAndComparison) {
  CFeatureBag a, b;
  a.PersistFeature(Value("Width"));
  EXPECT_FALSE(a == b);
  b.PersistFeature(Value("Width"));
  b.SetInfo("other");
  EXPECT_TRUE(a == b) << "the info text is not compared";
}

TEST_F(PersistTest, WriteListRecordsAndReplaysInOrder) {
  CPortWriteList list;
  EXPECT_EQ(list.GetCookie(), -1);
  list.SetCookie(42);
  EXPECT_EQ(list.GetCookie(), 42);

  auto* recorder = dynamic_cast<IPortRecorder*>(map->GetNode("Device"));
  ASSERT_NE(recorder, nullptr);
  recorder->StartRecording(&list);
  Int("Width").SetValue(64);
  Node<IString>(*map, "DeviceUserID")->SetValue("rec");
  recorder->StopRecording();
  // Made after the stop, this write must not enter the list. It also leaves the device at 65, so
  // the replay of 64 at the end has a visible effect.
  Int("Width").SetValue(65);
  ASSERT_EQ(list.GetNumEntries(), 2u);
  EXPECT_EQ(list.GetEntries()[0].address, 0x100);
  EXPECT_EQ(list.GetEntries()[0].bytes.size(), 4u);

  MemoryPort replayed;
  // The target is a bare port with no node map, so the entries must carry their own addresses and
  // bytes.
  list.Replay(&replayed);
  EXPECT_EQ(replayed.Le32(0x100), 64u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(replayed.At(0x400, 3)), 3), "rec");
  EXPECT_THROW(list.Replay(nullptr), InvalidArgumentException);
  EXPECT_THROW(list.Write(nullptr, 0, 4), InvalidArgumentException);
  EXPECT_THROW(list.Write("x", 0, -1), InvalidArgumentException);

  // Replay through the port node writes to the device and invalidates the cached values.
  EXPECT_EQ(Int("Width").GetValue(), 65);
  auto* replay = dynamic_cast<IPortReplay*>(map->GetNode("Device"));
  ASSERT_NE(replay, nullptr);
  replay->Replay(&list, true);
  // The read before the replay may have left 65 cached, so seeing 64 takes both the device write
  // and the invalidation.
  EXPECT_EQ(Int("Width").GetValue(), 64);
}

// A write list knows who records into it: destroying the list ends the recording, and a node map
// destroyed while recording leaves the list behind safely (both checked under the address sanitizer).
TEST_F(PersistTest, WriteListAndRecordingPortMayGoInEitherOrder) {
  auto* recorder = dynamic_cast<IPortRecorder*>(map->GetNode("Device"));
  ASSERT_NE(recorder, nullptr);
  {
    // The inner scope destroys the list while the port is still recording into it.
    CPortWriteList list;
    recorder->StartRecording(&list);
    Int("Width").SetValue(64);
    EXPECT_EQ(list.GetNumEntries(), 1u);
  }
  Int("Width").SetValue(65);  // the list is gone: the port goes on without it
  EXPECT_EQ(port.Le32(0x100), 65u);
  recorder->StopRecording();

  CPortWriteList kept;
  recorder->StartRecording(&kept);
  CPortWriteList replaced;  // a second start replaces the list
  recorder->StartRecording(&replaced);
  Int("Width").SetValue(66);
  // The replaced list gets nothing, because the second start came before the write.
  EXPECT_EQ(kept.GetNumEntries(), 0u);
  EXPECT_EQ(replaced.GetNumEntries(), 1u);
  // The recorder pointer refers into the map, so nothing may use it from here on. Both lists
  // outlive the port node, and their destructors run with it already gone.
  map.reset();  // the port node goes first
  replaced.Write("x", 0, 1);
  EXPECT_EQ(replaced.GetNumEntries(), 2u);
}
