// Absorption coefficient of one line over the points of its profile, without stimulated emission.
#pragma once

#include <Eigen/Dense>

#include <cmath>

namespace quoral::optics::absorption_coefficient {

namespace detail {

// (c^2 / (8 pi nu_ij^2)) (g_j / g_i) A_ji in au-1 cm3: the coefficient per unit density and unit
// profile. c^2 / nu^2 comes in cm2, so with n in cm-3 the coefficient is in cm-1; dividing by
// 6.684587e-14 (one cm in au) gives it per au. The order of the operations is part of the result.
inline double line_factor(const double& g_j, const double& g_i, const double& nu_ij, const double& A_ji) {
    double a = A_ji / 6.684587e-14;
    a = a * g_j;
    a = a / g_i;
    a = a * 8.987551787368177e20;  // c^2 in cm2 s-2
    const double d = 25.132741228718345 * std::pow(nu_ij, 2.0);  // 8 pi nu^2
    return a / d;
}

}  // namespace detail

// Absorption coefficients in au-1 at each profile point: Q * H_E[e] with
// Q = (c^2 / (8 pi nu_ij^2)) (g_j / g_i) A_ji n.
inline Eigen::VectorXd alpha_nu_E(const double& n, const double& g_j, const double& g_i, const double& nu_ij,
                                  const double& A_ji, const Eigen::VectorXd& H_E) {
    const double Q = detail::line_factor(g_j, g_i, nu_ij, A_ji) * n;
    return Q * H_E;
}

// Point x by profile point e. Q differs between points only by the density, so the factor before
// it is formed once; each row still equals alpha_nu_E at that point bit for bit.
inline Eigen::MatrixXd alpha_nu_XE(const Eigen::VectorXd& n_X, const double& g_j, const double& g_i,
                                   const double& nu_ij, const double& A_ji, const Eigen::VectorXd& H_E) {
    const double factor = detail::line_factor(g_j, g_i, nu_ij, A_ji);
    const Eigen::VectorXd Q_X = factor * n_X;
    // Outer product: every cell is one rounded product Q_X[x] * H_E[e].
    return Q_X * H_E.transpose();
}

}  // namespace quoral::optics::absorption_coefficient
