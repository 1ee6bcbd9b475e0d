// Normal probability density.
#pragma once

#include <Eigen/Dense>

#include <cmath>

#include "quoral/common.hpp"

namespace quoral::math::normal_distribution {

inline void P_X(VectorOut out, const VectorView& x_X, const double& x_0, const double& sigma) {
    quoral::detail::require<quoral::detail::Positive>("sigma", sigma);
    // 2.506628274631001 ~ sqrt(2 pi), the stored constant of this density.
    const double s = 1 / (sigma * 2.506628274631001);
    // The peak s is taken once for all points; with sigma = 2 it is 0.199, and one sigma away the
    // factor exp(-0.5) leaves 0.121.
    quoral::detail::map_entries(
        out, x_X, [s, x_0, sigma](double x) { return s * std::exp(-0.5 * std::pow((x - x_0) / sigma, 2)); });
}

inline Eigen::VectorXd P_X(const VectorView& x_X, const double& x_0, const double& sigma) {
    // One entry per point; sigma is checked only in the overload called next, after this
    // allocation.
    Eigen::VectorXd out(x_X.size());
    P_X(out, x_X, x_0, sigma);
    return out;
}

}  // namespace quoral::math::normal_distribution
