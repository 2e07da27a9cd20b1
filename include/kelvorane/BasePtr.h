#pragma once
// Kelvorane::BasePtr: the shared-ownership handle behind SystemPtr, InterfacePtr, CameraPtr,
// ImagePtr and LoggingEventDataPtr. Copies share the object; the object is deleted when the
// last share (handle or library-side shared pointer) goes. A handle is bound only by library
// code, through the handle's internal subclass.
//
// States: bound (holder with object), empty (holder without object), and without holder
// (after "= nullptr"). Dereferencing an empty handle raises -1015; assigning or comparing with
// an integer accepts only 0 (else -1009). Only the six instances below exist.
//
// A handle assigned nullptr has no holder, and it keeps none: assigning another handle to it,
// or 0, raises -1015, and so does comparing it with 0 (IsValid() is false, "== nullptr" true).
// To let go of the object and assign the same handle again later, as code that reconnects a
// camera does, empty it instead:
//
//   camera = CameraPtr();   // or: camera = 0;
//   ...
//   camera = cameras.GetBySerial(serial);   // fine: the handle still has its holder
//
// A handle made from nullptr (ImagePtr image = nullptr;) or copied from one without holder is
// empty, with a holder, and can be assigned.

#include <cstddef>
#include <memory>

#include "KelvoraneDefs.h"

namespace Kelvorane {

class KELVORANE_API Camera;
class KELVORANE_API ICameraBase;
class KELVORANE_API IInterface;
class KELVORANE_API IImage;
class KELVORANE_API ISystem;
class KELVORANE_API LoggingEventData;

template <typename T, typename B>
class KELVORANE_API BasePtr {
 public:
  BasePtr() noexcept;
  BasePtr(const BasePtr& other) noexcept;  // a copy of a handle without holder is empty
  virtual ~BasePtr();

  virtual BasePtr& operator=(const BasePtr& other);
  virtual BasePtr& operator=(int value);
  virtual BasePtr& operator=(long value);
  virtual BasePtr& operator=(std::nullptr_t);
  virtual operator T*() const;
  virtual T* operator->() const;
  virtual bool IsValid() const;
  virtual operator bool() const;
  virtual bool operator==(const BasePtr& other) const;
  virtual bool operator==(std::nullptr_t) const;
  virtual bool operator==(int value) const;
  virtual bool operator==(long value) const;
  virtual T* get() const;

 protected:
  struct PointerData {
    PointerData() = default;
    std::shared_ptr<T> m_pT;
  };
  PointerData* m_pData;
};

extern template class BasePtr<Camera, ICameraBase>;
extern template class BasePtr<ICameraBase, ICameraBase>;
extern template class BasePtr<IInterface, IInterface>;
extern template class BasePtr<LoggingEventData, LoggingEventData>;
extern template class BasePtr<IImage, IImage>;
extern template class BasePtr<ISystem, ISystem>;

}  // namespace Kelvorane
