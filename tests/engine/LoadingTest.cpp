// Loading: plain and zipped descriptions from memory and files, injections, malformed input, the corpus.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>

#include "EngineTestSupport.h"
#include "support/Corpus.h"
#include "gcengine/ReadAll.h"

namespace {

using namespace kvtest;

// Width has a constant value, so it reads without a connected port, and Twice gives 640 << 1 =
// 1280. CDATA lets the formula hold "<" unescaped. Several tests rely on these numbers and on Root
// having one feature.
const char* const kSmall = R"(
  <Category Name="Root"><pFeature>Width</pFeature></Category>
  <Port Name="Device"/>
  <Integer Name="Width"><Value>640</Value><Min>16</Min><Max>1024</Max></Integer>
  <IntSwissKnife Name="Twice"><pVariable Name="W">Width</pVariable><Formula><![CDATA[W << 1]]></Formula></IntSwissKnife>
)";

TEST(EngineLoading, PlainAndZippedFromMemoryAndFile) {
  std::string xml = Describe(kSmall);
  std::string stored = MakeZip(xml, {false});
  std::string deflated = MakeZip(xml, {true});
  // The process id keeps test runs that share the temporary directory from writing the same file.
  std::string path = ::testing::TempDir() + "kelv_" + std::to_string(::getpid()) + "_engine_loading_test.zip";
  {
    // The inner scope closes the stream, so the archive is fully written before a factory opens it
    // by path.
    std::ofstream out(path, std::ios::binary);
    out << deflated;
  }
  // The order counts: the loop below takes the first four entries for forms of kSmall and the
  // fifth for the fixture file.
  std::vector<CNodeMapFactory> factories;
  factories.emplace_back(ContentType_Xml, xml.data(), xml.size());
  factories.emplace_back(ContentType_ZippedXml, stored.data(), stored.size());
  factories.emplace_back(ContentType_ZippedXml, deflated.data(), deflated.size());
  factories.emplace_back(ContentType_ZippedXml, path);
  factories.emplace_back(ContentType_Xml, FixturePath("kv_all.xml"));
  for (size_t i = 0; i < factories.size(); ++i) {
    SCOPED_TRACE(i);
    std::unique_ptr<INodeMap> map(factories[i].CreateNodeMap("Cam0"));
    EXPECT_EQ(map->GetDeviceName(), "Cam0");
    if (i < 4) {
      EXPECT_EQ(Get<IInteger>(*map, "Width")->GetValue(), 640);
      EXPECT_EQ(Get<IInteger>(*map, "Twice")->GetValue(), 1280);
    } else {
      EXPECT_EQ(map->GetNode("Width")->GetAccessMode(), NA);  // no port connected yet
    }
  }
  // Removed only after the loop, when the factory given this path has built its map.
  std::remove(path.c_str());
  gcstring_vector versions;
  CNodeMapFactory::GetSupportedSchemaVersions(versions);
  EXPECT_EQ(versions, (gcstring_vector{"1.0", "1.1"}));
}

TEST(EngineLoading, DocumentLevelQuirks) {
  // Schema 1.0 namespace, UTF-8 byte-order mark, nested Groups, Extension and unknown elements.
  std::string xml =
      "\xEF\xBB\xBF  <?xml version=\"1.0\"?><RegisterDescription "
      "xmlns=\"http://www.genicam.org/GenApi/Version_1_0\" ModelName=\"M\">"
      "<Group Comment=\"a\"><Group Comment=\"b\"><Integer Name=\"X\"><Value>3</Value>"
      "<Extension><Anything/></Extension><Unknown>1</Unknown></Integer></Group></Group>"
      "<Extension><Integer Name=\"NotANode\"><Value>1</Value></Integer></Extension>"
      "<SomethingElse Name=\"Y\"/></RegisterDescription>";
  // The two spaces between the byte-order mark and the XML declaration belong to the case, since
  // strict XML allows nothing before the declaration.
  auto map = LoadText(xml);
  EXPECT_EQ(Get<IInteger>(*map, "X")->GetValue(), 3);
  EXPECT_EQ(map->GetNode("NotANode"), nullptr);
  EXPECT_EQ(map->GetNode("Y"), nullptr);
  // Only X counts: the groups are looked through without becoming nodes, and the integer inside
  // Extension is not picked up.
  EXPECT_EQ(map->GetNumNodes(), 1u);
}

