/*
 * Verifies when the network adapter advice is added to an error text. The template takes
 * FakeEnumeration as its enumeration type and reads the fake node map; the advice is expected only
 * if DeviceType is an enumeration with access mode 3 or 4 and value 0. Otherwise the text must
 * come back unchanged.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "foundation/NetworkAdapterHint.h"

namespace {

// Minimal stand-ins for the node interfaces the hint reads.
struct FakeNode {
  virtual ~FakeNode() = default;
  virtual int GetAccessMode() const { return 4; }
};
struct FakeEnumeration : FakeNode {
  FakeEnumeration(int mode, int64_t value) : mode(mode), value(value) {}
  int GetAccessMode() const override { return mode; }
  int64_t GetIntValue(bool, bool) const { return value; }
  int mode;
  int64_t value;
};
struct FakeNodeMap {
  std::map<std::string, FakeNode*> nodes;
  FakeNode* GetNode(const char* name) {
    auto it = nodes.find(name);
    return it == nodes.end() ? nullptr : it->second;
  }
};

TEST(NetworkAdapterHint, OnlyReadableGigEDeviceTypeGetsTheHint) {
  const std::string hint = "Please ensure your network adapter is configured properly.";
  // Access mode 4 would qualify, so this node is refused only because it is not a FakeEnumeration.
  FakeNode plain;
  FakeEnumeration gige(3, 0), gigeRW(4, 0), notReadable(2, 0), usb(4, 1);
  struct Case {
    FakeNode* deviceType;
    bool hinted;
  } cases[] = {{nullptr, false}, {&plain, false}, {&notReadable, false}, {&usb, false}, {&gige, true}, {&gigeRW, true}};
  for (const auto& c : cases) {
    FakeNodeMap map;
    // Leaving the key out for the null case makes GetNode take its not-found branch.
    if (c.deviceType) map.nodes["DeviceType"] = c.deviceType;
    const std::string result = Kelvorane::detail::AppendNetworkAdapterHintT<FakeEnumeration>("Stop failed.", &map);
    EXPECT_EQ(result, c.hinted ? "Stop failed." + hint : "Stop failed.");
  }
  // The cast keeps the map's type for the template; a bare nullptr has none to deduce.
  EXPECT_EQ(Kelvorane::detail::AppendNetworkAdapterHintT<FakeEnumeration>("x", static_cast<FakeNodeMap*>(nullptr)),
            "x");
}

}  // namespace
