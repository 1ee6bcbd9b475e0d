// Log-log interpolation: linear in log10 y against log10 x, raised back with pow(10, r). Outside
// the table r is 0, so the value there is 1: callers that integrate over a wider range guard
// against it themselves. The range tests compare the transformed point with the transformed end
// abscissae.
#pragma once

#include <Eigen/Dense>

#include "quoral/math/detail/interp1d.hpp"

namespace quoral::math::interp1d_log10xy {

inline double f(const VectorView& x_Y, const VectorView& y_Y, const double& x) {
    detail::require_table<true, true, true>(x_Y, y_Y);
    quoral::detail::require<quoral::detail::NonNegative>("x", x);
    return detail::interpolate_at<true, true>(x_Y, y_Y, x);
}

inline void f_X(VectorOut out, const VectorView& x_Y, const VectorView& y_Y, const VectorView& x_X) {
    detail::require_table<true, true, true>(x_Y, y_Y);
    quoral::detail::require_entries<quoral::detail::NonNegative>("x_X", x_X);
    detail::interpolate_over<true, true>(out, x_Y, y_Y, x_X);
}

inline Eigen::VectorXd f_X(const VectorView& x_Y, const VectorView& y_Y, const VectorView& x_X) {
    Eigen::VectorXd out(x_X.size());
    f_X(out, x_Y, y_Y, x_X);
    return out;
}

}  // namespace quoral::math::interp1d_log10xy