TEST(EngineLoading, ElementNamesMatchOnlyInFull) {
  // Names sharing a known name's first eight characters, or a prefix of one, are unknown elements.
  auto map = LoadText(
      Describe("<Integer Name=\"A\"><Value>3</Value><Valu>7</Valu><ValueX>8</ValueX><pIsAvailabl>Nowhere</pIsAvailabl>"
               "<pIsAvailableX>Nowhere</pIsAvailableX><Representatio>Nowhere</Representatio></Integer>"
               "<IntSwissKnif Name=\"B\"/><IntSwissKnifeX Name=\"C\"/><Enumeratio Name=\"D\"/>"));
  // Had Valu or ValueX been taken for Value, this could read 7 or 8. Had a misspelt pIsAvailable
  // been taken for the real one, its reference to Nowhere would dangle and LoadText would throw.
  EXPECT_EQ(Get<IInteger>(*map, "A")->GetValue(), 3);
  EXPECT_EQ(Get<IInteger>(*map, "A")->GetRepresentation(), PureNumber);
  // The three misspelt node elements add nothing, so A stays alone.
  EXPECT_EQ(map->GetNumNodes(), 1u);
}

// One row of the malformed table. The kind must be Runtime or Property, the two that ExpectKind
// can check.
struct BadCase {
  const char* what;
  std::string text;
  ExceptionKind kind;
};

// Runs the loader and checks the type of what it throws. The catch takes the common base class and
// dynamic_cast then tells the kinds apart, so a class derived from the expected one passes too. An
// exception outside GenericException leaves this function and fails the test.
void ExpectKind(const std::function<void()>& load, ExceptionKind kind) {
  try {
    load();
    // Reached only when the loader returns normally.
    ADD_FAILURE() << "no exception";
  } catch (const GenericException& e) {
    // Whatever the kind, the exception must carry a message and a source line.
    EXPECT_GT(std::strlen(e.GetDescription()), 0u);
    EXPECT_GT(e.GetSourceLine(), 0u);
    switch (kind) {
      case ExceptionKind::Runtime:
        EXPECT_NE(dynamic_cast<const RuntimeException*>(&e), nullptr) << e.what();
        break;
      case ExceptionKind::Property:
        EXPECT_NE(dynamic_cast<const PropertyException*>(&e), nullptr) << e.what();
        break;
      // A row with another kind fails here instead of passing unchecked.
      default:
        FAIL() << "unexpected kind in table";
    }
  }
}

