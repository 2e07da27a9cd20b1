/*
 * Forwards an integer feature's methods to the engine's integer node. The value methods pass a
 * function name and a short body to INTEGER_CALL, which demands that the record in m_pImpl is
 * bound to a gcengine::IInteger and translates engine exceptions. Integers come back as they are,
 * while enumerations, the unit text and the list of valid values are converted to this library's
 * types. The wrapper frame macro supplies the constructors, destructor and SetReference, and so
 * the binding on which every INTEGER_CALL depends.
 */
#include <kelvorane/KelvGenApi/IntegerNode.h>

#include "genapi/EngineEnums.h"
#include "genapi/GCConversionUtil.h"
#include "genapi/values/ValueList.h"
#include "genapi/values/ValueWrapper.h"

KELV_SOURCE_UNIT("GenApi/IntegerNode");

namespace Kelvorane {
namespace GenApi {
namespace {
constexpr char kTypeName[] = "IntegerNode";
#define INTEGER_CALL(function, ...) KELV_KIND_CALL(gcengine::IInteger, m_pImpl, kTypeName, function, __VA_ARGS__)
}  // namespace

KELV_DEFINE_WRAPPER_FRAME(IntegerNode, gcengine::IInteger)

void IntegerNode::SetValue(int64_t Value, bool Verify) {
  INTEGER_CALL("SetValue", { node.SetValue(Value, Verify); });
}

IInteger& IntegerNode::operator=(int64_t Value) {
  // Assignment always asks for verification, like SetValue(Value, true); the shorthand reads below
  // pass false for both Verify and IgnoreCache.
  INTEGER_CALL("operator=", { node.SetValue(Value, true); });
  return *this;
}

int64_t IntegerNode::GetValue(bool Verify, bool IgnoreCache) {
  return INTEGER_CALL("GetValue", { return node.GetValue(Verify, IgnoreCache); });
}

int64_t IntegerNode::operator()() {
  return INTEGER_CALL("operator()", { return node.GetValue(false, false); });
}

int64_t IntegerNode::operator*() {
  return INTEGER_CALL("operator*", { return node.GetValue(false, false); });
}

int64_t IntegerNode::GetMin() {
  return INTEGER_CALL("GetMin", { return node.GetMin(); });
}

int64_t IntegerNode::GetMax() {
  return INTEGER_CALL("GetMax", { return node.GetMax(); });
}

_EIncMode IntegerNode::GetIncMode() {
  return INTEGER_CALL("GetIncMode", { return static_cast<_EIncMode>(node.GetIncMode()); });
}

int64_t IntegerNode::GetInc() {
  return INTEGER_CALL("GetInc", { return node.GetInc(); });
}

int64_autovector_t IntegerNode::GetListOfValidValues(bool bounded) {
  return INTEGER_CALL("GetListOfValidValues",
                      { return detail::ToValidValueList<int64_t>(node.GetListOfValidValues(bounded)); });
}

_ERepresentation IntegerNode::GetRepresentation() {
  return INTEGER_CALL("GetRepresentation", { return static_cast<_ERepresentation>(node.GetRepresentation()); });
}

GenICam::gcstring IntegerNode::GetUnit() {
  return INTEGER_CALL("GetUnit", { return GCConversionUtil::ConvertToKelvGCString(node.GetUnit()); });
}

void IntegerNode::ImposeMin(int64_t Value) {
  INTEGER_CALL("ImposeMin", { node.ImposeMin(Value); });
}

void IntegerNode::ImposeMax(int64_t Value) {
  INTEGER_CALL("ImposeMax", { node.ImposeMax(Value); });
}

// The cast gives null both for a null alias and for an alias that is not an IFloat, so callers
// must test the result.
IFloat* IntegerNode::GetFloatAlias() { return dynamic_cast<IFloat*>(GetCastAlias()); }

}  // namespace GenApi
}  // namespace Kelvorane
