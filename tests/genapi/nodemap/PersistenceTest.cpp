// Feature sets (streams, round trips, refusals) and selector sets over a node map.
#include <sstream>
#include <typeinfo>

#include <kelvorane/KelvGenApi/IInteger.h>
#include <kelvorane/KelvGenApi/IString.h>
#include "NodeMapFixture.h"
#include <kelvorane/KelvGenApi/Persistence.h>
#include <kelvorane/KelvGenApi/SelectorSet.h>
#include <kelvorane/KelvGenApi/ValueNode.h>
// Under ThreadSanitizer this suite keeps the standard allocator. The replacement pairs operator new
// with free, which the compiler cannot see through once it inlines them into the test factories.
#define KELV_NO_ALLOCATOR_REPLACEMENT_UNDER_TSAN 1
#include "support/FailLargeAllocations.h"

namespace nodemaptest {
namespace {

const std::string kSelectorDescription = kvsupport::DescribeCamera(
    {"SelCam"},
    R"(  <Category Name="Root"><pFeature>Line</pFeature><pFeature>Level</pFeature><pFeature>Label</pFeature></Category>
  <Integer Name="Line"><Streamable>Yes</Streamable><Value>1</Value><Min>0</Min><Max>2</Max><pSelected>Level</pSelected></Integer>
  <Integer Name="Level"><Streamable>Yes</Streamable><Value>5</Value><Min>0</Min><Max>100</Max></Integer>
  <String Name="Label"><Streamable>Yes</Streamable><Value>plain</Value></String>
)");

std::string Header(const std::string& info) {
  return "# {05D8C294-F295-4dfb-9D01-096BD04049F4}\n# GenApi persistence file (version 3.0.0)\n# " + info + "\n";
}

TEST(FeatureBag, ANewSetWritesTheThreeHeaderLines) {
  CFeatureBag bag;
  std::ostringstream out;
  out << bag;
  EXPECT_EQ(out.str(), Header(""));
  gcstring info = "my settings";
  bag.SetInfo(info);
  std::ostringstream withInfo;
  withInfo << bag;
  EXPECT_EQ(withInfo.str(), Header("my settings"));
}

TEST(FeatureBag, StoreStreamReadAndLoadRoundTrip) {
  NodeMap map("Device");
  map.LoadXMLFromString(kSelectorDescription.c_str());
  CFeatureBag stored;
  EXPECT_GT(stored.StoreToBag(&map), 0);
  std::ostringstream out;
  out << stored;
  const std::string twoLines = Header("").substr(0, Header("").size() - 3);  // the third line holds the info
  EXPECT_EQ(out.str().rfind(twoLines + "# ", 0), 0u) << out.str();
  EXPECT_NE(out.str().find("Label\tplain\n"), std::string::npos);

  CFeatureBag read;
  gcstring info = "kept";
  read.SetInfo(info);
  std::istringstream in(out.str());
  in >> read;
  EXPECT_TRUE(read == stored);
  std::ostringstream again;
  again << read;
  EXPECT_EQ(again.str().rfind(Header("kept"), 0), 0u);  // reading leaves the information text

  auto& level = *dynamic_cast<IInteger*>(map.GetNode("Level"));
  level.SetValue(77);
  Kelvorane::GenICam::gcstring_vector errors;
  errors.push_back("earlier");
  EXPECT_TRUE(read.LoadFromBag(&map, true, &errors));
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(level.GetValue(), 5);
}

// The set is read in the form it is written: selectors on lines of their own, before what they select.
// A line whose name carries a selector qualifier names no node: an error of the load, after which the
// remaining lines still apply.
TEST(FeatureBag, ASelectorQualifiedLineIsAnErrorAndTheRestApplies) {
  NodeMap map("Device");
  map.LoadXMLFromString(kSelectorDescription.c_str());
  CFeatureBag bag;
  std::istringstream in(Header("") + "Line\t2\nLevel[Line=1]\t9\nLevel\t42\nLabel\tafter\n");
  in >> bag;
  Kelvorane::GenICam::gcstring_vector errors;
  EXPECT_FALSE(bag.LoadFromBag(&map, true, &errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(std::string(errors[0]).find("Level[Line=1]"), std::string::npos) << errors[0];
  EXPECT_EQ(dynamic_cast<IInteger*>(map.GetNode("Line"))->GetValue(), 2);
  EXPECT_EQ(dynamic_cast<IInteger*>(map.GetNode("Level"))->GetValue(), 42);
  EXPECT_EQ(std::string(dynamic_cast<IString*>(map.GetNode("Label"))->GetValue()), "after");
}

// A line without a TAB (an editor turned it into blanks) or with no name before it is an error of the
// load that names the line and its number, wherever it stands; the lines around it still apply.
TEST(FeatureBag, ALineWithoutAnEntryIsAnErrorAndTheRestApplies) {
  struct Case {
    const char* what;
    std::string body;  // after the three header lines
    std::string problem;
  } cases[] = {
      {"in the middle", "Line\t2\nLevel 42\nLabel\tafter\n", "Line 5 'Level 42' has no TAB"},
      {"at the end", "Line\t2\nLabel\tafter\nLevel 42\n", "Line 6 'Level 42' has no TAB"},
      {"at the end without a line feed", "Line\t2\nLabel\tafter\nLevel 42", "Line 6 'Level 42' has no TAB"},
      {"no name", "Line\t2\n\t42\nLabel\tafter\n", "Line 5 '\t42' names no feature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NodeMap map("Device");
    map.LoadXMLFromString(kSelectorDescription.c_str());
    CFeatureBag bag;
    std::istringstream in(Header("") + c.body);
    in >> bag;
    Kelvorane::GenICam::gcstring_vector errors;
    EXPECT_FALSE(bag.LoadFromBag(&map, true, &errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(std::string(errors[0]).rfind(c.problem, 0), 0u) << errors[0];
    EXPECT_EQ(dynamic_cast<IInteger*>(map.GetNode("Line"))->GetValue(), 2);
    EXPECT_EQ(dynamic_cast<IInteger*>(map.GetNode("Level"))->GetValue(), 5);
    EXPECT_EQ(std::string(dynamic_cast<IString*>(map.GetNode("Label"))->GetValue()), "after");
  }
}

TEST(FeatureBag, AValueWithALineBreakIsLeftOutAndTheNextEntryKept) {
  NodeMap map("Device");
  map.LoadXMLFromString(kSelectorDescription.c_str());
  dynamic_cast<IString*>(map.GetNode("Label"))->SetValue("two\nlines");
  CFeatureBag bag;
  bag.StoreToBag(&map);
  std::ostringstream out;
  out << bag;
  EXPECT_EQ(out.str().find("two"), std::string::npos);
  CFeatureBag read;
  std::istringstream in(out.str());
  in >> read;
  EXPECT_TRUE(read == bag);
}

TEST(FeatureBag, StreamsAreReadByTheFeatureSetRules) {
  const std::string guid = "# {05D8C294-F295-4dfb-9D01-096BD04049F4}\n";
  struct Case {
    std::string text;
    int code;        // of the read
    size_t entries;  // entries of the set afterwards
  };
  const Case cases[] = {
      {"", -2004, 0},
      {"# {05d8c294-F295-4dfb-9D01-096BD04049F4}\nA\t1\n", -2004, 0},
      {"{05D8C294-F295-4dfb-9D01-096BD04049F4} and more\nA\t1\n", 0, 1},
      {guid, 0, 0},
      {guid + "# comment\nA\t1\n#c\nB\t2", 0, 2},
      {guid + "A\t1\nB\t", 0, 2},
      {guid + "A\t\n", 0, 1},
      {guid + "A\tx\ty\n", 0, 1},
      {guid + std::string(1023, 'n') + "\t1\n", 0, 1},
      {guid + "A\t1\n" + std::string(1024, 'n') + "\t1\nB\t2\n", 0, 3},
  };
  for (const Case& c : cases) {
    CFeatureBag bag;
    std::istringstream in(c.text);
    EXPECT_EQ(ErrorOf([&] { in >> bag; }), c.code) << c.text.substr(0, 60);
    std::ostringstream out;
    out << bag;
    size_t lines = 0;
    for (char ch : out.str()) lines += ch == '\n';
    EXPECT_EQ(lines - 3, c.entries) << c.text.substr(0, 60);
  }
  CFeatureBag bag;
  std::istringstream atEnd("");
  atEnd.get();
  EXPECT_EQ(ErrorOf([&] { atEnd >> bag; }), -2004);
  std::istringstream comments("#one\n#two\nrest");
  EatComments(comments);
  std::string rest;
  comments >> rest;
  EXPECT_EQ(rest, "rest");
}

// The information text is the caller's once SetInfo has given one: storing the entries keeps it.
// Without one, storing describes the device there.
TEST(FeatureBag, StoringKeepsTheInformationText) {
  NodeMap map("Device");
  map.LoadXMLFromString(kSelectorDescription.c_str());
  CFeatureBag described;
  described.StoreToBag(&map);
  std::ostringstream device;
  device << described;
  EXPECT_NE(device.str().find("\n# Device = "), std::string::npos) << device.str();

  CFeatureBag bag;
  gcstring info = "line 4, morning settings";
  bag.SetInfo(info);
  EXPECT_GT(bag.StoreToBag(&map), 0);
  EXPECT_GT(bag.StoreToBag(&map), 0);
  std::ostringstream out;
  out << bag;
  EXPECT_EQ(out.str().rfind(Header("line 4, morning settings"), 0), 0u) << out.str();
  EXPECT_NE(out.str().find("Label\tplain\n"), std::string::npos);
}

// Running out of memory while a value is read is the bad-allocation failure, never a quiet end
// of the read.
TEST(FeatureBag, RunningOutOfMemoryWhileReadingIsReported) {
#ifdef KELV_NO_ALLOCATOR_REPLACEMENT
  GTEST_SKIP() << "the sanitizer owns the allocator";
#endif
  const std::string text = Header("") + "A\t1\nBig\t" + std::string(size_t{8} << 20, 'v') + "\nC\t3\n";
  CFeatureBag bag;
  std::istringstream in(text);
  int code = 0;
  {
    kvsupport::FailLargeAllocations armed(size_t{4} << 20);
    code = ErrorOf([&] { in >> bag; });
  }
  EXPECT_EQ(code, -2010);
  // The stream and its state stay the caller's: a read after memory is back works.
  CFeatureBag again;
  std::istringstream retry(text);
  EXPECT_EQ(ErrorOf([&] { retry >> again; }), 0);
  std::ostringstream out;
  out << again;
  EXPECT_NE(out.str().find("C\t3\n"), std::string::npos);
}

TEST(FeatureBag, ForeignArgumentsAreRefused) {
  CFeatureBag bag;
  EXPECT_EQ(ErrorOf([&] { bag.StoreToBag(nullptr); }), -2001);
  NodeMap empty("Device");
  EXPECT_EQ(ErrorOf([&] { bag.LoadFromBag(&empty); }), -2001);
  ValueNode unbound;
  EXPECT_THROW(bag.PersistFeature(unbound), std::bad_cast);
}

TEST(SelectorSet, WalksRestoresAndListsTheSelectors) {
  NodeMap map("Device");
  map.LoadXMLFromString(kSelectorDescription.c_str());
  auto* level = map.GetNode("Level");
  auto& line = *dynamic_cast<IInteger*>(map.GetNode("Line"));
  CSelectorSet set(level);
  EXPECT_FALSE(set.IsEmpty());
  ASSERT_TRUE(set.SetFirst());
  EXPECT_EQ(set.ToString(), gcstring("Line=0"));
  std::vector<int64_t> seen{line.GetValue()};
  while (set.SetNext()) seen.push_back(line.GetValue());
  EXPECT_EQ(seen, (std::vector<int64_t>{0, 1, 2}));
  set.Restore();
  EXPECT_EQ(line.GetValue(), 1);
  value_vector selectors;
  selectors.push_back(nullptr);
  selectors.push_back(nullptr);
  set.GetSelectorList(selectors);
  ASSERT_EQ(selectors.size(), 1u);
  EXPECT_EQ(selectors[0], dynamic_cast<IValue*>(map.GetNode("Line")));
  // a set is not the node it was made for
  EXPECT_EQ(set.GetNodeMap(), nullptr);

  CSelectorSet none(nullptr);
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_FALSE(none.SetFirst());
  EXPECT_EQ(ErrorOf([&] { none.GetSelectorList(selectors); }), -1006);
  EXPECT_EQ(selectors.size(), 1u);
  CSelectorSet plain(map.GetNode("Line"));
  EXPECT_TRUE(plain.IsEmpty());
}

}  // namespace
}  // namespace nodemaptest
