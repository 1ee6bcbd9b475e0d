// Log-log interpolation of tables whose logarithms are taken once per call.
//
// The kernels evaluate the same tables (a spectrum, collision strengths, cross sections) at many
// points and for many spatial points; taking log10 of the table entries for every value would
// dominate their cost. The values are those of quoral::math::interp1d_log10xy: the same bracket,
// the same arithmetic, pow(10, r). Two differences, both about values that are not numbers there:
// - a point outside the table takes the caller's value (`outside`, or "no value"), not 1;
// - a value 0 in the table (log -inf) gives 0, never -inf * 0 = NaN.
#pragma once

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <vector>

#include "quoral/common.hpp"
#include "quoral/math/detail/interp1d.hpp"

namespace quoral::transition::detail {

// A table in log space: log10 of n ascending abscissae and of their values, and, where the
// table was put in order, the abscissae and values themselves in that order.
struct LogView {
    const double* lx = nullptr;
    const double* ly = nullptr;
    const double* x = nullptr;
    const double* y = nullptr;
    Eigen::Index n = 0;
};

// Log-log interpolation at the point whose log10 is l; `outside` below the first or above the
// last abscissa and for an empty table. `walk` as for the linear interpolation, for a table
// whose logarithms `walkable` accepts.
inline double loglog_at(const LogView& t, double l, double outside, math::detail::Walk* walk = nullptr) {
    if (t.n == 0 || l < t.lx[0] || l > t.lx[t.n - 1]) return outside;
    const double* lx = t.lx;
    const double* ly = t.ly;
    const double r = math::detail::linear_at(
        t.n, [lx](Eigen::Index k) { return lx[k]; }, [ly](Eigen::Index k) { return ly[k]; }, l, walk);
    return std::pow(10.0, r);
}

// A walk over the table for points in ascending order, or none where the walk cannot read it.
inline math::detail::Walk* walk_over(const LogView& t, math::detail::Walk& walk) {
    const double* lx = t.lx;
    return math::detail::walkable([lx](Eigen::Index k) { return lx[k]; }, t.n) ? &walk : nullptr;
}

// The columns of a table in ascending abscissa order. Tables come in either order: a table
// stored from its highest abscissa to its lowest is reversed, and the few points still out of
// place are moved by a stable sort. Reversal before the sort keeps the meaning of repeated
// abscissae: a step written descending as (a, s), (a, 0), (b, 0), (b, s') reads ascending as
// (b, s'), (b, 0), (a, 0), (a, s), zero from b up to a. An ascending table keeps its order.
inline void ascending_order(const TableView& table, std::vector<Eigen::Index>& order) {
    const Eigen::Index n = table.cols();
    order.resize(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), Eigen::Index{0});
    if (n > 1 && table(0, 0) > table(0, n - 1)) std::reverse(order.begin(), order.end());
    // NaN abscissae sort last, so the comparison stays a strict weak order.
    const auto less = [&table](Eigen::Index a, Eigen::Index b) {
        const double xa = table(0, a);
        const double xb = table(0, b);
        return xa < xb || (std::isnan(xb) && !std::isnan(xa));
    };
    if (!std::is_sorted(order.begin(), order.end(), less)) std::stable_sort(order.begin(), order.end(), less);
}

// Many tables in ascending order with their logarithms, in one buffer, so that preparing
// thousands of small tables (one per term pair) costs no allocation per table.
struct LogTables {
    std::vector<double> values;  // per table: x, y, log10 x, log10 y, n entries each
    std::vector<std::size_t> offsets;
    std::vector<Eigen::Index> sizes;
    std::vector<Eigen::Index> order;

    void reserve(std::size_t tables, std::size_t columns) {
        offsets.reserve(tables);
        sizes.reserve(tables);
        values.reserve(4 * columns);
    }

    void clear() {
        values.clear();
        offsets.clear();
        sizes.clear();
    }

    // Returns the index of the added table.
    std::size_t add(const TableView& table) {
        const Eigen::Index n = table.cols();
        ascending_order(table, order);
        offsets.push_back(values.size());
        sizes.push_back(n);
        for (int row = 0; row < 2; ++row)
            for (const Eigen::Index c : order) values.push_back(table(row, c));
        for (int row = 0; row < 2; ++row)
            for (const Eigen::Index c : order) values.push_back(std::log10(table(row, c)));
        return offsets.size() - 1;
    }

    // Valid until the next add().
    LogView operator[](std::size_t t) const {
        LogView view;
        view.n = sizes[t];
        view.x = values.data() + offsets[t];
        view.y = view.x + view.n;
        view.lx = view.y + view.n;
        view.ly = view.lx + view.n;
        return view;
    }
};

// One table put in ascending abscissa order, with its logarithms.
struct LogTable {
    Eigen::VectorXd x;   // abscissae, ascending
    Eigen::VectorXd lx;  // log10 of the abscissae
    Eigen::VectorXd ly;  // log10 of the values
    std::vector<Eigen::Index> order;

    Eigen::Index size() const { return x.size(); }

    LogView view() const {
        LogView v;
        v.lx = lx.data();
        v.ly = ly.data();
        v.x = x.data();
        v.n = lx.size();
        return v;
    }

    void assign(const TableView& table) {
        const Eigen::Index n = table.cols();
        ascending_order(table, order);
        x.resize(n);
        lx.resize(n);
        ly.resize(n);
        for (Eigen::Index k = 0; k < n; ++k) {
            const Eigen::Index c = order[static_cast<std::size_t>(k)];
            x[k] = table(0, c);
            lx[k] = std::log10(table(0, c));
            ly[k] = std::log10(table(1, c));
        }
    }
};

// Evaluates a table at a sequence of points given as log10 of the abscissa. The bracket is
// carried from one point to the next, so a monotone sequence costs one pass over the table; any
// other sequence still gets the right bracket, only slower.
class LogWalker {
public:
    explicit LogWalker(const LogTable& table) : t_(table.view()) {}

    // False for a point outside the table (it has no value there). Otherwise sets `value` to 10
    // raised to the linear interpolation of the logarithms.
    bool value(double q, double& value) {
        const double* lx = t_.lx;
        const double* ly = t_.ly;
        const Eigen::Index n = t_.n;
        if (n == 0) return false;
        if (std::isnan(q)) {
            value = q;
            return true;
        }
        // A NaN last abscissa (NaN sorts last) leaves the table without an upper end: no point
        // lies below it. Past this test q <= lx[n - 1], so a point below the last abscissa has a
        // bracket of two points: a one-point table never reads past its end.
        if (q < lx[0] || !(q <= lx[n - 1])) return false;
        if (q == lx[n - 1]) {
            value = std::pow(10.0, ly[n - 1]);
            return true;
        }
        // The bracket is lx[i] <= q < lx[i + 1] with the last of several equal abscissae at or
        // below q, so a repeated abscissa never makes a bracket of width 0.
        while (i_ > 0 && lx[i_] > q) --i_;
        while (i_ + 2 < n && lx[i_ + 1] <= q) ++i_;
        value = std::pow(10.0, math::detail::in_bracket(lx[i_], lx[i_ + 1], ly[i_], ly[i_ + 1], q));
        return true;
    }

private:
    LogView t_;
    Eigen::Index i_ = 0;
};

}  // namespace quoral::transition::detail
