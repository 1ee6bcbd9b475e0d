// Trapezoidal rule, with a constant spacing or over sample points. Each step adds the rounded
// mean of two samples times the width to the sum in one fused multiply-add.
#pragma once

#include <Eigen/Dense>

#include <cmath>

#include "quoral/common.hpp"

namespace quoral::math::trapezoid {

inline double F_dx(const VectorView& y_X, const double& dx) {
    double a = 0.0;
    for (Eigen::Index i = 0; i + 1 < y_X.size(); ++i) a = std::fma((y_X[i] + y_X[i + 1]) / 2, dx, a);
    return a;
}

// x_X may be longer than y_X (the surplus is unread); the points need not ascend, a falling
// step adds a negative contribution.
inline double F(const VectorView& y_X, const VectorView& x_X) {
    quoral::detail::require_at_least("x_X", x_X.size(), y_X.size());
    double a = 0.0;
    for (Eigen::Index i = 0; i + 1 < y_X.size(); ++i)
        a = std::fma((y_X[i] + y_X[i + 1]) / 2, x_X[i + 1] - x_X[i], a);
    return a;
}

}  // namespace quoral::math::trapezoid
