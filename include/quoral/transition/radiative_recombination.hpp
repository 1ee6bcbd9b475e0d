// Radiative recombination rates in LTE: each term's Saha ratio times its given ionization
// rate (detailed balance with the first term of the next stage).
#pragma once

#include "quoral/transition/detail/recombination.hpp"

namespace quoral::transition::radiative_recombination {

using transition::detail::recombination::R_XZK;
using transition::detail::recombination::R_XZK_shape;
using transition::detail::recombination::R_ZK_shape;
using transition::detail::recombination::R_ZK;

}  // namespace quoral::transition::radiative_recombination
