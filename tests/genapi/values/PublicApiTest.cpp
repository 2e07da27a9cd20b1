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

namespace {

using namespace Kelvorane::GenApi;

int CodeOf(void (*call)()) {
  try {
    call();
  } catch (const Kelvorane::Exception& e) {
    return e.GetError();
  }
  return 0;
}

TEST(ValuesPublicApi, ExportedClassesWorkUnbound) {
  EXPECT_EQ(CodeOf([] { IntegerNode().GetValue(); }), -1006);
  EXPECT_EQ(CodeOf([] { FloatNode().GetMax(); }), -1006);
  EXPECT_EQ(CodeOf([] { BooleanNode().GetValue(); }), -1006);
  EXPECT_EQ(CodeOf([] { CommandNode().Execute(); }), -1006);
  EXPECT_EQ(CodeOf([] { StringNode().GetMaxLength(); }), -1006);
  EXPECT_EQ(CodeOf([] { RegisterNode().GetAddress(); }), -1006);
  EXPECT_EQ(CodeOf([] { IntRegNode().GetLength(); }), -1006);
  EXPECT_EQ(CodeOf([] { FloatRegNode().GetUnit(); }), -1006);
  EXPECT_EQ(CodeOf([] { EnumEntryNode().IsSelfClearing(); }), -1006);
  EXPECT_EQ(CodeOf([] { EnumNode().GetIntValue(); }), -1006);
  EXPECT_EQ(CodeOf([] {
              CEnumerationTRef<_EAccessMode> ref;
              ref.SetNumEnums(5);
              ref.SetValue(RW);
            }),
            -2006);
  EXPECT_EQ(CodeOf([] {
              Kelvorane::GenICam::gcstring text;
              EVisibilityClass::ToString(text, nullptr);
            }),
            -2001);

  _ECachingMode mode = NoCache;
  EXPECT_TRUE(ECachingModeClass::FromString("WriteAround", &mode));
  EXPECT_EQ(std::string(ECachingModeClass::ToString(mode)), "WriteAround");
  int64_autovector_t list(2);
  double_autovector_t copy(3);
  double_autovector_t other(copy);
  EXPECT_EQ(list.size() + other.size(), 5u);
}

}  // namespace
