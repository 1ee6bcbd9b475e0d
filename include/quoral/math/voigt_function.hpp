// Voigt function H(a, u) by numerical integration: (a / pi) times the trapezoidal integral of
// exp(-y^2) / ((u - y)^2 + a^2) over Y evenly spaced y from min(u_X) to max(u_X). The range
// follows the requested points, so every entry depends on the whole of u_X.
//
// Accuracy: the integrand is peaked at y = u with width a, so the grid step h = (max u - min u) /
// (Y - 1) must be well below a. Points spanning [-6, 6] (h = 0.012 at the default Y = 1000) agree
// with the exact H to ~1e-14 for a >= 0.1, but are off by ~1 % at a = 0.01 and by a factor of a few
// at a = 0.001; small a needs a larger Y (h < a / 5 restores ~1e-12). A range that stops short of
// |y| ~ 6 also cuts off part of exp(-y^2).
#pragma once

#include <Eigen/Dense>

#include <cmath>

#include "quoral/common.hpp"
#include "quoral/detail/parallel.hpp"
#include "quoral/math/detail/linspaced.hpp"
#include "quoral/math/trapezoid.hpp"

namespace quoral::math::voigt_function {

inline Eigen::VectorXd H_X(const Eigen::VectorXd& u_X, const double& a, const int& Y) {
    if (Y < 0) quoral::detail::invalid_argument("Y is negative: " + std::to_string(Y) + " integration points");
    const Eigen::Index N = u_X.size();
    Eigen::VectorXd H(N);
    if (N == 0) return H;
    const Eigen::VectorXd y = detail::linspaced(Y, u_X.minCoeff(), u_X.maxCoeff());
    // Neither exp(-y^2) nor a^2 varies from row to row; one row of the integrand at a time.
    Eigen::VectorXd gauss(Y);
    for (Eigen::Index j = 0; j < Y; ++j) gauss[j] = std::exp(-std::pow(y[j], 2));
    const double a2 = std::pow(a, 2);
    const double a_over_pi = a / 3.141592653589793;
    // Rows are independent: over the thread pool, one row buffer per chunk of points.
    quoral::detail::parallel_for(static_cast<std::size_t>(N), 25.0 * static_cast<double>(Y),
                                 [&](std::size_t begin, std::size_t end) {
                                     Eigen::VectorXd row(Y);
                                     for (auto i = static_cast<Eigen::Index>(begin); i < static_cast<Eigen::Index>(end); ++i) {
                                         const double u = u_X[i];
                                         for (Eigen::Index j = 0; j < Y; ++j)
                                             row[j] = gauss[j] / (std::pow((-y[j]) + u, 2) + a2);
                                         H[i] = a_over_pi * trapezoid::F(row, y);
                                     }
                                 });
    return H;
}

}  // namespace quoral::math::voigt_function
