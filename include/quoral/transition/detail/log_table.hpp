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
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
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

// Where the point whose log10 is l lies in a table, on log axes: what log-log interpolation
// needs of the abscissae alone (its bracket and weights), so that tables on the same abscissae
// share it. `walk` as for the linear interpolation, for a table whose logarithms `walkable`
// accepts.
struct LogPosition {
    enum Kind { outside, last, not_a_number, inside } kind = outside;
    Eigen::Index lo = 0, hi = 0;
    double w0 = 0.0, w1 = 0.0;
};

inline LogPosition log_position(const LogView& t, double l, math::detail::Walk* walk = nullptr) {
    LogPosition p;
    if (t.n == 0 || l < t.lx[0] || l > t.lx[t.n - 1]) return p;
    // The tests of linear interpolation, in its order (its first two cannot hold here).
    if (l == t.lx[t.n - 1]) {
        p.kind = LogPosition::last;
    } else if (std::isnan(l)) {
        p.kind = LogPosition::not_a_number;
    } else {
        const double* lx = t.lx;
        math::detail::bracket(t.n, [lx](Eigen::Index k) { return lx[k]; }, l, walk, p.lo, p.hi);
        math::detail::bracket_weights(lx[p.lo], lx[p.hi], l, p.w0, p.w1);
        p.kind = LogPosition::inside;
    }
    return p;
}

// The interpolated value at a position, from the logarithms ly of the table's values; `outside`
// below the first or above the last abscissa and for an empty table.
inline double loglog_value(const LogPosition& p, const double* ly, Eigen::Index n, double outside) {
    switch (p.kind) {
        case LogPosition::outside:
            return outside;
        case LogPosition::last:
            return std::pow(10.0, ly[n - 1]);
        case LogPosition::not_a_number:
            return std::pow(10.0, std::numeric_limits<double>::quiet_NaN());
        case LogPosition::inside:
            break;
    }
    return std::pow(10.0, math::detail::weighted(ly[p.lo], ly[p.hi], p.w0, p.w1));
}

// Log-log interpolation at the point whose log10 is l; `outside` below the first or above the
// last abscissa and for an empty table.
inline double loglog_at(const LogView& t, double l, double outside, math::detail::Walk* walk = nullptr) {
    return loglog_value(log_position(t, l, walk), t.ly, t.n, outside);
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

// One table put in ascending abscissa order, with its logarithms, in one buffer (a table that
// already ascends, as most do, is copied as it stands). Never copied itself, so its inline
// buffer is left unset beyond the entries assign() writes: every one-point call would pay for
// zeroing it.
struct LogTable {
    // The abscissae, their logarithms, the values' logarithms: n each. A small table (a one-point
    // call's) is kept in place: a heap allocation would cost it as much as its logarithms.
    static constexpr Eigen::Index inline_columns = 16;
    std::array<double, 3 * inline_columns> local;
    std::vector<double> heap;
    std::vector<Eigen::Index> order;
    Eigen::Index n = 0;

    LogTable() = default;
    LogTable(const LogTable&) = delete;
    LogTable& operator=(const LogTable&) = delete;

   private:
    // Found at each use (defined before its uses, for its deduced type).
    template <typename Self>
    static auto* buffer(Self& t) {
        return t.n <= inline_columns ? t.local.data() : t.heap.data();
    }

   public:
    Eigen::Index size() const { return n; }
    const double* x() const { return buffer(*this); }

    LogView view() const {
        LogView v;
        v.x = x();
        v.lx = v.x + n;
        v.ly = v.lx + n;
        v.n = n;
        return v;
    }

    void assign(const TableView& table) {
        n = table.cols();
        if (n > inline_columns) heap.resize(static_cast<std::size_t>(3 * n));
        double *x = buffer(*this), *lx = x + n, *ly = lx + n;
        bool ascends = true;
        for (Eigen::Index k = 0; k + 1 < n && ascends; ++k) ascends = table(0, k) <= table(0, k + 1);
        if (!ascends) ascending_order(table, order);
        for (Eigen::Index k = 0; k < n; ++k) {
            const Eigen::Index c = ascends ? k : order[static_cast<std::size_t>(k)];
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
