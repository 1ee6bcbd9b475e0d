// Neutral iron (Fe I): 239 terms.
#pragma once

#include "quoral/element/data/fe_i.hpp"
#include "quoral/element/detail/ion.hpp"

namespace quoral::element::fe_i {

// Term numbers 0 .. 238. Python names: data::structure_names.
enum class STRUCTURE : int {};

QUORAL_ION_LEVELS
QUORAL_ION_N_K
QUORAL_ION_F_KK
QUORAL_ION_COLLISIONS
QUORAL_ION_CROSS_SECTIONS

}  // namespace quoral::element::fe_i
