// The feature-set text stream: exact header lines and the reader's rules for odd input.
#include <gtest/gtest.h>

#include <sstream>

#include "AdapterTestSupport.h"
#include "gcengine/adapters/FeatureBag.h"

using namespace kvadapt;

namespace {

// The reader compares the GUID with its letter case, so the mixed case here matters; the
// all-lowercase form is refused in the Failures test.
const std::string Guid = "{05D8C294-F295-4dfb-9D01-096BD04049F4}";
// The third line carries the info text. It is empty in a new bag, which leaves "# " with its
// trailing blank, and that blank is part of the exact comparison.
const std::string Header = "# " + Guid + "\n# GenApi persistence file (version 3.0.0)\n# \n";

using Entries = std::vector<std::pair<std::string, std::string>>;

// Names and values are two parallel lists, joined here by index. Each call uses a new bag, so one
// text cannot affect the result of another.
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
  // The info replaces nothing but the empty text after "# " on the third line; the first two lines
  // stay as they were.
  bag.SetInfo("Device = V::M");
  std::ostringstream withInfo;
  withInfo << bag;
  EXPECT_EQ(withInfo.str(), "# " + Guid + "\n# GenApi persistence file (version 3.0.0)\n# Device = V::M\n");
}

TEST(FeatureBagText, RoundTripKeepsNamesValuesAndOrderButNotTheInfo) {
  // The last value holds a TAB of its own. Just the first TAB of a line separates, so the name is
  // "DeviceUserID" and the value "a\tb c".
  const std::string text = Header + "Width\t640\nGainSelector\tRed\nDeviceUserID\ta\tb c\n";
  std::istringstream in(text);
  CFeatureBag read;
  // The info is set before reading to show that the stream's own header comment does not overwrite
  // it.
  read.SetInfo("mine");
  in >> read;
  EXPECT_EQ(read.GetInfo(), "mine");
  std::ostringstream out;
  CFeatureBag copy;
  // The second stream is built from what the first bag writes, so the comparison covers writer and
  // reader together.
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
  // Just the GUID line is given, so these cases also show that the version and info lines may be
  // absent. Each case then controls all the text that follows.
  const std::string first = "# " + Guid + "\n";
  // An empty entry list means a valid stream with nothing in it: the read must not throw. Streams
  // that are refused are tested under Failures.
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
      {"name and tab at the end give an empty value", first + "A\t1\nB\t", {{"A", "1"}, {"B", ""}}},
      {"empty value", first + "A\t\nB\t2\n", {{"A", ""}, {"B", "2"}}},
      {"line without tab is left out, the next kept", first + "A\nB\t2\n", {{"B", "2"}}},
      {"blank line is skipped", first + "A\t1\n\nB\t2\n", {{"A", "1"}, {"B", "2"}}},
      {"carriage returns stay in values", first + "# c\r\nA\t1\r\nB\t2\r\n", {{"A", "1\r"}, {"B", "2\r"}}},
      {"blank then # is no comment", first + " #x\t1\n", {{" #x", "1"}}},
      {"comments between entries", first + "A\t1\n# note\n#\nB\t2\n", {{"A", "1"}, {"B", "2"}}},
      {"1023-character name", first + std::string(1023, 'n') + "\t1\n", {{std::string(1023, 'n'), "1"}}},
      {"names of any length",
       first + "A\t1\n" + std::string(1024, 'n') + "\t1\n" + std::string(70000, 'm') + "\t2\nB\t3\n",
       {{"A", "1"}, {std::string(1024, 'n'), "1"}, {std::string(70000, 'm'), "2"}, {"B", "3"}}},
      {"long comment is skipped whole", first + "#" + std::string(1023, 'c') + "tail\t1\nB\t2\n", {{"B", "2"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.text), c.entries) << c.what;
}

// A line that holds no entry is kept with its number (comments and blank lines counted), and a new
// read or a store forgets it.
TEST(FeatureBagText, LinesWithoutAnEntryAreKeptByNumber) {
  CFeatureBag bag;
  std::istringstream in(Header + "A 1\n\tvalue\n\n# c\nB\t2\nC  3");
  in >> bag;
  EXPECT_EQ(bag.GetNames(), gcstring_vector{"B"});
  EXPECT_EQ(bag.GetUnreadLines(), (gcstring_vector{"Line 4 'A 1' has no TAB between a feature name and its value",
                                                   "Line 5 '\tvalue' names no feature",
                                                   "Line 9 'C  3' has no TAB between a feature name and its value"}));
  std::istringstream again(Header + "B\t2\n");
  // Without a reset on each read, the three lines of the first text would still be listed after
  // this faultless one.
  again >> bag;
  EXPECT_TRUE(bag.GetUnreadLines().empty());
}

TEST(FeatureBagText, Failures) {
  CFeatureBag bag;
  std::istringstream filled(Header + "A\t1\n");
  filled >> bag;
  ASSERT_EQ(bag.GetNames().size(), 1u);

  std::istringstream atEof("");
  // Without this read the stream would be empty but not yet marked as ended, which is the other
  // case below.
  atEof.get();  // sets eof
  EXPECT_THROW(atEof >> bag, RuntimeException);
  EXPECT_EQ(bag.GetNames().size(), 1u) << "a stream at its end leaves the bag alone";

  std::istringstream empty("");
  try {
    // Here the end is not known until the first line is read. By then the old entries are gone, so
    // the bag ends up empty, unlike in the case above.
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
  // The text itself is a valid header; the fail state alone must make the reader throw.
  failed.setstate(std::ios::failbit);
  EXPECT_THROW(failed >> bag, RuntimeException);
}

TEST(FeatureBagText, EatCommentsSkipsOnlyLeadingHashLines) {
  std::istringstream in("# a\n#b\nName\t1\n");
  // The stream must be left at the first character of the first line without a hash. Had one
  // character too many been consumed, the getline below would return "ame".
  EatComments(in);
  std::string rest;
  std::getline(in, rest);
  EXPECT_EQ(rest, "Name\t1");
}
