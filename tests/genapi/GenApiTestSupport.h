#pragma once
// Fixtures of the node-wrapper suites: a small engine node map wrapped the way the node map
// does it, a spy engine node that throws on demand, and log capture.
#include <gtest/gtest.h>
#include <log4cpp/LoggingEvent.hh>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <kelvorane/KelvGenApi/CategoryNode.h>
#include <kelvorane/Exception.h>
#include <kelvorane/KelvGenApi/Node.h>
#include <kelvorane/KelvGenApi/ValueNode.h>
#include "foundation/Logger.h"
#include "gcengine/GCEngine.h"
#include "genapi/NodeImpl.h"
#include "genapi/WrapperLookup.h"
#include "support/Description.h"
#include "support/Raised.h"
#include "support/WrapperTable.h"

namespace genapitest {

using namespace Kelvorane::GenApi;
using Kelvorane::Error;
using Kelvorane::GenICam::gcstring;

// Root lists Width twice; Hidden is selected by GainSelector but listed by no category.
inline const std::string kDescription =
    kvsupport::DescribeCamera({"WrapCam", "wrapper tests"}, R"(  <Category Name="Root" NameSpace="Standard">
    <pFeature>Width</pFeature>
    <pFeature>GainSelector</pFeature>
    <pFeature>Gain</pFeature>
    <pFeature>Sub</pFeature>
    <pFeature>Width</pFeature>
  </Category>
  <Port Name="Device"/>
  <Category Name="Sub">
    <pFeature>Offset</pFeature>
  </Category>
  <Integer Name="Width" NameSpace="Standard">
    <ToolTip>Image width</ToolTip>
    <Description>Width of the image</Description>
    <DisplayName>Image Width</DisplayName>
    <Visibility>Expert</Visibility>
    <DocuURL>http://example.com/width</DocuURL>
    <EventID>1A2B</EventID>
    <pAlias>Offset</pAlias>
    <Value>640</Value>
    <Min>16</Min>
    <Max>4096</Max>
  </Integer>
  <Integer Name="Offset">
    <pValue>OffsetValue</pValue>
    <Min>0</Min>
    <Max>100</Max>
  </Integer>
  <Integer Name="OffsetValue">
    <Value>0</Value>
  </Integer>
  <Integer Name="Hidden">
    <Value>1</Value>
  </Integer>
  <Float Name="Gain">
    <Value>1.5</Value>
    <Min>0</Min>
    <Max>24</Max>
  </Float>
  <Enumeration Name="GainSelector">
    <EnumEntry Name="All"><Value>0</Value></EnumEntry>
    <EnumEntry Name="Red"><Value>1</Value></EnumEntry>
    <Value>0</Value>
    <pSelected>Gain</pSelected>
    <pSelected>Hidden</pSelected>
    <pSelected>Offset</pSelected>
  </Enumeration>
)");

// The description above with one wrapper per node: categories, ports and plain nodes as such, every
// other node as a value.
class WrappedMap : public kvsupport::WrapperTable {
 public:
  explicit WrappedMap(const char* xml = kDescription.c_str()) : WrapperTable(xml, &Make) {}

  Node& operator[](const std::string& name) { return *wrappers.at(name); }
  template <class I>
  I* As(const std::string& name) {
    return dynamic_cast<I*>(static_cast<INode*>(wrappers.at(name).get()));
  }
  gcengine::INode* Engine(const std::string& name) { return engine->GetNode(name); }

 private:
  static Wrapper Make(gcengine::INode* node, const Handle& handle) {
    switch (node->GetPrincipalInterfaceType()) {
      case gcengine::intfICategory:
        return std::make_shared<CategoryNode>(handle);
      case gcengine::intfIPort:
      case gcengine::intfIBase:
        return std::make_shared<Node>(handle);
      default:
        return std::make_shared<ValueNode>(handle);
    }
  }
};

using kvsupport::Raised;

// Expects body to raise -1006 "Invalid handle of type <type>." from unit and function.
inline void ExpectInvalidHandle(const std::function<void()>& body, const char* type, const char* unit,
                                const char* function) {
  SCOPED_TRACE(function);
  auto e = Raised(body);
  EXPECT_EQ(e.GetError(), Kelvorane::KELVORANE_ERR_INVALID_HANDLE);
  EXPECT_EQ(std::string(e.GetErrorMessage()), std::string("Invalid handle of type ") + type + ".");
  EXPECT_STREQ(e.GetFileName(), unit);
  EXPECT_STREQ(e.GetFunctionName(), function);
}

// Records what the library logs for source 1 while it lives.
class LogCapture {
 public:
  struct Entry {
    int priority;
    std::string message;
  };
  // The logger calls Capture under its own lock, which then takes Mutex(); so Mutex() is never held while
  // the logger is called, or the two would be taken in both orders.
  LogCapture() {
    {
      std::lock_guard<std::mutex> guard(Mutex());
      Entries().clear();
    }
    CPPLogger::GetLogger(1).SetCallbackPriority(700);
    CPPLogger::GetLogger(1).RegisterLogCallback(&LogCapture::Capture);
  }
  ~LogCapture() { CPPLogger::GetLogger(1).ClearLogCallbacks(); }
  std::vector<Entry> Take() {
    std::lock_guard<std::mutex> guard(Mutex());
    return Entries();
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<Entry>& Entries() {
    static std::vector<Entry> entries;
    return entries;
  }
  static void Capture(const log4cpp::LoggingEvent& e) {
    std::lock_guard<std::mutex> guard(Mutex());
    Entries().push_back({static_cast<int>(e.priority), e.message});
  }
};

}  // namespace genapitest
