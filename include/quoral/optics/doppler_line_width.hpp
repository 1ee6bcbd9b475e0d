// Doppler width of a line at each spatial point.
#pragma once

#include <Eigen/Dense>

#include "quoral/common.hpp"
#include "quoral/optics/detail/kernels.hpp"

namespace quoral::optics::doppler_line_width {

// Line width in s-1 at each temperature T_X (K) for a particle of mass m_i (Da) and a line centre
// nu_ij (s-1): nu_ij times the thermal speed sqrt(2 k_B T / (m c^2)) in units of c. A temperature
// of 0 is a line without thermal broadening (width 0); one below 0 has no root.
inline void Delta_nu_D_X(VectorOut out, const VectorView& T_X, const double& m_i, const double& nu_ij) {
    // A mass of 0 gives an infinite width, a negative one no root; a line centre of 0 or below
    // no line.
    quoral::detail::require<quoral::detail::Positive>("m_i", m_i);
    quoral::detail::require<quoral::detail::Positive>("nu_ij", nu_ij);
    // Rest energy of the particle in eV, 9.3827e8 eV per Da.
    detail::doppler_widths(out, T_X, detail::DopplerWidth{9.3827e8 * m_i, nu_ij});
}

inline Eigen::VectorXd Delta_nu_D_X(const VectorView& T_X, const double& m_i, const double& nu_ij) {
    Eigen::VectorXd out(T_X.size());
    Delta_nu_D_X(out, T_X, m_i, nu_ij);
    return out;
}

}  // namespace quoral::optics::doppler_line_width
