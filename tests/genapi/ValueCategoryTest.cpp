// ValueNode, CategoryNode and CPointer over a wrapped engine map.
#include "GenApiTestSupport.h"
#include <kelvorane/KelvGenApi/Pointer.h>

namespace {

using namespace genapitest;

// A default-constructed ValueNode has no engine node, so each call must be refused with the type
// name Value and the unit of ValueNode, not that of its Node base.
TEST(ValueNode, UnboundValueLevelIsRefusedAsValue) {
  ValueNode value;
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"GetNode", [&] { value.GetNode(); }},
      {"ToString", [&] { value.ToString(); }},
      {"FromString", [&] { value.FromString("1"); }},
      {"IsValueCacheValid", [&] { value.IsValueCacheValid(); }},
  };
  for (const auto& call : calls) ExpectInvalidHandle(call.second, "Value", "GenApi/ValueNode", call.first);
}

TEST(ValueNode, ReadsAndWritesTheBoundNodeAsText) {
  WrappedMap map;
  IValue* width = map.As<IValue>("Width");
  EXPECT_EQ(width->ToString(), gcstring("640"));
  width->FromString("32");
  // Reads the value back from the engine node itself, which shows that the write passed through
  // the wrapper and was not just kept in it.
  EXPECT_EQ(dynamic_cast<gcengine::IInteger&>(*map.Engine("Width")).GetValue(), 32);
  // GetNode has to give the map's own wrapper, the same object a lookup by name returns, so that
  // callers can compare the pointers.
  EXPECT_EQ(width->GetNode(), map.As<INode>("Width"));
  width->IsValueCacheValid();
  auto e = Raised([&] { width->FromString("1"); });  // below Min
  EXPECT_EQ(e.GetError(), Kelvorane::GENICAM_ERR_OUT_OF_RANGE);
  EXPECT_STREQ(e.GetFunctionName(), "FromString");

  ValueNode bound;
  bound.SetReference(map.As<INode>("Gain"));
  EXPECT_EQ(bound.ToString(), map.As<IValue>("Gain")->ToString());
  EXPECT_EQ(bound.GetNode(), static_cast<INode*>(&bound));  // itself, not the reference

  // Binding to null is the way to release the node. The wrapper then compares equal to 0, and its
  // value calls are refused as if it had never been bound.
  bound.SetReference(static_cast<INode*>(nullptr));
  EXPECT_TRUE(bound == 0);
  EXPECT_EQ(Raised([&] { bound.ToString(); }).GetError(), Kelvorane::KELVORANE_ERR_INVALID_HANDLE);
}

// SetReference accepts a node that lacks a value side: GetName still answers for the port, while
// ToString is refused with the same message an unbound value gives.
TEST(ValueNode, BoundToANodeWithoutValueOnlyTheNodeLevelWorks) {
  WrappedMap map;
  ValueNode value;
  value.SetReference(&map["Device"]);  // a port
  EXPECT_EQ(value.GetName(), gcstring("Device"));
  EXPECT_EQ(Raised([&] { value.ToString(); }).GetErrorMessage(), std::string("Invalid handle of type Value."));

  // A node-map wrapper rebound through its shared record to a port: refused, not dereferenced.
  Node& width = map["Width"];
  width.SetReference(&map["Device"]);
  EXPECT_EQ(Raised([&] { map.As<IValue>("Width")->ToString(); }).GetError(), Kelvorane::KELVORANE_ERR_INVALID_HANDLE);
}

// Source and target of SetReference can be the same wrapper or share one record. Clearing the
// target before reading the source would lose the node in both cases.
TEST(ValueNode, BindingToItselfKeepsItBound) {
  WrappedMap map;
  IValue* gain = map.As<IValue>("Gain");
  const gcstring before = gain->ToString();
  gain->SetReference(gain);
  EXPECT_EQ(gain->ToString(), before);
  // The new wrapper is built on Gain's own handle, so gain and sharer are two objects over one
  // record, and both must still work after the call.
  ValueNode sharer(map["Gain"].GetNodeHandle());
  sharer.SetReference(gain);
  EXPECT_NO_THROW(sharer.ToString());
  EXPECT_NO_THROW(gain->ToString());
}

