// Maxwell-Boltzmann density per unit volume of velocity space (no 4 pi v^2 factor). m v^2 is in
// eV: for velocities in cm s-1, m is in eV s2 cm-2; temperatures in K.
#pragma once

#include <Eigen/Dense>

#include <cmath>

#include "quoral/common.hpp"

namespace quoral::math::maxwell_boltzmann_distribution {

inline Eigen::VectorXd P_v_X(const Eigen::VectorXd& v_X, const Eigen::VectorXd& T_X, const double& m) {
    quoral::detail::require_size("T_X", T_X.size(), v_X.size());
    quoral::detail::require_positive_temperatures("T_X", T_X);
    Eigen::VectorXd out(v_X.size());
    // 0.0005414430173886833 = 2 pi k_B and 0.00017234666524 = 2 k_B, k_B in eV K-1.
    for (Eigen::Index k = 0; k < v_X.size(); ++k)
        out[k] = std::pow(m / (0.0005414430173886833 * T_X[k]), 1.5) *
                 std::exp(((-m) * std::pow(v_X[k], 2)) / (0.00017234666524 * T_X[k]));
    return out;
}

}  // namespace quoral::math::maxwell_boltzmann_distribution