TEST(EngineLoading, MalformedDescriptionsEndInAClearException) {
  // Runtime goes with text that cannot be parsed: XML, root, schema, numbers and formulas.
  // Property goes with nodes that parse but do not fit together, such as dangling, circular or
  // duplicate names and missing parts. Two limits show in the numbers: a length of 0x2000000, 32
  // MiB, is too long, and a one-byte register has bits 0 to 7, so bit 8 lies outside.
  const BadCase cases[] = {
      {"not XML", "this is not xml at all", ExceptionKind::Runtime},
      {"text before root", "Camera label\n" + Describe(kSmall), ExceptionKind::Runtime},
      {"empty", "", ExceptionKind::Runtime},
      {"unclosed", "<RegisterDescription><Integer Name=\"A\">", ExceptionKind::Runtime},
      {"wrong root", "<Something/>", ExceptionKind::Runtime},
      {"foreign schema", "<RegisterDescription xmlns=\"urn:other\"/>", ExceptionKind::Runtime},
      {"dangling reference", Describe("<Integer Name=\"A\"><pValue>Nowhere</pValue></Integer>"),
       ExceptionKind::Property},
      {"cycle",
       Describe("<Integer Name=\"A\"><pValue>B</pValue></Integer><Integer Name=\"B\"><pValue>A</pValue></Integer>"),
       ExceptionKind::Property},
      {"cycle through an access flag",
       Describe("<Integer Name=\"A\"><pIsAvailable>K</pIsAvailable><Value>1</Value></Integer>"
                "<IntSwissKnife Name=\"K\"><pVariable Name=\"X\">A</pVariable><Formula>X</Formula></IntSwissKnife>"),
       ExceptionKind::Property},
      {"self cycle",
       Describe("<IntSwissKnife Name=\"A\"><pVariable Name=\"X\">A</pVariable><Formula>X</Formula></IntSwissKnife>"),
       ExceptionKind::Property},
      {"bad number", Describe("<Integer Name=\"A\"><Value>12abc</Value></Integer>"), ExceptionKind::Runtime},
      {"bad float", Describe("<Float Name=\"A\"><Value>1,5</Value></Float>"), ExceptionKind::Runtime},
      {"duplicate name",
       Describe("<Integer Name=\"A\"><Value>1</Value></Integer><Float Name=\"A\"><Value>1</Value></Float>"),
       ExceptionKind::Property},
      {"duplicate entry",
       Describe("<Enumeration Name=\"E\"><EnumEntry Name=\"X\"><Value>0</Value></EnumEntry>"
                "<EnumEntry Name=\"X\"><Value>1</Value></EnumEntry><Value>0</Value></Enumeration>"),
       ExceptionKind::Property},
      {"struct entry named like a node",
       Describe("<Port Name=\"P\"/><Integer Name=\"S\"><Value>1</Value></Integer>"
                "<StructReg><Address>0</Address><Length>4</Length><pPort>P</pPort>"
                "<StructEntry Name=\"S\"><Bit>0</Bit></StructEntry></StructReg>"),
       ExceptionKind::Property},
      {"formula syntax", Describe("<IntSwissKnife Name=\"A\"><Formula>1 +* 2</Formula></IntSwissKnife>"),
       ExceptionKind::Runtime},
      {"expressions in a circle",
       Describe("<IntSwissKnife Name=\"A\"><Expression Name=\"P\">Q + 1</Expression>"
                "<Expression Name=\"Q\">P</Expression><Formula>P</Formula></IntSwissKnife>"),
       ExceptionKind::Property},
      {"register without address",
       Describe("<Port Name=\"P\"/><IntReg Name=\"R\"><Length>4</Length><pPort>P</pPort></IntReg>"),
       ExceptionKind::Property},
      {"String pValue not a string",
       Describe("<Integer Name=\"I\"><Value>1</Value></Integer><String Name=\"S\"><pValue>I</pValue></String>"),
       ExceptionKind::Property},
      {"register too long",
       Describe("<Port Name=\"P\"/><Register Name=\"R\"><Address>0</Address><Length>0x2000000</Length>"
                "<pPort>P</pPort></Register>"),
       ExceptionKind::Property},
      {"pPort not a port",
       Describe("<Integer Name=\"P\"><Value>0</Value></Integer><IntReg Name=\"R\"><Address>0</Address>"
                "<Length>4</Length><pPort>P</pPort></IntReg>"),
       ExceptionKind::Property},
      {"bit outside register",
       Describe("<Port Name=\"P\"/><MaskedIntReg Name=\"R\"><Address>0</Address><Length>1</Length>"
                "<pPort>P</pPort><Bit>8</Bit></MaskedIntReg>"),
       ExceptionKind::Property},
      {"enumeration without value",
       Describe("<Enumeration Name=\"E\"><EnumEntry Name=\"A\"><Value>0</Value></EnumEntry></Enumeration>"),
       ExceptionKind::Property},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    // LoadText both constructs the factory and creates the map, so the exception may come from
    // either step.
    ExpectKind([&] { LoadText(c.text); }, c.kind);
  }
  // Here the constructor itself must throw, as CreateNodeMap is not called. The std::string
  // selects loading by file name.
  ExpectKind([] { CNodeMapFactory f(ContentType_Xml, std::string("/nonexistent/camera.xml")); },
             ExceptionKind::Runtime);
}

