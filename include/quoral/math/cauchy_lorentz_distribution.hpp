// Cauchy-Lorentz probability density.
#pragma once

#include <Eigen/Dense>

#include <cmath>

namespace quoral::math::cauchy_lorentz_distribution {

inline Eigen::VectorXd P_X(const Eigen::VectorXd& x_X, const double& x_0, const double& gamma) {
    const double g2 = std::pow(gamma, 2);
    Eigen::VectorXd out(x_X.size());
    // 0.3183098861837907 = 1 / pi
    for (Eigen::Index k = 0; k < x_X.size(); ++k)
        out[k] = 0.3183098861837907 * (gamma / (std::pow(x_X[k] - x_0, 2) + g2));
    return out;
}

}  // namespace quoral::math::cauchy_lorentz_distribution
