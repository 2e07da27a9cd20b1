#pragma once
// Node maps built from short feature lists, and a look at every member of a feature accessor
// object through its generated member list (include the <Class>Members.h headers first).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <kelvorane/KelvGenApi/BooleanNode.h>
#include <kelvorane/KelvGenApi/CommandNode.h>
#include <kelvorane/KelvGenApi/EnumNodeT.h>
#include <kelvorane/Exception.h>
#include <kelvorane/KelvGenApi/FloatNode.h>
#include <kelvorane/KelvGenApi/IntegerNode.h>
#include <kelvorane/KelvGenApi/NodeMap.h>
#include <kelvorane/KelvGenApi/PortImpl.h>
#include <kelvorane/KelvGenApi/RegisterNode.h>
#include <kelvorane/KelvGenApi/StringNode.h>
#include "support/Description.h"
#include "support/LibraryMemoryPort.h"
#include "support/Raised.h"

namespace featuretest {

using namespace Kelvorane;
using namespace Kelvorane::GenApi;
using Kelvorane::GenICam::gcstring;

// One node of a description: kind is the element name (Integer, IntReg, Float, FloatReg, Boolean,
// Command, String, StringReg, Register, Enumeration, IntSwissKnife, Converter, IntConverter);
// entries are (name, value) pairs of an enumeration, the first being the current value.
struct FeatureNode {
  std::string name;
  std::string kind;
  std::vector<std::pair<std::string, int64_t>> entries = {};
};

inline std::string NodeXml(const FeatureNode& f) {
  const std::string open = "  <" + f.kind + " Name=\"" + f.name + "\">";
  const std::string close = "</" + f.kind + ">\n";
  const std::string reg = "<Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>";
  static int address = 0;
  const std::string at = "<Address>" + std::to_string(0x100 + 0x20 * (address++ % 64)) + "</Address>";
  if (f.kind == "Integer" || f.kind == "Float") return open + "<Value>3</Value>" + close;
  if (f.kind == "Boolean") return open + "<Value>0</Value>" + close;
  if (f.kind == "Command") return open + "<Value>0</Value><CommandValue>1</CommandValue>" + close;
  if (f.kind == "String") return open + "<Value>text</Value>" + close;
  const std::string little = "<Endianess>LittleEndian</Endianess>";
  if (f.kind == "IntReg") return open + at + reg + "<Sign>Unsigned</Sign>" + little + close;
  if (f.kind == "FloatReg") return open + at + reg + little + close;
  if (f.kind == "StringReg" || f.kind == "Register") return open + at + reg + close;
  if (f.kind == "IntSwissKnife") return open + "<Formula>6 * 7</Formula>" + close;
  if (f.kind == "Converter" || f.kind == "IntConverter") {
    return open + "<FormulaTo>FROM</FormulaTo><FormulaFrom>TO</FormulaFrom>" + "<pValue>ConverterSource</pValue>" +
           close;
  }
  if (f.kind == "Enumeration") {
    std::string xml = open + "\n";
    for (const auto& [entry, value] : f.entries) {
      xml += "    <EnumEntry Name=\"" + entry + "\"><Value>" + std::to_string(value) + "</Value></EnumEntry>\n";
    }
    return xml + "    <pValue>" + f.name + "Value</pValue>\n" + close + "  <Integer Name=\"" + f.name +
           "Value\"><Value>" + std::to_string(f.entries.at(0).second) + "</Value></Integer>\n";
  }
  ADD_FAILURE() << "no description for kind " << f.kind;
  return "";
}

inline std::string Description(const std::vector<FeatureNode>& features) {
  std::string body = R"(  <Port Name="Device"/>
  <Integer Name="ConverterSource"><Value>5</Value></Integer>
)";
  for (const FeatureNode& f : features) body += NodeXml(f);
  return kvsupport::DescribeCamera({"FeatureCam", "feature accessor tests"}, body);
}

// Register memory behind the description's port.
class MemoryPort : public kvsupport::LibraryMemoryPort {
 public:
  MemoryPort() : LibraryMemoryPort(0x1000) {}
};

// A loaded node map with its port.
struct LoadedMap {
  explicit LoadedMap(const std::vector<FeatureNode>& features) : map(gcstring("Device")) {
    map.LoadXMLFromString(gcstring(Description(features).c_str()));
    map.Connect(&port, gcstring("Device"));
  }
  MemoryPort port;
  NodeMap map;
};

// What one member shows: its node view, and the error code of its typed operation (0 when it
// works).
struct MemberState {
  std::string name;
  INode* node = nullptr;
  int typedError = 0;

  bool Bound() const { return typedError == 0; }
};

using kvsupport::ErrorOf;

// Visits every member with VisitMembers and records what it shows.
struct Inspector {
  std::vector<MemberState> members;

  void Add(const char* name, INode* node, const std::function<void()>& typed) {
    members.push_back(MemberState{name, node, ErrorOf(typed)});
  }
  void operator()(IInteger* m, const char* name) {
    Add(name, m, [m] { m->GetValue(); });
  }
  void operator()(IFloat* m, const char* name) {
    Add(name, m, [m] { m->GetValue(); });
  }
  void operator()(IBoolean* m, const char* name) {
    Add(name, m, [m] { m->GetValue(); });
  }
  void operator()(ICommand* m, const char* name) {
    Add(name, m, [m] { m->IsDone(); });
  }
  void operator()(IString* m, const char* name) {
    Add(name, m, [m] { m->GetValue(); });
  }
  void operator()(IRegister* m, const char* name) {
    Add(name, m, [m] { m->GetLength(); });
  }
  template <typename T, size_t N>
  void operator()(IEnumerationT<T>* m, const char* name, const char* const (&)[N]) {
    Add(name, m, [m] { m->GetValue(); });
  }
};

template <typename Object>
std::vector<MemberState> Inspect(Object& object) {
  Inspector inspector;
  Kelvorane::features::VisitMembers(object, inspector);
  return inspector.members;
}

}  // namespace featuretest
