// Patterns that real camera descriptions use and that the engine must load and read: mutual maxima,
// stray formula names, String over pValue, fractional literals in integer formulas; and the cycles
// that only an evaluation can see, which must fail with a clear error instead of recursing.
#include <gtest/gtest.h>

#include <dirent.h>

#include <functional>

#include "EngineTestSupport.h"
#include "support/Corpus.h"
#include "gcengine/ReadAll.h"

namespace {

using namespace kvtest;

// The failure of call, which must be of kind E and name what.
template <class E>
void ExpectFailureNaming(const std::function<void()>& call, const std::string& what) {
  // ADD_FAILURE records a failure without throwing, so a call that returns normally still leaves
  // this block quietly. The handler for E has to stand before the one for GenericException,
  // because a base class handler placed first would take every E as well. An exception outside
  // both kinds passes through to the test framework.
  try {
    call();
    ADD_FAILURE() << "no exception, expected one naming " << what;
  } catch (const E& e) {
    // Only a part of the description is compared, so the engine may word its message freely as
    // long as it contains the given name. The full text is printed on a mismatch.
    EXPECT_NE(std::string(e.GetDescription()).find(what), std::string::npos) << e.GetDescription();
  } catch (const GenericException& e) {
    ADD_FAILURE() << "other kind " << e.GetExceptionType() << ": " << e.GetDescription();
  }
}

// One description with the checks that belong to it. The body holds only the node elements, since
// Describe supplies the surrounding document, and check receives a map that has already loaded and
// is connected to the port.
struct PatternCase {
  const char* what;
  const char* body;
  std::function<void(INodeMap&, MemoryPort&)> check;
};

// Node names need to be unique only within one body, because each entry is loaded into its own
// map.
const PatternCase kPatterns[] = {
    {"region of interest with mutual maxima (no cycle: a read never follows pMax)",
     R"(<Integer Name="Height"><pValue>HeightValue</pValue><Min>2</Min><pMax>HeightMax</pMax></Integer>
        <IntSwissKnife Name="HeightMax"><pVariable Name="S">SensorHeight</pVariable><pVariable Name="O">OffsetY</pVariable>
          <Formula>S-O</Formula></IntSwissKnife>
        <Integer Name="OffsetY"><pValue>OffsetYValue</pValue><Min>0</Min><pMax>OffsetYMax</pMax></Integer>
        <IntSwissKnife Name="OffsetYMax"><pVariable Name="S">SensorHeight</pVariable><pVariable Name="H">Height</pVariable>
          <Formula>S-H</Formula></IntSwissKnife>
        <Integer Name="SensorHeight"><ImposedAccessMode>RO</ImposedAccessMode><Value>1080</Value></Integer>
        <Integer Name="HeightValue"><Value>720</Value></Integer>
        <Integer Name="OffsetYValue"><Value>100</Value></Integer>)",
     [](INodeMap& map, MemoryPort&) {
       auto* height = Get<IInteger>(map, "Height");
       auto* offsetY = Get<IInteger>(map, "OffsetY");
       EXPECT_EQ(height->GetValue(), 720);
       // The maximum is SensorHeight less OffsetY, 1080 - 100 = 980. OffsetYMax below works the
       // other way round, 1080 - 720 = 360.
       EXPECT_EQ(Get<IInteger>(map, "HeightMax")->GetValue(), 980);
       EXPECT_EQ(offsetY->GetValue(), 100);
       EXPECT_EQ(Get<IInteger>(map, "OffsetYMax")->GetValue(), 360);
       EXPECT_EQ(height->GetMax(), 980);
       // 900 is within the current maximum of 980. The write lowers OffsetYMax to 1080 - 900 =
       // 180, so a maximum kept from before the write would wrongly admit 181 below.
       height->SetValue(900);  // each side's range follows the other's value
       EXPECT_EQ(offsetY->GetMax(), 180);
       EXPECT_THROW(offsetY->SetValue(181), OutOfRangeException);
       offsetY->SetValue(180);
       // With OffsetY now at 180, Height may reach 1080 - 180 = 900, which makes 901 the first
       // refused value.
       EXPECT_THROW(height->SetValue(901), OutOfRangeException);
     }},
    {"a formula naming an undeclared variable fails the reads that reach it, naming it",
     R"(<Integer Name="Gain"><Value>5</Value></Integer>
        <Integer Name="Mode"><pIsImplemented>ModeImpl</pIsImplemented><Value>1</Value></Integer>
        <IntSwissKnife Name="ModeImpl"><pVariable Name="A">One</pVariable><Formula>A &amp;&amp; (B || A)</Formula></IntSwissKnife>
        <Integer Name="One"><Value>1</Value></Integer>)",
     [](INodeMap& map, MemoryPort&) {
       // The undeclared B must not stop the description from loading, nor disturb a node that does
       // not use the formula.
       EXPECT_EQ(Get<IInteger>(map, "Gain")->GetValue(), 5);
       // A is 1, so the left side of the && cannot settle the result and the evaluation has to
       // reach B.
       ExpectFailureNaming<PropertyException>([&] { Get<IInteger>(map, "ModeImpl")->GetValue(); }, "'B'");
       // A node whose access depends on it reports the failure instead of inventing NI.
       ExpectFailureNaming<PropertyException>([&] { map.GetNode("Mode")->GetAccessMode(); }, "'B'");
       // Mode holds a plain literal, yet reading it first needs its access mode, which depends on
       // the failing formula.
       ExpectFailureNaming<PropertyException>([&] { Get<IInteger>(map, "Mode")->GetValue(); }, "'B'");
     }},
    {"a String over pValue reads, writes and takes the access of the string it points to",
     R"(<String Name="Name"><pValue>RegName</pValue></String>
        <StringReg Name="RegName"><Address>0x100</Address><Length>16</Length><AccessMode>RO</AccessMode><pPort>Device</pPort></StringReg>
        <String Name="Label"><pValue>LabelText</pValue></String>
        <String Name="LabelText"><ImposedAccessMode>RO</ImposedAccessMode><Value>CAM-42</Value></String>
        <String Name="User"><pValue>RegUser</pValue></String>
        <StringReg Name="RegUser"><Address>0x200</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></StringReg>
        <Port Name="Device"/>)",
     [](INodeMap& map, MemoryPort& port) {
       // The bytes are placed straight into the port's memory before the first read. The register
       // is 16 bytes long, but the value must come back as just these five characters.
       std::memcpy(port.At(0x100, 5), "Cam-7", 5);
       auto* name = Get<IString>(map, "Name");
       EXPECT_EQ(name->GetValue(), "Cam-7");
       EXPECT_EQ(map.GetNode("Name")->GetAccessMode(), RO);
       // The limit comes from the Length of the register behind the pointer, as the String element
       // states none itself.
       EXPECT_EQ(name->GetMaxLength(), 16);
       EXPECT_EQ(Get<IString>(map, "Label")->GetValue(), "CAM-42");
       // The target here is a plain String, and its imposed RO has to show through the pointer in
       // the same way as a register's AccessMode.
       EXPECT_EQ(map.GetNode("Label")->GetAccessMode(), RO);
       EXPECT_THROW(name->SetValue("x"), AccessException);
       auto* user = Get<IString>(map, "User");
       user->SetValue("joe");
       // Looking at the port's memory proves that the write went through the pointer to the device
       // and did not stop in a cached value.
       EXPECT_EQ(std::string(reinterpret_cast<char*>(port.At(0x200, 3)), 3), "joe");
       EXPECT_EQ(Get<IString>(map, "RegUser")->GetValue(), "joe");
       EXPECT_THROW(user->SetValue("123456789"), OutOfRangeException);  // the register's 8 bytes
     }},
    {"fractional literals and constants in integer formulas keep their value",
     R"(<IntConverter Name="Scaled"><FormulaTo>10 * FROM</FormulaTo><FormulaFrom>0.1 * TO</FormulaFrom><pValue>Raw</pValue></IntConverter>
        <Integer Name="Raw"><Value>100</Value></Integer>
        <IntSwissKnife Name="Half"><Constant Name="K">0.5</Constant><Formula>K * 7</Formula></IntSwissKnife>
        <IntSwissKnife Name="Percent"><Formula>0.29 * 100</Formula></IntSwissKnife>
        <IntSwissKnife Name="Negative"><Formula>-7 * 0.5</Formula></IntSwissKnife>)",
     [](INodeMap& map, MemoryPort&) {
       auto* scaled = Get<IInteger>(map, "Scaled");
       auto* raw = Get<IInteger>(map, "Raw");
       // Reading applies FormulaFrom to Raw, 0.1 * 100 = 10. If the literal were cut to an integer
       // first, the result would be 0.
       EXPECT_EQ(scaled->GetValue(), 10);
       scaled->SetValue(100);
       // Writing applies FormulaTo, 10 * 100 = 1000, and the read that follows converts back with
       // 0.1 * 1000 = 100.
       EXPECT_EQ(raw->GetValue(), 1000);
       EXPECT_EQ(scaled->GetValue(), 100);
       EXPECT_EQ(Get<IInteger>(map, "Half")->GetValue(), 3);      // 3.5 truncated like integer division
       EXPECT_EQ(Get<IInteger>(map, "Percent")->GetValue(), 29);  // 28.999999999999996 is 29
       // -3.5 is cut toward zero, giving -3, where rounding down would give -4.
       EXPECT_EQ(Get<IInteger>(map, "Negative")->GetValue(), -3);
     }},
    {"expressions may use later expressions; an unknown enumeration entry fails when read",
     R"(<IntSwissKnife Name="Sum"><Expression Name="P">Q + 1</Expression><Expression Name="Q">2</Expression><Formula>P * 10</Formula></IntSwissKnife>
        <Enumeration Name="E"><EnumEntry Name="On"><Value>1</Value></EnumEntry><Value>1</Value></Enumeration>
        <IntSwissKnife Name="IsOn"><pVariable Name="V">E</pVariable><Formula>V = V.Entry.On</Formula></IntSwissKnife>
        <IntSwissKnife Name="IsOff"><pVariable Name="V">E</pVariable><Formula>V = V.Entry.Off</Formula></IntSwissKnife>)",
     [](INodeMap& map, MemoryPort&) {
       // P is declared before the Q it uses. Q is 2, so P is 3 and the formula yields 30.
       EXPECT_EQ(Get<IInteger>(map, "Sum")->GetValue(), 30);
       // The enumeration's value and the value of its entry On are both 1, so the comparison is
       // true and reads as 1.
       EXPECT_EQ(Get<IInteger>(map, "IsOn")->GetValue(), 1);
       // The error must name the whole reference, not just the variable V, which is itself
       // declared.
       ExpectFailureNaming<PropertyException>([&] { Get<IInteger>(map, "IsOff")->GetValue(); }, "'V.Entry.Off'");
     }},
    {"cycles only an evaluation sees fail with a clear error, never by overflowing the stack",
     R"(<Integer Name="A"><Value>1</Value><pMax>AMax</pMax></Integer>
        <IntSwissKnife Name="AMax"><pVariable Name="V">A</pVariable><Formula>V.Max</Formula></IntSwissKnife>
        <Integer Name="C1"><Value>1</Value><pValueCopy>C2</pValueCopy></Integer>
        <Integer Name="C2"><Value>2</Value><pValueCopy>C1</pValueCopy></Integer>)",
     [](INodeMap& map, MemoryPort&) {
       auto* a = Get<IInteger>(map, "A");
       // Reading the value never asks for the maximum, so the cycle between A and AMax stays out
       // of the way.
       EXPECT_EQ(a->GetValue(), 1);
       ExpectFailureNaming<PropertyException>([&] { a->GetMax(); }, "reference cycle");
       // A write has to check the range first, and that check asks for the maximum and runs into
       // the same cycle.
       ExpectFailureNaming<PropertyException>([&] { a->SetValue(2); }, "reference cycle");
       // This cycle runs through writes: C1 copies its value to C2, which copies it back to C1.
       ExpectFailureNaming<PropertyException>([&] { Get<IInteger>(map, "C1")->SetValue(5); }, "reference cycle");
       EXPECT_EQ(a->GetValue(), 1);  // the failed evaluations left the node usable
     }},
    {"a value given twice: the last of Value and pValue wins, and the node behaves as that kind",
     R"(<Integer Name="Target"><Value>3</Value></Integer>
        <Integer Name="PointerThenLiteral"><pValue>Target</pValue><Value>10</Value></Integer>
        <Integer Name="LiteralThenPointer"><Value>10</Value><pValue>Target</pValue></Integer>)",
     [](INodeMap& map, MemoryPort&) {
       auto* literal = Get<IInteger>(map, "PointerThenLiteral");
       EXPECT_EQ(literal->GetAccessMode(), RW);
       // The literal comes last, so the node reads its own 10 and not Target's 3. The write of 11
       // must likewise leave Target alone.
       EXPECT_EQ(literal->GetValue(), 10);
       literal->SetValue(11);
       EXPECT_EQ(Get<IInteger>(map, "Target")->GetValue(), 3);
       auto* pointer = Get<IInteger>(map, "LiteralThenPointer");
       EXPECT_EQ(pointer->GetValue(), 3);
       // Here the pointer comes last, so the write has to land in Target and the literal 10 plays
       // no part.
       pointer->SetValue(4);
       EXPECT_EQ(Get<IInteger>(map, "Target")->GetValue(), 4);
     }},
};

