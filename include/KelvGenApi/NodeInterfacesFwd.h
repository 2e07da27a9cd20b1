#pragma once
// Forward declarations of the node interfaces of Kelvorane::GenApi. The node-wrapper headers
// define them (as structs with virtual bases); this header lets the foundation's vector types
// name them without depending on those headers. Add further declarations here as needed.

namespace Kelvorane {
namespace GenApi {

struct IBase;
struct INode;
struct IValue;
struct INodeMap;

}  // namespace GenApi
}  // namespace Kelvorane
