#pragma once
// Kelvorane::GenApi::node_vector and value_vector: lists of node and value interface pointers
// (the nodes belong to their node map; the vectors hold only the pointers).
#include "GCVector.h"
#include "NodeInterfacesFwd.h"

namespace Kelvorane {
namespace detail {
extern template class GCVector<GenApi::INode*, false>;
extern template class GCVector<GenApi::IValue*, false>;
}  // namespace detail

namespace GenApi {
using node_vector = ::Kelvorane::detail::GCVector<INode*, false>;
using value_vector = ::Kelvorane::detail::GCVector<IValue*, false>;
}  // namespace GenApi
}  // namespace Kelvorane
