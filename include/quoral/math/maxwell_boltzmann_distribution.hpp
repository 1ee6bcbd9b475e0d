// Maxwell-Boltzmann density per unit volume of velocity space (no 4 pi v^2 factor). m v^2 is in
// eV: for velocities in cm s-1, m is in eV s2 cm-2; temperatures in K.
#pragma once

#include <Eigen/Dense>

#include <cmath>

#include "quoral/common.hpp"
#include "quoral/math/detail/map_pairs.hpp"

namespace quoral::math::maxwell_boltzmann_distribution {

inline void P_v_X(VectorOut out, const VectorView& v_X, const VectorView& T_X, const double& m) {
    quoral::detail::require_size("T_X", T_X.size(), v_X.size());
    quoral::detail::require_positive_temperatures("T_X", T_X);
    quoral::detail::require<quoral::detail::Positive>("m", m);
    // 0.0005414430173886833 = 2 pi k_B and 0.00017234666524 = 2 k_B, k_B in eV K-1.
    detail::map_pairs(out, v_X, T_X, [m](double v, double T) {
        return std::pow(m / (0.0005414430173886833 * T), 1.5) *
               std::exp(((-m) * std::pow(v, 2)) / (0.00017234666524 * T));
    });
}

inline Eigen::VectorXd P_v_X(const VectorView& v_X, const VectorView& T_X, const double& m) {
    Eigen::VectorXd out(v_X.size());
    P_v_X(out, v_X, T_X, m);
    return out;
}

}  // namespace quoral::math::maxwell_boltzmann_distribution
