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

// Tables still to come: every pair and every term without data.
inline const std::vector<Eigen::Matrix2Xd> sigma_vs_nu_K() {
    return std::vector<Eigen::Matrix2Xd>(data::K, Eigen::Matrix2Xd(2, 0));
}

}  // namespace quoral::element::o_i
