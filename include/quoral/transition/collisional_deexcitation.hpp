// Collisional de-excitation j -> i from the excitation rate i -> j by detailed balance with the
// Boltzmann distribution at the electron temperature, stored in the downward cell (j, i).
#pragma once

#include <Eigen/Dense>

#include <cmath>
#include <vector>

#include "quoral/common.hpp"
#include "quoral/detail/widen.hpp"
#include "quoral/transition/detail/term_pairs.hpp"

namespace quoral::transition::collisional_deexcitation {

inline constexpr double k_B = 8.617333262e-5;  // eV K-1

inline double R_x_z_ji(const double& T, const double& R_ij, const double& g_i, const double& g_j,
                       const double& E_ij) {
    quoral::detail::require_positive_temperature("T", T);
    const double x = E_ij / (k_B * T);
    const double R = ((R_ij * std::exp(x)) * g_i) / g_j;
    if (std::isfinite(R) || !std::isfinite(x) || !std::isfinite(R_ij) || !(R_ij >= 0.0)) return R;
    // At low temperature exp(E/kT) overflows although R_ij exp(E/kT) does not (R_ij holds the
    // factor exp(-E/kT)); multiply in log space instead. An excitation rate that underflowed to
    // 0 gives 0 rather than 0 * inf.
    return (std::exp(std::log(R_ij) + x) * g_i) / g_j;
}

// The excitation rates come as any dense matrix (a view of the caller's array in Python).
template <typename M = Eigen::MatrixXd>
Eigen::MatrixXd R_KK(const double& T, const M& R_KK, const Eigen::VectorXd& g_K, const Eigen::VectorXd& E_K) {
    const Eigen::Index K = g_K.size();
    transition::detail::require_pairs("R_KK", R_KK, K);
    quoral::detail::require_at_least("E_K", E_K.size(), K);
    return transition::detail::fill_pairs<transition::detail::Cell::downward>(
        K, [&](Eigen::Index i, Eigen::Index j) { return R_x_z_ji(T, R_KK(i, j), g_K[i], g_K[j], E_K[j] - E_K[i]); });
}

template <typename Ms = std::vector<Eigen::MatrixXd>>
std::vector<Eigen::MatrixXd> R_ZKK(const double& T, const Ms& R_ZKK, const std::vector<Eigen::VectorXd>& g_ZK,
                                   const std::vector<Eigen::VectorXd>& E_ZK) {
    const std::size_t Z = g_ZK.size();
    transition::detail::require_entries("R_ZKK", R_ZKK, Z);
    transition::detail::require_entries("E_ZK", E_ZK, Z);
    return quoral::detail::map_index(Z, [&](std::size_t z) {
        return quoral::detail::at_entry(z, {{"R_KK", "R_ZKK"}, {"g_K", "g_ZK"}, {"E_K", "E_ZK"}},
                                        [&] { return R_KK(T, R_ZKK[z], g_ZK[z], E_ZK[z]); });
    });
}

template <typename Ms = std::vector<Eigen::MatrixXd>>
std::vector<std::vector<Eigen::MatrixXd>> R_XZKK(const Eigen::VectorXd& T_X, const std::vector<Ms>& R_XZKK,
                                                  const std::vector<Eigen::VectorXd>& g_ZK,
                                                  const std::vector<Eigen::VectorXd>& E_ZK) {
    const std::size_t X = static_cast<std::size_t>(T_X.size());
    transition::detail::require_entries("R_XZKK", R_XZKK, X);
    quoral::detail::require_positive_temperatures("T_X", T_X);
    return quoral::detail::parallel_map(X, quoral::detail::stage_cost(g_ZK, 0.0, 20.0), [&](std::size_t x) {
        return quoral::detail::at_entry(x, {{"R_ZKK", "R_XZKK"}}, [&] { return R_ZKK(T_X[x], R_XZKK[x], g_ZK, E_ZK); });
    });
}

}  // namespace quoral::transition::collisional_deexcitation
