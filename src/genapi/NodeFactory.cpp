#include "genapi/NodeFactory.h"

#include <array>
#include <typeinfo>

#include "BooleanNode.h"
#include "CategoryNode.h"
#include "CommandNode.h"
#include "EnumEntryNode.h"
#include "EnumNode.h"
#include "PortNode.h"
#include "RegisterBackedNodes.h"
#include "RegisterNode.h"
#include "genapi/NodeImpl.h"

namespace Kelvorane::GenApi {
namespace {

using Handle = std::shared_ptr<Node::NodeImpl>;
using Make = std::shared_ptr<INode> (*)(const Handle&, Node*&);

template <class W>
std::shared_ptr<INode> MakeWrapper(const Handle& handle, Node*& asNode) {
  auto wrapper = std::make_shared<W>(handle);
  asNode = wrapper.get();
  return std::shared_ptr<INode>(wrapper, static_cast<Node*>(wrapper.get()));
}

// One row per principal interface type: the plain class and, for the kinds that may be
// register-backed, the class of a node that is also a register.
struct Choice {
  Make plain;
  Make registerBacked;
};

constexpr std::array<Choice, 12> kChoices{{
    {&MakeWrapper<ValueNode>, nullptr},                             // IValue
    {nullptr, nullptr},                                             // IBase: no wrapper
    {&MakeWrapper<IntegerNode>, &MakeWrapper<IntRegNode>},          // IInteger
    {&MakeWrapper<BooleanNode>, nullptr},                           // IBoolean
    {&MakeWrapper<CommandNode>, nullptr},                           // ICommand
    {&MakeWrapper<FloatNode>, &MakeWrapper<FloatRegNode>},          // IFloat
    {&MakeWrapper<StringNode>, &MakeWrapper<StringRegNode>},        // IString
    {&MakeWrapper<RegisterNode>, nullptr},                          // IRegister
    {&MakeWrapper<CategoryNode>, nullptr},                          // ICategory
    {&MakeWrapper<EnumNode>, nullptr},                              // IEnumeration
    {&MakeWrapper<EnumEntryNode>, nullptr},                         // IEnumEntry
    {&MakeWrapper<PortNode>, nullptr},                              // IPort
}};

// Whether the node is also a register. The answer depends only on the node's class, and a cross
// cast through the engine's deep hierarchy is costly, so it is remembered per class (a handful of
// engine classes; a small table per thread).
bool IsRegister(gcengine::INode* node) {
  struct Known {
    const std::type_info* type;
    bool isRegister;
  };
  thread_local std::array<Known, 16> known{};
  thread_local size_t count = 0;
  const std::type_info& type = typeid(*node);
  for (size_t i = 0; i < count; ++i) {
    if (*known[i].type == type) return known[i].isRegister;
  }
  const bool isRegister = dynamic_cast<gcengine::IRegister*>(node) != nullptr;
  if (count < known.size()) known[count++] = {&type, isRegister};
  return isRegister;
}

}  // namespace

std::shared_ptr<INode> CreateWrapperNode(gcengine::INode* node) {
  Node* asNode = nullptr;
  return CreateWrapperNode(node, asNode);
}

std::shared_ptr<INode> CreateWrapperNode(gcengine::INode* node, Node*& asNode) {
  asNode = nullptr;
  if (node == nullptr) return {};
  const auto type = static_cast<size_t>(node->GetPrincipalInterfaceType());
  if (type >= kChoices.size()) return {};
  const Choice& choice = kChoices[type];
  Make make = choice.plain;
  if (choice.registerBacked != nullptr && IsRegister(node)) {
    make = choice.registerBacked;
  }
  if (make == nullptr) return {};
  auto handle = std::make_shared<Node::NodeImpl>();
  handle->pNode = node;
  if (type == gcengine::intfIEnumeration) {
    handle->pEnumeration = dynamic_cast<gcengine::IEnumeration*>(node);
  }
  return make(handle, asNode);
}

}  // namespace Kelvorane::GenApi
