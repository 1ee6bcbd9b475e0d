// Neutral nitrogen (N I): 59 terms.
#pragma once

#include "quoral/element/data/n_i.hpp"
#include "quoral/element/detail/ion.hpp"

namespace quoral::element::n_i {

// Term numbers 0 .. 58. Python names: data::structure_names.
enum class STRUCTURE : int {};

QUORAL_ION_LEVELS
QUORAL_ION_N_K
QUORAL_ION_F_KK
QUORAL_ION_COLLISIONS

// Tables still to come: no cross sections yet.
inline const std::vector<Eigen::Matrix2Xd> sigma_vs_nu_K() {
    return std::vector<Eigen::Matrix2Xd>(static_cast<std::size_t>(data::K), Eigen::Matrix2Xd(2, 0));
}

}  // namespace quoral::element::n_i
