// Collisional de-excitation j -> i from the excitation rate i -> j by detailed balance with the
// Boltzmann distribution at the electron temperature, stored in the downward cell (j, i).
#pragma once

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "quoral/common.hpp"
#include "quoral/detail/widen.hpp"
#include "quoral/transition/detail/term_pairs.hpp"

namespace quoral::transition::collisional_deexcitation {

inline constexpr double k_B = 8.617333262e-5;  // eV K-1

namespace detail {

using transition::detail::Name;
using transition::detail::NonNegative;

inline double R_ji(double T, double R_ij, double g_i, double g_j, double E_ij) {
    const double x = E_ij / (k_B * T);
    const double R = ((R_ij * std::exp(x)) * g_i) / g_j;
    if (std::isfinite(R) || !std::isfinite(x) || !std::isfinite(R_ij) || !(R_ij >= 0.0)) return R;
    // At low temperature exp(E/kT) overflows although R_ij exp(E/kT) does not (R_ij holds the
    // factor exp(-E/kT)); multiply in log space instead. An excitation rate that underflowed to
    // 0 gives 0 rather than 0 * inf.
    return (std::exp(std::log(R_ij) + x) * g_i) / g_j;
}

// The weights and energies of one stage, which do not vary between points.
inline void require_terms(const VectorView& g_K, const VectorView& E_K, const Name& g, const Name& E) {
    transition::detail::require_at_least(E, E_K.size(), g_K.size());
    transition::detail::require_head<NonNegative>(g, g_K, g_K.size());
}

template <typename Vs>
void require_terms_ZK(const Vs& g_ZK, const Vs& E_ZK) {
    transition::detail::require_entries("E_ZK", E_ZK, g_ZK.size());
    for (std::size_t z = 0; z < g_ZK.size(); ++z) require_terms(g_ZK[z], E_ZK[z], Name("g_ZK")[z], Name("E_ZK")[z]);
}

// One stage at one temperature, the weights and energies checked, into `out` (K x K); each
// excitation rate is checked where it is read. Column i of the result holds the rates down to
// term i, R(j, i) for j > i, from row i of the excitation rates; every cell on and above the
// diagonal is 0. A row with a negative rate is refused at its first (in reading order, the first
// of the matrix).
inline void R_KK(MatrixOut out, double T, const MatrixView& R_KK, const VectorView& g_K, const VectorView& E_K,
                 const Name& R) {
    const Eigen::Index K = g_K.size();
    transition::detail::require_pairs(R, R_KK, K);
    const transition::detail::Cells R_c(R_KK);
    const transition::detail::Entries g_e(g_K), E_e(E_K);
    const double kT = k_B * T;
    const transition::detail::Passes passes;
    transition::detail::Local<double, 768> buffer(3 * static_cast<std::size_t>(K));
    double* const g = buffer.data();
    double* const rate = g + K;          // per column: the excitation rates
    double* const boltzmann = rate + K;  // and exp(E / kT)
    for (Eigen::Index j = 0; j < K; ++j) g[j] = g_e[j];
    quoral::detail::require_result(out, K, K);
    for (Eigen::Index i = 0; i < K; ++i) {
        double* column = out.data() + i * out.outerStride();
        std::fill(column, column + i + 1, 0.0);
        const Eigen::Index n = K - i - 1, j0 = i + 1;
        if (n == 0) continue;
        std::uint64_t signs = 0;
        for (Eigen::Index j = j0; j < K; ++j) {
            rate[j] = R_c(i, j);
            boltzmann[j] = E_e[j] - E_e[i];
            std::uint64_t bits;
            std::memcpy(&bits, &rate[j], sizeof bits);
            signs |= bits;
        }
        passes.quotients(n, boltzmann + j0, kT, boltzmann + j0);
        passes.exps(n, boltzmann + j0);
        if (passes.balanced(n, rate + j0, boltzmann + j0, g[i], g + j0, column + j0))
            for (Eigen::Index j = j0; j < K; ++j)  // the rare entry that needs R_ji's own care
                if (!std::isfinite(column[j])) column[j] = R_ji(T, rate[j], g[i], g[j], E_e[j] - E_e[i]);
        // The sign bits of -0 and of a NaN with its sign set pass on to the exact test.
        if ((signs >> 63) != 0)
            for (Eigen::Index j = j0; j < K; ++j) transition::detail::require_cell<NonNegative>(R, rate[j], i, j);
    }
}

}  // namespace detail

inline double R_x_z_ji(const double& T, const double& R_ij, const double& g_i, const double& g_j, const double& E_ij) {
    quoral::detail::require<quoral::detail::Positive>("T", T);
    quoral::detail::require<quoral::detail::NonNegative>("R_ij", R_ij);
    quoral::detail::require<quoral::detail::NonNegative>("g_i", g_i);
    quoral::detail::require<quoral::detail::NonNegative>("g_j", g_j);
    return detail::R_ji(T, R_ij, g_i, g_j, E_ij);
}

inline void R_KK(MatrixOut out, const double& T, const MatrixView& R_KK, const VectorView& g_K, const VectorView& E_K) {
    quoral::detail::require<quoral::detail::Positive>("T", T);
    detail::require_terms(g_K, E_K, "g_K", "E_K");
    detail::R_KK(out, T, R_KK, g_K, E_K, "R_KK");
}

inline Eigen::MatrixXd R_KK(const double& T, const MatrixView& R_KK, const VectorView& g_K, const VectorView& E_K) {
    Eigen::MatrixXd out = transition::detail::new_pairs(g_K.size(), R_KK);
    collisional_deexcitation::R_KK(out, T, R_KK, g_K, E_K);
    return out;
}

// The shape of R_ZKK's result: K x K for each stage (see pairs_shape).
template <typename Ms = std::vector<Eigen::MatrixXd>, typename Vs = std::vector<Eigen::VectorXd>>
quoral::detail::WideShape R_ZKK_shape(const double&, const Ms& R_ZKK, const Vs& g_ZK, const Vs&) {
    return quoral::detail::pairs_shape(1, g_ZK, R_ZKK);
}

// The lists come as any list of matrices and vectors (views of the caller's arrays in Python).
template <typename Ms = std::vector<Eigen::MatrixXd>, typename Vs = std::vector<Eigen::VectorXd>>
void R_ZKK(quoral::detail::StagesOut<Eigen::MatrixXd>& out, const double& T, const Ms& R_ZKK, const Vs& g_ZK,
           const Vs& E_ZK) {
    quoral::detail::require<quoral::detail::Positive>("T", T);
    detail::require_terms_ZK(g_ZK, E_ZK);
    transition::detail::require_entries("R_ZKK", R_ZKK, g_ZK.size());
    quoral::detail::require_wide(out, 1, g_ZK.size());
    for (std::size_t z = 0; z < g_ZK.size(); ++z)
        detail::R_KK(out[z], T, R_ZKK[z], g_ZK[z], E_ZK[z], detail::Name("R_ZKK")[z]);
}

template <typename Ms = std::vector<Eigen::MatrixXd>, typename Vs = std::vector<Eigen::VectorXd>>
std::vector<Eigen::MatrixXd> R_ZKK(const double& T, const Ms& R_ZKK, const Vs& g_ZK, const Vs& E_ZK) {
    return quoral::detail::stages_result<Eigen::MatrixXd>(R_ZKK_shape(T, R_ZKK, g_ZK, E_ZK), [&](auto& out) {
        collisional_deexcitation::R_ZKK(out, T, R_ZKK, g_ZK, E_ZK);
    });
}

// The shape of R_XZKK's result: K x K for each point and stage, K from g_ZK (none where the
// point's excitation rates cannot hold K x K).
template <typename Ms = std::vector<Eigen::MatrixXd>, typename Vs = std::vector<Eigen::VectorXd>>
quoral::detail::WideShape R_XZKK_shape(const VectorView& T_X, const std::vector<Ms>& R_XZKK, const Vs& g_ZK,
                                       const Vs&) {
    const std::size_t X = quoral::detail::points_given(static_cast<std::size_t>(T_X.size()), {R_XZKK.size()});
    return quoral::detail::wide_shape(X, g_ZK.size(), [&](std::size_t x, std::size_t z) {
        const bool given = z < R_XZKK[x].size();
        const Eigen::Index K = given ? quoral::detail::pairs_side(g_ZK[z].size(), R_XZKK[x][z]) : 0;
        return std::pair<Eigen::Index, Eigen::Index>{K, K};
    });
}

// The weights and energies are checked once; each point checks its temperature and its rates.
template <typename Ms = std::vector<Eigen::MatrixXd>, typename Vs = std::vector<Eigen::VectorXd>>
void R_XZKK(quoral::detail::WideOut<Eigen::MatrixXd>& out, const VectorView& T_X, const std::vector<Ms>& R_XZKK,
            const Vs& g_ZK, const Vs& E_ZK) {
    const std::size_t X = static_cast<std::size_t>(T_X.size()), Z = g_ZK.size();
    transition::detail::require_entries("R_XZKK", R_XZKK, X);
    detail::require_terms_ZK(g_ZK, E_ZK);
    quoral::detail::require_wide(out, X, Z);
    // About 13 ns per pair on one core (an exp each), and the point's own checks.
    quoral::detail::parallel_each(X, 100.0 + quoral::detail::stage_cost(g_ZK, 0.0, 13.0), [&](std::size_t x) {
        const Eigen::Index at = static_cast<Eigen::Index>(x);
        transition::detail::require_entry<quoral::detail::Positive>("T_X", T_X, at);
        const detail::Name R = detail::Name("R_XZKK")[x];
        transition::detail::require_entries(R, R_XZKK[x], Z);
        for (std::size_t z = 0; z < Z; ++z) detail::R_KK(out(x, z), T_X[at], R_XZKK[x][z], g_ZK[z], E_ZK[z], R[z]);
    });
}

template <typename Ms = std::vector<Eigen::MatrixXd>, typename Vs = std::vector<Eigen::VectorXd>>
std::vector<std::vector<Eigen::MatrixXd>> R_XZKK(const VectorView& T_X, const std::vector<Ms>& R_XZKK, const Vs& g_ZK,
                                                  const Vs& E_ZK) {
    return quoral::detail::wide_result<Eigen::MatrixXd>(R_XZKK_shape(T_X, R_XZKK, g_ZK, E_ZK), [&](auto& out) {
        collisional_deexcitation::R_XZKK(out, T_X, R_XZKK, g_ZK, E_ZK);
    });
}

}  // namespace quoral::transition::collisional_deexcitation
