// Linear 1D interpolation of a table (x_Y, y_Y) with ascending abscissae; 0 outside the table.
#pragma once

#include <Eigen/Dense>

#include "quoral/math/detail/interp1d.hpp"

namespace quoral::math::interp1d_linear {

inline double f(const VectorView& x_Y, const VectorView& y_Y, const double& x) {
    detail::require_table<true, false, false>(x_Y, y_Y);
    return detail::interpolate_at<false, false>(x_Y, y_Y, x);
}

inline void f_X(VectorOut out, const VectorView& x_Y, const VectorView& y_Y, const VectorView& x_X) {
    detail::require_table<true, false, false>(x_Y, y_Y);
    detail::interpolate_over<false, false>(out, x_Y, y_Y, x_X);
}

inline Eigen::VectorXd f_X(const VectorView& x_Y, const VectorView& y_Y, const VectorView& x_X) {
    Eigen::VectorXd out(x_X.size());
    f_X(out, x_Y, y_Y, x_X);
    return out;
}

}  // namespace quoral::math::interp1d_linear
