// Every description of the corpus, and zipped descriptions, through the node map.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "EngineTestSupport.h"
#include "NodeMapFixture.h"
#include "support/Corpus.h"

namespace nodemaptest {
namespace {

// Paths come back in readdir order, which is unspecified, so no test may rely on the order of the
// files. A folder that cannot be opened gives an empty list and no error, and the caller turns
// that into a skip.
std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  if (DIR* dir = opendir(KELV_CORPUS_DIR)) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      // The size test has to come first: on a shorter name the unsigned size() - 4 would wrap
      // around and compare would throw std::out_of_range.
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0 &&
          name != "ADGenICam__AVT_Mako_G234B.xml") {  // malformed on purpose
        files.push_back(std::string(KELV_CORPUS_DIR) + "/" + name);
      }
    }
    closedir(dir);
  }
  return files;
}

TEST(NodeMapCorpus, EveryDescriptionLoadsAndEveryFeatureHasAWrapper) {
  const auto files = CorpusFiles();
  if (files.empty()) KELV_SKIP_WITHOUT_CORPUS("corpus not present at " << KELV_CORPUS_DIR);
  // A corpus that is present but thin fails instead of skipping, so a partial checkout cannot pass
  // for a full run.
  ASSERT_GT(files.size(), 10u);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    NodeMap map("Device");
    ASSERT_EQ(ErrorOf([&] { map.LoadXMLFromFile(file.c_str()); }), 0);
    node_vector nodes;
    map.GetNodes(nodes);
    ASSERT_EQ(nodes.size(), map.GetNumNodes());
    // The engine's own list is the yardstick: both lists are walked with one index, so they have
    // to agree in order as well as in length.
    auto* engine = static_cast<gcengine::INodeMap*>(map.GetNodeMapHandle());
    gcengine::NodeList_t engineNodes;
    engine->GetNodes(engineNodes);
    size_t features = 0;
    for (size_t i = 0; i < engineNodes.size(); ++i) {
      // A node whose principal interface is only the base one gets a null wrapper but keeps its
      // slot. That is why GetNumNodes matches the list size and why the index stays valid for both
      // lists.
      const bool wrappable = engineNodes[i]->GetPrincipalInterfaceType() != gcengine::intfIBase;
      ASSERT_EQ(nodes[i] != nullptr, wrappable) << engineNodes[i]->GetName();
      if (engineNodes[i]->IsFeature()) {
        ++features;
        ASSERT_NE(nodes[i], nullptr) << engineNodes[i]->GetName();
        EXPECT_TRUE(nodes[i]->IsFeature());
        // The two enumerations are distinct types, so they are compared by number, and their
        // values have to stay equal.
        EXPECT_EQ(static_cast<int>(nodes[i]->GetPrincipalInterfaceType()),
                  static_cast<int>(engineNodes[i]->GetPrincipalInterfaceType()));
      }
    }
    // Without this a description whose nodes are not recognised as features would pass with its
    // feature checks never run.
    EXPECT_GT(features, 0u);
  }
}

TEST(NodeMapZip, ZippedDescriptionsLoadFromMemoryAndFile) {
  const std::string zip = kvtest::MakeZip(kDescription);
  NodeMap fromData("Cam");
  fromData.LoadXMLFromZIPData(zip.data(), zip.size());
  EXPECT_NE(fromData.GetNode("Height"), nullptr);
  EXPECT_EQ(fromData.GetDeviceName(), gcstring("Device"));  // zipped data loads under "Device"

  const std::string path = ::testing::TempDir() + "kelv_" + std::to_string(::getpid()) + "_nodemap_description.zip";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the load below opens it.
  std::ofstream(path, std::ios::binary) << zip;
  NodeMap fromFile("Device");
  fromFile.LoadXMLFromZIPFile(path.c_str());
  EXPECT_EQ(fromFile.GetNumNodes(), fromData.GetNumNodes());
  // The data is good, so the refusal comes from the map already being loaded.
  EXPECT_EQ(ErrorOf([&] { fromFile.LoadXMLFromZIPData(zip.data(), zip.size()); }), -2004);
  std::remove(path.c_str());
}

TEST(NodeMapZip, BrokenDeviceDataIsRefusedAndTheMapStaysUsable) {
  const std::string good = kvtest::MakeZip(kDescription);
  kvtest::ZipOptions lie;
  // The cast comes before the shift because a plain int 1 shifted by 40 would be undefined.
  lie.lieUncompressed = int64_t(1) << 40;
  kvtest::ZipOptions stored;
  stored.deflate = false;
  stored.lieUncompressed = 1 << 20;
  kvtest::ZipOptions crc;
  crc.badCrc = true;
  // The last entry is 22 bytes, 4 of signature and 18 of 0xff, the size of a ZIP end record
  // without a comment. Its explicit length 4 fixes how much of the literal is taken.
  const std::string cases[] = {
      good.substr(0, good.size() / 2),        // cut short
      good.substr(0, 10),                     // a header only
      kvtest::MakeZip(kDescription, lie),     // claims a terabyte
      kvtest::MakeZip(kDescription, stored),  // claims more than it stores
      kvtest::MakeZip(kDescription, crc),
      std::string("PK\x05\x06", 4) + std::string(18, '\xff'),
  };
  NodeMap map("Device");
  for (const std::string& data : cases) {
    EXPECT_NE(ErrorOf([&] { map.LoadXMLFromZIPData(data.data(), data.size()); }), 0);
    // One map goes through every case, so anything a refused load left behind would show here or
    // in the good load at the end.
    EXPECT_EQ(map.GetNodeMapHandle(), nullptr);
  }
  EXPECT_EQ(ErrorOf([&] { map.LoadXMLFromZIPData(nullptr, 100); }), -2001);
  map.LoadXMLFromZIPData(good.data(), good.size());
  EXPECT_NE(map.GetNode("Width"), nullptr);
}

}  // namespace
}  // namespace nodemaptest
