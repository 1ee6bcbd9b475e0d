// Natural (Lorentz) width of a line from its spontaneous emission rate.
#pragma once

#include "quoral/common.hpp"

namespace quoral::optics::natural_line_width {

// Line width in s-1 from the spontaneous emission rate A_ji in s-1: A_ji / (2 pi). A rate of 0
// (a line that does not decay) has no natural width.
inline double Delta_nu_L(const double& A_ji) {
    quoral::detail::require<quoral::detail::NonNegative>("A_ji", A_ji);
    return A_ji / 6.283185307179586;
}

}  // namespace quoral::optics::natural_line_width
