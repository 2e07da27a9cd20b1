#pragma once
// Forward declarations of the node interfaces of Kelvorane::GenApi. The node-wrapper headers
// define them (as structs with virtual bases); this header lets the foundation's vector types
// name them without depending on those headers. Add further declarations here as needed; the
// definitions carry KELVORANE_API too (the vector instances over them are exported only then).

#include "../KelvoraneDefs.h"

namespace Kelvorane {
namespace GenApi {

struct KELVORANE_API IBase;
struct KELVORANE_API INode;
struct KELVORANE_API IValue;
struct KELVORANE_API INodeMap;

}  // namespace GenApi
}  // namespace Kelvorane
