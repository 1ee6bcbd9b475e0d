// Cauchy-Lorentz probability density.
#pragma once

#include <Eigen/Dense>

#include <cmath>

#include "quoral/common.hpp"

namespace quoral::math::cauchy_lorentz_distribution {

// gamma is the half width at half maximum: with gamma = 2 the density is 0.159 at x_0 and 0.080 at
// x_0 + 2.
inline void P_X(VectorOut out, const VectorView& x_X, const double& x_0, const double& gamma) {
    // A zero gamma would give 0 / 0 at x = x_0, and a negative one a negative density.
    quoral::detail::require<quoral::detail::Positive>("gamma", gamma);
    const double g2 = std::pow(gamma, 2);
    // 0.3183098861837907 = 1 / pi
    quoral::detail::map_entries(
        out, x_X, [x_0, gamma, g2](double x) { return 0.3183098861837907 * (gamma / (std::pow(x - x_0, 2) + g2)); });
}

inline Eigen::VectorXd P_X(const VectorView& x_X, const double& x_0, const double& gamma) {
    Eigen::VectorXd out(x_X.size());
    P_X(out, x_X, x_0, gamma);
    return out;
}

}  // namespace quoral::math::cauchy_lorentz_distribution
