// Log-log interpolation: linear in log10 y against log10 x, raised back with pow(10, r). Outside
// the table r is 0, so the value there is 1: callers that integrate over a wider range guard
// against it themselves. The range tests compare the transformed point with the transformed end
// abscissae.
#pragma once

#include <Eigen/Dense>

#include <cmath>

#include "quoral/math/detail/interp1d.hpp"

namespace quoral::math::interp1d_log10xy {

inline double f(const VectorView& x_Y, const VectorView& y_Y, const double& x) {
    detail::require_table(x_Y, y_Y);
    // Only the entries the bisection visits are transformed: no copy of the table per call.
    return std::pow(10.0, detail::linear_at(
                              x_Y.size(), [&x_Y](Eigen::Index k) { return std::log10(x_Y[k]); },
                              [&y_Y](Eigen::Index k) { return std::log10(y_Y[k]); }, std::log10(x)));
}

inline Eigen::VectorXd f_X(const VectorView& x_Y, const VectorView& y_Y, const VectorView& x_X) {
    detail::require_table(x_Y, y_Y);
    const Eigen::Index n = x_Y.size();
    Eigen::VectorXd r =
        detail::linear_over(detail::log10_head(x_Y, n), detail::log10_head(y_Y, n), detail::log10_head(x_X, x_X.size()));
    for (Eigen::Index k = 0; k < r.size(); ++k) r[k] = std::pow(10.0, r[k]);
    return r;
}

}  // namespace quoral::math::interp1d_log10xy
