// Log-log interpolation on tables whose logarithms are taken once per call.
//
// The kernels evaluate the same tables (a spectrum, collision strengths, cross sections) at many
// points and for many spatial points; taking log10 of a whole table for each value, and scanning
// the whole table for each bracket, would dominate their cost. Here the logarithms are kept and a
// strictly ascending table is searched by bisection. The value is the one of
// quoral::math::interp1d_log10xy::f: the same bracket (for a strictly ascending table the
// bisection finds the bracket of the nearest-abscissa rule) and the same operations.
//
// Two differences, both about values that are not numbers there:
// - the value at a point outside the table is the caller's (`outside`), not 1;
// - a value 0 in the table is -inf here; where its weight is exactly 0 (the point on the other end
//   of the bracket) it is dropped instead of giving -inf * 0 = NaN. Finite values are unchanged.
#pragma once

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace quoral::transition::detail {

// One table in log space. The logarithms live in a LogTables store; the raw table stays with the
// caller, who owns it for the whole call.
struct LogTable {
    const double* lx = nullptr;  // log10 of the abscissae
    const double* ly = nullptr;  // log10 of the values
    Eigen::Index n = 0;
    bool ascending = false;  // strictly ascending log abscissae, no NaN: bisection finds the bracket
};

// The logarithms of many tables in one buffer, so that preparing thousands of small tables (one
// per term pair) costs no allocation per table.
struct LogTables {
    std::vector<double> values;
    std::vector<std::size_t> offsets;
    std::vector<Eigen::Index> sizes;
    std::vector<char> ascending;

    void reserve(std::size_t tables, std::size_t columns) {
        offsets.reserve(tables);
        sizes.reserve(tables);
        ascending.reserve(tables);
        values.reserve(2 * columns);
    }

    // Returns the index of the added table.
    std::size_t add(const Eigen::Matrix2Xd& table) {
        const std::size_t offset = values.size();
        const Eigen::Index n = table.cols();
        offsets.push_back(offset);
        sizes.push_back(n);
        for (Eigen::Index k = 0; k < n; ++k) values.push_back(std::log10(table(0, k)));
        for (Eigen::Index k = 0; k < n; ++k) values.push_back(std::log10(table(1, k)));
        bool up = true;
        for (Eigen::Index k = 0; k + 1 < n && up; ++k) up = values[offset + k] < values[offset + k + 1];
        ascending.push_back(up);
        return offsets.size() - 1;
    }

    // Valid until the next add().
    LogTable operator[](std::size_t t) const {
        LogTable view;
        view.n = sizes[t];
        view.lx = values.data() + offsets[t];
        view.ly = view.lx + view.n;
        view.ascending = ascending[t] != 0;
        return view;
    }
};

// log10 of the interpolated value at the log point l, for a point inside the table (the range
// tests done by the caller), on the bracket [i, i+1].
inline double log_value_in(const LogTable& t, Eigen::Index i, double l) {
    const double a = t.lx[i + 1] - l;
    const double b = l - t.lx[i];
    // A weight of exactly 0 drops its end: a value 0 there (log -inf) must not turn the result into NaN.
    const double p = b == 0.0 ? 0.0 : t.ly[i + 1] * b;
    const double s = a == 0.0 ? p : std::fma(t.ly[i], a, p);
    return s / (t.lx[i + 1] - t.lx[i]);
}

// Log-log interpolation at the point whose log10 is l; `outside` below the first or above the
// last abscissa. The table must have at least one column.
inline double loglog_at(const LogTable& t, double l, double outside) {
    const Eigen::Index n = t.n;
    if (std::isnan(l)) return std::numeric_limits<double>::quiet_NaN();
    if (l < t.lx[0] || l > t.lx[n - 1]) return outside;
    if (l == t.lx[n - 1]) return std::pow(10.0, t.ly[n - 1]);
    Eigen::Index i;
    if (t.ascending) {
        // last abscissa <= l; the range tests keep it within 0 .. n-2
        i = static_cast<Eigen::Index>(std::upper_bound(t.lx, t.lx + n, l) - t.lx) - 1;
    } else {
        // A table out of order keeps the nearest-abscissa rule, first of equal distances.
        i = 0;
        double best = std::abs(t.lx[0] - l);
        for (Eigen::Index k = 1; k < n; ++k) {
            const double d = std::abs(t.lx[k] - l);
            if (d < best) {
                best = d;
                i = k;
            }
        }
        if (l < t.lx[i]) --i;
        // Only NaN abscissae can leave no bracket.
        if (i < 0 || i + 1 >= n) return std::numeric_limits<double>::quiet_NaN();
    }
    return std::pow(10.0, log_value_in(t, i, l));
}

}  // namespace quoral::transition::detail
