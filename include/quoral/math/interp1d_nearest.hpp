// Nearest-neighbour 1D interpolation. The table need not be ordered, so every point scans the
// whole table; the first of equal distances wins, and a NaN distance never wins.
#pragma once

#include <Eigen/Dense>

#include <cmath>

#include "quoral/detail/parallel.hpp"
#include "quoral/math/detail/interp1d.hpp"

namespace quoral::math::detail {

inline double nearest_at(const VectorView& x_Y, const VectorView& y_Y, double x) {
    Eigen::Index best = 0;
    if (std::isinf(x)) {
        // Every finite abscissa is at an infinite distance: the limit of ever larger |x| picks the
        // largest abscissa for +inf and the smallest for -inf, the first of equal ones, and a NaN
        // abscissa neither wins nor is replaced, as at any finite point.
        for (Eigen::Index k = 1; k < x_Y.size(); ++k)
            if (x > 0 ? x_Y[k] > x_Y[best] : x_Y[k] < x_Y[best]) best = k;
        return y_Y[best];
    }
    double best_distance = std::abs(x_Y[0] - x);
    for (Eigen::Index k = 1; k < x_Y.size(); ++k) {
        const double distance = std::abs(x_Y[k] - x);
        if (distance < best_distance) {
            best = k;
            best_distance = distance;
        }
    }
    return y_Y[best];
}

}  // namespace quoral::math::detail

namespace quoral::math::interp1d_nearest {

inline double f(const VectorView& x_Y, const VectorView& y_Y, const double& x) {
    detail::require_table(x_Y, y_Y);
    return detail::nearest_at(x_Y, y_Y, x);
}

inline Eigen::VectorXd f_X(const VectorView& x_Y, const VectorView& y_Y, const VectorView& x_X) {
    detail::require_table(x_Y, y_Y);
    Eigen::VectorXd out(x_X.size());
    quoral::detail::PollTimer timer;  // each point scans the whole table: long tables take long
    for (Eigen::Index k = 0; k < x_X.size(); ++k) {
        out[k] = detail::nearest_at(x_Y, y_Y, x_X[k]);
        timer.tick();
    }
    return out;
}

}  // namespace quoral::math::interp1d_nearest
