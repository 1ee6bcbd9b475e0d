// Doubly ionized iron (Fe III): its 3d6 5D ground term alone.
#pragma once

#include "quoral/element/data/fe_iii.hpp"
#include "quoral/element/detail/ion.hpp"

namespace quoral::element::fe_iii {

// The single term, value 0. Python name: data::structure_names.
enum class STRUCTURE : int {};

QUORAL_ION_LEVELS
QUORAL_ION_N_K
QUORAL_ION_ONE_TERM_PAIRS
QUORAL_ION_NO_CROSS_SECTIONS

}  // namespace quoral::element::fe_iii
