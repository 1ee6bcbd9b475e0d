// Collisional excitation i -> j by free electrons from the effective collision strength of the
// pair tabulated against temperature (Regemorter form), stored in the upward cell (i, j).
#pragma once

#include <Eigen/Dense>

#include <cmath>
#include <cstddef>
#include <vector>

#include "quoral/common.hpp"
#include "quoral/detail/widen.hpp"
#include "quoral/transition/detail/log_table.hpp"
#include "quoral/transition/detail/term_pairs.hpp"

namespace quoral::transition::collisional_excitation {

// h^2 / ((2 pi m_e)^(3/2) k_B^(1/2)) in cm3 s-1 K^(1/2)
inline constexpr double C_R = 8.62913210858377e-6;
inline constexpr double k_B = 8.617333262e-5;  // eV K-1
// Strength of a pair whose table has no column.
inline constexpr double Y_default = 1.0;

namespace detail {

using transition::detail::LogTables;
using transition::detail::LogView;
using transition::detail::Name;
using transition::detail::NonNegative;

// Effective collision strength at temperature T (log10 T = lT) from a pair's table in ascending
// order (a table given from its highest temperature down reads the same): the end strengths hold
// beyond the first and last temperatures, log-log interpolation between them.
inline double Y(const LogView& s, double T, double lT) {
    const Eigen::Index n = s.n;
    if (n == 0) return Y_default;
    if (T < s.x[0]) return s.y[0];
    if (T > s.x[n - 1]) return s.y[n - 1];
    return transition::detail::loglog_at(s, lT, 1.0);  // the tests above keep T inside
}

// What does not vary with temperature and density: the logarithms of every pair's table.
struct Stage {
    Eigen::Index K = 0;
    LogTables logs;
    std::vector<LogView> pairs;  // [i * K + j] for i < j; they point into `logs`

