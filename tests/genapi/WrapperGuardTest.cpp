// The wrapper call pattern: every engine exception kind becomes its code with the kind's message,
// the wrapper's unit and the member's name, logged at error priority before it is thrown.
#include <stdexcept>

#include "GenApiTestSupport.h"
#include "SpyNode.h"
#include "genapi/WrapperGuard.h"

namespace {

using namespace genapitest;

// Pairs the kind an engine exception is thrown with, the class name expected in the message, and
// the error code expected from the wrapper.
struct KindCase {
  gcengine::ExceptionKind kind;
  const char* name;
  Error code;
};

const KindCase kKinds[] = {
    {gcengine::ExceptionKind::BadAlloc, "BadAllocException", Kelvorane::GENICAM_ERR_BAD_ALLOCATION},
    {gcengine::ExceptionKind::InvalidArgument, "InvalidArgumentException", Kelvorane::GENICAM_ERR_INVALID_ARGUMENT},
    {gcengine::ExceptionKind::OutOfRange, "OutOfRangeException", Kelvorane::GENICAM_ERR_OUT_OF_RANGE},
    {gcengine::ExceptionKind::Property, "PropertyException", Kelvorane::GENICAM_ERR_PROPERTY},
    {gcengine::ExceptionKind::Runtime, "RuntimeException", Kelvorane::GENICAM_ERR_RUN_TIME},
    {gcengine::ExceptionKind::LogicalError, "LogicalErrorException", Kelvorane::GENICAM_ERR_LOGICAL},
    {gcengine::ExceptionKind::Access, "AccessException", Kelvorane::GENICAM_ERR_ACCESS},
    {gcengine::ExceptionKind::Timeout, "TimeoutException", Kelvorane::GENICAM_ERR_TIMEOUT},
    {gcengine::ExceptionKind::DynamicCast, "DynamicCastException", Kelvorane::GENICAM_ERR_DYNAMIC_CAST},
    {gcengine::ExceptionKind::Generic, "GenericException", Kelvorane::GENICAM_ERR_GENERIC},
};

// The unit is the class that implements the member, not the class of the object: a CategoryNode
// reports GenApi/Node for GetToolTip and GenApi/ValueNode for ToString.
struct MemberCase {
  const char* function;
  const char* unit;
  std::function<void(CategoryNode&)> call;
};

const MemberCase kMembers[] = {
    {"GetToolTip", "GenApi/Node", [](CategoryNode& n) { n.GetToolTip(); }},
    {"GetAccessMode", "GenApi/Node", [](CategoryNode& n) { n.GetAccessMode(); }},
    {"ImposeVisibility", "GenApi/Node", [](CategoryNode& n) { n.ImposeVisibility(Guru); }},
    {"GetChildren", "GenApi/Node",
     [](CategoryNode& n) {
       node_vector v;
       n.GetChildren(v);
     }},
    {"RegisterCallback", "GenApi/Node",
     [](CategoryNode& n) {
       struct Quiet : CNodeCallback {
         using CNodeCallback::CNodeCallback;
         void operator()(ECallbackType) const override {}
         void Destroy() override { delete this; }
       };
       // Destroy deletes the object, so the callback has to come from the heap.
       auto* callback = new Quiet(&n, cbPostOutsideLock);
       try {
         n.RegisterCallback(callback);
       } catch (...) {
         // The spy raises before it stores anything, so nobody else will free the callback. The
         // exception is passed on because the test inspects it outside this function.
         delete callback;  // not registered: still the caller's
         throw;
       }
     }},
    {"ToString", "GenApi/ValueNode", [](CategoryNode& n) { n.ToString(); }},
    {"FromString", "GenApi/ValueNode", [](CategoryNode& n) { n.FromString("1"); }},
    {"GetFeatures", "GenApi/CategoryNode",
     [](CategoryNode& n) {
       value_vector v;
       n.GetFeatures(v);
     }},
};

// The record keeps the plain address of the spy. Tests declare the spy before the wrapper, so that
// the wrapper is destroyed first and never points at a dead node.
std::shared_ptr<Node::NodeImpl> HandleOf(SpyNode& spy) {
  auto handle = std::make_shared<Node::NodeImpl>();
  handle->pNode = &spy;
  return handle;
}

// Runs all ten kinds through all eight members, 80 combinations, over one wrapper. That also shows
// that a failed call leaves the wrapper usable for the next one.
TEST(WrapperGuard, EveryKindBecomesItsCodeInEveryMember) {
  SpyNode spy;
  CategoryNode node(HandleOf(spy));
  for (const auto& kind : kKinds) {
    // The format and its argument combine to "went wrong", so for the Timeout kind the wrapper's
    // message must read "GenICam::TimeoutException= went wrong".
    spy.raise = [&kind] { gcengine::ThrowException(kind.kind, "engine.cpp", 12, "went %s", "wrong"); };
    for (const auto& member : kMembers) {
      SCOPED_TRACE(std::string(kind.name) + " in " + member.function);
      auto e = Raised([&] { member.call(node); });
      EXPECT_EQ(e.GetError(), kind.code);
      EXPECT_EQ(std::string(e.GetErrorMessage()), std::string("GenICam::") + kind.name + "= went wrong");
      EXPECT_STREQ(e.GetFileName(), member.unit);
      EXPECT_STREQ(e.GetFunctionName(), member.function);
      EXPECT_GT(e.GetLineNumber(), 0);
    }
  }
}

// The capture is in place before the call, and exactly one entry is expected, so a failure logged
// twice would show. The entry must name unit, member, engine message and error code.
TEST(WrapperGuard, TheTraceIsLoggedAtErrorPriorityFirst) {
  LogCapture log;
  SpyNode spy;
  Node node(HandleOf(spy));
  spy.raise = [] { GCE_THROW(Timeout, "no answer"); };
  auto e = Raised([&] { node.GetName(); });
  EXPECT_EQ(e.GetError(), Kelvorane::GENICAM_ERR_TIMEOUT);
  auto entries = log.Take();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].priority, 300);
  EXPECT_NE(entries[0].message.find("GenApi/Node"), std::string::npos);
  EXPECT_NE(entries[0].message.find("GetName"), std::string::npos);
  EXPECT_NE(entries[0].message.find("GenICam::TimeoutException= no answer"), std::string::npos);
  EXPECT_NE(entries[0].message.find("GENICAM_ERR_TIMEOUT"), std::string::npos);
}

