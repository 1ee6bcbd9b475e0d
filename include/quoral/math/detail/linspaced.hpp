// Evenly spaced grid from lo to hi inclusive: the integration grid of the numerical Voigt
// function and of the photoionization and collisional-ionization rates.
#pragma once

#include <Eigen/Dense>

#include <cmath>

#include "quoral/common.hpp"

namespace quoral::math::detail {

// The n points from lo to hi, one at a time, so that a long grid needs no buffer. n = 1 gives
// the single point hi. The end nearer zero in magnitude is placed exactly and the other points
// are stepped from the opposite end, each step product and its sum fused into one rounding, so
// that the grid is the same on every machine.
class Spaced {
public:
    Spaced(Eigen::Index n, double lo, double hi)
        : n_(n), lo_(lo), hi_(hi), s_(n > 1 ? (hi - lo) / static_cast<double>(n - 1) : 0.0),
          from_hi_(std::abs(hi) < std::abs(lo)) {}

    double operator()(Eigen::Index j) const {
        const Eigen::Index last = n_ - 1;
        if (last == 0) return hi_;
        if (from_hi_) return j == 0 ? lo_ : std::fma(-static_cast<double>(last - j), s_, hi_);
        return j == last ? hi_ : std::fma(static_cast<double>(j), s_, lo_);
    }

private:
    Eigen::Index n_;
    double lo_, hi_, s_;
    bool from_hi_;
};

inline Eigen::VectorXd linspaced(Eigen::Index n, double lo, double hi) {
    if (n < 0) quoral::detail::invalid_argument("number of grid points is negative");
    const Spaced grid(n, lo, hi);
    Eigen::VectorXd y(n);
    for (Eigen::Index j = 0; j < n; ++j) y[j] = grid(j);
    return y;
}

}  // namespace quoral::math::detail
