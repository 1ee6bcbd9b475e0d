// Ionized hydrogen (H II), the bare proton: one term, no transitions, and no further stage to
// ionize to (I is 0).
#pragma once

#include "quoral/element/data/h_ii.hpp"
#include "quoral/element/detail/ion.hpp"

namespace quoral::element::h_ii {

// The single term, value 0. Python name: data::structure_names.
enum class STRUCTURE : int {};

QUORAL_ION_LEVELS
QUORAL_ION_N_K
QUORAL_ION_ONE_TERM_PAIRS

}  // namespace quoral::element::h_ii
