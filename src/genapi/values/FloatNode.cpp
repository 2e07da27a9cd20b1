/*
 * Wraps an engine float node: value, limits, increment, valid values and display settings are
 * forwarded through one guarded call macro. Strings, enumerations and lists are converted to the
 * library's types inside that call. The two alias getters differ, as they only cast the alias that
 * the node already provides.
 */
#include <kelvorane/KelvGenApi/FloatNode.h>

#include "genapi/EngineEnums.h"
#include "genapi/GCConversionUtil.h"
#include "genapi/values/ValueList.h"
#include "genapi/values/ValueWrapper.h"

KELV_SOURCE_UNIT("GenApi/FloatNode");

namespace Kelvorane {
namespace GenApi {
namespace {
constexpr char kTypeName[] = "Float";
// Binds the interface, record and type name once; in each body node is the engine float.
#define FLOAT_CALL(function, ...) KELV_KIND_CALL(gcengine::IFloat, m_pImpl, kTypeName, function, __VA_ARGS__)
}  // namespace

KELV_DEFINE_WRAPPER_FRAME(FloatNode, gcengine::IFloat)

void FloatNode::SetValue(double Value, bool Verify) {
  FLOAT_CALL("SetValue", { node.SetValue(Value, Verify); });
}

IFloat& FloatNode::operator=(double Value) {
  // Verify is always on for assignment. The engine is called directly and not through SetValue, so
  // a failure carries the name "operator=".
  FLOAT_CALL("operator=", { node.SetValue(Value, true); });
  return *this;
}

double FloatNode::GetValue(bool Verify, bool IgnoreCache) {
  return FLOAT_CALL("GetValue", { return node.GetValue(Verify, IgnoreCache); });
}

double FloatNode::operator()() {
  // The same read as GetValue(false, false): neither Verify nor IgnoreCache is set. operator* does
  // the same under its own name.
  return FLOAT_CALL("operator()", { return node.GetValue(false, false); });
}

double FloatNode::operator*() {
  return FLOAT_CALL("operator*", { return node.GetValue(false, false); });
}

double FloatNode::GetMin() {
  return FLOAT_CALL("GetMin", { return node.GetMin(); });
}

double FloatNode::GetMax() {
  return FLOAT_CALL("GetMax", { return node.GetMax(); });
}

bool FloatNode::HasInc() {
  return FLOAT_CALL("HasInc", { return node.HasInc(); });
}

_EIncMode FloatNode::GetIncMode() {
  // The cast keeps the number as it is, so the engine and library enumerations must number their
  // members alike. The same holds for the representation and display notation below.
  return FLOAT_CALL("GetIncMode", { return static_cast<_EIncMode>(node.GetIncMode()); });
}

double FloatNode::GetInc() {
  return FLOAT_CALL("GetInc", { return node.GetInc(); });
}

double_autovector_t FloatNode::GetListOfValidValues(bool bounded) {
  // The engine's list is converted within the guarded call, so a failure in the conversion is
  // handled like one in the engine.
  return FLOAT_CALL("GetListOfValidValues",
                    { return detail::ToValidValueList<double>(node.GetListOfValidValues(bounded)); });
}

_ERepresentation FloatNode::GetRepresentation() {
  return FLOAT_CALL("GetRepresentation", { return static_cast<_ERepresentation>(node.GetRepresentation()); });
}

GenICam::gcstring FloatNode::GetUnit() const {
  return FLOAT_CALL("GetUnit", { return GCConversionUtil::ConvertToKelvGCString(node.GetUnit()); });
}

_EDisplayNotation FloatNode::GetDisplayNotation() const {
  return FLOAT_CALL("GetDisplayNotation", { return static_cast<_EDisplayNotation>(node.GetDisplayNotation()); });
}

int64_t FloatNode::GetDisplayPrecision() const {
  return FLOAT_CALL("GetDisplayPrecision", { return node.GetDisplayPrecision(); });
}

void FloatNode::ImposeMin(double Value) {
  FLOAT_CALL("ImposeMin", { node.ImposeMin(Value); });
}

void FloatNode::ImposeMax(double Value) {
  FLOAT_CALL("ImposeMax", { node.ImposeMax(Value); });
}

// Null when there is no alias or when it is not an integer, so callers must test the result.
IInteger* FloatNode::GetIntAlias() { return dynamic_cast<IInteger*>(GetCastAlias()); }

// Looks at the same alias as GetIntAlias, but accepts it only if it is an enumeration.
IEnumeration* FloatNode::GetEnumAlias() { return dynamic_cast<IEnumeration*>(GetCastAlias()); }

}  // namespace GenApi
}  // namespace Kelvorane
