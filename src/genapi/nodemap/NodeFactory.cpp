// Every wrapper is created and destroyed here as its own most-derived type, so the non-virtual
// destructors of the wrapper classes are never reached through a base; clang warns regardless.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wdelete-non-abstract-non-virtual-dtor"
#endif

#include "genapi/nodemap/NodeFactory.h"

#include <array>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <typeinfo>

#include <kelvorane/KelvGenApi/BooleanNode.h>
#include <kelvorane/KelvGenApi/CategoryNode.h>
#include <kelvorane/KelvGenApi/CommandNode.h>
#include <kelvorane/KelvGenApi/EnumEntryNode.h>
#include <kelvorane/KelvGenApi/EnumNode.h>
#include <kelvorane/KelvGenApi/PortNode.h>
#include <kelvorane/KelvGenApi/RegisterBackedNodes.h>
#include <kelvorane/KelvGenApi/RegisterNode.h>
#include "genapi/NodeImpl.h"

namespace Kelvorane::GenApi {
namespace {

using Handle = std::shared_ptr<Node::NodeImpl>;

}  // namespace

namespace detail {

// One wrapper class: made over a record under a shared pointer, as the class it is (so the
// non-virtual destructors of the wrapper classes are never reached through a base).
struct WrapperKind {
  std::shared_ptr<INode> (*make)(Handle&& handle, Node*& asNode);
};

}  // namespace detail

namespace {

using detail::WrapperKind;

template <class W>
struct KindOf {
  static std::shared_ptr<INode> Make(Handle&& handle, Node*& asNode) {
    auto wrapper = std::make_shared<W>(std::move(handle));
    asNode = wrapper.get();
    return std::shared_ptr<INode>(wrapper, static_cast<Node*>(wrapper.get()));
  }
  static constexpr WrapperKind kKind{&Make};
};

template <class W>
constexpr const WrapperKind* kKind = &KindOf<W>::kKind;

// One row per principal interface type: the plain class and, for the kinds that may be
// register-backed, the class of a node that is also a register.
struct Choice {
  const WrapperKind* plain;
  const WrapperKind* registerBacked;
};

constexpr std::array<Choice, 12> kChoices{{
    {kKind<ValueNode>, nullptr},                // IValue
    {nullptr, nullptr},                         // IBase: no wrapper
    {kKind<IntegerNode>, kKind<IntRegNode>},    // IInteger
    {kKind<BooleanNode>, nullptr},              // IBoolean
    {kKind<CommandNode>, nullptr},              // ICommand
    {kKind<FloatNode>, kKind<FloatRegNode>},    // IFloat
    {kKind<StringNode>, kKind<StringRegNode>},  // IString
    {kKind<RegisterNode>, nullptr},             // IRegister
    {kKind<CategoryNode>, nullptr},             // ICategory
    {kKind<EnumNode>, nullptr},                 // IEnumeration
    {kKind<EnumEntryNode>, nullptr},            // IEnumEntry
    {kKind<PortNode>, nullptr},                 // IPort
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
  // the same class has the same type object, as a rule: compare addresses before names
  for (size_t i = 0; i < count; ++i) {
    if (known[i].type == &type) return known[i].isRegister;
  }
  for (size_t i = 0; i < count; ++i) {
    if (*known[i].type == type) return known[i].isRegister;
  }
  const bool isRegister = dynamic_cast<gcengine::IRegister*>(node) != nullptr;
  if (count < known.size()) known[count++] = {&type, isRegister};
  return isRegister;
}

// The wrapper class of a node (null for a null node and the kinds without one).
const WrapperKind* ChooseKind(gcengine::INode* node) {
  if (node == nullptr) return nullptr;
  const auto type = static_cast<size_t>(node->GetPrincipalInterfaceType());
  if (type >= kChoices.size()) return nullptr;
  const Choice& choice = kChoices[type];
  if (choice.registerBacked != nullptr && IsRegister(node)) return choice.registerBacked;
  return choice.plain;
}

// Points a new record at its node (and, for an enumeration, at the node as one).
void Bind(Node::NodeImpl& record, gcengine::INode* node, const WrapperKind* kind) {
  record.calls.store(nullptr);  // no map binds it again
  record.pNode = node;
  if (kind == kKind<EnumNode>) record.pEnumeration = dynamic_cast<gcengine::IEnumeration*>(node);
}

}  // namespace

std::shared_ptr<INode> CreateWrapperNode(gcengine::INode* node) {
  Node* asNode = nullptr;
  return CreateWrapperNode(node, asNode);
}

std::shared_ptr<INode> CreateWrapperNode(gcengine::INode* node, Node*& asNode) {
  asNode = nullptr;
  const WrapperKind* kind = ChooseKind(node);
  if (kind == nullptr) return {};
  auto handle = std::make_shared<Node::NodeImpl>();
  Bind(*handle, node, kind);
  return kind->make(std::move(handle), asNode);
}

namespace detail {

void NamedWrappers::Bind(const gcengine::NodeList_t& nodes, INodeMap* owner, const gcengine::CallDomain* calls) {
  Unbind();
  m_byNode.reserve(nodes.size());
  for (gcengine::INode* node : nodes) {
    const WrapperKind* kind = ChooseKind(node);
    INode* wrapper = nullptr;
    if (kind != nullptr) {
      // the name up to its first zero byte, as every conversion of a name
      Entry& entry = m_byName[std::string(node->GetName(false).c_str())];
      if (!entry.record) entry.record = std::make_shared<Node::NodeImpl>();
      Node::NodeImpl& record = *entry.record;
      record.calls.store(calls, std::memory_order_release);
      Point(record, node, dynamic_cast<gcengine::IEnumeration*>(node));
      for (const Made& made : entry.wrappers) {
        if (made.kind == kind) wrapper = made.wrapper.get();
      }
      if (wrapper == nullptr) {
        Node* asNode = nullptr;
        std::shared_ptr<INode> made = kind->make(Handle(entry.record), asNode);
        asNode->SetNodeMap(owner);
        wrapper = made.get();
        entry.wrappers.push_back({kind, std::move(made)});
      }
    }
    m_byNode.emplace(node, wrapper);
  }
}

void NamedWrappers::Point(Node::NodeImpl& record, gcengine::INode* node, gcengine::IEnumeration* enumeration) noexcept {
  record.pNode = node;
  record.pEnumeration = enumeration;
  auto& followers = record.followers;
  for (auto it = followers.begin(); it != followers.end();) {
    std::shared_ptr<Node::NodeImpl> follower = it->lock();
    if (!follower || follower->source != &record) {
      it = followers.erase(it);  // gone, or bound elsewhere since
      continue;
    }
    follower->pNode = node;
    follower->pEnumeration = enumeration;
    ++it;
  }
}

void NamedWrappers::Unbind() noexcept {
  for (auto& named : m_byName) Point(*named.second.record, nullptr, nullptr);
  m_byNode.clear();
}

void NamedWrappers::Clear() noexcept {
  Unbind();
  for (auto& named : m_byName) {
    Node::NodeImpl& record = *named.second.record;
    for (const std::weak_ptr<Node::NodeImpl>& weak : record.followers) {
      if (std::shared_ptr<Node::NodeImpl> follower = weak.lock()) {
        if (follower->source != &record) continue;
        follower->source = nullptr;
        follower->calls.store(nullptr, std::memory_order_release);
      }
    }
    record.followers.clear();
    record.calls.store(nullptr, std::memory_order_release);
  }
  m_byName.clear();
}

INode* NamedWrappers::At(const gcengine::INode* node) const {
  auto it = m_byNode.find(node);
  if (it == m_byNode.end()) throw std::out_of_range("The node map has no wrapper for this node");
  return it->second;
}

}  // namespace detail

}  // namespace Kelvorane::GenApi
