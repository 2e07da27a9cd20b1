// The feature-set text stream: exact header lines and the reader's rules for odd input.
#include <gtest/gtest.h>

#include <sstream>

#include "AdapterTestSupport.h"
#include "gcengine/adapters/FeatureBag.h"

using namespace kvadapt;

namespace {

const std::string Guid = "{05D8C294-F295-4dfb-9D01-096BD04049F4}";
const std::string Header = "# " + Guid + "\n# GenApi persistence file (version 3.0.0)\n# \n";

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries Read(const std::string& text) {
  std::istringstream in(text);
  CFeatureBag bag;
  in >> bag;
  Entries entries;
  for (size_t i = 0; i < bag.GetNames().size(); ++i) entries.emplace_back(bag.GetNames()[i], bag.GetValues()[i]);
  return entries;
}

}  // namespace

TEST(FeatureBagText, NewBagWritesExactlyTheThreeHeaderLines) {
  CFeatureBag bag;
  std::ostringstream out;
  out << bag;
  EXPECT_EQ(out.str(), Header);
  bag.SetInfo("Device = V::M");
  std::ostringstream withInfo;
  withInfo << bag;
  EXPECT_EQ(withInfo.str(), "# " + Guid + "\n# GenApi persistence file (version 3.0.0)\n# Device = V::M\n");
}

TEST(FeatureBagText, RoundTripKeepsNamesValuesAndOrderButNotTheInfo) {
  const std::string text = Header + "Width\t640\nGainSelector\tRed\nDeviceUserID\ta\tb c\n";
  std::istringstream in(text);
  CFeatureBag read;
  read.SetInfo("mine");
  in >> read;
  EXPECT_EQ(read.GetInfo(), "mine");
  std::ostringstream out;
  CFeatureBag copy;
  std::istringstream again([&] {
    std::ostringstream o;
    o << read;
    return o.str();
  }());
  again >> copy;
  EXPECT_TRUE(copy == read);
  EXPECT_EQ(Read(text), (Entries{{"Width", "640"}, {"GainSelector", "Red"}, {"DeviceUserID", "a\tb c"}}));
}

TEST(FeatureBagText, ReaderRules) {
  const std::string first = "# " + Guid + "\n";
  struct Case {
    const char* what;
    std::string text;
    Entries entries;
  } cases[] = {
      {"guid without '# '", Guid + "\nA\t1\n", {{"A", "1"}}},
      {"guid amid text", "xx " + Guid + " yy\nA\t1\n", {{"A", "1"}}},
      {"first line alone", first, {}},
      {"first line without line feed", "# " + Guid, {}},
      {"last entry without line feed", first + "A\t1", {{"A", "1"}}},
      {"name and tab at the end are dropped", first + "A\t1\nB\t", {{"A", "1"}}},
      {"empty value", first + "A\t\nB\t2\n", {{"A", ""}, {"B", "2"}}},
      {"line without tab joins the next name", first + "A\nB\t2\n", {{"A\nB", "2"}}},
      {"blank line starts the next name", first + "A\t1\n\nB\t2\n", {{"A", "1"}, {"\nB", "2"}}},
      {"carriage returns stay in values", first + "# c\r\nA\t1\r\nB\t2\r\n", {{"A", "1\r"}, {"B", "2\r"}}},
      {"blank then # is no comment", first + " #x\t1\n", {{" #x", "1"}}},
      {"comments between entries", first + "A\t1\n# note\n#\nB\t2\n", {{"A", "1"}, {"B", "2"}}},
      {"1023-character name", first + std::string(1023, 'n') + "\t1\n", {{std::string(1023, 'n'), "1"}}},
      {"names of any length",
       first + "A\t1\n" + std::string(1024, 'n') + "\t1\n" + std::string(70000, 'm') + "\t2\nB\t3\n",
       {{"A", "1"}, {std::string(1024, 'n'), "1"}, {std::string(70000, 'm'), "2"}, {"B", "3"}}},
      {"long comment leaks its tail", first + "#" + std::string(1023, 'c') + "tail\t1\n", {{"tail", "1"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.text), c.entries) << c.what;
}

TEST(FeatureBagText, Failures) {
  CFeatureBag bag;
  std::istringstream filled(Header + "A\t1\n");
  filled >> bag;
  ASSERT_EQ(bag.GetNames().size(), 1u);

  std::istringstream atEof("");
  atEof.get();  // sets eof
  EXPECT_THROW(atEof >> bag, RuntimeException);
  EXPECT_EQ(bag.GetNames().size(), 1u) << "a stream at its end leaves the bag alone";

  std::istringstream empty("");
  try {
    empty >> bag;
    FAIL();
  } catch (const RuntimeException& e) {
    EXPECT_STREQ(e.GetDescription(),
                 "The stream is not a GenApi feature stream since it is missing the magic GUID in the first line");
  }
  EXPECT_TRUE(bag.GetNames().empty());

  std::istringstream lowerCase("# {05d8c294-f295-4dfb-9d01-096bd04049f4}\nA\t1\n");
  EXPECT_THROW(lowerCase >> bag, RuntimeException);
  std::istringstream failed(Header);
  failed.setstate(std::ios::failbit);
  EXPECT_THROW(failed >> bag, RuntimeException);
}

TEST(FeatureBagText, EatCommentsSkipsOnlyLeadingHashLines) {
  std::istringstream in("# a\n#b\nName\t1\n");
  EatComments(in);
  std::string rest;
  std::getline(in, rest);
  EXPECT_EQ(rest, "Name\t1");
}
