// The simulated camera's description through the node map, connected to the camera's register
// space: file access and feature-set round trips as an application does them.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "CameraTestUtil.h"
#include <kelvorane/KelvGenApi/Filestream.h>
#include <kelvorane/KelvGenApi/IEnumeration.h>
#include <kelvorane/KelvGenApi/IInteger.h>
#include "NodeMapFixture.h"
#include <kelvorane/KelvGenApi/Persistence.h>

namespace nodemaptest {
namespace {

using camtest::RegisterSpace;
using camtest::Transport;

// The camera's register space as a library port; optionally an execute register that never
// reports the operation done.
class SpacePort : public CPortImpl {
 public:
  explicit SpacePort(RegisterSpace& space) : m_space(space) {}
  EAccessMode GetAccessMode() const override { return RW; }
  void Read(void* buffer, int64_t address, int64_t length) override {
    size_t size = static_cast<size_t>(length);
    ASSERT_EQ(m_space.Read(static_cast<uint64_t>(address), buffer, &size), 0);
    const uint64_t execute = camtest::Address("FileOperationExecute");  // one register per file
    if (neverDone && static_cast<uint64_t>(address) >= execute && static_cast<uint64_t>(address) < execute + 16) {
      const auto busy = camtest::Encode(1, 4, camtest::BigEndian(m_space));  // still the command value
      std::memcpy(buffer, busy.data(), busy.size());
    }
  }
  void Write(const void* buffer, int64_t address, int64_t length) override {
    size_t size = static_cast<size_t>(length);
    ASSERT_EQ(m_space.Write(static_cast<uint64_t>(address), buffer, &size), 0);
  }
  bool neverDone = false;

 private:
  RegisterSpace& m_space;
};

class Camera : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override {
    const camtest::DescriptionWindow window = camtest::FindDescription(space);
    const std::string data = camtest::ReadWindow(space, window);
    if (window.fileName.size() > 4 && window.fileName.substr(window.fileName.size() - 4) == ".zip") {
      map.LoadXMLFromZIPData(data.data(), data.size());
    } else {
      map.LoadXMLFromString(data.c_str());
    }
    ASSERT_TRUE(map.Connect(&port));
  }
  RegisterSpace space{camtest::Settings(GetParam())};
  SpacePort port{space};
  NodeMap map{"Device"};
};

class CameraFiles : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override {
    const std::string description = std::string(NORQ_CAMERA_GENERATED_DIR) + "/NORQ_Camera_" +
                                    (GetParam() == Transport::GEV ? "GEV" : "U3V") + ".xml";
    map.LoadXMLFromFile(description.c_str());
    ASSERT_TRUE(map.Connect(&port));
  }
  RegisterSpace space{camtest::Settings(GetParam())};
  SpacePort port{space};
  NodeMap map{"Device"};
};

