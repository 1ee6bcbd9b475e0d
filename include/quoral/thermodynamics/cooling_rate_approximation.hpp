// Cooling rate of an element from a tabulated cooling efficiency, without populations or rates.
#pragma once

#include <Eigen/Dense>

#include <algorithm>
#include <string>

#include "quoral/common.hpp"
#include "quoral/math/interp1d_log10xy.hpp"

namespace quoral::thermodynamics::cooling_rate_approximation {

// Row 0 of Lambda_vs_T: temperatures in K (ascending); row 1: efficiencies in erg s-1 cm3; rows
// beyond are not read. Result in erg s-1 cm-3: (efficiency(T) * N_A) * N_e at each point.
inline Eigen::VectorXd L_X(const Eigen::MatrixXd& Lambda_vs_T, const Eigen::VectorXd& T_X,
                           const Eigen::VectorXd& N_e_X, const Eigen::VectorXd& N_A_X) {
    const Eigen::Index X = T_X.size();
    if (Lambda_vs_T.rows() < 2)
        quoral::detail::invalid_argument("Lambda_vs_T has " + std::to_string(Lambda_vs_T.rows()) +
                                         " rows, at least 2 needed");
    quoral::detail::require_nonempty("Lambda_vs_T", Lambda_vs_T.cols());
    quoral::detail::require_at_least("N_e_X", N_e_X.size(), X);
    quoral::detail::require_at_least("N_A_X", N_A_X.size(), X);
    quoral::detail::require_positive_temperatures("T_X", T_X);
    quoral::detail::require_nonnegative_densities("N_e_X", N_e_X, X);
    quoral::detail::require_nonnegative_densities("N_A_X", N_A_X, X);

    const Eigen::VectorXd T_Y = Lambda_vs_T.row(0).transpose();
    const Eigen::VectorXd Lambda_Y = Lambda_vs_T.row(1).transpose();
    // The clamp and the bracket search both rely on ascending temperatures; a falling table would
    // put every point outside it and give the meaningless efficiency 1 everywhere.
    for (Eigen::Index k = 1; k < T_Y.size(); ++k)
        if (T_Y[k] < T_Y[k - 1])
            quoral::detail::invalid_argument("Lambda_vs_T temperatures must ascend: column " + std::to_string(k) +
                                             " is below column " + std::to_string(k - 1));
    // Beyond the table the efficiency holds its end value; the interpolation alone would give 1
    // erg s-1 cm3 there, orders of magnitude above any real efficiency. The ends themselves stay
    // inside. A NaN temperature is not clamped (std::max returns its first argument): it stays
    // NaN rather than taking an end value.
    const double T_first = T_Y[0];
    const double T_last = T_Y[T_Y.size() - 1];
    Eigen::VectorXd T_in(X);
    for (Eigen::Index x = 0; x < X; ++x) T_in[x] = std::min(std::max(T_X[x], T_first), T_last);

    const Eigen::VectorXd efficiency = quoral::math::interp1d_log10xy::f_X(T_Y, Lambda_Y, T_in);
    Eigen::VectorXd result(X);
    // The element density first, then the electron density.
    for (Eigen::Index x = 0; x < X; ++x) result[x] = (efficiency[x] * N_A_X[x]) * N_e_X[x];
    return result;
}

}  // namespace quoral::thermodynamics::cooling_rate_approximation
