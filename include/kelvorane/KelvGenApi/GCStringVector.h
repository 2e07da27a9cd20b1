#pragma once
// Kelvorane::GenICam::gcstring_vector: a list of gcstring values.
#include "GCString.h"
#include "GCVector.h"

namespace Kelvorane {
namespace detail {
extern template class GCVector<GenICam::gcstring, true>;
}  // namespace detail

namespace GenICam {
using gcstring_vector = ::Kelvorane::detail::GCVector<gcstring, true>;
}  // namespace GenICam
}  // namespace Kelvorane
