// What every value wrapper shares: the unbound report, binding by reference, the refusal to rebind
// a node map's own wrapper, and the register-backed classes' two halves.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <kelvorane/KelvGenApi/EnumNodeT.h>
#include "LogCapture.h"
#include "ValuesFixture.h"

namespace {

using namespace valuestest;

// Checks the binding rules that the wrappers have in common, from unbound through bound to
// released. A member declared by a test can be bound, rebound and cleared at will, while a wrapper
// owned by the node map keeps its node for life. The node half and the value half of a wrapper
// bind separately, and a register-backed class adds a register half with its own check. So one
// wrapper may answer for its name and still report an invalid handle for its value. Where binding
// matters, the tests also go down to device memory or count the shares of a handle.
struct UnboundCase {
  const char* what;
  std::function<void()> call;
  // The name as the message prints it, which need not be the class: FloatNode reports "Float" and
  // CommandNode "ICommand".
  const char* typeName;
  const char* file;
  // The member that reports the error, not always the one called: operator= of a BooleanNode ends
  // in SetValue and operator() in GetValue.
  const char* function;
};

TEST(WrapperFrame, UnboundWrappersReportInvalidHandleWithTheirTypeName) {
  IntegerNode integer;
  FloatNode floating;
  BooleanNode boolean;
  CommandNode command;
  StringNode text;
  RegisterNode reg;
  EnumEntryNode entry;
  EnumNode enumeration;
  StringRegNode stringReg;
  // The buffer and both lists start with known content, so the checks after the loop can show that
  // a failed call left its output arguments alone.
  uint8_t buffer[4] = {1, 2, 3, 4};
  Kelvorane::GenICam::gcstring_vector names;
  names.push_back("kept");
  node_vector entries;
  entries.push_back(nullptr);

  const std::vector<UnboundCase> cases = {
      {"integer read", [&] { integer.GetValue(); }, "IntegerNode", "GenApi/IntegerNode", "GetValue"},
      {"integer operator*", [&] { *integer; }, "IntegerNode", "GenApi/IntegerNode", "operator*"},
      {"integer list", [&] { integer.GetListOfValidValues(); }, "IntegerNode", "GenApi/IntegerNode",
       "GetListOfValidValues"},
      {"float min", [&] { floating.GetMin(); }, "Float", "GenApi/FloatNode", "GetMin"},
      {"float unit", [&] { floating.GetUnit(); }, "Float", "GenApi/FloatNode", "GetUnit"},
      {"boolean operator=", [&] { boolean = true; }, "BooleanNode", "GenApi/BooleanNode", "SetValue"},
      {"boolean operator()", [&] { boolean(); }, "BooleanNode", "GenApi/BooleanNode", "GetValue"},
      {"command execute", [&] { command.Execute(true); }, "ICommand", "GenApi/CommandNode", "Execute"},
      {"command operator()", [&] { command(); }, "ICommand", "GenApi/CommandNode", "operator()"},
      {"command done", [&] { command.IsDone(true); }, "ICommand", "GenApi/CommandNode", "IsDone"},
      {"string write", [&] { text = "x"; }, "String", "GenApi/StringNode", "operator="},
      {"string max", [&] { text.GetMaxLength(); }, "String", "GenApi/StringNode", "GetMaxLength"},
      {"register get", [&] { reg.Get(buffer, 4, false, false); }, "RegisterNode", "GenApi/RegisterNode", "Get"},
      {"entry symbolic", [&] { entry.GetSymbolic(); }, "EnumEntry", "GenApi/EnumEntryNode", "GetSymbolic"},
      {"enum symbolics", [&] { enumeration.GetSymbolics(names); }, "EnumNode", "GenApi/EnumNode", "GetSymbolics"},
      {"enum entries", [&] { enumeration.GetEntries(entries); }, "EnumNode", "GenApi/EnumNode", "GetEntries"},
      {"enum operator*", [&] { *enumeration; }, "EnumNode", "GenApi/EnumNode", "operator*"},
      {"string-register value half", [&] { stringReg.GetValue(); }, "String", "GenApi/StringNode", "GetValue"},
      {"string-register register half", [&] { stringReg.GetLength(); }, "RegisterNode", "GenApi/RegisterNode",
       "GetLength"},
  };
  for (const UnboundCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with an empty log, so exactly one entry must come from its own call.
    ClearErrorLog();
    const Raised r = Catch(c.call);
    EXPECT_EQ(r.code, -1006);
    EXPECT_EQ(r.message, std::string("Invalid handle of type ") + c.typeName + ".");
    EXPECT_EQ(r.file, c.file);
    EXPECT_EQ(r.function, c.function);
    // An assertion and not an expectation, because the next line reads entry 0.
    ASSERT_EQ(ErrorLog().size(), 1u);
    EXPECT_NE(ErrorLog()[0].find(c.file), std::string::npos);
  }
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(names.size(), 1u);
  EXPECT_EQ(entries.size(), 1u);
}

TEST(WrapperFrame, MembersBindToTheirKindOnly) {
  ValueMap map;
  IntegerNode integer;
  integer.SetReference(map["Gain"]);  // a float
  // SetReference accepts a node of the wrong kind without an error. The mismatch shows at the
  // first use of the integer side, while name and node map already answer for Gain.
  EXPECT_EQ(Catch([&] { integer.GetValue(); }).code, -1006);
  EXPECT_EQ(std::string(integer.GetName()), "Gain");
  EXPECT_EQ(integer.GetNodeMap(), map.Id());

  BooleanNode boolean;
  boolean.SetReference(map["Start"]);  // a command
  EXPECT_EQ(Catch([&] { boolean.GetValue(); }).code, -1006);
  EXPECT_EQ(std::string(boolean.GetName()), "Start");

  CommandNode command;
  command.SetReference(map["Enable"]);
  EXPECT_EQ(Catch([&] { command.IsDone(); }).message, "Invalid handle of type ICommand.");

  // The same member binds again, now to a real integer, and nothing of the float is left over.
  integer.SetReference(map["Width"]);
  integer.SetValue(64);
  EXPECT_EQ(map.port.Le(0x1000, 4), 64);

  // Two members bound to one wrapper keep records of their own.
  IntegerNode second;
  second.SetReference(map["Width"]);
  // Clearing one member must not unbind the other: second still reads the 64 written through
  // integer.
  integer.SetReference(nullptr);
  EXPECT_EQ(Catch([&] { integer.GetValue(); }).code, -1006);
  EXPECT_EQ(integer.GetNodeMap(), nullptr);
  EXPECT_EQ(second.GetValue(), 64);

  // Binding to a member bound to the same node, and to itself, keeps the binding.
  integer.SetReference(&second);
  // Self-binding is the delicate case: dropping the old reference before taking the new one would
  // lose the node.
  integer.SetReference(&integer);
  EXPECT_EQ(integer.GetValue(), 64);
}

TEST(WrapperFrame, NodeMapsOwnWrapperRefusesRebinding) {
  ValueMap map;
  struct Case {
    const char* owner;
    const char* other;
  };
  // Each pair names a wrapper of the map and the node it is asked to take. The pairs mix matching
  // and foreign kinds, and Enable is even offered itself, because the refusal depends on who owns
  // the wrapper and not on what is offered.
  for (const Case& c : {Case{"Width", "Pow2"}, Case{"Gain", "FloatWithIntCast"}, Case{"Mode", "Gain"},
                        Case{"WidthReg", "Plain"}, Case{"Lut", "Label"}, Case{"Enable", "Enable"}}) {
    SCOPED_TRACE(c.owner);
    INode* owner = map[c.owner];
    const Raised r = Catch([&] { owner->SetReference(map[c.other]); });
    EXPECT_EQ(r.code, -2005);
    EXPECT_EQ(r.function, "SetReference");
    EXPECT_EQ(r.message.rfind("GenICam::LogicalErrorException= ", 0), 0u) << r.message;
    EXPECT_EQ(std::string(owner->GetName()), c.owner);
  }
  // Beyond the name, the value path must have survived: both wrappers read the 320 placed at
  // 0x1000, ignoring the cache.
  map.port.SetLe(0x1000, 4, 320);
  EXPECT_EQ(map.As<IInteger>("Width").GetValue(false, true), 320);
  EXPECT_EQ(map.As<IInteger>("WidthReg").GetValue(false, true), 320);
}

TEST(WrapperFrame, RegisterBackedWrappersAreBothKinds) {
  ValueMap map;
  // The factory's choice: values stored as registers get the register-backed classes.
  EXPECT_NE(dynamic_cast<IntRegNode*>(map["WidthReg"]), nullptr);
  EXPECT_NE(dynamic_cast<FloatRegNode*>(map["TemperatureReg"]), nullptr);
  EXPECT_NE(dynamic_cast<StringRegNode*>(map["UserID"]), nullptr);
  EXPECT_EQ(dynamic_cast<IRegister*>(map["Width"]), nullptr);
  EXPECT_EQ(dynamic_cast<IRegister*>(map["Label"]), nullptr);

  // Both references lead to the same wrapper, once as a number and once as bytes.
  auto& widthValue = map.As<IInteger>("WidthReg");
  auto& widthBytes = map.As<IRegister>("WidthReg");
  widthValue.SetValue(0x01020304);
  uint8_t bytes[4] = {};
  widthBytes.Get(bytes, 4, false, true);
  // The register is little-endian, so 0x01020304 is stored as 04 03 02 01.
  EXPECT_EQ(bytes[0], 0x04);
  EXPECT_EQ(bytes[3], 0x01);
  EXPECT_EQ(widthBytes.GetLength(), 4);
  EXPECT_EQ(widthBytes.GetAddress(), 0x1000);

  auto& temperature = map.As<IFloat>("TemperatureReg");
  temperature.SetValue(36.5);
  double raw = 0;
  // Copies the eight register bytes straight into a double. The comparison holds on a host that
  // keeps doubles little-endian, as the register does.
  map.As<IRegister>("TemperatureReg").Get(reinterpret_cast<uint8_t*>(&raw), 8, false, true);
  EXPECT_EQ(raw, 36.5);

  auto& user = map.As<IString>("UserID");
  user = "operator";
  char text[16] = {};
  // Reads the whole register. The comparison stops at the first zero byte, so what follows the
  // eight letters of "operator" must begin with one.
  map.As<IRegister>("UserID").Get(reinterpret_cast<uint8_t*>(text), 16, false, true);
  EXPECT_STREQ(text, "operator");
  // The text has 17 characters for a register of 16 bytes.
  EXPECT_EQ(Catch([&] { user = "seventeen chars!!"; }).code, -2002);

  // Each half binds by its own test.
  IntRegNode member;
  member.SetReference(map["Lut"]);  // a plain register
  // Lut offers bytes but no integer, so the value half reports its own type name while the
  // register half works. Binding to Plain below turns this around.
  EXPECT_EQ(Catch([&] { member.GetValue(); }).message, "Invalid handle of type IntegerNode.");
  EXPECT_EQ(member.GetLength(), 16);
  member.SetReference(map["Plain"]);  // an integer that is no register
  EXPECT_EQ(member.GetValue(), 5);
  EXPECT_EQ(Catch([&] { member.GetLength(); }).message, "Invalid handle of type RegisterNode.");
  member.SetReference(map["WidthReg"]);
  EXPECT_EQ(member.GetValue(), 0x01020304);
  EXPECT_EQ(member.GetAddress(), 0x1000);
  member.SetReference(nullptr);
  // Null clears the register half too, not just the value half.
  EXPECT_EQ(Catch([&] { member.GetAddress(); }).code, -1006);

  // Assigned through the classes themselves, as through their value interfaces.
  auto& widthReg = *dynamic_cast<IntRegNode*>(map["WidthReg"]);
  // The assignment returns the integer interface of the same wrapper, so its address equals that
  // of widthValue.
  EXPECT_EQ(&(widthReg = 640), &widthValue);
  EXPECT_EQ(widthValue.GetValue(), 640);
  *dynamic_cast<FloatRegNode*>(map["TemperatureReg"]) = 20.5;
  EXPECT_EQ(temperature.GetValue(), 20.5);
  *dynamic_cast<StringRegNode*>(map["UserID"]) = "owner";
  EXPECT_EQ(std::string(user.GetValue()), "owner");
  // 0x100000000 is 4294967296, one more than an unsigned register of four bytes can hold.
  EXPECT_EQ(Catch([&] { widthReg = 0x100000000; }).code, -2002);
}

// Every value wrapper takes the three forms of SetReference its node base offers: another wrapper as a
// node, the same as a selector, and null.
enum class ModeRows { A, B };

// Binds one wrapper through a selector, clears it, binds it as a node and clears it again with a
// null selector. Clearing in between matters: otherwise the second binding could pass on what the
// first left behind. W needs a default constructor, and the named node must be of its kind or a
// more special one.
template <class W>
void BindByEveryForm(ValueMap& map, const char* name) {
  SCOPED_TRACE(name);
  W wrapper;
  // The cast picks the selector overload; the map itself hands out INode pointers.
  wrapper.SetReference(static_cast<ISelector*>(map[name]));
  EXPECT_EQ(std::string(wrapper.GetName().c_str()), name);
  EXPECT_EQ(wrapper.GetNodeMap(), map[name]->GetNodeMap());
  wrapper.SetReference(nullptr);
  EXPECT_EQ(wrapper.GetNodeMap(), nullptr);
  // Unlike the value members, GetAccessMode of an unbound wrapper raises nothing and answers NI.
  EXPECT_EQ(wrapper.GetAccessMode(), NI);
  wrapper.SetReference(map[name]);
  EXPECT_EQ(std::string(wrapper.GetName().c_str()), name);
  // Null has to carry the selector type here to reach that overload.
  wrapper.SetReference(static_cast<ISelector*>(nullptr));
  EXPECT_EQ(wrapper.GetAccessMode(), NI);
}

TEST(WrapperFrame, EveryWrapperBindsThroughASelector) {
  ValueMap map;
  BindByEveryForm<IntegerNode>(map, "Width");
  BindByEveryForm<FloatNode>(map, "Gain");
  BindByEveryForm<BooleanNode>(map, "Enable");
  BindByEveryForm<CommandNode>(map, "Start");
  BindByEveryForm<StringNode>(map, "Label");
  BindByEveryForm<RegisterNode>(map, "Lut");
  // Entries are filed under a name built from the enumeration and the entry, here Mode and A.
  BindByEveryForm<EnumEntryNode>(map, "EnumEntry_Mode_A");
  BindByEveryForm<EnumNode>(map, "Mode");
  // The typed reference binds to the same enumeration node; ModeRows needs just two names for it,
  // since no value is read here.
  BindByEveryForm<CEnumerationTRef<ModeRows>>(map, "Mode");
  BindByEveryForm<IntRegNode>(map, "WidthReg");
  BindByEveryForm<FloatRegNode>(map, "TemperatureReg");
  BindByEveryForm<StringRegNode>(map, "UserID");
  BindByEveryForm<ValueNode>(map, "Plain");
  BindByEveryForm<Node>(map, "Plain");
}

TEST(WrapperFrame, DestroyingAWrapperDropsItsSharesOnly) {
  ValueMap map;
  auto handle = map.handles.at("WidthReg");
  // Taken after the local copy was made, so that share is part of the count.
  const long before = handle.use_count();
  {
    IntRegNode extra(handle);
    // An IntRegNode holds four shares of its handle in total. A part that gains or loses a handle
    // of its own changes this number.
    EXPECT_EQ(handle.use_count(), before + 4);
    EXPECT_EQ(extra.GetLength(), 4);
  }
  // The four shares are gone with the extra wrapper, and the map's own wrapper for the same node
  // still reaches the register.
  EXPECT_EQ(handle.use_count(), before);
  EXPECT_EQ(map.As<IRegister>("WidthReg").GetLength(), 4);
}

}  // namespace
