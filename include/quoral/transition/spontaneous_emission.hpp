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

namespace detail {

using transition::detail::Name;
using transition::detail::NonNegative;

inline double A(double f_ij, double g_i, double g_j, double E_ij) {
    return ((C_A * f_ij) * g_i) / g_j * std::pow(E_ij, 2.0);
}

// One stage, its arguments named as the caller passed them, into R (K x K).
inline void R_KK(MatrixOut R, const MatrixView& f_KK, const VectorView& g_K, const VectorView& E_K, const Name& f,
                 const Name& g, const Name& E) {
    const Eigen::Index K = g_K.size();
    transition::detail::require_pairs(f, f_KK, K);
    transition::detail::require_at_least(E, E_K.size(), K);
    transition::detail::require_head<NonNegative>(g, g_K, K);
    transition::detail::require_rising_energies(E, E_K, K, f, f_KK);
    const transition::detail::Cells f_c(f_KK);
    const transition::detail::Entries g_e(g_K), E_e(E_K);
    transition::detail::fill_pairs<transition::detail::Cell::downward>(
        R, K, f_c,
        [&](Eigen::Index i, Eigen::Index j, double f_ij) { return A(f_ij, g_e[i], g_e[j], E_e[j] - E_e[i]); },
        [&](Eigen::Index i, Eigen::Index j) { transition::detail::require_cell<NonNegative>(f, f_c(i, j), i, j); });
}

inline Eigen::MatrixXd R_KK(const MatrixView& f_KK, const VectorView& g_K, const VectorView& E_K, const Name& f,
                            const Name& g, const Name& E) {
    Eigen::MatrixXd R = transition::detail::new_pairs(g_K.size(), f_KK);
    R_KK(R, f_KK, g_K, E_K, f, g, E);
    return R;
}

}  // namespace detail

inline double R_ji(const double& f_ij, const double& g_i, const double& g_j, const double& E_ij) {
    quoral::detail::require<quoral::detail::NonNegative>("f_ij", f_ij);
    quoral::detail::require<quoral::detail::NonNegative>("g_i", g_i);
    quoral::detail::require<quoral::detail::NonNegative>("g_j", g_j);
    return detail::A(f_ij, g_i, g_j, E_ij);
}

inline void R_KK(MatrixOut out, const MatrixView& f_KK, const VectorView& g_K, const VectorView& E_K) {
    detail::R_KK(out, f_KK, g_K, E_K, "f_KK", "g_K", "E_K");
}

inline Eigen::MatrixXd R_KK(const MatrixView& f_KK, const VectorView& g_K, const VectorView& E_K) {
    return detail::R_KK(f_KK, g_K, E_K, "f_KK", "g_K", "E_K");
}

// The shape of R_ZKK's result: K x K for each stage (see pairs_shape).
template <typename Ms = std::vector<Eigen::MatrixXd>, typename Vs = std::vector<Eigen::VectorXd>>
quoral::detail::WideShape R_ZKK_shape(const Ms& f_ZKK, const Vs& g_ZK, const Vs&) {
    return quoral::detail::pairs_shape(1, g_ZK, f_ZKK);
}

// The lists come as any list of matrices and vectors (views of the caller's arrays in Python).
template <typename Ms = std::vector<Eigen::MatrixXd>, typename Vs = std::vector<Eigen::VectorXd>>
void R_ZKK(quoral::detail::StagesOut<Eigen::MatrixXd>& out, const Ms& f_ZKK, const Vs& g_ZK, const Vs& E_ZK) {
    const std::size_t Z = g_ZK.size();
    transition::detail::require_entries("f_ZKK", f_ZKK, Z);
    transition::detail::require_entries("E_ZK", E_ZK, Z);
    quoral::detail::require_wide(out, 1, Z);
    for (std::size_t z = 0; z < Z; ++z)
        detail::R_KK(out[z], f_ZKK[z], g_ZK[z], E_ZK[z], detail::Name("f_ZKK")[z], detail::Name("g_ZK")[z],
                     detail::Name("E_ZK")[z]);
}

template <typename Ms = std::vector<Eigen::MatrixXd>, typename Vs = std::vector<Eigen::VectorXd>>
std::vector<Eigen::MatrixXd> R_ZKK(const Ms& f_ZKK, const Vs& g_ZK, const Vs& E_ZK) {
    return quoral::detail::stages_result<Eigen::MatrixXd>(
        R_ZKK_shape(f_ZKK, g_ZK, E_ZK), [&](auto& out) { spontaneous_emission::R_ZKK(out, f_ZKK, g_ZK, E_ZK); });
}

// The shape of R_XZKK's result: K x K for each point and stage (see pairs_shape).
template <typename Ms = std::vector<Eigen::MatrixXd>, typename Vs = std::vector<Eigen::VectorXd>>
quoral::detail::WideShape R_XZKK_shape(const VectorView& x_X, const Ms& f_ZKK, const Vs& g_ZK, const Vs&) {
    return quoral::detail::pairs_shape(static_cast<std::size_t>(x_X.size()), g_ZK, f_ZKK);
}

// Nothing varies between spatial points: one stage result, copied to every point.
template <typename Ms = std::vector<Eigen::MatrixXd>, typename Vs = std::vector<Eigen::VectorXd>>
void R_XZKK(quoral::detail::WideOut<Eigen::MatrixXd>& out, const VectorView& x_X, const Ms& f_ZKK, const Vs& g_ZK,
            const Vs& E_ZK) {
    const std::vector<Eigen::MatrixXd> R = R_ZKK(f_ZKK, g_ZK, E_ZK);
    quoral::detail::require_wide(out, static_cast<std::size_t>(x_X.size()), R.size());
    double cost = 100.0;  // a copy per entry, well under 1 ns
    for (const Eigen::MatrixXd& R_KK : R) cost += 0.5 * static_cast<double>(R_KK.size());
    quoral::detail::parallel_each(static_cast<std::size_t>(x_X.size()), cost, [&](std::size_t x) {
        for (std::size_t z = 0; z < R.size(); ++z) {
            quoral::detail::require_result(out(x, z), R[z].rows(), R[z].cols());
            out(x, z) = R[z];
        }
    });
}

template <typename Ms = std::vector<Eigen::MatrixXd>, typename Vs = std::vector<Eigen::VectorXd>>
std::vector<std::vector<Eigen::MatrixXd>> R_XZKK(const VectorView& x_X, const Ms& f_ZKK, const Vs& g_ZK,
                                                  const Vs& E_ZK) {
    return quoral::detail::wide_result<Eigen::MatrixXd>(
        R_XZKK_shape(x_X, f_ZKK, g_ZK, E_ZK),
        [&](auto& out) { spontaneous_emission::R_XZKK(out, x_X, f_ZKK, g_ZK, E_ZK); });
}

}  // namespace quoral::transition::spontaneous_emission
