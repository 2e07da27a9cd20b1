#pragma once
// Export macro of libKelvorane. The library is built with hidden visibility; only what is
// marked KELVORANE_API (public classes and free functions) is exported.

#if defined(KELVORANE_BUILDING_LIBRARY)
#define KELVORANE_API __attribute__((visibility("default")))
#else
#define KELVORANE_API
#endif
#define KELVORANE_LOCAL __attribute__((visibility("hidden")))

namespace Kelvorane {
namespace detail {
// The library's own way into the implementation of its public classes (defined inside the
// library, not part of the interface): every class that keeps its implementation behind a pointer
// names it as a friend.
struct ImplAccess;
}  // namespace detail
}  // namespace Kelvorane
