// Singly ionized nitrogen (N II): its 2s2 2p2 3P ground term alone.
#pragma once

#include "quoral/element/data/n_ii.hpp"
#include "quoral/element/detail/ion.hpp"

namespace quoral::element::n_ii {

// The single term, value 0. Python name: data::structure_names.
enum class STRUCTURE : int {};

QUORAL_ION_LEVELS
QUORAL_ION_N_K
QUORAL_ION_ONE_TERM_PAIRS
QUORAL_ION_NO_CROSS_SECTIONS

}  // namespace quoral::element::n_ii
