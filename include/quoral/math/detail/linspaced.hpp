// Evenly spaced grid from lo to hi inclusive: the integration grid of the numerical Voigt
// function and of the photoionization and collisional-ionization rates.
#pragma once

#include <Eigen/Dense>

#include <cmath>

#include "quoral/common.hpp"

namespace quoral::math::detail {

// n points from lo to hi. n = 1 gives the single point hi. The end nearer zero in magnitude is
// placed exactly and the other points are stepped from the opposite end, each step product and
// its sum fused into one rounding, so that the grid is the same on every machine.
inline Eigen::VectorXd linspaced(Eigen::Index n, double lo, double hi) {
    if (n < 0) quoral::detail::invalid_argument("number of grid points is negative");
    Eigen::VectorXd y(n);
    if (n == 0) return y;
    if (n == 1) {
        y[0] = hi;
        return y;
    }
    const Eigen::Index last = n - 1;
    const double s = (hi - lo) / static_cast<double>(last);
    if (std::abs(hi) < std::abs(lo)) {
        y[0] = lo;
        for (Eigen::Index j = 1; j < n; ++j) y[j] = std::fma(-static_cast<double>(last - j), s, hi);
    } else {
        for (Eigen::Index j = 0; j < last; ++j) y[j] = std::fma(static_cast<double>(j), s, lo);
        y[last] = hi;
    }
    return y;
}

}  // namespace quoral::math::detail
