// Cauchy-Lorentz probability density.
#pragma once

#include <Eigen/Dense>

#include <cmath>

#include "quoral/common.hpp"

namespace quoral::math::cauchy_lorentz_distribution {

inline Eigen::VectorXd P_X(const VectorView& x_X, const double& x_0, const double& gamma) {
    quoral::detail::require<quoral::detail::Positive>("gamma", gamma);
    const double g2 = std::pow(gamma, 2);
    // 0.3183098861837907 = 1 / pi
    return quoral::detail::map_entries(
        x_X, [x_0, gamma, g2](double x) { return 0.3183098861837907 * (gamma / (std::pow(x - x_0, 2) + g2)); });
}

}  // namespace quoral::math::cauchy_lorentz_distribution
