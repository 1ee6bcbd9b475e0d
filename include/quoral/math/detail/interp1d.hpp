// The linear interpolation kernel shared by the linear and logarithmic forms. The table is read
// through accessors so that the one-point log forms can transform only the entries they touch,
// while the vector forms transform the whole table once.
#pragma once

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <limits>

#include "quoral/common.hpp"

namespace quoral::math::detail {

// A table needs at least one point, and a value for every abscissa (surplus values are unread).
inline void require_table(const VectorView& x_Y, const VectorView& y_Y) {
    quoral::detail::require_nonempty("x_Y", x_Y.size());
    quoral::detail::require_at_least("y_Y", y_Y.size(), x_Y.size());
}

// Linear interpolation at x inside the bracket x0 <= x < x1 (x0 < x1): one fused multiply-add for
// the weighted sum, then the division by the bracket width. At the left end y1 has no weight;
// skipping its product keeps a y1 of -inf (the log of a zero value) from turning an exact hit
// into NaN.
//
// Finite inputs whose differences or products overflow (a table spanning -1e308 .. 1e308) take
// the weights of the two ends instead, from the halved abscissae: they lie in [0, 1], so the
// weighted sum overflows only where the value itself does.
inline double in_bracket(double x0, double x1, double y0, double y1, double x) {
    const double upper = x == x0 ? 0.0 : y1 * (x - x0);
    const double r = std::fma(y0, x1 - x, upper) / (x1 - x0);
    if (std::isfinite(r) || !(std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) && std::isfinite(y1) &&
                              std::isfinite(x)))
        return r;
    const double h0 = x0 / 2, h1 = x1 / 2, h = x / 2;
    const double width = h1 - h0;
    return y0 * ((h1 - h) / width) + y1 * ((h - h0) / width);
}

// Narrows lo < hi, from the bracket [from, from + 1] of an earlier point, to an interval with
// xa(lo) <= x < xa(hi), in steps that double: O(1) for sorted points, O(log n) for any. The table
// must ascend (repeats allowed) and hold x in [xa(0), xa(n-1)).
template <typename X>
inline void gallop(const X& xa, Eigen::Index n, double x, Eigen::Index from, Eigen::Index& lo, Eigen::Index& hi) {
    // A point far from the last one gives up the walk after a few steps and bisects the whole
    // table, whose first midpoints every such point shares (and finds in cache): unsorted points
    // cost little more than bisection alone.
    constexpr Eigen::Index max_step = 16;
    const auto whole = [&] {
        lo = 0;
        hi = n - 1;
    };
    Eigen::Index step = 1;
    if (xa(from) <= x) {
        lo = from;
        hi = std::min(from + 1, n - 1);
        while (xa(hi) <= x) {  // stops at n - 1 at the latest, since x < xa(n-1)
            lo = hi;
            step *= 2;
            if (step > max_step) return whole();
            hi = std::min(lo + step, n - 1);
        }
    } else {
        // Only reachable for a point left of the earlier bracket; at the table's start there is
        // nothing to walk back over.
        if (from == 0) return whole();
        hi = from;
        lo = from - 1;
        while (xa(lo) > x) {  // stops at 0 at the latest, since xa(0) <= x
            hi = lo;
            step *= 2;
            if (step > max_step) return whole();
            lo = std::max<Eigen::Index>(hi - step, 0);
        }
    }
}

// Linear interpolation at x in the table of n >= 1 points (xa(k), ya(k)). 0 outside
// [xa(0), xa(n-1)], ya(n-1) at the last abscissa, NaN at a NaN point.
//
// The bracket is found by bisection on ordered comparisons: the i with xa(i) <= x < xa(i+1).
// For a strictly ascending table that is the only bracket holding x; with repeated abscissae it
// is never of zero width, and an exact hit of a repeated abscissa takes a value of that abscissa.
// With `walk` (only for an ascending table, where that bracket is unique), the search starts
// from the bracket *walk of the previous point and leaves this point's there.
template <typename X, typename Y>
inline double linear_at(Eigen::Index n, const X& xa, const Y& ya, double x, Eigen::Index* walk = nullptr) {
    const double x_first = xa(0);
    if (x < x_first) return 0.0;
    const double x_last = n == 1 ? x_first : xa(n - 1);
    if (x > x_last) return 0.0;
    if (x == x_last) return ya(n - 1);
    if (std::isnan(x)) return std::numeric_limits<double>::quiet_NaN();
    // Here xa(0) <= x < xa(n-1), so n >= 2; the invariant xa(lo) <= x < xa(hi) holds throughout.
    Eigen::Index lo = 0, hi = n - 1;
    if (walk != nullptr) gallop(xa, n, x, std::min(*walk, n - 2), lo, hi);
    while (hi - lo > 1) {
        const Eigen::Index mid = lo + (hi - lo) / 2;
        if (xa(mid) <= x)
            lo = mid;
        else
            hi = mid;
    }
    if (walk != nullptr) *walk = lo;
    return in_bracket(xa(lo), xa(hi), ya(lo), ya(hi), x);
}

// Element-wise log10 of the first n entries (libm, one call per element).
inline Eigen::VectorXd log10_head(const VectorView& v, Eigen::Index n) {
    Eigen::VectorXd out(n);
    for (Eigen::Index k = 0; k < n; ++k) out[k] = std::log10(v[k]);
    return out;
}

// Linear interpolation at every entry of x_X in the table (x_Y, y_Y) of n points, unchecked.
inline Eigen::VectorXd linear_over(const VectorView& x_Y, const VectorView& y_Y, const VectorView& x_X) {
    const Eigen::Index n = x_Y.size();
    const double* xs = x_Y.data();
    const double* ys = y_Y.data();
    const auto xa = [xs](Eigen::Index k) { return xs[k]; };
    const auto ya = [ys](Eigen::Index k) { return ys[k]; };
    Eigen::VectorXd out(x_X.size());
    // Every point bisects the whole table: the walk from the previous point's bracket read
    // outside degenerate tables under the sanitizer, so it stays off until that is understood.
    for (Eigen::Index k = 0; k < x_X.size(); ++k) out[k] = linear_at(n, xa, ya, x_X[k]);
    return out;
}

}  // namespace quoral::math::detail
