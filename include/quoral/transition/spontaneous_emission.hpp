// Spontaneous emission: the Einstein coefficient A_ji of each line from its absorption oscillator
// strength, stored in the downward cell (j, i) of the term-pair matrix.
#pragma once

#include <Eigen/Dense>

#include <cmath>
#include <vector>

#include "quoral/common.hpp"
#include "quoral/detail/widen.hpp"
#include "quoral/transition/detail/term_pairs.hpp"

namespace quoral::transition::spontaneous_emission {

// 8 pi^2 e^2 / (m_e c^3 h^2) in s-1 eV-2 (h in eV s): A_ji = C_A f_ij (g_i / g_j) E_ij^2.
inline constexpr double C_A = 43391988.531763464;

inline double R_ji(const double& f_ij, const double& g_i, const double& g_j, const double& E_ij) {
    return ((C_A * f_ij) * g_i) / g_j * std::pow(E_ij, 2.0);
}

inline Eigen::MatrixXd R_KK(const Eigen::MatrixXd& f_KK, const Eigen::VectorXd& g_K, const Eigen::VectorXd& E_K) {
    const Eigen::Index K = g_K.size();
    transition::detail::require_pairs("f_KK", f_KK, K);
    quoral::detail::require_at_least("E_K", E_K.size(), K);
    return transition::detail::fill_pairs<transition::detail::Cell::downward>(
        K, [&](Eigen::Index i, Eigen::Index j) { return R_ji(f_KK(i, j), g_K[i], g_K[j], E_K[j] - E_K[i]); });
}

inline std::vector<Eigen::MatrixXd> R_ZKK(const std::vector<Eigen::MatrixXd>& f_ZKK,
                                          const std::vector<Eigen::VectorXd>& g_ZK,
                                          const std::vector<Eigen::VectorXd>& E_ZK) {
    const std::size_t Z = g_ZK.size();
    transition::detail::require_entries("f_ZKK", f_ZKK, Z);
    transition::detail::require_entries("E_ZK", E_ZK, Z);
    return quoral::detail::map_index(Z, [&](std::size_t z) {
        return quoral::detail::at_entry(z, {{"f_KK", "f_ZKK"}, {"g_K", "g_ZK"}, {"E_K", "E_ZK"}},
                                        [&] { return R_KK(f_ZKK[z], g_ZK[z], E_ZK[z]); });
    });
}

// Nothing varies between spatial points: one stage result, copied X times.
inline std::vector<std::vector<Eigen::MatrixXd>> R_XZKK(const Eigen::VectorXd& x_X,
                                                         const std::vector<Eigen::MatrixXd>& f_ZKK,
                                                         const std::vector<Eigen::VectorXd>& g_ZK,
                                                         const std::vector<Eigen::VectorXd>& E_ZK) {
    const std::vector<Eigen::MatrixXd> R = R_ZKK(f_ZKK, g_ZK, E_ZK);
    return quoral::detail::repeat(static_cast<std::size_t>(x_X.size()), R);
}

}  // namespace quoral::transition::spontaneous_emission
