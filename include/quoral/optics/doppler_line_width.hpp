// Doppler width of a line at each spatial point.
#pragma once

#include <Eigen/Dense>

#include <string>

#include "quoral/common.hpp"

namespace quoral::optics::doppler_line_width {

// Line width in s-1 at each temperature T_X (K) for a particle of mass m_i (Da) and a line centre
// nu_ij (s-1): nu_ij times the thermal speed sqrt(2 k_B T / (m c^2)) in units of c.
inline Eigen::VectorXd Delta_nu_D_X(const Eigen::VectorXd& T_X, const double& m_i, const double& nu_ij) {
    // A temperature of 0 is a line without thermal broadening (width 0); one below 0 has no root.
    for (Eigen::Index x = 0; x < T_X.size(); ++x)
        if (T_X[x] < 0.0) quoral::detail::invalid_argument("T_X[" + std::to_string(x) + "] must not be negative");
    // Rest energy of the particle in eV, 9.3827e8 eV per Da.
    const double M = 9.3827e8 * m_i;
    // Quotient before the root. Each operation is one IEEE operation per entry, so the vectorised
    // form gives the same bits as a scalar loop; the hardware square root is correctly rounded.
    return (((0.00017234666524 * T_X.array()) / M).sqrt() * nu_ij).matrix();
}

}  // namespace quoral::optics::doppler_line_width
