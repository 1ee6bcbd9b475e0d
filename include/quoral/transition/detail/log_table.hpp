// Log-log interpolation of a table along a monotone sequence of points, for the frequency
// integrals of the bound-free rates.
//
// The integrals evaluate a table at every point of an ascending grid. Scanning the whole table
// for each point costs O(N M) per integral; walking the bracket along the grid costs O(N + M)
// and gives the same bracket, the same arithmetic and so the same values as
// quoral::math::interp1d_log10xy for a table whose abscissae ascend.
#pragma once

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace quoral::transition::detail {

// A table in ascending abscissa order, with the base-10 logarithms of both rows. Built-in tables
// come in either order: a table stored from its highest abscissa to its lowest is reversed, and
// the few points still out of place are moved by a stable sort. Reversal before the sort keeps
// the meaning of repeated abscissae: a step written descending as (a, s), (a, 0), (b, 0), (b, s')
// reads ascending as (b, s'), (b, 0), (a, 0), (a, s), zero from b up to a.
struct LogTable {
    Eigen::VectorXd x;   // abscissae, ascending
    Eigen::VectorXd lx;  // log10 of the abscissae
    Eigen::VectorXd ly;  // log10 of the values
    std::vector<Eigen::Index> order;

    Eigen::Index size() const { return x.size(); }

    void assign(const Eigen::Matrix2Xd& table) {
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

// Evaluates a LogTable at a sequence of points given as log10 of the abscissa. The bracket is
// carried from one point to the next, so a monotone sequence costs one pass over the table; any
// other sequence still gets the right bracket, only slower.
class LogWalker {
public:
    explicit LogWalker(const LogTable& table) : t_(table) {}

    // False for a point outside the table (it has no value there). Otherwise sets `value` to 10
    // raised to the linear interpolation of the logarithms.
    bool value(double q, double& value) {
        const Eigen::VectorXd& lx = t_.lx;
        const Eigen::VectorXd& ly = t_.ly;
        const Eigen::Index n = lx.size();
        if (n == 0 || q < lx[0] || q > lx[n - 1]) return false;
        if (q == lx[n - 1]) {
            value = std::pow(10.0, ly[n - 1]);
            return true;
        }
        if (std::isnan(q)) {
            value = q;
            return true;
        }
        // The bracket is lx[i] <= q < lx[i + 1] with the last of several equal abscissae at or
        // below q, so a repeated abscissa never makes a bracket of width 0.
        while (i_ > 0 && lx[i_] > q) --i_;
        while (i_ + 2 < n && lx[i_ + 1] <= q) ++i_;
        const double right = lx[i_ + 1] - q;
        const double left = q - lx[i_];
        // At the bracket's left end the other end does not matter; skipping its product keeps a
        // zero value there (log10 0 = -inf) from turning -inf * 0 into NaN.
        const double product = left == 0.0 ? 0.0 : ly[i_ + 1] * left;
        value = std::pow(10.0, std::fma(ly[i_], right, product) / (lx[i_ + 1] - lx[i_]));
        return true;
    }

private:
    const LogTable& t_;
    Eigen::Index i_ = 0;
};

}  // namespace quoral::transition::detail
