// Tables read in place refuse input as a copied table does: an (n, 2) array is named as a table
// passed transposed. Included by the binders whose kernels take tables, after binders.hpp.
#pragma once

#include "binders.hpp"

namespace quoral_binding {
template <>
struct Refusal<quoral::TableView> : Refusal<Eigen::Matrix2Xd> {};
template <>
struct Refusal<quoral::binding::HeldTable> : Refusal<Eigen::Matrix2Xd> {};
}  // namespace quoral_binding
