// Doubly ionized magnesium (Mg III): the closed neon-like core, one term.
#pragma once

#include "quoral/element/data/mg_iii.hpp"
#include "quoral/element/detail/ion.hpp"

namespace quoral::element::mg_iii {

// The single term, value 0. Python name: data::structure_names.
enum class STRUCTURE : int {};

QUORAL_ION_LEVELS
QUORAL_ION_ONE_TERM_PAIRS
QUORAL_ION_NO_CROSS_SECTIONS

}  // namespace quoral::element::mg_iii
