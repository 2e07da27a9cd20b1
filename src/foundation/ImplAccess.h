#pragma once
// ImplAccess: the one way library code reaches the implementation record of a public class (the
// convention is described in src/foundation/README.md, "Public classes and their implementation").

#include <type_traits>
#include <utility>

#include <kelvorane/IImage.h>
#include <kelvorane/KelvoraneDefs.h>

namespace Kelvorane {
namespace detail {

struct ImplAccess {
  // The record of a public object: a reference to its m_pImpl (null while it has none, so the
  // library may put one in); for an image, the ImageData holder that GetImageData returns.
  template <class Facade>
  static decltype(auto) Of(Facade& facade) {
    if constexpr (std::is_base_of_v<IImage, std::remove_cv_t<Facade>>) {
      return facade.GetImageData();
    } else {
      return (facade.m_pImpl);
    }
  }
};

// The type of the record of a public class, for library code that makes one.
template <class Facade>
using ImplRecord = std::remove_pointer_t<std::remove_reference_t<decltype(ImplAccess::Of(std::declval<Facade&>()))>>;

}  // namespace detail
}  // namespace Kelvorane