TEST(EngineDescriptionPatterns, LoadReadAndWriteBack) {
  for (const PatternCase& c : kPatterns) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<INodeMap> map;
    // A fatal assertion is needed because map would be null after a failed load and is
    // dereferenced right below. It ends the whole test, so the remaining patterns are not run.
    ASSERT_NO_THROW(map = LoadText(Describe(c.body)));
    // Each pattern gets its own port, so bytes written by one case cannot be seen by the next.
    MemoryPort port;
    map->Connect(&port, "Device");
    c.check(*map, port);
  }
}

// The shared engine cases beside the checkout load, and only the stray formula name fails reads.
TEST(EngineDescriptionPatterns, SharedEngineCasesLoad) {
  const std::string dir = std::string(KELV_CORPUS_DIR) + "/../engine-cases";
  DIR* d = opendir(dir.c_str());
  if (!d) KELV_SKIP_WITHOUT_CORPUS("engine cases not present at " << dir);
  std::vector<std::string> files;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    // The length test keeps the subtraction from wrapping for names shorter than the suffix, and
    // it also passes over a file called just .xml.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0) files.push_back(name);
  }
  closedir(d);
  // Without this an empty directory would let the test pass with no description loaded.
  EXPECT_FALSE(files.empty());
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    CNodeMapFactory factory(ContentType_Xml, dir + "/" + name);
    // CreateNodeMap returns a raw pointer that the caller owns, so it goes straight into a
    // unique_ptr.
    std::unique_ptr<INodeMap> map(factory.CreateNodeMap("Device"));
    ZeroPort port;
    ConnectEveryPort(*map, port);
    const ReadAllResult result = ReadEveryValue(*map);
    // At least one value must have been read, otherwise an empty failure list would prove nothing.
    EXPECT_GT(result.read, 0u);
    // Failures are allowed only if they name the undeclared variable B. Any other message fails
    // the test and is printed.
    for (const std::string& failure : result.failures) EXPECT_NE(failure.find("'B'"), std::string::npos) << failure;
  }
}

}  // namespace
