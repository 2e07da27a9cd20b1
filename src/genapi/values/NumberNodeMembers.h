/*
 * Generates the value, range, increment, representation and limit methods of a numeric wrapper
 * from a single macro, so that classes differing in value type keep the same behaviour. Each
 * generated method hands its function name and a braced body to KELV_KIND_CALL, which checks that
 * the record in m_pImpl is bound to the given engine interface and runs the body on that node
 * inside the exception translation. Constructors, destructor, SetReference and GetUnit are not
 * generated here. A class needs the first three from elsewhere, such as KELV_DEFINE_WRAPPER_FRAME,
 * because SetReference sets the binding that these methods read.
 */
#pragma once
// The members that the integer and float wrappers share, written once over the value type
// (internal). Expanded in IntegerNode.cpp and FloatNode.cpp, where KELV_SOURCE_UNIT and kTypeName
// give each class its trace file and its -1006 type name.

#include "genapi/values/ValueList.h"
#include "genapi/values/ValueWrapper.h"

// Expand this inside Kelvorane::GenApi, where the unqualified _EIncMode and _ERepresentation
// resolve, for a class with a member m_pImpl. ListType must accept the AutoVector<ValueType> that
// ToValidValueList returns. With int64_t and gcengine::IInteger, GetMax returns the node's maximum
// as int64_t. The enumeration casts keep the engine's number, so both sides must number their
// modes alike. Assignment verifies; operator() and operator* read with Verify and IgnoreCache
// false. All methods share the line number of the expansion, so the function name is what tells
// their errors apart. A new line in the body needs its trailing backslash.
#define KELV_DEFINE_NUMBER_NODE_MEMBERS(ClassName, Interface, Engine, ValueType, ListType)                         \
  void ClassName::SetValue(ValueType Value, bool Verify) {                                                         \
    KELV_KIND_CALL(Engine, m_pImpl, kTypeName, "SetValue", { node.SetValue(Value, Verify); });                     \
  }                                                                                                                \
  Interface& ClassName::operator=(ValueType Value) {                                                               \
    KELV_KIND_CALL(Engine, m_pImpl, kTypeName, "operator=", { node.SetValue(Value, true); });                      \
    return *this;                                                                                                  \
  }                                                                                                                \
  ValueType ClassName::GetValue(bool Verify, bool IgnoreCache) {                                                   \
    return KELV_KIND_CALL(Engine, m_pImpl, kTypeName, "GetValue", { return node.GetValue(Verify, IgnoreCache); }); \
  }                                                                                                                \
  ValueType ClassName::operator()() {                                                                              \
    return KELV_KIND_CALL(Engine, m_pImpl, kTypeName, "operator()", { return node.GetValue(false, false); });      \
  }                                                                                                                \
  ValueType ClassName::operator*() {                                                                               \
    return KELV_KIND_CALL(Engine, m_pImpl, kTypeName, "operator*", { return node.GetValue(false, false); });       \
  }                                                                                                                \
  ValueType ClassName::GetMin() {                                                                                  \
    return KELV_KIND_CALL(Engine, m_pImpl, kTypeName, "GetMin", { return node.GetMin(); });                        \
  }                                                                                                                \
  ValueType ClassName::GetMax() {                                                                                  \
    return KELV_KIND_CALL(Engine, m_pImpl, kTypeName, "GetMax", { return node.GetMax(); });                        \
  }                                                                                                                \
  _EIncMode ClassName::GetIncMode() {                                                                              \
    return KELV_KIND_CALL(Engine, m_pImpl, kTypeName, "GetIncMode",                                                \
                          { return static_cast<_EIncMode>(node.GetIncMode()); });                                  \
  }                                                                                                                \
  ValueType ClassName::GetInc() {                                                                                  \
    return KELV_KIND_CALL(Engine, m_pImpl, kTypeName, "GetInc", { return node.GetInc(); });                        \
  }                                                                                                                \
  ListType ClassName::GetListOfValidValues(bool bounded) {                                                         \
    return KELV_KIND_CALL(Engine, m_pImpl, kTypeName, "GetListOfValidValues", {                                    \
      return ::Kelvorane::GenApi::detail::ToValidValueList<ValueType>(node.GetListOfValidValues(bounded));         \
    });                                                                                                            \
  }                                                                                                                \
  _ERepresentation ClassName::GetRepresentation() {                                                                \
    return KELV_KIND_CALL(Engine, m_pImpl, kTypeName, "GetRepresentation",                                         \
                          { return static_cast<_ERepresentation>(node.GetRepresentation()); });                    \
  }                                                                                                                \
  void ClassName::ImposeMin(ValueType Value) {                                                                     \
    KELV_KIND_CALL(Engine, m_pImpl, kTypeName, "ImposeMin", { node.ImposeMin(Value); });                           \
  }                                                                                                                \
  void ClassName::ImposeMax(ValueType Value) {                                                                     \
    KELV_KIND_CALL(Engine, m_pImpl, kTypeName, "ImposeMax", { node.ImposeMax(Value); });                           \
  }