    Stage() = default;
    Stage(Stage&&) = default;  // a moved vector keeps its buffer, so the views stay valid
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;
};

// A stored table with a strength other than 0 connects its pair (an empty table's default
// strength is no stored one, and a table of zeros gives 0 whichever way its energies run).
template <typename Table>
bool has_strength(const Table& t) {
    for (Eigen::Index k = 0; k < t.cols(); ++k)
        if (t(1, k) != 0.0) return true;
    return false;
}

// The names of one stage's arguments as the caller passed them.
struct Names {
    Name g, E, f;
};

// Checks one stage's arguments and takes the logarithms of its tables.
template <typename Tables>
Stage prepare(const VectorView& g_K, const VectorView& E_K, const Tables& f_vs_T_KK, const Names& n) {
    Stage stage;
    const Eigen::Index K = stage.K = g_K.size();
    transition::detail::require_at_least(n.E, E_K.size(), K);
    transition::detail::require_pair_tables(n.f, f_vs_T_KK, K);
    transition::detail::require_head<NonNegative>(n.g, g_K, K);
    std::size_t columns = 0;
    for (Eigen::Index i = 0; i + 1 < K; ++i)
        for (Eigen::Index j = i + 1; j < K; ++j) {
            transition::detail::require_table<NonNegative>(n.f[i][j], f_vs_T_KK[i][j]);
            columns += static_cast<std::size_t>(f_vs_T_KK[i][j].cols());
        }
    transition::detail::require_rising_energies(
        n.E, E_K, K, [&](Eigen::Index i, Eigen::Index j) { return has_strength(f_vs_T_KK[i][j]); },
        [&](Eigen::Index i, Eigen::Index j) { return n.f[i][j].str(); });
    stage.logs.reserve(static_cast<std::size_t>(K * K), columns);
    std::vector<std::size_t> index(static_cast<std::size_t>(K * K), 0);
    for (Eigen::Index i = 0; i + 1 < K; ++i)
        for (Eigen::Index j = i + 1; j < K; ++j) index[i * K + j] = stage.logs.add(f_vs_T_KK[i][j]);
    stage.pairs.resize(static_cast<std::size_t>(K * K));
    for (Eigen::Index i = 0; i + 1 < K; ++i)
        for (Eigen::Index j = i + 1; j < K; ++j) stage.pairs[i * K + j] = stage.logs[index[i * K + j]];
    return stage;
}

template <typename Vs, typename Tables>
std::vector<Stage> prepare_ZK(const Vs& g_ZK, const Vs& E_ZK, const Tables& f_vs_T_ZKK) {
    const std::size_t Z = g_ZK.size();
    transition::detail::require_entries("E_ZK", E_ZK, Z);
    transition::detail::require_entries("f_vs_T_ZKK", f_vs_T_ZKK, Z);
    return quoral::detail::map_index(Z, [&](std::size_t z) {
        return prepare(g_ZK[z], E_ZK[z], f_vs_T_ZKK[z], {Name("g_ZK")[z], Name("E_ZK")[z], Name("f_vs_T_ZKK")[z]});
    });
}

inline Eigen::MatrixXd R_KK(const Stage& stage, double T, double N_e, const VectorView& g_K, const VectorView& E_K) {
    const Eigen::Index K = stage.K;
    // The factors shared by every pair of the point, in the order of R_ij.
    const double c = (C_R * N_e) * std::pow(T, -0.5);
    const double kT = k_B * T;
    const double lT = std::log10(T);
    const transition::detail::Entries g_e(g_K), E_e(E_K);
    return transition::detail::fill_pairs<transition::detail::Cell::upward>(K, [&](Eigen::Index i, Eigen::Index j) {
        return ((c / g_e[i]) * std::exp((-(E_e[j] - E_e[i])) / kT)) * Y(stage.pairs[i * K + j], T, lT);
    });
}

}  // namespace detail

inline double R_ij(const double& T, const double& N_e, const double& g_i, const double& E_ij, const TableView& f_vs_T) {
    quoral::detail::require<quoral::detail::Positive>("T", T);
    quoral::detail::require<quoral::detail::NonNegative>("N_e", N_e);
    quoral::detail::require<quoral::detail::NonNegative>("g_i", g_i);
    transition::detail::require_table<quoral::detail::NonNegative>("f_vs_T", f_vs_T);
    transition::detail::LogTables logs;
    const transition::detail::LogView s = logs[logs.add(f_vs_T)];
    return ((((C_R * N_e) * std::pow(T, -0.5)) / g_i) * std::exp((-E_ij) / (k_B * T))) *
           detail::Y(s, T, std::log10(T));
}

// The tables come as any nest of tables (views of the caller's arrays in Python).
template <typename Tables = std::vector<std::vector<Eigen::Matrix2Xd>>>
Eigen::MatrixXd R_KK(const double& T, const double& N_e, const VectorView& g_K, const VectorView& E_K,
                     const Tables& f_vs_T_KK) {
    quoral::detail::require<quoral::detail::Positive>("T", T);
    quoral::detail::require<quoral::detail::NonNegative>("N_e", N_e);
    return detail::R_KK(detail::prepare(g_K, E_K, f_vs_T_KK, {"g_K", "E_K", "f_vs_T_KK"}), T, N_e, g_K, E_K);
}

template <typename Vs = std::vector<Eigen::VectorXd>,
          typename Tables = std::vector<std::vector<std::vector<Eigen::Matrix2Xd>>>>
std::vector<Eigen::MatrixXd> R_ZKK(const double& T, const double& N_e, const Vs& g_ZK, const Vs& E_ZK,
                                   const Tables& f_vs_T_ZKK) {
    quoral::detail::require<quoral::detail::Positive>("T", T);
    quoral::detail::require<quoral::detail::NonNegative>("N_e", N_e);
    const std::vector<detail::Stage> stages = detail::prepare_ZK(g_ZK, E_ZK, f_vs_T_ZKK);
    return quoral::detail::map_index(
        stages.size(), [&](std::size_t z) { return detail::R_KK(stages[z], T, N_e, g_ZK[z], E_ZK[z]); });
}

// The tables are checked and their logarithms taken once for all points; each point evaluates
// every pair.
template <typename Vs = std::vector<Eigen::VectorXd>,
          typename Tables = std::vector<std::vector<std::vector<Eigen::Matrix2Xd>>>>
std::vector<std::vector<Eigen::MatrixXd>> R_XZKK(const VectorView& T_X, const VectorView& N_e_X, const Vs& g_ZK,
                                                  const Vs& E_ZK, const Tables& f_vs_T_ZKK) {
    const std::size_t X = static_cast<std::size_t>(T_X.size());
    quoral::detail::require_at_least("N_e_X", N_e_X.size(), T_X.size());
    // Point by point, so that the first point with a bad entry is the one named.
    for (Eigen::Index x = 0; x < T_X.size(); ++x) {
        transition::detail::require_entry<quoral::detail::Positive>("T_X", T_X, x);
        transition::detail::require_entry<quoral::detail::NonNegative>("N_e_X", N_e_X, x);
    }
    const std::vector<detail::Stage> stages = detail::prepare_ZK(g_ZK, E_ZK, f_vs_T_ZKK);
    // About 12 ns per pair on one core: a log-log interpolation and an exp each.
    return quoral::detail::parallel_map(X, quoral::detail::stage_cost(g_ZK, 0.0, 12.0), [&](std::size_t x) {
        return quoral::detail::map_index(
            stages.size(), [&](std::size_t z) { return detail::R_KK(stages[z], T_X[x], N_e_X[x], g_ZK[z], E_ZK[z]); });
    });
}

}  // namespace quoral::transition::collisional_excitation
