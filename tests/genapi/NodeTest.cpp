// Node: binding, null comparison, attributes, texts and navigation over a wrapped engine map.
#include "GenApiTestSupport.h"

#include <kelvorane/KelvGenApi/BooleanNode.h>
#include <kelvorane/KelvGenApi/CommandNode.h>
#include <kelvorane/KelvGenApi/EnumEntryNode.h>
#include <kelvorane/KelvGenApi/EnumNodeT.h>
#include <kelvorane/KelvGenApi/PortNode.h>
#include <kelvorane/KelvGenApi/RegisterBackedNodes.h>
#include <kelvorane/KelvGenApi/RegisterNode.h>

namespace {

using namespace genapitest;

// Checks the Node wrapper against the engine map it wraps, from an unbound wrapper through
// attributes, texts and navigation to rebinding. A wrapper reaches its engine node through a
// handle record that several wrappers may share, and keeps its node map apart from that record.
// Navigation asks the engine for nodes and then turns each into the node map's own wrapper, which
// is why results are compared by pointer. The table of calls pairs each method with the function
// name its error must carry.
struct UnboundCase {
  const char* function;
  std::function<void(Node&)> call;
};

TEST(NodeUnbound, AnswersWithoutNodeAndRefusesTheRest) {
  Node node;
  EXPECT_TRUE(node == 0);
  EXPECT_FALSE(node != 0);
  EXPECT_EQ(node.GetNodeMap(), nullptr);
  EXPECT_EQ(node.GetAccessMode(), NI);

  node_vector nodes;
  value_vector values;
  Kelvorane::GenICam::gcstring_vector names;
  gcstring value, attribute;
  const UnboundCase cases[] = {
      {"GetName", [](Node& n) { n.GetName(); }},
      {"GetToolTip", [](Node& n) { n.GetToolTip(); }},
      {"GetVisibility", [](Node& n) { n.GetVisibility(); }},
      {"ImposeAccessMode", [](Node& n) { n.ImposeAccessMode(RO); }},
      {"IsSelector", [](Node& n) { n.IsSelector(); }},
      {"GetChildren", [&](Node& n) { n.GetChildren(nodes); }},
      {"GetSelectedFeatures", [&](Node& n) { n.GetSelectedFeatures(values); }},
      {"GetAlias", [](Node& n) { n.GetAlias(); }},
      {"GetPropertyNames", [&](Node& n) { n.GetPropertyNames(names); }},
      {"GetProperty", [&](Node& n) { n.GetProperty("x", value, attribute); }},
      {"RegisterCallback", [](Node& n) { n.RegisterCallback(nullptr); }},
      {"DeregisterCallback", [](Node& n) { n.DeregisterCallback(1); }},
      {"SetNodeHandle", [](Node& n) { n.SetNodeHandle(std::make_shared<Node::NodeImpl>()); }},
  };
  // The binding is tested before the arguments: RegisterCallback(nullptr) reports an invalid
  // handle here, whereas on a bound wrapper the same call reports an invalid parameter.
  for (const auto& c : cases) {
    ExpectInvalidHandle([&] { c.call(node); }, "Node", "GenApi/Node", c.function);
  }
}

TEST(NodeUnbound, NullComparisonAcceptsOnlyZero) {
  WrappedMap map;
  // Runs once with an unbound and once with a bound wrapper, as the check on the number must not
  // depend on the binding. The cast gives both list elements the same type, without which the
  // list's type could not be deduced.
  for (Node* node : {static_cast<Node*>(nullptr), &map["Width"]}) {
    Node unbound;
    Node& n = node != nullptr ? *node : unbound;
    auto eq = Raised([&] { (void)(n == 5); });
    EXPECT_EQ(eq.GetError(), Kelvorane::KELVORANE_ERR_INVALID_PARAMETER);
    EXPECT_STREQ(eq.GetFunctionName(), "operator==");
    // rfind with position 0 can match only at the start, so this is a prefix test and leaves the
    // rest of the message open.
    EXPECT_EQ(std::string(eq.GetErrorMessage()).rfind("operator ==Invalid parameter nMustBeNull = 5", 0), 0u)
        << eq.GetErrorMessage();
    auto ne = Raised([&] { (void)(n != -1); });
    EXPECT_STREQ(ne.GetFunctionName(), "operator!=");
    EXPECT_EQ(std::string(ne.GetErrorMessage()).rfind("operator !=", 0), 0u);
  }
  EXPECT_TRUE(map["Width"] != 0);
  EXPECT_FALSE(map["Width"] == 0);
}

TEST(NodeAttributes, ForwardTheEngineAnswers) {
  WrappedMap map;
  Node& width = map["Width"];
  EXPECT_EQ(width.GetName(), gcstring("Width"));
  // The full name puts the namespace in front: NameSpace="Standard" turns Width into Std::Width.
  EXPECT_EQ(width.GetName(true), gcstring("Std::Width"));
  EXPECT_EQ(width.GetToolTip(), gcstring("Image width"));
  EXPECT_EQ(width.GetDescription(), gcstring("Width of the image"));
  EXPECT_EQ(width.GetDisplayName(), gcstring("Image Width"));
  EXPECT_EQ(width.GetDocuURL(), gcstring("http://example.com/width"));
  EXPECT_EQ(width.GetEventID(), gcstring("1A2B"));
  EXPECT_EQ(width.GetDeviceName(), gcstring(map.engine->GetDeviceName().c_str()));
  EXPECT_EQ(width.GetNameSpace(), Standard);
  EXPECT_EQ(width.GetVisibility(), Expert);
  EXPECT_EQ(width.GetPrincipalInterfaceType(), intfIInteger);
  EXPECT_EQ(map["Root"].GetPrincipalInterfaceType(), intfICategory);
  EXPECT_TRUE(width.IsFeature());
  // A node counts as a feature when a category lists it; Hidden is reachable only through its
  // selector.
  EXPECT_FALSE(map["Hidden"].IsFeature());
  EXPECT_FALSE(width.IsDeprecated());
  EXPECT_EQ(width.GetAccessMode(), RW);
  EXPECT_EQ(width.GetPollingTime(), map.Engine("Width")->GetPollingTime());
  // The cast compares the two enumerations by number, so their enumerators have to stay in step.
  EXPECT_EQ(width.GetCachingMode(), static_cast<ECachingMode>(map.Engine("Width")->GetCachingMode()));
  EXPECT_TRUE(map["GainSelector"].IsSelector());
  EXPECT_FALSE(width.IsSelector());

  // An imposed mode is seen by every wrapper of the node.
  width.ImposeAccessMode(RO);
  Node other;
  // `other` gets a record of its own but the same engine node, where the imposed mode is kept.
  other.SetReference(&width);
  EXPECT_EQ(other.GetAccessMode(), RO);
  width.ImposeVisibility(Guru);
  EXPECT_EQ(other.GetVisibility(), Guru);
  width.InvalidateNode();
}

TEST(NodeTexts, PropertiesOverwriteAndNamesAppend) {
  WrappedMap map;
  Node& width = map["Width"];
  // Old contents make it visible that both outputs are written, even when the property does not
  // exist and the answer is false.
  gcstring value("old"), attribute("old");
  EXPECT_TRUE(width.GetProperty("ToolTip", value, attribute));
  EXPECT_EQ(value, gcstring("Image width"));
  EXPECT_FALSE(width.GetProperty("NoSuchProperty", value, attribute));
  EXPECT_EQ(value, gcstring(""));
  EXPECT_EQ(attribute, gcstring(""));

  Kelvorane::GenICam::gcstring_vector names;
  names.push_back("kept");
  width.GetPropertyNames(names);
  gcengine::gcstring_vector engineNames;
  map.Engine("Width")->GetPropertyNames(engineNames);
  // The entry already present plus the engine's names; the engine's first name therefore lands at
  // index 1.
  ASSERT_EQ(names.size(), engineNames.size() + 1);
  EXPECT_EQ(names[0], gcstring("kept"));
  EXPECT_EQ(names[1], gcstring(engineNames[0].c_str()));
}

TEST(NodeNavigation, ReturnsTheNodeMapsOwnWrappers) {
  WrappedMap map;
  // Must be the very object the map holds for Offset, not a second wrapper for the same node.
  EXPECT_EQ(map["Width"].GetAlias(), map.As<INode>("Offset"));
  EXPECT_EQ(map["Offset"].GetAlias(), nullptr);
  EXPECT_EQ(map["Width"].GetCastAlias(), nullptr);

  node_vector children;
  children.push_back(nullptr);  // emptied first
  map["Offset"].GetChildren(children, ctReadingChildren);
  gcengine::NodeList_t engineChildren;
  map.Engine("Offset")->GetChildren(engineChildren, gcengine::ctReadingChildren);
  ASSERT_EQ(children.size(), engineChildren.size());
  // Without this, two empty lists would pass and the loop would check nothing.
  ASSERT_FALSE(engineChildren.empty());
  for (size_t i = 0; i < children.size(); ++i) {
    EXPECT_EQ(children[i], map.As<INode>(engineChildren[i]->GetName()));
  }

  node_vector parents;
  map["OffsetValue"].GetParents(parents);
  // Offset takes its value from OffsetValue through pValue, which makes it the single parent.
  ASSERT_EQ(parents.size(), 1u);
  EXPECT_EQ(parents[0], map.As<INode>("Offset"));

  // Hidden is selected but no feature: filtered out.
  value_vector selected;
  map["GainSelector"].GetSelectedFeatures(selected);
  // GainSelector names Gain, Hidden and Offset; dropping Hidden leaves 2, in the order of the
  // description.
  ASSERT_EQ(selected.size(), 2u);
  EXPECT_EQ(selected[0], map.As<IValue>("Gain"));
  EXPECT_EQ(selected[1], map.As<IValue>("Offset"));

  value_vector selecting;
  // The filter looks at the nodes found, not at the node asked: Hidden is no feature, but its
  // selector is one and is returned.
  map["Hidden"].GetSelectingFeatures(selecting);
  ASSERT_EQ(selecting.size(), 1u);
  EXPECT_EQ(selecting[0], map.As<IValue>("GainSelector"));
}

TEST(NodeNavigation, WithoutNodeMapEveryEntryIsNull) {
  WrappedMap map;
  Node loose(map["Offset"].GetNodeHandle());  // bound, but no node map
  node_vector children;
  loose.GetChildren(children, ctReadingChildren);
  // The engine still supplies the children. Only the step from name to wrapper fails without a
  // node map, so the list keeps its length and holds nulls.
  ASSERT_FALSE(children.empty());
  for (INode* child : children) EXPECT_EQ(child, nullptr);
  Node alias(map["Width"].GetNodeHandle());
  EXPECT_EQ(alias.GetAlias(), nullptr);
}

TEST(NodeBinding, SetReferenceCopiesNodeAndNodeMap) {
  // Both maps come from one description and have the same node names, so only the map id and the
  // wrapper pointers show which of them a node is bound to.
  WrappedMap map, other;
  Node node;
  node.SetReference(&other["Width"]);
  EXPECT_TRUE(node != 0);
  EXPECT_EQ(node.GetNodeMap(), other.Id());
  EXPECT_EQ(node.GetAlias(), other.As<INode>("Offset"));
  // The record stays the wrapper's own.
  EXPECT_NE(node.GetNodeHandle(), other["Width"].GetNodeHandle());

  // Binding again replaces the node and the node map together; a map left over from `other` would
  // send navigation to the wrong wrappers.
  node.SetReference(&map["Gain"]);
  EXPECT_EQ(node.GetName(), gcstring("Gain"));
  EXPECT_EQ(node.GetNodeMap(), map.Id());
}

TEST(NodeBinding, BindingToItselfOrToASharerKeepsTheBinding) {
  WrappedMap map;
  Node& width = map["Width"];
  // Source and target are the same object here, so node and map must be read before the old
  // binding is cleared.
  width.SetReference(&width);
  EXPECT_EQ(width.GetName(), gcstring("Width"));
  EXPECT_EQ(width.GetNodeMap(), map.Id());

  Node sharer(width.GetNodeHandle());
  // Two wrappers, one record: the write goes to the record the node is read from, and clearing it
  // first would lose the node for both.
  sharer.SetReference(&width);
  EXPECT_EQ(sharer.GetName(), gcstring("Width"));
  // The cast hands the wrapper over by its selector interface, and the node behind it must still
  // be found.
  width.SetReference(static_cast<ISelector*>(&sharer));
  EXPECT_EQ(width.GetName(), gcstring("Width"));
}

TEST(NodeBinding, UnbindingReachesEveryHolderOfTheRecord) {
  WrappedMap map;
  Node sharer(map["Gain"].GetNodeHandle());
  // Clears the node inside the shared record instead of letting go of the record, so `sharer`
  // becomes null too although nobody touched it.
  map["Gain"].SetReference(static_cast<INode*>(nullptr));
  EXPECT_TRUE(map["Gain"] == 0);
  EXPECT_EQ(map["Gain"].GetNodeMap(), nullptr);
  EXPECT_TRUE(sharer == 0);
}

// A selector that is no library wrapper.
struct ForeignSelector final : ISelector {
  EAccessMode GetAccessMode() const override { return RW; }
  bool IsSelector() const override { return true; }
  // Leaves the list as it is; the test needs the type, not its answers.
  void GetSelectedFeatures(value_vector&) const override {}
  void GetSelectingFeatures(value_vector&) const override {}
};

TEST(NodeBinding, ForeignSelectorUnbinds) {
  WrappedMap map;
  Node node;
  node.SetReference(&map["Width"]);
  ForeignSelector foreign;
  // Starting from a bound wrapper shows that the old node and node map are both dropped. There is
  // no engine node to take from this selector, and keeping the old one would leave the wrapper on
  // a node the caller meant to replace.
  node.SetReference(&foreign);
  EXPECT_TRUE(node == 0);
  EXPECT_EQ(node.GetNodeMap(), nullptr);
}

TEST(NodeBinding, SetNodeHandleNeedsABoundWrapper) {
  WrappedMap map;
  Node unbound;
  // The wrapper's own binding is checked even though the handle offered is a good one; after the
  // refusal it is still unbound.
  auto e = Raised([&] { unbound.SetNodeHandle(map["Width"].GetNodeHandle()); });
  EXPECT_EQ(e.GetError(), Kelvorane::KELVORANE_ERR_INVALID_HANDLE);
  EXPECT_TRUE(unbound == 0);

  Node bound(map["Width"].GetNodeHandle());
  // Swaps the whole record, so the name now comes from Gain.
  bound.SetNodeHandle(map["Gain"].GetNodeHandle());
  EXPECT_EQ(bound.GetName(), gcstring("Gain"));
  // This wrapper is bound, so the handle check passes and the null argument is what gets refused.
  EXPECT_EQ(Raised([&] { bound.SetNodeHandle(nullptr); }).GetError(), Kelvorane::KELVORANE_ERR_INVALID_PARAMETER);
}

// The wrapper classes keep the layout applications built against these headers allocate them with
// (an application's own IntegerNode, or a class derived from one): the node base holds its handle
// record, its callback records and its node map, and nothing more; what a wrapper needs beyond that
// lives behind the record or in the node map. Sizes of the 64-bit Linux ABI the library ships for.
#if defined(__x86_64__) && defined(__linux__)
namespace layout {
// Serves only to instantiate the enumeration template below.
enum class Kind { kOne };
// Checked at compile time, so a changed layout stops the build. One more pointer in Node can raise
// 64 to 72 and move the members of the classes built on it, while an application compiled earlier
// would go on using the old offsets.
static_assert(sizeof(Node) == 64);
static_assert(sizeof(ValueNode) == 88);
static_assert(sizeof(CategoryNode) == 112);
static_assert(sizeof(PortNode) == 112);
static_assert(sizeof(IntegerNode) == 120 && sizeof(FloatNode) == 120 && sizeof(BooleanNode) == 120);
static_assert(sizeof(StringNode) == 120 && sizeof(CommandNode) == 120 && sizeof(RegisterNode) == 120);
static_assert(sizeof(EnumNode) == 120 && sizeof(EnumEntryNode) == 120);
static_assert(sizeof(IntRegNode) == 152 && sizeof(FloatRegNode) == 152 && sizeof(StringRegNode) == 152);
static_assert(sizeof(detail::EnumReferenceTable) == 80);
// The template is instantiated in the application's own code, so its size matters there just as
// the sizes of the plain wrappers do.
static_assert(sizeof(CEnumerationTRef<Kind>) == 216);
}  // namespace layout
#endif

}  // namespace
