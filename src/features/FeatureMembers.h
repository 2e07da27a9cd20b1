#pragma once
// Creation, binding and destruction of the members of the feature accessor classes (Camera and
// the four transport-layer classes), written once over the generated member lists
// (<Class>Members.h: VisitMembers calls the visitor once per member, in binding order). The
// visitors below live in this namespace, so the calls find the generated VisitMembers by
// argument-dependent lookup, whichever member lists were included first.
//
// A member points at the interface inside a wrapper the object owns: IntegerNode, FloatNode,
// BooleanNode, CommandNode, StringNode, RegisterNode, or CEnumerationTRef<T> for an enumeration.
// Binding looks the member's name up in the node map and hands the node (or null) to the
// wrapper; an enumeration member then gets one row per entry name, value i for entry i.

#include <cstddef>

#include <kelvorane/KelvGenApi/EnumNodeT.h>
#include <kelvorane/KelvGenApi/IBoolean.h>
#include <kelvorane/KelvGenApi/ICommand.h>
#include <kelvorane/KelvGenApi/IFloat.h>
#include <kelvorane/KelvGenApi/IInteger.h>
#include <kelvorane/KelvGenApi/INodeMap.h>
#include <kelvorane/KelvGenApi/IRegister.h>
#include <kelvorane/KelvGenApi/IString.h>

namespace Kelvorane {

class Camera;

namespace features {

// Binds the members of a camera to its node map (null unbinds them), as BindMembers does; defined
// with the generated Camera class. The camera binds them from Init (CameraBaseImpl::SetMemberBinder).
void BindCameraMembers(Camera& camera, GenApi::INodeMap* nodeMap);

// One wrapper per kind, made unbound; Destroy deletes the wrapper behind a member (null is
// skipped) and clears the member.
void Create(GenApi::IInteger*& member);
void Create(GenApi::IFloat*& member);
void Create(GenApi::IBoolean*& member);
void Create(GenApi::ICommand*& member);
void Create(GenApi::IString*& member);
void Create(GenApi::IRegister*& member);
void Destroy(GenApi::IInteger*& member);
void Destroy(GenApi::IFloat*& member);
void Destroy(GenApi::IBoolean*& member);
void Destroy(GenApi::ICommand*& member);
void Destroy(GenApi::IString*& member);
void Destroy(GenApi::IRegister*& member);

void Destroy(GenApi::IEnumeration*& member);  // an enumeration wrapper, through its EnumNode base

// Instantiated once per feature enumeration type, in the generated FeatureEnumInstances<k>.cpp: that
// makes the wrapper's constructor, vtables and virtual functions, and nothing else of the class.
template <typename T>
void Create(GenApi::IEnumerationT<T>*& member) {
  member = new GenApi::CEnumerationTRef<T>();
}

template <typename T>
void Destroy(GenApi::IEnumerationT<T>*& member) {
  GenApi::IEnumeration* wrapper = member;
  Destroy(wrapper);
  member = nullptr;
}

// Binds members one after another to a node map, or unbinds them (null node map). The members
// before position `first` are skipped, so that a failed binding can unbind the rest.
class MemberBinder {
 public:
  MemberBinder(GenApi::INodeMap* nodeMap, size_t first) : m_nodeMap(nodeMap), m_first(first) {}

  template <typename Interface>
  void operator()(Interface* member, const char* name) {
    if (Take()) BindNode(*member, name);
  }
  template <typename T, size_t N>
  void operator()(GenApi::IEnumerationT<T>* member, const char* name, const char* const (&entries)[N]) {
    if (Take()) BindEnumeration(*member, *member, name, entries, static_cast<int>(N));
  }

  // The position of the member being bound (the failing one after an exception).
  size_t Current() const { return m_next - 1; }

 private:
  bool Take() { return m_next++ >= m_first; }
  void BindNode(GenApi::INode& wrapper, const char* name);
  void BindEnumeration(GenApi::INode& wrapper, GenApi::IEnumReference& rows, const char* name,
                       const char* const* entries, int count);

  GenApi::INodeMap* m_nodeMap;
  size_t m_first;
  size_t m_next = 0;
};

struct MemberCreator {
  template <typename Member, typename... Entries>
  void operator()(Member*& member, const char*, const Entries&...) {
    Create(member);
  }
};

struct MemberDestroyer {
  template <typename Member, typename... Entries>
  void operator()(Member*& member, const char*, const Entries&...) {
    Destroy(member);
  }
};

template <typename Object>
void DestroyMembers(Object& object) {
  MemberDestroyer destroy;
  VisitMembers(object, destroy);
}

// Binds every member to nodeMap (null unbinds them all). When a call throws, the members from the
// failing one on are unbound before the exception goes on, so that none is left pointing into a
// node map that may be released.
template <typename Object>
void BindMembers(Object& object, GenApi::INodeMap* nodeMap) {
  MemberBinder bind(nodeMap, 0);
  try {
    VisitMembers(object, bind);
  } catch (...) {
    MemberBinder unbind(nullptr, bind.Current());
    VisitMembers(object, unbind);
    throw;
  }
}

// Creates every member unbound, then binds them to nodeMap when it is not null. When anything
// fails, every wrapper made so far is deleted before the exception goes on.
template <typename Object>
void CreateMembers(Object& object, GenApi::INodeMap* nodeMap = nullptr) {
  try {
    MemberCreator create;
    VisitMembers(object, create);
    if (nodeMap != nullptr) {
      MemberBinder bind(nodeMap, 0);
      VisitMembers(object, bind);
    }
  } catch (...) {
    DestroyMembers(object);
    throw;
  }
}

}  // namespace features
}  // namespace Kelvorane
