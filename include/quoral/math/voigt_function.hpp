// Voigt function H(a, u) by numerical integration: (a / pi) times the trapezoidal integral of
// exp(-y^2) / ((u - y)^2 + a^2) over Y evenly spaced y from min(u_X) to max(u_X). The range
// follows the requested points, so every entry depends on the whole of u_X.
//
// Accuracy: the integrand is peaked at y = u with width a, so the grid step h = (max u - min u) /
// (Y - 1) must be well below a. Points spanning [-6, 6] (h = 0.012 at the default Y = 1000) agree
// with the exact H to ~1e-14 for a >= 0.1, but are off by ~1 % at a = 0.01 and by a factor of a few
// at a = 0.001; small a needs a larger Y (h < a / 5 restores ~1e-12). A range that stops short of
// |y| ~ 6 also cuts off part of exp(-y^2).
#pragma once

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <vector>

#include "quoral/common.hpp"
#include "quoral/detail/parallel.hpp"
#include "quoral/math/detail/linspaced.hpp"

namespace quoral::math::voigt_function {

// The grid is walked in blocks of a fixed length, so that memory does not grow with Y (a Y of
// 2^31 - 1 costs time, not gigabytes). Each row's trapezoidal sum is carried from block to block:
// the same fused multiply-add per step, in the same order, as summing the whole row at once.
inline void H_X(VectorOut H, const VectorView& u_X, const double& a, const int& Y) {
    quoral::detail::require<quoral::detail::Positive>("a", a);
    if (Y < 0) quoral::detail::invalid_argument("Y must not be negative");
    const Eigen::Index N = u_X.size();
    quoral::detail::require_result(H, N);
    H.setZero();
    if (N == 0) return;
    // The range of the points that have one: a NaN point gives NaN at its own entry only.
    double lo = u_X[0], hi = u_X[0];
    for (Eigen::Index i = 1; i < N; ++i) {
        lo = std::fmin(lo, u_X[i]);
        hi = std::fmax(hi, u_X[i]);
    }
    const detail::Spaced grid(Y, lo, hi);
    const double a2 = std::pow(a, 2);
    const double a_over_pi = a / 3.141592653589793;
    constexpr Eigen::Index block = 1024;
    // A grid of up to this many points, and its Gaussian, are made once for every chunk of rows
    // (1 MiB at most); a longer one is made again in each chunk, block by block, so that no
    // buffer grows with Y. Made per chunk, a short grid would cost each chunk about two rows.
    constexpr Eigen::Index shared_limit = 65536;
    const bool shared = Y <= shared_limit;
    // Grid points from..from+count-1 and their Gaussian.
    const auto fill = [&grid](Eigen::Index from, Eigen::Index count, double* y, double* gauss) {
        for (Eigen::Index j = 0; j < count; ++j) {
            y[j] = grid(from + j);
            gauss[j] = std::exp(-std::pow(y[j], 2));
        }
    };
    std::vector<double> shared_grid(shared ? 2 * static_cast<std::size_t>(Y) : 0);
    if (shared) fill(0, Y, shared_grid.data(), shared_grid.data() + Y);
    // Rows are independent: over the thread pool. Each chunk of rows walks the grid in blocks;
    // the first point of a block is the last of the one before.
    // About 4 ns per grid step on one core.
    quoral::detail::parallel_for(static_cast<std::size_t>(N), 20.0 + 4.0 * static_cast<double>(Y),
                                 [&](std::size_t begin, std::size_t end) {
        // On the heap: a call nested in a signal handler inside this one adds only its frames.
        const Eigen::Index width = std::min<Eigen::Index>(block, Y) + 1;
        std::vector<double> buffers(static_cast<std::size_t>((shared ? 1 : 3) * width));
        double* const row = buffers.data();
        quoral::detail::PollTimer timer;  // a chunk of a few points may still walk a long grid
        for (Eigen::Index j0 = 0; j0 + 1 < Y; j0 += block) {
            timer.tick();
            const Eigen::Index m = std::min<Eigen::Index>(block, Y - 1 - j0);  // steps in this block
            const double* y = shared ? shared_grid.data() + j0 : row + width;
            const double* gauss = shared ? shared_grid.data() + Y + j0 : row + 2 * width;
            if (!shared) fill(j0, m + 1, row + width, row + 2 * width);
            for (auto i = static_cast<Eigen::Index>(begin); i < static_cast<Eigen::Index>(end); ++i) {
                const double u = u_X[i];
                // The integrand first, in a loop of its own that the compiler can vectorise; then
                // the sum, whose steps depend on each other.
                for (Eigen::Index j = 0; j <= m; ++j) row[j] = gauss[j] / (std::pow((-y[j]) + u, 2) + a2);
                double sum = H[i];
                for (Eigen::Index j = 0; j < m; ++j) sum = std::fma((row[j] + row[j + 1]) / 2, y[j + 1] - y[j], sum);
                H[i] = sum;
            }
        }
    });
    for (Eigen::Index i = 0; i < N; ++i) H[i] = a_over_pi * H[i];
}

inline Eigen::VectorXd H_X(const VectorView& u_X, const double& a, const int& Y) {
    Eigen::VectorXd H(u_X.size());
    H_X(H, u_X, a, Y);
    return H;
}

}  // namespace quoral::math::voigt_function
