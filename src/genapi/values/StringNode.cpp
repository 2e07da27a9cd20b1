/*
 * Forwards a string feature's methods to the engine's string node through STRING_CALL, converting
 * text between the library's gcstring and the engine's own on each way in or out. The wrapper
 * frame macro supplies construction and the binding of the record that the calls read.
 */
#include <kelvorane/KelvGenApi/StringNode.h>

#include "genapi/GCConversionUtil.h"
#include "genapi/values/ValueWrapper.h"

KELV_SOURCE_UNIT("GenApi/StringNode");

namespace Kelvorane {
namespace GenApi {
namespace {
// Errors name the type "String", without the class's Node suffix.
constexpr char kTypeName[] = "String";
#define STRING_CALL(function, ...) KELV_KIND_CALL(gcengine::IString, m_pImpl, kTypeName, function, __VA_ARGS__)
}  // namespace

KELV_DEFINE_WRAPPER_FRAME(StringNode, gcengine::IString)

void StringNode::SetValue(const GenICam::gcstring& Value, bool Verify) {
  STRING_CALL("SetValue", {
    gcengine::gcstring text;
    GCConversionUtil::GetGenICamGCString(Value, text);
    node.SetValue(text, Verify);
  });
}

IString& StringNode::operator=(const GenICam::gcstring& Value) {
  // This goes through the engine node's own assignment, so no Verify flag is passed from here,
  // unlike in SetValue.
  STRING_CALL("operator=", { node = GCConversionUtil::ConvertToGenICamGCString(Value); });
  return *this;
}

GenICam::gcstring StringNode::GetValue(bool Verify, bool IgnoreCache) {
  return STRING_CALL("GetValue", {
    GenICam::gcstring value;
    GCConversionUtil::GetKelvGCString(node.GetValue(Verify, IgnoreCache), value);
    return value;
  });
}

GenICam::gcstring StringNode::operator()() {
  return STRING_CALL("operator()", { return GCConversionUtil::ConvertToKelvGCString(node.GetValue(false, false)); });
}

GenICam::gcstring StringNode::operator*() {
  return STRING_CALL("operator*", { return GCConversionUtil::ConvertToKelvGCString(node.GetValue(false, false)); });
}

int64_t StringNode::GetMaxLength() {
  return STRING_CALL("GetMaxLength", { return node.GetMaxLength(); });
}

}  // namespace GenApi
}  // namespace Kelvorane
