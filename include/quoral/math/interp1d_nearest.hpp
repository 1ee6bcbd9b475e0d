// Nearest-neighbour 1D interpolation. The table need not be ordered, so every point scans the
// whole table; the first of equal distances wins, and a NaN distance never wins.
#pragma once

#include <Eigen/Dense>

#include <cmath>
#include <limits>

#include "quoral/detail/parallel.hpp"
#include "quoral/math/detail/interp1d.hpp"

namespace quoral::math::detail {

// The index of the abscissa nearest x among the n of x_Y (a view, or a pointer to contiguous
// entries, whose stride the compiler then knows).
template <typename V>
inline Eigen::Index nearest_index(const V& x_Y, Eigen::Index n, double x) {
    Eigen::Index best = 0;
    if (std::isinf(x)) {
        // Every abscissa (finite: the table was checked) is at an infinite distance: the limit of
        // ever larger |x| picks the largest abscissa for +inf and the smallest for -inf, the first
        // of equal ones.
        for (Eigen::Index k = 1; k < n; ++k)
            if (x > 0 ? x_Y[k] > x_Y[best] : x_Y[k] < x_Y[best]) best = k;
        return best;
    }
    // A later entry replaces the kept one only when its distance is strictly smaller, so the scan
    // keeps the first of the smallest distances; a NaN point (every distance NaN) keeps entry 0.
    // Four running minima over interleaved entries let the comparisons of one proceed without
    // waiting for another's; merged by distance, then by index, they keep the same entry.
    const double first = std::abs(x_Y[0] - x);
    if (std::isnan(first)) return 0;
    constexpr double none = std::numeric_limits<double>::infinity();
    double d0 = first, d1 = none, d2 = none, d3 = none;
    Eigen::Index i0 = 0, i1 = -1, i2 = -1, i3 = -1;
    const auto keep = [&](Eigen::Index k, double& d, Eigen::Index& i) {
        const double distance = std::abs(x_Y[k] - x);
        if (distance < d) {
            d = distance;
            i = k;
        }
    };
    Eigen::Index k = 1;
    for (; k + 3 < n; k += 4) {
        keep(k, d1, i1);
        keep(k + 1, d2, i2);
        keep(k + 2, d3, i3);
        keep(k + 3, d0, i0);
    }
    // The last few join one of the minima: they follow every entry it has seen, as in a scan.
    for (; k < n; ++k) keep(k, d1, i1);
    const auto merge = [&](double d, Eigen::Index i) {
        if (i >= 0 && (d < d0 || (d == d0 && i < i0))) {
            d0 = d;
            i0 = i;
        }
    };
    merge(d1, i1);
    merge(d2, i2);
    merge(d3, i3);
    return i0;
}

}  // namespace quoral::math::detail

namespace quoral::math::interp1d_nearest {

inline double f(const VectorView& x_Y, const VectorView& y_Y, const double& x) {
    detail::require_table<false>(x_Y, y_Y);
    return y_Y[detail::nearest_index(x_Y, x_Y.size(), x)];
}

inline void f_X(VectorOut out, const VectorView& x_Y, const VectorView& y_Y, const VectorView& x_X) {
    detail::require_table<false>(x_Y, y_Y);
    quoral::detail::require_result(out, x_X.size());
    const Eigen::Index n = x_Y.size();
    const double* const contiguous = x_Y.innerStride() == 1 ? x_Y.data() : nullptr;
    quoral::detail::PollTimer timer;  // each point scans the whole table: long tables take long
    for (Eigen::Index k = 0; k < x_X.size(); ++k) {
        const Eigen::Index i = contiguous != nullptr ? detail::nearest_index(contiguous, n, x_X[k])
                                                     : detail::nearest_index(x_Y, n, x_X[k]);
        out[k] = y_Y[i];
        timer.tick();
    }
}

inline Eigen::VectorXd f_X(const VectorView& x_Y, const VectorView& y_Y, const VectorView& x_X) {
    Eigen::VectorXd out(x_X.size());
    f_X(out, x_Y, y_Y, x_X);
    return out;
}

}  // namespace quoral::math::interp1d_nearest
