// Neutral hydrogen (H I): terms n = 1 to 19, term k being n = k + 1. The oscillator strengths
// come as two tables, one per line profile, that split the term pairs between them.
#pragma once

#include "quoral/element/data/h_i.hpp"
#include "quoral/element/detail/ion.hpp"

namespace quoral::element::h_i {

// The terms; a member's value is its term number k (0 .. 18). Python names: data::structure_names.
enum class STRUCTURE : int {};

QUORAL_ION_LEVELS
QUORAL_ION_N_K
QUORAL_ION_COLLISIONS

// Absorption oscillator strengths at (lower i, upper j) of the pairs whose lines are taken with
// a Doppler profile.
namespace oscillator_strengths_doppler {
inline const Eigen::MatrixXd f_KK() {
    return element::detail::pair_matrix(data::K, data::f_KK_doppler, std::size(data::f_KK_doppler));
}
}  // namespace oscillator_strengths_doppler

// The same for the pairs whose lines are taken with a Stark profile (the low series members);
// the Lyman alpha pair (0, 1) stands in both tables.
namespace oscillator_strengths_stark {
inline const Eigen::MatrixXd f_KK() {
    return element::detail::pair_matrix(data::K, data::f_KK_stark, std::size(data::f_KK_stark));
}
}  // namespace oscillator_strengths_stark

}  // namespace quoral::element::h_i
