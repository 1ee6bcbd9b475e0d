// Cooling rate of an element from a tabulated cooling efficiency, without populations or rates.
#pragma once

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <string>

#include "quoral/common.hpp"
#include "quoral/detail/parallel.hpp"
#include "quoral/math/detail/interp1d.hpp"

namespace quoral::thermodynamics::cooling_rate_approximation {

// Row 0 of Lambda_vs_T: temperatures in K (ascending); row 1: efficiencies in erg s-1 cm3; rows
// beyond are not read. Result in erg s-1 cm-3: (efficiency(T) * N_A) * N_e at each point, the
// efficiency interpolated linearly in log10 of both.
inline void L_X(VectorOut result, const MatrixView& Lambda_vs_T, const VectorView& T_X, const VectorView& N_e_X,
                const VectorView& N_A_X) {
    const Eigen::Index X = T_X.size();
    if (Lambda_vs_T.rows() < 2)
        quoral::detail::invalid_argument("Lambda_vs_T has " + quoral::detail::counted(Lambda_vs_T.rows(), "row", "rows") +
                                         ", at least 2 needed");
    quoral::detail::require_nonempty("Lambda_vs_T", Lambda_vs_T.cols());
    quoral::detail::require_at_least("N_e_X", N_e_X.size(), X);
    quoral::detail::require_at_least("N_A_X", N_A_X.size(), X);
    quoral::detail::require_positive_temperatures("T_X", T_X);
    quoral::detail::require_nonnegative_densities("N_e_X", N_e_X, X);
    quoral::detail::require_nonnegative_densities("N_A_X", N_A_X, X);

    // A table temperature that is not a number, infinite, or not above 0 has no logarithm to
    // place points by, and the clamp and the bracket search both rely on ascending temperatures:
    // a falling table would put every point outside it and give the meaningless efficiency 1
    // everywhere.
    const Eigen::Index n = Lambda_vs_T.cols();
    quoral::detail::require_finite_abscissae("Lambda_vs_T", Lambda_vs_T);
    for (Eigen::Index k = 0; k < n; ++k)
        if (!quoral::detail::Positive::holds(Lambda_vs_T(0, k)))
            quoral::detail::invalid_argument(quoral::detail::entry("Lambda_vs_T", 0, k) +
                                             quoral::detail::Positive::rule);
    for (Eigen::Index k = 1; k < n; ++k)
        if (Lambda_vs_T(0, k) < Lambda_vs_T(0, k - 1))
            quoral::detail::invalid_argument("Lambda_vs_T temperatures must ascend: column " + std::to_string(k) +
                                             " is below column " + std::to_string(k - 1));

    // The table's logarithms, once; the points are read and written in place.
    Eigen::VectorXd log_T(n), log_Lambda(n);
    for (Eigen::Index k = 0; k < n; ++k) {
        log_T[k] = std::log10(Lambda_vs_T(0, k));
        log_Lambda[k] = std::log10(Lambda_vs_T(1, k));
    }
    const auto xa = [&log_T](Eigen::Index k) { return log_T[k]; };
    const auto ya = [&log_Lambda](Eigen::Index k) { return log_Lambda[k]; };
    quoral::math::detail::Walk steps;
    quoral::math::detail::Walk* walk = quoral::math::detail::walkable(xa, n) ? &steps : nullptr;

    // Beyond the table the efficiency holds its end value; the interpolation alone would give 1
    // erg s-1 cm3 there, orders of magnitude above any real efficiency. The ends themselves stay
    // inside. A NaN temperature is not clamped (std::max returns its first argument): it stays
    // NaN rather than taking an end value.
    const double T_first = Lambda_vs_T(0, 0), T_last = Lambda_vs_T(0, n - 1);
    quoral::detail::require_result(result, X);
    quoral::detail::PollTimer timer;
    constexpr Eigen::Index between_ticks = 1024;  // points between two looks at the clock
    for (Eigen::Index x0 = 0; x0 < X; x0 += between_ticks) {
        const Eigen::Index x1 = std::min(X, x0 + between_ticks);
        for (Eigen::Index x = x0; x < x1; ++x) {
            const double T = std::min(std::max(T_X[x], T_first), T_last);
            const double efficiency =
                std::pow(10.0, quoral::math::detail::linear_at(n, xa, ya, std::log10(T), walk));
            // The element density first, then the electron density.
            result[x] = (efficiency * N_A_X[x]) * N_e_X[x];
        }
        timer.tick();
    }
}

inline Eigen::VectorXd L_X(const MatrixView& Lambda_vs_T, const VectorView& T_X, const VectorView& N_e_X,
                           const VectorView& N_A_X) {
    Eigen::VectorXd result(T_X.size());
    L_X(result, Lambda_vs_T, T_X, N_e_X, N_A_X);
    return result;
}

}  // namespace quoral::thermodynamics::cooling_rate_approximation
