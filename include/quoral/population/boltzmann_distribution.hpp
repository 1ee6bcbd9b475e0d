// Distribution of one ion stage's population over its terms in LTE (Boltzmann law).
#pragma once

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "quoral/common.hpp"
#include "quoral/detail/widen.hpp"
#include "quoral/population/detail/lte.hpp"

namespace quoral::population::boltzmann_distribution {

namespace detail {

// The fractions without the checks, for the wider forms that check once, into n (K entries).
inline void fractions(VectorOut n, double T, const VectorView& g_K, const VectorView& E_K) {
    const Eigen::Index K = g_K.size();
    quoral::detail::require_result(n, K);
    if (K == 0) return;
    double s = 0.0;
    for (Eigen::Index k = 0; k < K; ++k) s = s + g_K[k] * population::detail::boltzmann_factor(E_K[k], T);
    for (Eigen::Index k = 0; k < K; ++k) n[k] = (g_K[k] * population::detail::boltzmann_factor(E_K[k], T)) / s;
    // A sum below double's normal range is made of factors that have lost their digits: finite
    // fractions, but wrong ones.
    if (n.allFinite() && std::abs(s) >= std::numeric_limits<double>::min()) return;
    // The sum underflowed or overflowed (energies far from 0 at low T): the same fractions with
    // every energy counted from the lowest one, whose terms keep the factor 1 at any T.
    double E_min = E_K[0];
    for (Eigen::Index k = 1; k < K; ++k) E_min = std::min(E_min, E_K[k]);
    s = 0.0;
    for (Eigen::Index k = 0; k < K; ++k) {
        n[k] = g_K[k] * population::detail::boltzmann_factor(E_K[k] - E_min, T);
        s = s + n[k];
    }
    for (Eigen::Index k = 0; k < K; ++k) n[k] = n[k] / s;
}

inline Eigen::VectorXd fractions(double T, const VectorView& g_K, const VectorView& E_K) {
    Eigen::VectorXd n(g_K.size());
    fractions(n, T, g_K, E_K);
    return n;
}

}  // namespace detail

// Fraction of the stage's population in each term; K = length of g_K.
inline void n_K(VectorOut out, double const& T, VectorView const& g_K, VectorView const& E_K) {
    population::detail::require_positive_temperature("T", T);
    quoral::detail::require_at_least("E_K", E_K.size(), g_K.size());
    quoral::detail::require_entries<quoral::detail::NonNegative>("g_K", g_K);
    detail::fractions(out, T, g_K, E_K);
}

inline Eigen::VectorXd n_K(double const& T, VectorView const& g_K, VectorView const& E_K) {
    Eigen::VectorXd out(g_K.size());
    n_K(out, T, g_K, E_K);
    return out;
}

// The shape of n_ZK's result: one fraction per term of each stage.
template <typename Vs = std::vector<Eigen::VectorXd>>
quoral::detail::WideShape n_ZK_shape(double const&, Vs const& g_ZK, Vs const&) {
    return quoral::detail::stages_shape(
        g_ZK.size(), [&](std::size_t z) { return std::pair<Eigen::Index, Eigen::Index>{g_ZK[z].size(), 1}; });
}

// n_K of each stage, Z = number of entries of g_ZK.
template <typename Vs = std::vector<Eigen::VectorXd>>
void n_ZK(quoral::detail::StagesOut<Eigen::VectorXd>& out, double const& T, Vs const& g_ZK, Vs const& E_ZK) {
    population::detail::require_positive_temperature("T", T);
    population::detail::require_stages(g_ZK.size(), g_ZK, E_ZK);
    quoral::detail::require_wide(out, 1, g_ZK.size());
    for (std::size_t z = 0; z < g_ZK.size(); ++z) detail::fractions(out[z], T, g_ZK[z], E_ZK[z]);
}

template <typename Vs = std::vector<Eigen::VectorXd>>
std::vector<Eigen::VectorXd> n_ZK(double const& T, Vs const& g_ZK, Vs const& E_ZK) {
    return quoral::detail::stages_result<Eigen::VectorXd>(
        n_ZK_shape(T, g_ZK, E_ZK), [&](auto& out) { boltzmann_distribution::n_ZK(out, T, g_ZK, E_ZK); });
}

// The shape of n_XZK's result: one fraction per term of each stage at each point.
template <typename Vs = std::vector<Eigen::VectorXd>>
quoral::detail::WideShape n_XZK_shape(VectorView const& T_X, Vs const& g_ZK, Vs const&) {
    return quoral::detail::wide_shape(static_cast<std::size_t>(T_X.size()), g_ZK.size(), [&](std::size_t, std::size_t z) {
        return std::pair<Eigen::Index, Eigen::Index>{g_ZK[z].size(), 1};
    });
}

// n_ZK at each spatial point, X = length of T_X.
template <typename Vs = std::vector<Eigen::VectorXd>>
void n_XZK(quoral::detail::WideOut<Eigen::VectorXd>& out, VectorView const& T_X, Vs const& g_ZK, Vs const& E_ZK) {
    quoral::detail::require_positive_temperatures("T_X", T_X);
    population::detail::require_stages(g_ZK.size(), g_ZK, E_ZK);
    quoral::detail::require_wide(out, static_cast<std::size_t>(T_X.size()), g_ZK.size());
    // About 25 ns per term on one core (an exp and a division each).
    quoral::detail::parallel_each(static_cast<std::size_t>(T_X.size()), 100.0 + quoral::detail::stage_cost(g_ZK, 25.0, 0.0),
                                  [&](std::size_t x) {
        const double T = T_X[static_cast<Eigen::Index>(x)];
        for (std::size_t z = 0; z < g_ZK.size(); ++z) detail::fractions(out(x, z), T, g_ZK[z], E_ZK[z]);
    });
}

template <typename Vs = std::vector<Eigen::VectorXd>>
std::vector<std::vector<Eigen::VectorXd>> n_XZK(VectorView const& T_X, Vs const& g_ZK, Vs const& E_ZK) {
    return quoral::detail::wide_result<Eigen::VectorXd>(n_XZK_shape(T_X, g_ZK, E_ZK), [&](auto& out) {
        boltzmann_distribution::n_XZK(out, T_X, g_ZK, E_ZK);
    });
}

}  // namespace quoral::population::boltzmann_distribution