TEST(EngineLoading, BrokenZipDataIsRefused) {
  std::string xml = Describe(kSmall);
  std::string good = MakeZip(xml);
  ZipOptions huge;
  // Claims one byte less than 2 GiB for a small member.
  huge.lieUncompressed = 0x7FFFFFFF;
  ZipOptions smaller;
  // Ten bytes under the real size, so inflating yields more than the header announced.
  smaller.lieUncompressed = int64_t(xml.size()) - 10;
  ZipOptions storedLie;
  storedLie.deflate = false;
  // A stored member has equal compressed and uncompressed sizes. One extra byte in the second
  // breaks that while the data stays intact.
  storedLie.lieUncompressed = int64_t(xml.size()) + 1;
  ZipOptions crc;
  crc.badCrc = true;
  ZipOptions noXml;
  // The archive is well formed; only the member's name lacks the .xml ending.
  noXml.name = "readme.txt";
  std::vector<std::pair<const char*, std::string>> cases = {
      {"not a zip", "PK no archive here"},
      {"empty", ""},
      {"truncated", good.substr(0, good.size() / 2)},
      {"truncated tail", good.substr(0, good.size() - 5)},
      {"declared size over the cap", MakeZip(xml, huge)},
      {"inflates to more than declared", MakeZip(xml, smaller)},
      {"stored sizes disagree", MakeZip(xml, storedLie)},
      {"crc mismatch", MakeZip(xml, crc)},
      {"no xml member", MakeZip(xml, noXml)},
  };
  // Central directory pointing past the end.
  std::string badOffset = good;
  // The archive ends with the four-byte directory offset and a two-byte comment length, so size -
  // 6 is the lowest byte of the offset. An offset of 0x0190 would become 0x01FF.
  badOffset[badOffset.size() - 6] = char(0xFF);
  cases.emplace_back("directory offset out of bounds", badOffset);
  // Corrupt deflate stream.
  std::string corrupt = good;
  // Byte 40 is the first of the deflate data: 30 header bytes plus the ten of "camera.xml". With
  // 0xFF there, the block type bits read 3, a value deflate reserves, so inflating fails at once.
  // The size check keeps the writes inside the string.
  for (size_t i = 40; i < 60 && i < corrupt.size(); ++i) corrupt[i] = char(0xFF);
  cases.emplace_back("corrupt deflate data", corrupt);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    // Constructor and CreateNodeMap both run inside the lambda, so the refusal may come at either
    // step.
    ExpectKind([&] { CNodeMapFactory(ContentType_ZippedXml, c.second.data(), c.second.size()).CreateNodeMap(); },
               ExceptionKind::Runtime);
  }
}

TEST(EngineLoading, InjectionAddsNodesOverridesElementsAndAppendsLists) {
  std::string main = Describe(kSmall);
  // One case of each kind: Root exists and gets a further feature, Width exists and has one
  // element replaced, and Added is new and sits in a group.
  std::string injection = Describe(R"(
      <Category Name="Root"><pFeature>Added</pFeature></Category>
      <Integer Name="Width"><Max>2048</Max></Integer>
      <Group Comment="g"><Integer Name="Added"><Value>5</Value></Integer></Group>)");
  // Zipped while the main description is plain text, so the two formats may be mixed.
  std::string zippedInjection = MakeZip(Describe("<Integer Name=\"Added2\"><Value>6</Value></Integer>"));
  CNodeMapFactory factory(ContentType_Xml, main.data(), main.size());
  // The injected factories are temporaries that end with their statements, so the main factory
  // must hold what it needs from them by then. Both calls come before CreateNodeMap, which builds
  // the merged map.
  factory.AddInjectionData(CNodeMapFactory(ContentType_Xml, injection.data(), injection.size()));
  factory.AddInjectionData(CNodeMapFactory(ContentType_ZippedXml, zippedInjection.data(), zippedInjection.size()));
  std::unique_ptr<INodeMap> map(factory.CreateNodeMap());
  EXPECT_EQ(Get<IInteger>(*map, "Added")->GetValue(), 5);
  EXPECT_EQ(Get<IInteger>(*map, "Added2")->GetValue(), 6);
  auto* width = Get<IInteger>(*map, "Width");
  // Max goes from 1024 to 2048 while Min keeps its 16: an injected node replaces the elements it
  // names and leaves the others.
  EXPECT_EQ(width->GetMax(), 2048);
  EXPECT_EQ(width->GetMin(), 16);
  FeatureList_t features;
  Get<ICategory>(*map, "Root")->GetFeatures(features);
  ASSERT_EQ(features.size(), 2u);
  // Entry 0 is left to the description's own Width, as injected list entries go to the end.
  EXPECT_EQ(features[1]->GetNode()->GetName(), "Added");
  // Injected nodes come after the description's own.
  NodeList_t nodes;
  map->GetNodes(nodes);
  // Added2 comes from the second injection, so it is last.
  EXPECT_EQ(nodes.back()->GetName(), "Added2");
}

