// Neutral oxygen (O I): 51 terms.
#pragma once

#include "quoral/element/data/o_i.hpp"
#include "quoral/element/detail/ion.hpp"

namespace quoral::element::o_i {

// Term numbers 0 .. 50. Python names: data::structure_names.
enum class STRUCTURE : int {};

QUORAL_ION_LEVELS
QUORAL_ION_N_K
QUORAL_ION_F_KK
QUORAL_ION_COLLISIONS
QUORAL_ION_CROSS_SECTIONS

}  // namespace quoral::element::o_i
