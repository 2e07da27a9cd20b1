/*
 * Makes, deletes and binds the wrappers behind feature members. Create leaves a wrapper unbound;
 * MemberBinder then looks its name up in the node map and stores the result as its reference, and
 * Destroy deletes it through the wrapper class.
 */
#include "features/FeatureMembers.h"

#include <kelvorane/KelvGenApi/BooleanNode.h>
#include <kelvorane/KelvGenApi/CommandNode.h>
#include <kelvorane/KelvGenApi/FloatNode.h>
#include <kelvorane/KelvGenApi/IntegerNode.h>
#include <kelvorane/KelvGenApi/RegisterNode.h>
#include <kelvorane/KelvGenApi/StringNode.h>

namespace Kelvorane {
namespace features {
namespace {

// The dynamic_cast turns the interface pointer back into the wrapper that Create made, so Wrapper
// must match the class used there. Clearing the member makes a second Destroy a no-op.
template <typename Wrapper, typename Interface>
void DestroyAs(Interface*& member) {
  if (member != nullptr) {
    delete dynamic_cast<Wrapper*>(member);
    member = nullptr;
  }
}

}  // namespace

#define KELV_FEATURE_KIND(Interface, Wrapper)                                 \
  void Create(GenApi::Interface*& member) { member = new GenApi::Wrapper(); } \
  void Destroy(GenApi::Interface*& member) { DestroyAs<GenApi::Wrapper>(member); }

KELV_FEATURE_KIND(IInteger, IntegerNode)
KELV_FEATURE_KIND(IFloat, FloatNode)
KELV_FEATURE_KIND(IBoolean, BooleanNode)
KELV_FEATURE_KIND(ICommand, CommandNode)
KELV_FEATURE_KIND(IString, StringNode)
KELV_FEATURE_KIND(IRegister, RegisterNode)

#undef KELV_FEATURE_KIND

// Every typed enumeration wrapper is an EnumNode, whose destructor is virtual.
void Destroy(GenApi::IEnumeration*& member) { DestroyAs<GenApi::EnumNode>(member); }

void MemberBinder::BindNode(GenApi::INode& wrapper, const char* name) {
  GenApi::INode* node = nullptr;
  if (m_nodeMap != nullptr) node = m_nodeMap->GetNode(GenICam::gcstring(name));
  // A null node is passed on too: this is how a null node map unbinds a wrapper.
  wrapper.SetReference(node);
}

void MemberBinder::BindEnumeration(GenApi::INode& wrapper, GenApi::IEnumReference& rows, const char* name,
                                   const char* const* entries, int count) {
  BindNode(wrapper, name);
  // The row count is set before any row is filled; entries must hold at least count names.
  rows.SetNumEnums(count);
  if (m_nodeMap == nullptr) return;  // unbound rows stay empty
  for (int i = 0; i < count; ++i) rows.SetEnumReference(i, GenICam::gcstring(entries[i]));
}

}  // namespace features
}  // namespace Kelvorane
