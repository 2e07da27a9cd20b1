#pragma once
// ApplicationHandles: tells the application's use of an object the library made (a camera, an
// interface) from the library's own references to it. The library keeps the object in a shared
// pointer of its own; the application is handed another one (HandOut), whose count all of the
// application's handles share and which holds the library's reference while any of them lives. The
// object is in use by the application exactly while one of those handles lives (InUse), whatever the
// library holds for its own work meanwhile. Not thread-safe: its owner calls it under its lock.
#include <memory>

namespace Kelvorane::detail {

template <typename T>
class ApplicationHandles {
 public:
  // The application's handle of `object` (the library's own pointer): the one it holds already, or a
  // new one when it holds none.
  std::shared_ptr<T> HandOut(const std::shared_ptr<T>& object) {
    if (!object) return nullptr;
    std::shared_ptr<T> handle = handedOut_.lock();
    if (handle && handle.get() == object.get()) return handle;
    // The last of the application's handles lets the library's reference go with it.
    handle = std::shared_ptr<T>(object.get(), [library = object](T*) mutable { library.reset(); });
    handedOut_ = handle;
    return handle;
  }
  bool InUse() const { return !handedOut_.expired(); }

 private:
  std::weak_ptr<T> handedOut_;
};

}  // namespace Kelvorane::detail
