// Normal probability density.
#pragma once

#include <Eigen/Dense>

#include <cmath>

#include "quoral/common.hpp"

namespace quoral::math::normal_distribution {

inline Eigen::VectorXd P_X(const VectorView& x_X, const double& x_0, const double& sigma) {
    quoral::detail::require<quoral::detail::Positive>("sigma", sigma);
    // 2.506628274631001 ~ sqrt(2 pi), the stored constant of this density.
    const double s = 1 / (sigma * 2.506628274631001);
    return quoral::detail::map_entries(
        x_X, [s, x_0, sigma](double x) { return s * std::exp(-0.5 * std::pow((x - x_0) / sigma, 2)); });
}

}  // namespace quoral::math::normal_distribution
