#pragma once
// Kelvorane::GenApi::CPointer: a typed reference to one interface of a node, made by a dynamic
// cast. Using an empty pointer raises Kelvorane::Exception -2005 instead of crashing.
//
//   CPointer<IInteger> width(nodeMap->GetNode("Width"));
//   if (IsReadable(width)) w = width->GetValue();
//
// The access tests IsReadable, IsWritable and IsAvailable take a CPointer or an IBase pointer.

#include "../Error.h"
#include "../Exception.h"
#include "NodeInterfaces.h"

namespace Kelvorane {
namespace GenApi {

template <class T, class B = IBase>
class CPointer {
 public:
  CPointer(B* base = nullptr) : m_pT(base != nullptr ? dynamic_cast<T*>(base) : nullptr) {}
  virtual ~CPointer() {}

  CPointer& operator=(B* base) {
    m_pT = base != nullptr ? dynamic_cast<T*>(base) : nullptr;
    return *this;
  }

  bool IsValid() const { return m_pT != nullptr; }

  T* operator->() const {
    if (m_pT == nullptr) {
      throw ::Kelvorane::Exception(__LINE__, "../../include/KelvGenApi/Pointer", "operator->",
                                   "LogicalErrorException NULL pointer dereferenced", GENICAM_ERR_LOGICAL);
    }
    return m_pT;
  }

 private:
  T* m_pT;
};

inline bool IsReadable(const IBase* p) {
  if (p == nullptr) return false;
  const EAccessMode mode = p->GetAccessMode();
  return mode == RO || mode == RW;
}
inline bool IsWritable(const IBase* p) {
  if (p == nullptr) return false;
  const EAccessMode mode = p->GetAccessMode();
  return mode == WO || mode == RW;
}
inline bool IsAvailable(const IBase* p) {
  if (p == nullptr) return false;
  const EAccessMode mode = p->GetAccessMode();
  return mode == WO || mode == RO || mode == RW;
}

template <class T, class B>
bool IsReadable(const CPointer<T, B>& ptr) {
  return ptr.IsValid() && IsReadable(static_cast<const IBase*>(ptr.operator->()));
}
template <class T, class B>
bool IsWritable(const CPointer<T, B>& ptr) {
  return ptr.IsValid() && IsWritable(static_cast<const IBase*>(ptr.operator->()));
}
template <class T, class B>
bool IsAvailable(const CPointer<T, B>& ptr) {
  return ptr.IsValid() && IsAvailable(static_cast<const IBase*>(ptr.operator->()));
}

}  // namespace GenApi
}  // namespace Kelvorane
