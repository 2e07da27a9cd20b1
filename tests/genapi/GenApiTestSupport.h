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

#include "CategoryNode.h"
#include "Exception.h"
#include "Node.h"
#include "ValueNode.h"
#include "foundation/Logger.h"
#include "gcengine/GCEngine.h"
#include "genapi/NodeImpl.h"
#include "genapi/WrapperLookup.h"

namespace genapitest {

using namespace Kelvorane::GenApi;
using Kelvorane::Error;
using Kelvorane::GenICam::gcstring;

// Root lists Width twice; Hidden is selected by GainSelector but listed by no category.
inline const char kDescription[] = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="WrapCam" VendorName="Kelvorane" ToolTip="wrapper tests"
    StandardNameSpace="None" SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
    MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
    ProductGuid="11111111-2222-3333-4444-555555555555" VersionGuid="66666666-7777-8888-9999-000000000000"
    xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root" NameSpace="Standard">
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
</RegisterDescription>
)";

// An engine node map with one wrapper per node, filed for the wrappers' name lookup the way the
// node map files its table.
class WrappedMap {
 public:
  explicit WrappedMap(const char* xml = kDescription) {
    gcengine::CNodeMapFactory factory(gcengine::ContentType_Xml, xml, std::strlen(xml));
    engine.reset(factory.CreateNodeMap("Device"));
    gcengine::NodeList_t nodes;
    engine->GetNodes(nodes);
    for (gcengine::INode* node : nodes) {
      auto handle = std::make_shared<Node::NodeImpl>();
      handle->pNode = node;
      std::shared_ptr<Node> wrapper;
      switch (node->GetPrincipalInterfaceType()) {
        case gcengine::intfICategory: wrapper = std::make_shared<CategoryNode>(handle); break;
        case gcengine::intfIPort:
        case gcengine::intfIBase: wrapper = std::make_shared<Node>(handle); break;
        default: wrapper = std::make_shared<ValueNode>(handle); break;
      }
      wrapper->SetNodeMap(Id());
      wrappers[node->GetName(false)] = wrapper;
    }
    detail::SetWrapperLookup(Id(), [this](const gcstring& name) -> INode* {
      auto it = wrappers.find(name.c_str());
      return it == wrappers.end() ? nullptr : it->second.get();
    });
  }
  ~WrappedMap() { detail::SetWrapperLookup(Id(), {}); }

  // The map's identity as the wrappers see it (never dereferenced by them).
  INodeMap* Id() { return reinterpret_cast<INodeMap*>(this); }
  Node& operator[](const std::string& name) { return *wrappers.at(name); }
  template <class I>
  I* As(const std::string& name) {
    return dynamic_cast<I*>(static_cast<INode*>(wrappers.at(name).get()));
  }
  gcengine::INode* Engine(const std::string& name) { return engine->GetNode(name); }

  std::unique_ptr<gcengine::INodeMap> engine;
  std::map<std::string, std::shared_ptr<Node>> wrappers;
};

// Runs body and returns the Kelvorane::Exception it raised (a failure when none).
inline Kelvorane::Exception Raised(const std::function<void()>& body) {
  try {
    body();
  } catch (const Kelvorane::Exception& e) {
    return e;
  }
  ADD_FAILURE() << "no Kelvorane::Exception";
  return Kelvorane::Exception();
}

// Expects body to raise -1006 "Invalid handle of type <type>." from unit and function.
inline void ExpectInvalidHandle(const std::function<void()>& body, const char* type,
                                const char* unit, const char* function) {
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
