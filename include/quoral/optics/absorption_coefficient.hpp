// Absorption coefficient of one line over the points of its profile, without stimulated emission.
#pragma once

#include <Eigen/Dense>

#include <cmath>

#include "quoral/common.hpp"
#include "quoral/optics/detail/kernels.hpp"

namespace quoral::optics::absorption_coefficient {

namespace detail {

// (c^2 / (8 pi nu_ij^2)) (g_j / g_i) A_ji in au-1 cm3: the coefficient per unit density and unit
// profile. c^2 / nu^2 comes in cm2, so with n in cm-3 the coefficient is in cm-1; dividing by
// 6.684587e-14 (one cm in au) gives it per au. The order of the operations is part of the result.
// The weight divided by and the line centre are positive; the upper weight only multiplies, and
// at 0 gives the coefficient 0, like A_ji = 0. A negative weight or rate would make the gas
// amplify the line: each is refused by name.
inline double line_factor(const double& g_j, const double& g_i, const double& nu_ij, const double& A_ji) {
    quoral::detail::require<quoral::detail::NonNegative>("g_j", g_j);
    quoral::detail::require<quoral::detail::Positive>("g_i", g_i);
    quoral::detail::require<quoral::detail::Positive>("nu_ij", nu_ij);
    quoral::detail::require<quoral::detail::NonNegative>("A_ji", A_ji);
    double a = A_ji / 6.684587e-14;
    a = a * g_j;
    a = a / g_i;
    a = a * 8.987551787368177e20;  // c^2 in cm2 s-2
    const double d = 25.132741228718345 * std::pow(nu_ij, 2.0);  // 8 pi nu^2
    return a / d;
}

}  // namespace detail

// Absorption coefficients in au-1 at each profile point: Q * H_E[e] with
// Q = (c^2 / (8 pi nu_ij^2)) (g_j / g_i) A_ji n. A density or a profile below 0 is refused.
inline void alpha_nu_E(VectorOut out, const double& n, const double& g_j, const double& g_i, const double& nu_ij,
                       const double& A_ji, const VectorView& H_E) {
    quoral::detail::require<quoral::detail::NonNegative>("n", n);
    const double Q = detail::line_factor(g_j, g_i, nu_ij, A_ji) * n;
    optics::detail::map_checked<quoral::detail::NonNegative>(out, "H_E", H_E, [Q](double H) { return Q * H; });
}

inline Eigen::VectorXd alpha_nu_E(const double& n, const double& g_j, const double& g_i, const double& nu_ij,
                                  const double& A_ji, const VectorView& H_E) {
    Eigen::VectorXd out(H_E.size());
    alpha_nu_E(out, n, g_j, g_i, nu_ij, A_ji, H_E);
    return out;
}

// Point x by profile point e. Q differs between points only by the density, so the factor before
// it is formed once; each row still equals alpha_nu_E at that point bit for bit.
inline void alpha_nu_XE(MatrixOut out, const VectorView& n_X, const double& g_j, const double& g_i,
                        const double& nu_ij, const double& A_ji, const VectorView& H_E) {
    const Eigen::Index X = n_X.size(), E = H_E.size();
    const double factor = detail::line_factor(g_j, g_i, nu_ij, A_ji);
    if (E == 0) {
        quoral::detail::require_entries<quoral::detail::NonNegative>("n_X", n_X);
        quoral::detail::require_result(out, X, E);
        return;
    }
    quoral::detail::require_result(out, X, E);
    // Column 0 first holds Q_X, the coefficient at each point, from which every column is one
    // rounded product Q_X[x] * H_E[e]; column 0 itself is scaled last.
    double* Q_X = out.data();
    long negative = 0;
    for (Eigen::Index x = 0; x < X; ++x) {
        negative |= static_cast<long>(n_X[x] < 0.0);
        Q_X[x] = factor * n_X[x];
    }
    if (negative) quoral::detail::require_entries<quoral::detail::NonNegative>("n_X", n_X);
    quoral::detail::require_entries<quoral::detail::NonNegative>("H_E", H_E);
    for (Eigen::Index e = E - 1; e >= 0; --e) {
        const double H = H_E[e];
        double* column = out.data() + e * X;
        for (Eigen::Index x = 0; x < X; ++x) column[x] = Q_X[x] * H;
    }
}

inline Eigen::MatrixXd alpha_nu_XE(const VectorView& n_X, const double& g_j, const double& g_i,
                                   const double& nu_ij, const double& A_ji, const VectorView& H_E) {
    Eigen::MatrixXd out(n_X.size(), H_E.size());
    alpha_nu_XE(out, n_X, g_j, g_i, nu_ij, A_ji, H_E);
    return out;
}

}  // namespace quoral::optics::absorption_coefficient
