// Loading descriptions into a node map, the wrapper of every node, lookup, lists, lifetime and
// device information.
#include <unistd.h>

#include <cstdio>
#include <thread>
#include <typeinfo>

#include <kelvorane/KelvGenApi/BooleanNode.h>
#include <kelvorane/KelvGenApi/CategoryNode.h>
#include <kelvorane/KelvGenApi/CommandNode.h>
#include <kelvorane/KelvGenApi/EnumEntryNode.h>
#include <kelvorane/KelvGenApi/EnumNode.h>
#include "NodeMapFixture.h"
#include "support/Fifo.h"
#include <kelvorane/KelvGenApi/PortNode.h>
#include <kelvorane/KelvGenApi/RegisterBackedNodes.h>
#include <kelvorane/KelvGenApi/RegisterNode.h>
#include <kelvorane/KelvGenApi/StringNode.h>
#include "genapi/NodeImpl.h"
#include "genapi/nodemap/NodeFactory.h"

namespace nodemaptest {
namespace {

// Compares exact classes, so a wrapper that is merely derived from, or a base of, the expected
// class fails.
TEST(NodeMapLoad, EveryNodeGetsTheWrapperOfItsKind) {
  NodeMap map("Device");
  map.LoadXMLFromString(kDescription.c_str());
  struct Row {
    const char* name;
    // A reference, because std::type_info cannot be copied.
    const std::type_info& type;
  };
  // An enumeration entry is looked up under a composed name: the entry On of Mode becomes
  // EnumEntry_Mode_On.
  const Row rows[] = {
      {"Root", typeid(CategoryNode)},    {"Device", typeid(PortNode)},   {"Width", typeid(IntegerNode)},
      {"Gain", typeid(FloatNode)},       {"Mode", typeid(EnumNode)},     {"EnumEntry_Mode_On", typeid(EnumEntryNode)},
      {"Flag", typeid(BooleanNode)},     {"Start", typeid(CommandNode)}, {"Label", typeid(StringNode)},
      {"Blob", typeid(RegisterNode)},    {"Height", typeid(IntRegNode)}, {"Exposure", typeid(FloatRegNode)},
      {"Serial", typeid(StringRegNode)},
  };
  for (const Row& row : rows) {
    INode* node = map.GetNode(row.name);
    // This has to stop the test: typeid on a dereferenced null pointer throws std::bad_typeid.
    ASSERT_NE(node, nullptr) << row.name;
    EXPECT_EQ(typeid(*node), row.type) << row.name;
    // NodeMap converts to more than one interface, so the cast picks the INodeMap part that the
    // wrapper's pointer is compared with.
    EXPECT_EQ(node->GetNodeMap(), static_cast<INodeMap*>(&map)) << row.name;
    EXPECT_EQ(gcstring(row.name), node->GetName()) << row.name;
  }
  // the register-backed classes are registers too; enumerations reach their entries
  EXPECT_NE(dynamic_cast<IRegister*>(map.GetNode("Height")), nullptr);
  EXPECT_EQ(dynamic_cast<IEnumeration*>(map.GetNode("Mode"))->GetIntValue(), 0);
  // Width is declared in the Standard name space, and the qualified name leads to the same
  // wrapper, not to a second one.
  EXPECT_EQ(map.GetNode("Std::Width"), map.GetNode("Width"));
  // On a loaded map an unknown name gives null. Only a map without a description raises an error
  // for a lookup.
  EXPECT_EQ(map.GetNode("NoSuchNode"), nullptr);
}

// The factory alone: a new wrapper of the node map's class over a record of its own on every call,
// with no node map given; nothing for a null node.
TEST(NodeFactory, EveryCallMakesANewWrapper) {
  NodeMap map("Device");
  map.LoadXMLFromString(kDescription.c_str());
  EXPECT_EQ(CreateWrapperNode(nullptr), nullptr);
  // The names cover a plain value, two register-backed kinds, an enumeration and the port, so the
  // factory has to choose a different class for each of them.
  for (const char* name : {"Width", "Height", "Mode", "Serial", "Device"}) {
    SCOPED_TRACE(name);
    INode* listed = map.GetNode(name);
    // The engine node is taken from the record of the map's own wrapper, so the factory works on
    // the very node the map has already wrapped.
    gcengine::INode* engine = dynamic_cast<Node&>(*listed).GetNodeHandle()->pNode;
    const std::shared_ptr<INode> first = CreateWrapperNode(engine), second = CreateWrapperNode(engine);
    ASSERT_TRUE(first && second);
    // Both pointers are still held here, so differing addresses prove two objects and not one
    // address used twice.
    EXPECT_NE(first, second);
    EXPECT_EQ(typeid(*first), typeid(*listed));
    EXPECT_EQ(first->GetName(), gcstring(name));
    EXPECT_EQ(first->GetNodeMap(), nullptr);
    EXPECT_NE(dynamic_cast<Node&>(*first).GetNodeHandle(), dynamic_cast<Node&>(*second).GetNodeHandle());
  }
}

TEST(NodeMapLoad, ListsHoldEveryNodeInOrderAndReplaceTheCallersList) {
  NodeMap map("Device");
  map.LoadXMLFromString(kDescription.c_str());
  node_vector nodes;
  // The null entry is a marker. If GetNodes appended, the size would be one too large and nodes[0]
  // would be null instead of Root.
  nodes.push_back(nullptr);
  map.GetNodes(nodes);
  ASSERT_EQ(nodes.size(), map.GetNumNodes());
  EXPECT_EQ(nodes[0], map.GetNode("Root"));
  for (INode* node : nodes) {
    ASSERT_NE(node, nullptr);
    // Looking each node up by its own name has to lead back to the same pointer, which also shows
    // that no two nodes in the list share a name.
    EXPECT_EQ(map.GetNode(node->GetName()), node);
  }
}

TEST(NodeMapLoad, NavigationHandsOutTheMapsOwnWrappersAndRepopulatingReplacesThem) {
  NodeMap map("Device");
  map.LoadXMLFromString(kDescription.c_str());
  auto* root = dynamic_cast<ICategory*>(map.GetNode("Root"));
  ASSERT_NE(root, nullptr);
  value_vector features;
  root->GetFeatures(features);
  ASSERT_FALSE(features.empty());
  // The category lists value interfaces, so the cast across to INode is needed before the pointer
  // can be compared with what GetNode returns.
  EXPECT_EQ(dynamic_cast<INode*>(features[0]), map.GetNode("Width"));

  NodeMap::WrapperMap extra;
  // The extra entry shows that PopulateNodeMap adds to the map it is given and does not clear it,
  // hence the count of one more than GetNumNodes below.
  extra["Mine"] = nullptr;
  map.PopulateNodeMap(map.GetNodeMapHandle(), extra);
  EXPECT_EQ(extra.size(), map.GetNumNodes() + 1);
  EXPECT_NE(extra.at("Width").get(), map.GetNode("Width"));  // new wrappers, the map's stay
  EXPECT_EQ(extra.at("Width")->GetNodeMap(), static_cast<INodeMap*>(&map));
}

TEST(NodeMapLoad, AllSourceKindsLoadAndASecondLoadIsRefused) {
  // Despite its name this is a path prefix, not a folder. The process id in it keeps test
  // processes running side by side from overwriting each other's files.
  const std::string dir = ::testing::TempDir() + "kelv_" + std::to_string(::getpid());
  const std::string xmlPath = dir + "_nodemap_plain.xml";
  {
    FILE* file = std::fopen(xmlPath.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(kDescription.data(), 1, kDescription.size(), file);
    // Closing writes out the buffered bytes, so it has to happen before a load reads the path.
    std::fclose(file);
  }
  // The injected text is a description of its own whose one node is missing from kDescription, so
  // finding Injected tells a merged load from a plain one.
  const std::string inject =
      kvsupport::DescribeCamera({"MapCam"}, R"(  <Integer Name="Injected"><Value>7</Value></Integer>
)");
  const std::string injectPath = dir + "_nodemap_inject.xml";
  {
    FILE* file = std::fopen(injectPath.c_str(), "wb");
    std::fwrite(inject.data(), 1, inject.size(), file);
    std::fclose(file);
  }
  struct Case {
    const char* what;
    std::function<void(NodeMap&)> load;
    bool injected;
    const char* deviceName;
  };
  // The two plain loads keep the name the map was built with, while the two injecting loads end up
  // under "Device" although the map was built as "Cam".
  const Case cases[] = {
      {"string", [](NodeMap& m) { m.LoadXMLFromString(kDescription.c_str()); }, false, "Cam"},
      {"file", [&](NodeMap& m) { m.LoadXMLFromFile(xmlPath.c_str()); }, false, "Cam"},
      {"string inject", [&](NodeMap& m) { m.LoadXMLFromStringInject(kDescription.c_str(), inject.c_str()); }, true,
       "Device"},
      {"file inject", [&](NodeMap& m) { m.LoadXMLFromFileInject(xmlPath.c_str(), injectPath.c_str()); }, true,
       "Device"},
  };
  for (const Case& c : cases) {
    NodeMap map("Cam");
    c.load(map);
    EXPECT_EQ(map.GetDeviceName(), gcstring(c.deviceName)) << c.what;
    EXPECT_EQ(map.GetNode("Injected") != nullptr, c.injected) << c.what;
    INode* width = map.GetNode("Width");
    EXPECT_EQ(ErrorOf([&] { map.LoadXMLFromString(kDescription.c_str()); }), -2004) << c.what;
    // The same pointer as before shows that the refused second load did not rebuild the wrappers,
    // so pointers a caller holds stay valid.
    EXPECT_EQ(map.GetNode("Width"), width) << c.what;
  }
  std::remove(xmlPath.c_str());
  std::remove(injectPath.c_str());
}

// A description path that names a FIFO nobody writes to, or a folder, is refused at once with a text
// that names it, in every position a file loader takes a path; the map stays empty for the next load.
TEST(NodeMapLoad, PathsThatAreNoRegularFileAreRefusedAtOnce) {
  kvsupport::ScopedFifo fifo("nodemap_description.fifo");
  const std::string good = ::testing::TempDir() + "kelv_" + std::to_string(::getpid()) + "_nodemap_good.xml";
  {
    FILE* file = std::fopen(good.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(kDescription.data(), 1, kDescription.size(), file);
    std::fclose(file);
  }
  const std::string folder = ::testing::TempDir();
  struct Case {
    const char* what;
    std::string refused;
    std::function<void(NodeMap&)> load;
  };
  const std::string& pipe = fifo.Path();
  // In both injection cases the other path names a good file, so the error can only come from the
  // position under test.
  const Case cases[] = {
      {"XML file", pipe, [&](NodeMap& m) { m.LoadXMLFromFile(pipe.c_str()); }},
      {"ZIP file", pipe, [&](NodeMap& m) { m.LoadXMLFromZIPFile(pipe.c_str()); }},
      {"injection target", pipe, [&](NodeMap& m) { m.LoadXMLFromFileInject(pipe.c_str(), good.c_str()); }},
      {"injected file", pipe, [&](NodeMap& m) { m.LoadXMLFromFileInject(good.c_str(), pipe.c_str()); }},
      {"folder", folder, [&](NodeMap& m) { m.LoadXMLFromFile(folder.c_str()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NodeMap map("Cam");
    int error = 0;
    std::string message;
    // The load runs inside the FIFO check so that a loader that opens the pipe and waits is
    // reported as a failure instead of hanging the suite. Its error and text are carried out
    // through the captured variables.
    EXPECT_FALSE(kvsupport::BlockedOnFifo(pipe, [&] { error = ErrorOf([&] { c.load(map); }, &message); }))
        << "the load waited for a writer";
    EXPECT_NE(error, 0);
    EXPECT_NE(message.find("'" + c.refused + "' is not a regular file"), std::string::npos) << message;
    // A loaded map refuses another load with -2004, so this succeeds only if the refused path left
    // nothing behind.
    map.LoadXMLFromString(kDescription.c_str());
    EXPECT_NE(map.GetNode("Width"), nullptr);
  }
  std::remove(good.c_str());
}

TEST(NodeMapLoad, AFailedLoadLeavesTheMapEmptyForTheNextOne) {
  NodeMap map("Device");
  EXPECT_NE(ErrorOf([&] { map.LoadXMLFromString("<RegisterDescription"); }), 0);
  EXPECT_NE(ErrorOf([&] { map.LoadXMLFromFile("/nonexistent/description.xml"); }), 0);
  // The bytes begin with the signature of a ZIP entry, so the data looks like an archive at first
  // and fails only when it is read further. sizeof counts the closing zero byte too.
  const char junk[] = "PK\x03\x04 not really a zip";
  EXPECT_NE(ErrorOf([&] { map.LoadXMLFromZIPData(junk, sizeof junk); }), 0);
  // Three failures of different kinds, cut-off XML, a missing file and junk data, have gone
  // through this one map by now.
  EXPECT_EQ(map.GetNodeMapHandle(), nullptr);
  map.LoadXMLFromString(kDescription.c_str());
  EXPECT_NE(map.GetNode("Width"), nullptr);
}

TEST(NodeMapLifetime, WithoutADescriptionEveryQueryReportsAnAccessError) {
  NodeMap map("Device");
  for (int round = 0; round < 2; ++round) {
    node_vector nodes;
    // One entry is put in beforehand so that the size check after the calls can show that a
    // failing GetNodes leaves the caller's list alone.
    nodes.push_back(nullptr);
    MemoryPort port;
    // The calls are kept as functions so that each one is run on its own and has to raise the
    // error itself. A query added to NodeMap that needs a description belongs in this list.
    const std::function<void()> calls[] = {
        [&] { map.GetNode("Width"); },
        [&] { map.GetNodes(nodes); },
        [&] { map.InvalidateNodes(); },
        [&] { map.Poll(10); },
        [&] { map.Connect(&port); },
        [&] { map.GetNumNodes(); },
        [&] { map.GetLock(); },
        [&] { map.GetDeviceName(); },
        [&] { map.GetModelName(); },
        [&] { map.GetVersionGuid(); },
        [&] {
          Kelvorane::GenICam::Version_t v{};
          map.GetSchemaVersion(v);
        },
    };
    for (const auto& call : calls) EXPECT_EQ(ErrorOf(call), -2006);
    EXPECT_EQ(nodes.size(), 1u);
    EXPECT_EQ(map.GetNodeMapHandle(), nullptr);
    Kelvorane::GenICam::gcstring_vector versions;
    // The supported schema versions and the cache clearing do not depend on a description, so they
    // answer on an empty map as well.
    map.GetSupportedSchemaVersions(versions);
    EXPECT_FALSE(versions.empty());
    EXPECT_TRUE(NodeMap::ClearXMLCache());
    // the second round: after a load and Destroy
    map.LoadXMLFromString(kDescription.c_str());
    map.Destroy();
    // Destroying a map that is already empty has to pass without an error.
    map.Destroy();
  }
}

TEST(NodeMapLifetime, DestroyDropsTheLockAndTheNameAndAllowsANewLoad) {
  NodeMap map("Cam");
  map.LoadXMLFromString(kDescription.c_str());
  CLock& lock = map.GetLock();
  // The lock is made once per loaded map, so repeated calls have to return the same object.
  EXPECT_EQ(&map.GetLock(), &lock);
  EXPECT_TRUE(lock.TryLock());
  lock.Unlock();
  EXPECT_EQ(map.GetDeviceName(), gcstring("Cam"));
  map.Destroy();
  EXPECT_EQ(ErrorOf([&] { map.GetLock(); }), -2006);
  map.LoadXMLFromString(kDescription.c_str());
  // The name given to the constructor serves the first load only. Destroy drops it, so the same
  // map goes from "Cam" to "Device" with the next load.
  EXPECT_EQ(map.GetDeviceName(), gcstring("Device"));
  map.GetLock().Lock();
  map.GetLock().Unlock();
  EXPECT_NE(map.GetNode("Width"), nullptr);
}

// The wrappers go with Destroy (as the classes they were made as, releasing what is registered on
// them), while a record a wrapper handed out stays readable for as long as it is held: unbound, so
// that a wrapper sharing it answers -1006 and never meets a node of the released engine map.
TEST(NodeMapLifetime, WrappersGoWithDestroyAndHandedOutRecordsStay) {
  // Counts its own release in an int of the caller. Destroy deletes the object, so it has to be
  // created with new, and the counter has to outlive every registration.
  struct Counted : CNodeCallback {
    Counted(INode* node, int& released) : CNodeCallback(node, cbPostInsideLock), released(released) {}
    void operator()(ECallbackType) const override {}
    void Destroy() override {
      ++released;
      delete this;
    }
    int& released;
  };
  // Declared before the map, so it is destroyed after it: a callback released as late as the map's
  // destructor, for instance when an assertion ends the test early, still finds its counter.
  int released = 0;
  std::vector<std::shared_ptr<Node::NodeImpl>> records;
  std::vector<gcengine::INode*> engineNodes;
  NodeMap map("Device");
  for (int round = 0; round < 2; ++round) {
    map.LoadXMLFromString(kDescription.c_str());
    for (const char* name : {"Width", "Mode", "Height", "Device", "Root"}) {
      auto* node = dynamic_cast<Node*>(map.GetNode(name));
      ASSERT_NE(node, nullptr) << name;
      // Ownership passes to the node here. The test keeps no pointer and learns of the release
      // from the counter alone.
      node->RegisterCallback(new Counted(node, released));
      // Holding the shared record keeps it alive past Destroy, which is what lets the last loop
      // read pNode.
      records.push_back(node->GetNodeHandle());
      engineNodes.push_back(records.back()->pNode);
      EXPECT_NE(engineNodes.back(), nullptr) << name;
    }
    map.Destroy();
    // Five nodes get a callback in each round, so the count is 5 after the first Destroy and 10
    // after the second. A callback missed or released twice would shift it.
    EXPECT_EQ(released, 5 * (round + 1));
  }
  for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i]->pNode, nullptr);
}

TEST(NodeMapLifetime, ConcurrentFirstGetLockMakesOneLock) {
  NodeMap map("Device");
  map.LoadXMLFromString(kDescription.c_str());
  // Sized before the threads start, so each thread writes an element of its own and the vector
  // never reallocates under them.
  std::vector<CLock*> seen(8);
  std::vector<std::thread> threads;
  // The index is captured by value because the loop goes on changing it while the threads run.
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &map.GetLock(); });
  // The results may be read only after the joins, which make the threads' writes visible here.
  for (auto& t : threads) t.join();
  for (CLock* lock : seen) EXPECT_EQ(lock, seen[0]);
}

TEST(NodeMapDeviceInfo, AnswersFromTheDescription) {
  NodeMap map("Device");
  map.LoadXMLFromString(kDescription.c_str());
  // The queries go through the interface, so they also check that a node map can be handed to code
  // that knows only IDeviceInfo.
  IDeviceInfo& info = map;
  EXPECT_EQ(info.GetModelName(), gcstring("MapCam"));
  EXPECT_EQ(info.GetVendorName(), gcstring("Kelvorane"));
  EXPECT_EQ(info.GetToolTip(), gcstring("node map tests"));
  EXPECT_EQ(info.GetStandardNameSpace(), gcstring("GEV"));
  EXPECT_EQ(info.GetProductGuid(), gcstring("11111111-2222-3333-4444-555555555555"));
  EXPECT_EQ(info.GetVersionGuid(), gcstring("66666666-7777-8888-9999-000000000000"));
  Kelvorane::GenICam::Version_t version{};
  info.GetDeviceVersion(version);
  // The numbers 2, 3 and 4 are the last three values kDescription passes to DescribeCamera, so the
  // two have to be changed together.
  EXPECT_EQ(version.Major, 2);
  EXPECT_EQ(version.Minor, 3);
  EXPECT_EQ(version.SubMinor, 4);
  // The same object is filled again, so the values checked next have to replace the 2 and 3 left
  // from the device version.
  info.GetSchemaVersion(version);
  EXPECT_EQ(version.Major, 1);
  EXPECT_EQ(version.Minor, 1);
  unsigned short build = 99;
  info.GetGenApiVersion(version, build);
  EXPECT_EQ(version.Major, 3);
  Kelvorane::GenICam::gcstring_vector versions;
  versions.push_back("mine");
  map.GetSupportedSchemaVersions(versions);
  // Unlike GetNodes, this call appends. With n versions the list grows from the one entry put in
  // beforehand to 1 + n and then to 1 + 2n, so versions[1] and versions[1 + n] are the same
  // version from the first and the second call.
  const size_t once = versions.size() - 1;
  map.GetSupportedSchemaVersions(versions);
  ASSERT_EQ(versions.size(), 1 + 2 * once);
  EXPECT_EQ(versions[0], gcstring("mine"));
  EXPECT_EQ(versions[1], versions[1 + once]);
}

}  // namespace
}  // namespace nodemaptest
