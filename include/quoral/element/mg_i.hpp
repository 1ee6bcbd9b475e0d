// Neutral magnesium (Mg I): 70 terms.
#pragma once

#include "quoral/element/data/mg_i.hpp"
#include "quoral/element/detail/ion.hpp"

namespace quoral::element::mg_i {

// Term numbers 0 .. 69. Python names: data::structure_names.
enum class STRUCTURE : int {};

QUORAL_ION_LEVELS
QUORAL_ION_F_KK
QUORAL_ION_COLLISIONS
QUORAL_ION_CROSS_SECTIONS

}  // namespace quoral::element::mg_i
