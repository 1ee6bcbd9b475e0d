// Singly ionized iron (Fe II): 89 terms; no photoionization cross sections (a list of one empty
// table, whatever the number of terms).
#pragma once

#include "quoral/element/data/fe_ii.hpp"
#include "quoral/element/detail/ion.hpp"

namespace quoral::element::fe_ii {

// Term numbers 0 .. 88. Python names: data::structure_names.
enum class STRUCTURE : int {};

QUORAL_ION_LEVELS
QUORAL_ION_N_K
QUORAL_ION_F_KK
QUORAL_ION_COLLISIONS
QUORAL_ION_NO_CROSS_SECTIONS

}  // namespace quoral::element::fe_ii
