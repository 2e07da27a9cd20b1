#pragma once
// When this copy of the library was built; compiled in one unit so every text agrees.
namespace Kelvorane::detail {
const char* BuildDate();
const char* BuildTime();
}  // namespace Kelvorane::detail
