// The linear interpolation kernel shared by the linear and logarithmic forms. The table is read
// through accessors so that the log forms at one point or a few transform only the entries they
// touch, while many points transform the whole table once.
#pragma once

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <type_traits>

#include "quoral/common.hpp"
#include "quoral/detail/parallel.hpp"

namespace quoral::math::detail {

// A table needs at least one point, and a value for every abscissa (surplus values are unread).
// Its abscissae are finite: a NaN would read as "outside the table" and an infinite one would
// spoil the brackets beside it. The forms that bisect (all but the nearest neighbour) need them
// ascending: a descending table would put every point outside it and give a plausible 0 (or 1)
// everywhere. Repeated abscissae are legal (a step: a bracket never has width 0). Under a
// logarithm the abscissae must be positive and the values not negative: a value of 0 reads as 0
// (log -inf), a negative one would be NaN.
//
// The table is checked at every call, so a few points on a long table must not pay more than one
// read of it: a branch-free pass the compiler vectorises says whether all holds (unit strides),
// and only a table that fails, or a strided one, is read entry by entry.
template <bool ordered, bool log_x, bool log_y>
QUORAL_ALWAYS_INLINE bool table_holds_inline(const double* x, const double* y, Eigen::Index n) {
    std::int64_t holds = 1;  // as wide as a double: a mask the vector units form in one step
    // One pass: entry 0's own rules, then every later entry's, each beside the one before it.
    const auto own = [&](Eigen::Index k) {
        holds &= std::fabs(x[k]) <= std::numeric_limits<double>::max();  // false for NaN and inf
        if (log_x) holds &= x[k] > 0.0;
        if (log_y) holds &= !(y[k] < 0.0);
    };
    own(0);
    for (Eigen::Index k = 1; k < n; ++k) {
        own(k);
        if (ordered) holds &= x[k] >= x[k - 1];
    }
    return holds != 0;
}
template <bool ordered, bool log_x, bool log_y>
bool table_holds(const double* x, const double* y, Eigen::Index n) {
    return table_holds_inline<ordered, log_x, log_y>(x, y, n);
}
#ifdef QUORAL_X86_SIMD
// Below AVX2 the compiler cannot turn double comparisons into a 64-bit mask and the loops stay scalar.
template <bool ordered, bool log_x, bool log_y>
__attribute__((target("avx2,fma"))) bool table_holds_avx2(const double* x, const double* y, Eigen::Index n) {
    return table_holds_inline<ordered, log_x, log_y>(x, y, n);
}
#endif

template <bool ordered = true, bool log_x = false, bool log_y = false>
void require_table(const VectorView& x_Y, const VectorView& y_Y) {
    using quoral::detail::entry;
    using quoral::detail::invalid_argument;
    using quoral::detail::number;
    const Eigen::Index n = x_Y.size();
    quoral::detail::require_nonempty("x_Y", n);
    quoral::detail::require_at_least("y_Y", y_Y.size(), n);
    if (x_Y.innerStride() == 1 && y_Y.innerStride() == 1) {
#ifdef QUORAL_X86_SIMD
        if (quoral::detail::has_avx2_fma() ? table_holds_avx2<ordered, log_x, log_y>(x_Y.data(), y_Y.data(), n)
                                       : table_holds<ordered, log_x, log_y>(x_Y.data(), y_Y.data(), n))
            return;
#else
        if (table_holds<ordered, log_x, log_y>(x_Y.data(), y_Y.data(), n)) return;
#endif
    }
    for (Eigen::Index k = 0; k < n; ++k) {
        const double x = x_Y[k];
        if (!std::isfinite(x)) invalid_argument(entry("x_Y", k) + " must be finite");
        if (log_x && !(x > 0.0)) invalid_argument(entry("x_Y", k) + " must be positive");
        if (ordered && k > 0 && x < x_Y[k - 1])
            invalid_argument(entry("x_Y", k) + " = " + number(x) + " lies below " + entry("x_Y", k - 1) + " = " +
                             number(x_Y[k - 1]) + "; the abscissae must ascend");
        if (log_y && y_Y[k] < 0.0) invalid_argument(entry("y_Y", k) + " must not be negative");
    }
}

// Linear interpolation at x inside the bracket x0 <= x < x1 (x0 < x1): each end's weight first,
// (x1 - x) / (x1 - x0) and (x - x0) / (x1 - x0), then their sum with the values as one fused
// multiply-add. Weights in [0, 1] keep the result between the two values in any bracket, a
// subnormal or a huge one alike, and an exact hit of x0 has the weights 1 and 0, so it returns y0.
// A weight of 0 (y1's at the left end) skips its product: a value of -inf (the log of a zero
// value) there would otherwise turn an exact hit into NaN.
//
// Finite abscissae whose differences overflow (a table spanning -1e308 .. 1e308) take the weights
// from the halved abscissae instead.
//
// The weights depend on the abscissae alone, so tables that share them can share the weights.
inline void bracket_weights(double x0, double x1, double x, double& w0, double& w1) {
    double width = x1 - x0;
    w0 = x1 - x;
    w1 = x - x0;
    if (!std::isfinite(width) && std::isfinite(x0) && std::isfinite(x1) && std::isfinite(x)) {
        const double h0 = x0 / 2, h1 = x1 / 2, h = x / 2;
        width = h1 - h0;
        w0 = h1 - h;
        w1 = h - h0;
    }
    w0 = w0 / width;
    w1 = w1 / width;
}
inline double weighted(double y0, double y1, double w0, double w1) {
    const double upper = w1 == 0.0 ? 0.0 : y1 * w1;
    return w0 == 0.0 ? upper : std::fma(y0, w0, upper);
}
inline double in_bracket(double x0, double x1, double y0, double y1, double x) {
    double w0, w1;
    bracket_weights(x0, x1, x, w0, w1);
    return weighted(y0, y1, w0, w1);
}

// The walk from one point's bracket to the next: the last point's bracket, and whether the walk
// is worth trying (it is not after a point far from the one before, until points come close
// together again).
struct Walk {
    static constexpr Eigen::Index max_step = 16;  // the longest stride a walk takes before giving up
    Eigen::Index bracket = 0;
    bool on = true;
};

// Narrows lo < hi, from the bracket [from, from + 1] of an earlier point, to an interval with
// xa(lo) <= x < xa(hi), in steps that double: O(1) for sorted points. The table must ascend
// (repeats allowed, no NaN) and hold x in [xa(0), xa(n-1)), and 0 <= from <= n - 2. False, with
// the whole table as the interval, for a point too far from the earlier one.
template <typename X>
inline bool gallop(const X& xa, Eigen::Index n, double x, Eigen::Index from, Eigen::Index& lo, Eigen::Index& hi) {
    const auto whole = [&] {
        lo = 0;
        hi = n - 1;
        return false;
    };
    Eigen::Index step = 1;
    if (xa(from) <= x) {
        lo = from;
        hi = std::min(from + 1, n - 1);
        while (xa(hi) <= x) {  // stops at n - 1 at the latest, since x < xa(n-1)
            lo = hi;
            step *= 2;
            if (step > Walk::max_step) return whole();
            hi = std::min(lo + step, n - 1);
        }
    } else {
        hi = from;
        lo = from - 1;
        while (xa(lo) > x) {  // stops at 0 at the latest, since xa(0) <= x
            hi = lo;
            step *= 2;
            if (step > Walk::max_step) return whole();
            lo = std::max<Eigen::Index>(hi - step, 0);
        }
    }
    return true;
}

// The bracket lo, hi of a point x with xa(0) <= x < xa(n-1) (linear_at below, where the walk is
// described). Here n >= 2, unless a NaN abscissa failed every test before (a one-point NaN table
// gets here with n = 1: the bracket (0, 0), and NaN). The invariant xa(lo) <= x < xa(hi) holds
// throughout for a table without NaN.
template <typename X>
inline void bracket(Eigen::Index n, const X& xa, double x, Walk* walk, Eigen::Index& lo, Eigen::Index& hi) {
    lo = 0;
    hi = n - 1;
    // Unsorted points stop the walk at their first long jump and bisect the whole table (a walk
    // that gave up costs more than bisection alone); it resumes once two points lie close.
    if (walk != nullptr && walk->on) walk->on = gallop(xa, n, x, std::min(walk->bracket, n - 2), lo, hi);
    while (hi - lo > 1) {
        const Eigen::Index mid = lo + (hi - lo) / 2;
        if (xa(mid) <= x)
            lo = mid;
        else
            hi = mid;
    }
    if (walk != nullptr) {
        if (!walk->on) walk->on = std::abs(lo - walk->bracket) <= Walk::max_step;
        walk->bracket = lo;
    }
}

// Linear interpolation at x in the table of n >= 1 points (xa(k), ya(k)). 0 outside
// [xa(0), xa(n-1)], ya(n-1) at the last abscissa, NaN at a NaN point.
//
// The bracket is found by bisection on ordered comparisons: the i with xa(i) <= x < xa(i+1).
// For a strictly ascending table that is the only bracket holding x; with repeated abscissae it
// is never of zero width, and an exact hit of a repeated abscissa takes a value of that abscissa.
// With `walk` (only for a table `walkable` accepts: ascending, no NaN, at least two points,
// where that bracket is unique), the search starts from the bracket of the previous point and
// leaves this point's there.
template <typename X, typename Y>
inline double linear_at(Eigen::Index n, const X& xa, const Y& ya, double x, Walk* walk = nullptr) {
    const double x_first = xa(0);
    if (x < x_first) return 0.0;
    const double x_last = n == 1 ? x_first : xa(n - 1);
    if (x > x_last) return 0.0;
    if (x == x_last) return ya(n - 1);
    if (std::isnan(x)) return std::numeric_limits<double>::quiet_NaN();
    Eigen::Index lo, hi;
    bracket(n, xa, x, walk, lo, hi);
    return in_bracket(xa(lo), xa(hi), ya(lo), ya(hi), x);
}

// Whether the walk from one point's bracket to the next finds the bracket bisection finds: the
// abscissae ascend (repeats allowed), so every point of the table's range has exactly one. A NaN
// anywhere fails a comparison, and a table of one point has no bracket to walk from.
template <typename X>
inline bool walkable(const X& xa, Eigen::Index n) {
    if (n < 2) return false;
    for (Eigen::Index k = 0; k + 1 < n; ++k)
        if (!(xa(k) <= xa(k + 1))) return false;
    return true;
}

// Linear interpolation at m points in the table of n points read through xa and ya, unchecked:
// out[k] becomes finish(the value at point(k)). The points (and, in the log forms,
// their logarithms) are read one at a time, so the result is the only buffer of their size.
// Sorted points walk from one bracket to the next where `may_walk` and the table allows it; the
// others bisect, with the same brackets and so the same values.
// The accessors are taken by value: copies local to the loop keep what they hold in registers.
template <typename X, typename Y, typename P, typename F>
inline void linear_over(double* out, Eigen::Index n, const X xa, const Y ya, Eigen::Index m, const P point,
                        const F finish, bool may_walk) {
    Walk steps;
    Walk* walk = may_walk && m > 1 && walkable(xa, n) ? &steps : nullptr;
    quoral::detail::PollTimer timer;
    constexpr Eigen::Index between_ticks = 1024;  // points between two looks at the clock
    for (Eigen::Index k0 = 0; k0 < m; k0 += between_ticks) {
        const Eigen::Index k1 = std::min(m, k0 + between_ticks);
        for (Eigen::Index k = k0; k < k1; ++k) out[k] = finish(linear_at(n, xa, ya, point(k), walk));
        timer.tick();
    }
}

// Whether m points on a table of n are worth a pass over the whole table: checking its order
// for the walk, or taking the logarithms of all its entries once. Fewer points bisect, reading
// (and transforming) only the entries they visit, about log2(n) + 4 each.
inline bool whole_table(Eigen::Index m, Eigen::Index n) { return m * 32 >= n; }

// Entry k of a vector (a view, or a pointer to contiguous entries, held by value so that it
// stays in a register) as read: as it is, or its log10.
template <bool log, typename V>
inline auto entries(const V& v) {
    const auto read = [](const auto& w, Eigen::Index k) {
        if constexpr (log)
            return std::log10(w[k]);
        else
            return static_cast<double>(w[k]);
    };
    if constexpr (std::is_pointer_v<V>)
        return [v, read](Eigen::Index k) { return read(v, k); };
    else
        return [&v, read](Eigen::Index k) { return read(v, k); };
}

// log10 of the first n entries, once (libm, one call per entry), for many points on one table.
template <typename V>
inline Eigen::VectorXd log10_head(const V& v, Eigen::Index n) {
    Eigen::VectorXd out(n);
    for (Eigen::Index k = 0; k < n; ++k) out[k] = std::log10(v[k]);
    return out;
}

// The linear form and its logarithmic variants, at one point and over points: log_x interpolates
// against log10 x (the table's abscissae and the points), log_y interpolates log10 y and raises
// 10 to the result. The table is checked by the caller.
template <bool log_y>
inline double raised(double r) {
    if constexpr (log_y)
        return std::pow(10.0, r);
    else
        return r;
}

template <bool log_x, bool log_y>
inline double interpolate_at(const VectorView& x_Y, const VectorView& y_Y, double x) {
    if constexpr (log_x) x = std::log10(x);
    // Only the entries the bisection visits are read (and transformed): no copy of the table.
    return raised<log_y>(linear_at(x_Y.size(), entries<log_x>(x_Y), entries<log_y>(y_Y), x));
}

// n table points and m points, read through V (a view or a pointer), into out (m entries).
template <bool log_x, bool log_y, typename V>
inline void interpolate_points(double* out, const V& x_Y, const V& y_Y, const V& x_X, Eigen::Index n, Eigen::Index m) {
    const auto point = entries<log_x>(x_X);
    const auto finish = [](double r) { return raised<log_y>(r); };
    if (!whole_table(m, n))
        return linear_over(out, n, entries<log_x>(x_Y), entries<log_y>(y_Y), m, point, finish, false);
    // Many points: the table's logarithms once, each entry's as the bisection would take it.
    Eigen::VectorXd lx, ly;
    if constexpr (log_x) lx = log10_head(x_Y, n);
    if constexpr (log_y) ly = log10_head(y_Y, n);
    const double* const lxp = lx.data();
    const double* const lyp = ly.data();
    if constexpr (log_x && log_y)
        linear_over(out, n, entries<false>(lxp), entries<false>(lyp), m, point, finish, true);
    else if constexpr (log_x)
        linear_over(out, n, entries<false>(lxp), entries<false>(y_Y), m, point, finish, true);
    else if constexpr (log_y)
        linear_over(out, n, entries<false>(x_Y), entries<false>(lyp), m, point, finish, true);
    else
        linear_over(out, n, entries<false>(x_Y), entries<false>(y_Y), m, point, finish, true);
}

// The points x_X on the checked table (x_Y, y_Y), into the result (one entry per point).
template <bool log_x, bool log_y>
inline void interpolate_over(VectorOut out, const VectorView& x_Y, const VectorView& y_Y, const VectorView& x_X) {
    quoral::detail::require_result(out, x_X.size());
    // Unit strides, the common case, read through plain pointers: the same entries, with a
    // stride the compiler knows.
    if (x_Y.innerStride() == 1 && y_Y.innerStride() == 1 && x_X.innerStride() == 1)
        return interpolate_points<log_x, log_y>(out.data(), x_Y.data(), y_Y.data(), x_X.data(), x_Y.size(),
                                                x_X.size());
    interpolate_points<log_x, log_y>(out.data(), x_Y, y_Y, x_X, x_Y.size(), x_X.size());
}

}  // namespace quoral::math::detail
