// Singly ionized oxygen (O II): its 2s2 2p3 4S ground term alone.
#pragma once

#include "quoral/element/data/o_ii.hpp"
#include "quoral/element/detail/ion.hpp"

namespace quoral::element::o_ii {

// The single term, value 0. Python name: data::structure_names.
enum class STRUCTURE : int {};

QUORAL_ION_LEVELS
QUORAL_ION_N_K
QUORAL_ION_ONE_TERM_PAIRS
QUORAL_ION_NO_CROSS_SECTIONS

}  // namespace quoral::element::o_ii