// Only engine exceptions are translated. A standard exception keeps its type, and a Kelvorane
// exception keeps its function name Inner, where a second wrapping would have put GetToolTip.
TEST(WrapperGuard, OtherExceptionsPassUnchanged) {
  SpyNode spy;
  Node node(HandleOf(spy));
  spy.raise = [] { throw std::runtime_error("plain"); };
  EXPECT_THROW(node.GetToolTip(), std::runtime_error);
  spy.raise = [] { throw Kelvorane::Exception(1, "Elsewhere", "Inner", "kept", Kelvorane::KELVORANE_ERR_ERROR); };
  auto e = Raised([&] { node.GetToolTip(); });
  EXPECT_STREQ(e.GetFunctionName(), "Inner");
  EXPECT_EQ(e.GetError(), Kelvorane::KELVORANE_ERR_ERROR);
}

// One member can fail in two places, at the test for a bound node and at the engine call.
// Different line numbers let a log reader tell which one it was.
TEST(WrapperGuard, BoundTestAndGuardedCallReportTheirOwnLines) {
  SpyNode spy;
  Node bound(HandleOf(spy));
  Node unbound;
  spy.raise = [] { GCE_THROW(Access, "denied"); };
  const int guarded = Raised([&] { bound.GetDisplayName(); }).GetLineNumber();
  const int test = Raised([&] { unbound.GetDisplayName(); }).GetLineNumber();
  EXPECT_NE(guarded, test);
}

// The spy is a node and a category but has no selector interface. Raise stays empty here, so the
// refusals come from the wrapper and not from the engine.
TEST(WrapperGuard, ANodeWithoutSelectorSideIsRefusedAsSelector) {
  SpyNode spy;  // no engine selector side
  Node node(HandleOf(spy));
  value_vector features;
  // A marker entry: had GetSelectedFeatures or GetSelectingFeatures emptied the list before
  // testing for the selector side, the size at the end would be 0.
  features.push_back(nullptr);
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"IsSelector", [&] { node.IsSelector(); }},
      {"GetSelectedFeatures", [&] { node.GetSelectedFeatures(features); }},
      {"GetSelectingFeatures", [&] { node.GetSelectingFeatures(features); }},
  };
  for (const auto& call : calls) ExpectInvalidHandle(call.second, "Selector", "GenApi/Node", call.first);
  EXPECT_EQ(features.size(), 1u);  // untouched
}

}  // namespace
