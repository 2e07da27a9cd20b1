// The value wrappers, lists and enumeration texts as an application sees them: through the shared
// library and the public headers alone.
#include <gtest/gtest.h>

#include <kelvorane/KelvGenApi/BooleanNode.h>
#include <kelvorane/KelvGenApi/CommandNode.h>
#include <kelvorane/KelvGenApi/EnumClasses.h>
#include <kelvorane/KelvGenApi/EnumEntryNode.h>
#include <kelvorane/KelvGenApi/EnumNodeT.h>
#include <kelvorane/Exception.h>
#include <kelvorane/KelvGenApi/FloatNode.h>
#include <kelvorane/KelvGenApi/IntegerNode.h>
#include <kelvorane/KelvGenApi/RegisterBackedNodes.h>
#include <kelvorane/KelvGenApi/RegisterNode.h>
#include <kelvorane/KelvGenApi/StringNode.h>

#include "support/Raised.h"

namespace {

using namespace Kelvorane::GenApi;

using kvsupport::ErrorOf;

// Calls the value wrappers, enumeration classes and lists without a node map. Each wrapper is a
// temporary bound to nothing, so its call must end in an error code instead of touching a node.
// The enumeration text classes and autovectors need no binding and are checked for real results.
TEST(ValuesPublicApi, ExportedClassesWorkUnbound) {
  EXPECT_EQ(ErrorOf([] { IntegerNode().GetValue(); }), -1006);
  EXPECT_EQ(ErrorOf([] { FloatNode().GetMax(); }), -1006);
  EXPECT_EQ(ErrorOf([] { BooleanNode().GetValue(); }), -1006);
  EXPECT_EQ(ErrorOf([] { CommandNode().Execute(); }), -1006);
  EXPECT_EQ(ErrorOf([] { StringNode().GetMaxLength(); }), -1006);
  EXPECT_EQ(ErrorOf([] { RegisterNode().GetAddress(); }), -1006);
  EXPECT_EQ(ErrorOf([] { IntRegNode().GetLength(); }), -1006);
  EXPECT_EQ(ErrorOf([] { FloatRegNode().GetUnit(); }), -1006);
  EXPECT_EQ(ErrorOf([] { EnumEntryNode().IsSelfClearing(); }), -1006);
  EXPECT_EQ(ErrorOf([] { EnumNode().GetIntValue(); }), -1006);
  // The typed reference has been given its number of enum values but no node. Its SetValue answers
  // -2006, an access error, where the untyped wrappers above answer -1006.
  EXPECT_EQ(ErrorOf([] {
              CEnumerationTRef<_EAccessMode> ref;
              ref.SetNumEnums(5);
              ref.SetValue(RW);
            }),
            -2006);
  EXPECT_EQ(ErrorOf([] {
              Kelvorane::GenICam::gcstring text;
              EVisibilityClass::ToString(text, nullptr);
            }),
            -2001);

  _ECachingMode mode = NoCache;
  // mode starts as NoCache, so the text read back next can only be WriteAround if FromString
  // stored its result.
  EXPECT_TRUE(ECachingModeClass::FromString("WriteAround", &mode));
  EXPECT_EQ(std::string(ECachingModeClass::ToString(mode)), "WriteAround");
  int64_autovector_t list(2);
  double_autovector_t copy(3);
  // Copying a list of three gives another of three: 2 + 3 makes the 5 expected below.
  double_autovector_t other(copy);
  EXPECT_EQ(list.size() + other.size(), 5u);
}

}  // namespace
