// Linear interpolation against log10 x; 0 outside the table. The range tests compare the
// transformed point with the transformed end abscissae.
#pragma once

#include <Eigen/Dense>

#include <cmath>

#include "quoral/math/detail/interp1d.hpp"

namespace quoral::math::interp1d_log10x {

inline double f(const VectorView& x_Y, const VectorView& y_Y, const double& x) {
    detail::require_table(x_Y, y_Y);
    // Only the entries the bisection visits are transformed.
    return detail::linear_at(
        x_Y.size(), [&x_Y](Eigen::Index k) { return std::log10(x_Y[k]); }, [&y_Y](Eigen::Index k) { return y_Y[k]; },
        std::log10(x));
}

inline Eigen::VectorXd f_X(const VectorView& x_Y, const VectorView& y_Y, const VectorView& x_X) {
    detail::require_table(x_Y, y_Y);
    const Eigen::Index n = x_Y.size();
    return detail::linear_over(detail::log10_head(x_Y, n), y_Y, detail::log10_head(x_X, x_X.size()));
}

}  // namespace quoral::math::interp1d_log10x