// The corpus: every file loads except the one its README marks as malformed, which fails clearly;
// then every readable value of each map is read through a zero-filled port.
TEST(EngineLoading, CorpusLoadsAndReadsWithoutCrashing) {
  std::string dir = KELV_CORPUS_DIR;
  DIR* d = opendir(dir.c_str());
  // The test has to end here when the directory is missing, because readdir below needs an open
  // one.
  if (!d) KELV_SKIP_WITHOUT_CORPUS("corpus not present at " << dir);
  std::vector<std::string> files;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    // The length test comes first: it keeps size() - 4 from wrapping on short names, and it passes
    // over a file called just ".xml".
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0) files.push_back(name);
  }
  closedir(d);
  // Without a README this is empty, no file counts as malformed, and each one is expected to load.
  std::string readme = ReadFile(dir + "/README.md");
  // The README marks the malformed file on a line saying it must be refused (or is malformed).
  std::string malformed;
  std::istringstream lines(readme);
  // Stops at the first file name found, so one malformed file is supported.
  for (std::string line; std::getline(lines, line) && malformed.empty();) {
    if (line.find("refuse") == std::string::npos && line.find("malformed") == std::string::npos) continue;
    // Without a first backtick, close is npos as well, and the check below passes over the line.
    size_t open = line.find('`'), close = open == std::string::npos ? open : line.find('`', open + 1);
    // For "`bad.xml` is refused" open is 0 and close is 8. The four characters before close are
    // ".xml", and the name is the 7 characters from position 1.
    if (close != std::string::npos && line.compare(close - 4, 4, ".xml") == 0)
      malformed = line.substr(open + 1, close - open - 1);
  }
  // An empty directory would otherwise pass with nothing checked.
  ASSERT_FALSE(files.empty());
  // Declared outside the loop so that it outlives the maps connected to it.
  ZeroPort port;
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    // Outside ExpectKind on purpose of the check: the malformed file too must get through the
    // constructor and fail only in CreateNodeMap.
    CNodeMapFactory factory(ContentType_Xml, dir + "/" + name);
    if (name == malformed) {
      ExpectKind([&] { factory.CreateNodeMap(); }, ExceptionKind::Runtime);
      continue;
    }
    std::unique_ptr<INodeMap> map(factory.CreateNodeMap());
    NodeList_t nodes;
    map->GetNodes(nodes);
    EXPECT_EQ(nodes.size(), map->GetNumNodes());
    // A description may have several ports. Each is connected to the same zero-filled port by its
    // node name, and this must come before the read below, since registers are read through their
    // port.
    for (INode* n : nodes)
      if (n->GetPrincipalInterfaceType() == intfIPort) {
        EXPECT_TRUE(map->Connect(&port, n->GetName()));
      }
    // At least one value must be readable, so a map whose nodes are all inaccessible does not
    // pass.
    EXPECT_GT(ReadEveryValue(*map).read, 0u);
  }
}

}  // namespace
