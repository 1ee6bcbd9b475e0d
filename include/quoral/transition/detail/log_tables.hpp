// Log-log interpolation on tables whose logarithms are taken once per call.
//
// The kernels evaluate the same tables (a spectrum, collision strengths, cross sections) at many
// points and for many spatial points; taking log10 of table entries for each value would
// dominate their cost. Here the logarithms of each table are kept, and the value is that of
// quoral::math::interp1d_log10xy::f: the same bisection bracket, the same operations, pow(10, r).
//
// Two differences, both about values that are not numbers there:
// - the value at a point outside the table is the caller's (`outside`), not 1;
// - a value 0 in the table is -inf here; where its weight is exactly 0 (a point on the lower end
//   of its bracket) it is dropped instead of giving -inf * 0 = NaN. Finite values are unchanged.
#pragma once

#include <Eigen/Dense>

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace quoral::transition::detail {

// One table in log space; the logarithms live in a LogTables store.
struct LogTable {
    const double* lx = nullptr;  // log10 of the abscissae
    const double* ly = nullptr;  // log10 of the values
    Eigen::Index n = 0;
};

// The logarithms of many tables in one buffer, so that preparing thousands of small tables (one
// per term pair) costs no allocation per table.
struct LogTables {
    std::vector<double> values;
    std::vector<std::size_t> offsets;
    std::vector<Eigen::Index> sizes;

    void reserve(std::size_t tables, std::size_t columns) {
        offsets.reserve(tables);
        sizes.reserve(tables);
        values.reserve(2 * columns);
    }

    // Returns the index of the added table.
    std::size_t add(const Eigen::Matrix2Xd& table) {
        const Eigen::Index n = table.cols();
        offsets.push_back(values.size());
        sizes.push_back(n);
        for (Eigen::Index k = 0; k < n; ++k) values.push_back(std::log10(table(0, k)));
        for (Eigen::Index k = 0; k < n; ++k) values.push_back(std::log10(table(1, k)));
        return offsets.size() - 1;
    }

    // Valid until the next add().
    LogTable operator[](std::size_t t) const {
        LogTable view;
        view.n = sizes[t];
        view.lx = values.data() + offsets[t];
        view.ly = view.lx + view.n;
        return view;
    }
};

// Log-log interpolation at the point whose log10 is l; `outside` below the first or above the
// last abscissa. The table must have at least one column.
inline double loglog_at(const LogTable& t, double l, double outside) {
    const double* lx = t.lx;
    const double* ly = t.ly;
    const Eigen::Index n = t.n;
    if (l < lx[0] || l > lx[n - 1]) return outside;
    if (l == lx[n - 1]) return std::pow(10.0, ly[n - 1]);
    if (std::isnan(l)) return std::numeric_limits<double>::quiet_NaN();
    // lx[0] <= l < lx[n-1], so n >= 2; the invariant lx[lo] <= l < lx[hi] holds throughout.
    Eigen::Index lo = 0, hi = n - 1;
    while (hi - lo > 1) {
        const Eigen::Index mid = lo + (hi - lo) / 2;
        if (lx[mid] <= l)
            lo = mid;
        else
            hi = mid;
    }
    const double a = lx[hi] - l;
    const double b = l - lx[lo];
    // A weight of exactly 0 drops its end: a value 0 there (log -inf) must not make the result NaN.
    const double upper = b == 0.0 ? 0.0 : ly[hi] * b;
    return std::pow(10.0, std::fma(ly[lo], a, upper) / (lx[hi] - lx[lo]));
}

}  // namespace quoral::transition::detail