TEST_P(CameraFiles, FilesRoundTripInSeveralSteps) {
  FileProtocolAdapter files;
  ASSERT_TRUE(files.attach(&map));
  EXPECT_GT(files.getBufSize("UserFile1", std::ios::out), 0);
  std::string text(700, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  ASSERT_TRUE(files.openFile("UserFile1", std::ios::out));
  EXPECT_EQ(files.write(text.data(), 0, static_cast<int64_t>(text.size()), "UserFile1"), 700);
  EXPECT_TRUE(files.closeFile("UserFile1"));

  ASSERT_TRUE(files.openFile("UserFile1", std::ios::in));
  std::string back(1000, '#');
  // asks for more than the file holds: gets the file, and the rest of the buffer is untouched
  EXPECT_EQ(files.read(&back[0], 0, 800, "UserFile1"), 700);
  EXPECT_EQ(back.substr(0, 700), text);
  EXPECT_EQ(back.substr(700), std::string(300, '#'));
  EXPECT_EQ(files.read(&back[0], 700, 10, "UserFile1"), 0);  // nothing left: the loop ends
  EXPECT_TRUE(files.closeFile("UserFile1"));

  // the device takes at most its capacity
  ASSERT_TRUE(files.openFile("UserData", std::ios::out));
  const std::string big(5000, 'z');
  EXPECT_EQ(files.write(big.data(), 0, 5000, "UserData"), 4096);
  EXPECT_TRUE(files.closeFile("UserData"));
  EXPECT_TRUE(files.deleteFile("UserData"));
  EXPECT_FALSE(files.openFile("NoSuchFile", std::ios::in));
}

TEST_P(CameraFiles, AttachRefusesWhatHasNoFileAccess) {
  FileProtocolAdapter files;
  EXPECT_FALSE(files.attach(nullptr));
  NodeMap empty("Device");
  EXPECT_FALSE(files.attach(&empty));
  NodeMap other("Device");
  other.LoadXMLFromString(kDescription.c_str());
  EXPECT_FALSE(files.attach(&other));
}

TEST_P(CameraFiles, AnOperationThatNeverFinishesTimesOut) {
  if (GetParam() != Transport::GEV) GTEST_SKIP() << "the wait is the same on every transport";
  FileProtocolAdapter files;
  ASSERT_TRUE(files.attach(&map));
  port.neverDone = true;
  EXPECT_EQ(ErrorOf([&] { files.openFile("UserFile1", std::ios::in); }), -2007);
}

TEST_P(Camera, FeatureSetRoundTrip) {
  CFeatureBag saved;
  ASSERT_GT(saved.StoreToBag(&map), 0);
  std::stringstream stream;
  stream << saved;
  EXPECT_EQ(
      stream.str().rfind("# {05D8C294-F295-4dfb-9D01-096BD04049F4}\n# GenApi persistence file (version 3.0.0)\n# ", 0),
      0u);

  auto& width = *dynamic_cast<IInteger*>(map.GetNode("Width"));
  const int64_t original = width.GetValue();
  width.SetValue(original - width.GetInc());

  CFeatureBag read;
  stream >> read;
  EXPECT_TRUE(read == saved);
  Kelvorane::GenICam::gcstring_vector errors;
  EXPECT_TRUE(read.LoadFromBag(&map, true, &errors)) << (errors.empty() ? "" : errors[0].c_str());
  EXPECT_EQ(width.GetValue(), original);
  CFeatureBag after;
  after.StoreToBag(&map);
  EXPECT_TRUE(after == saved);
}

// A feature set stored to a file and loaded back into the camera it came from leaves every selector at the
// value it had at the store, not at the entry on which the store's walk over its features ended: each selector
// is set to its first value before the store (the walk ends at the last) and, when the set holds it, moved to
// its last before the load.
TEST_P(Camera, FeatureSetFileRestoresEverySelector) {
  struct Selector {
    IValue* value;
    std::string name, first, last;
  };
  std::vector<Selector> selectors;
  node_vector nodes;
  map.GetNodes(nodes);
  for (INode* node : nodes) {
    auto* value = dynamic_cast<IValue*>(node);
    if (value == nullptr || !node->IsSelector() || node->GetAccessMode() != RW) continue;
    if (auto* enumeration = dynamic_cast<IEnumeration*>(node)) {
      Kelvorane::GenICam::gcstring_vector entries;
      enumeration->GetSymbolics(entries);
      if (entries.size() > 1)
        selectors.push_back({value, node->GetName().c_str(), entries[0].c_str(), entries[entries.size() - 1].c_str()});
    } else if (auto* integer = dynamic_cast<IInteger*>(node)) {
      if (integer->GetMax() > integer->GetMin())
        selectors.push_back(
            {value, node->GetName().c_str(), std::to_string(integer->GetMin()), std::to_string(integer->GetMax())});
    }
  }
  for (const Selector& s : selectors) s.value->FromString(s.first.c_str());

  const std::string path = ::testing::TempDir() + "kelv_selectors_" + std::to_string(::getpid()) + "_" +
                           (GetParam() == Transport::GEV ? "gev" : "u3v") + ".txt";
  {
    CFeatureBag stored;
    ASSERT_GT(stored.StoreToBag(&map), 0);
    std::ofstream file(path);
    file << stored;
    ASSERT_TRUE(file.good());
  }
  CFeatureBag loaded;
  std::string text;
  {
    std::ifstream file(path);
    file >> loaded;
    std::ifstream again(path);
    text.assign(std::istreambuf_iterator<char>(again), std::istreambuf_iterator<char>());
  }
  std::remove(path.c_str());
  const auto held = [&](const std::string& name) { return text.find("\n" + name + "\t") != std::string::npos; };
  for (const char* expected : {"TriggerSelector", "ChunkSelector", "EventSelector", "LUTIndex"}) {
    const bool found =
        std::any_of(selectors.begin(), selectors.end(), [&](const Selector& s) { return s.name == expected; });
    EXPECT_TRUE(found && held(expected)) << expected;
  }
  for (const Selector& s : selectors)
    if (held(s.name)) s.value->FromString(s.last.c_str());
  Kelvorane::GenICam::gcstring_vector errors;
  EXPECT_TRUE(loaded.LoadFromBag(&map, true, &errors)) << (errors.empty() ? "" : errors[0].c_str());
  for (const Selector& s : selectors) EXPECT_EQ(s.value->ToString().c_str(), s.first) << s.name;
}

INSTANTIATE_TEST_SUITE_P(Transports, Camera, ::testing::Values(Transport::GEV, Transport::U3V));
INSTANTIATE_TEST_SUITE_P(Transports, CameraFiles, ::testing::Values(Transport::GEV, Transport::U3V));

}  // namespace
}  // namespace nodemaptest
