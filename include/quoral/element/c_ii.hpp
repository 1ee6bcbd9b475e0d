// Singly ionized carbon (C II): 77 terms.
#pragma once

#include "quoral/element/data/c_ii.hpp"
#include "quoral/element/detail/ion.hpp"

namespace quoral::element::c_ii {

// Term numbers 0 .. 76. Python names: data::structure_names.
enum class STRUCTURE : int {};

QUORAL_ION_LEVELS
QUORAL_ION_F_KK
QUORAL_ION_COLLISIONS
QUORAL_ION_CROSS_SECTIONS

}  // namespace quoral::element::c_ii
