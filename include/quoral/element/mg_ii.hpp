// Singly ionized magnesium (Mg II): 43 terms of one electron outside the neon core.
#pragma once

#include "quoral/element/data/mg_ii.hpp"
#include "quoral/element/detail/ion.hpp"

namespace quoral::element::mg_ii {

// Term numbers 0 .. 42. Python names: data::structure_names.
enum class STRUCTURE : int {};

QUORAL_ION_LEVELS
QUORAL_ION_F_KK
QUORAL_ION_COLLISIONS
QUORAL_ION_CROSS_SECTIONS

}  // namespace quoral::element::mg_ii
