// Normal probability density.
#pragma once

#include <Eigen/Dense>

#include <cmath>

namespace quoral::math::normal_distribution {

inline Eigen::VectorXd P_X(const Eigen::VectorXd& x_X, const double& x_0, const double& sigma) {
    // 2.506628274631001 ~ sqrt(2 pi), the stored constant of this density.
    const double s = 1 / (sigma * 2.506628274631001);
    Eigen::VectorXd out(x_X.size());
    for (Eigen::Index k = 0; k < x_X.size(); ++k) out[k] = s * std::exp(-0.5 * std::pow((x_X[k] - x_0) / sigma, 2));
    return out;
}

}  // namespace quoral::math::normal_distribution