// Width is listed twice and must come back twice, as the same wrapper pointer. The size of 5 also
// shows that the null put in beforehand was removed, since appending would give 6.
TEST(CategoryNode, ListsFeaturesInOrderWithDuplicates) {
  WrappedMap map;
  value_vector features;
  features.push_back(nullptr);  // emptied first
  map.As<ICategory>("Root")->GetFeatures(features);
  const char* expected[] = {"Width", "GainSelector", "Gain", "Sub", "Width"};
  ASSERT_EQ(features.size(), 5u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(features[i], map.As<IValue>(expected[i])) << i;
}

// A category built from a bare handle can still list the engine's five features, but has no node
// map in which to find their wrappers. It keeps the count and fills each place with null.
TEST(CategoryNode, WithoutNodeMapEveryFeatureIsNull) {
  WrappedMap map;
  CategoryNode loose(map["Root"].GetNodeHandle());
  value_vector features;
  loose.GetFeatures(features);
  ASSERT_EQ(features.size(), 5u);
  for (IValue* feature : features) EXPECT_EQ(feature, nullptr);
}

TEST(CategoryNode, BindsItsLevelOnlyToACategory) {
  WrappedMap map;
  CategoryNode category;
  ExpectInvalidHandle(
      [&] {
        value_vector v;
        category.GetFeatures(v);
      },
      "selector", "GenApi/CategoryNode", "GetFeatures");

  // Binding the same object first to a category and then to an integer shows that each
  // SetReference works out the category side anew, and that none is left over from Sub.
  category.SetReference(&map["Sub"]);
  value_vector features;
  category.GetFeatures(features);
  ASSERT_EQ(features.size(), 1u);
  EXPECT_EQ(features[0], map.As<IValue>("Offset"));

  category.SetReference(&map["Width"]);  // no category: value and Node levels bind
  EXPECT_EQ(category.ToString(), gcstring("640"));
  EXPECT_EQ(Raised([&] { category.GetFeatures(features); }).GetError(), Kelvorane::KELVORANE_ERR_INVALID_HANDLE);

  // A node-map category rebound through its shared record to an integer: refused.
  map["Root"].SetReference(&map["Width"]);
  EXPECT_EQ(Raised([&] { map.As<ICategory>("Root")->GetFeatures(features); }).GetError(),
            Kelvorane::KELVORANE_ERR_INVALID_HANDLE);
}

TEST(CPointer, EmptyPointerRaisesLogicalErrorWithoutLog) {
  WrappedMap map;
  LogCapture log;
  // A pointer can be empty in two ways: it was given null, or it was given a node of another kind.
  // Width is an integer, so the conversion to ICategory yields nothing.
  for (IBase* base : {static_cast<IBase*>(nullptr), static_cast<IBase*>(map.As<INode>("Width"))}) {
    CPointer<ICategory> category(base);
    EXPECT_FALSE(category.IsValid());
    EXPECT_FALSE(IsReadable(category));
    EXPECT_FALSE(IsAvailable(category));
    // The exception comes from operator-> itself, so GetFeatures is never entered. The access
    // tests above take the same empty pointer and answer false instead of raising.
    auto e = Raised([&] { category->GetFeatures(*std::make_unique<value_vector>()); });
    EXPECT_EQ(e.GetError(), Kelvorane::GENICAM_ERR_LOGICAL);
    EXPECT_STREQ(e.GetErrorMessage(), "LogicalErrorException NULL pointer dereferenced");
    EXPECT_STREQ(e.GetFunctionName(), "operator->");
    EXPECT_STREQ(e.GetFileName(), "../../include/KelvGenApi/Pointer");
  }
  EXPECT_TRUE(log.Take().empty());
}

TEST(CPointer, AccessTestsFollowTheAccessMode) {
  WrappedMap map;
  CPointer<IValue> width(map.As<INode>("Width"));
  ASSERT_TRUE(width.IsValid());
  EXPECT_EQ(width->ToString(), gcstring("640"));
  EXPECT_TRUE(IsReadable(width) && IsWritable(width) && IsAvailable(width));

  // Width starts readable and writable. Imposing RO takes away writing alone, and WO on Gain below
  // takes away reading alone; IsAvailable stays true in both cases.
  map["Width"].ImposeAccessMode(RO);
  EXPECT_TRUE(IsReadable(width));
  EXPECT_FALSE(IsWritable(width));
  EXPECT_TRUE(IsAvailable(width));

  CPointer<INode> gain(map.As<INode>("Gain"));
  map["Gain"].ImposeAccessMode(WO);
  EXPECT_FALSE(IsReadable(gain));
  EXPECT_TRUE(IsWritable(gain));
  EXPECT_TRUE(IsAvailable(gain));

  // A valid pointer to a wrapper without an engine node also counts as unavailable, and asking for
  // its access raises nothing.
  Node unbound;
  EXPECT_FALSE(IsAvailable(static_cast<IBase*>(&unbound)));
  EXPECT_FALSE(IsReadable(CPointer<INode>(&unbound)));
}

}  // namespace
