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

using transition::detail::LogView;
using transition::detail::LogTables;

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

// The arguments of one stage and those of all stages, as the stage forms name them.
inline constexpr std::initializer_list<std::pair<const char*, const char*>> stage_names = {
    {"g_K", "g_ZK"}, {"E_K", "E_ZK"}, {"f_vs_T_KK", "f_vs_T_ZKK"}};

inline Stage prepare(const Eigen::VectorXd& g_K, const Eigen::VectorXd& E_K,
                     const std::vector<std::vector<Eigen::Matrix2Xd>>& f_vs_T_KK) {
    Stage stage;
    const Eigen::Index K = stage.K = g_K.size();
    quoral::detail::require_at_least("E_K", E_K.size(), K);
    transition::detail::require_pair_tables("f_vs_T_KK", f_vs_T_KK, K);
    std::size_t columns = 0;
    for (Eigen::Index i = 0; i + 1 < K; ++i)
        for (Eigen::Index j = i + 1; j < K; ++j) columns += static_cast<std::size_t>(f_vs_T_KK[i][j].cols());
    stage.logs.reserve(static_cast<std::size_t>(K * K), columns);
    std::vector<std::size_t> index(static_cast<std::size_t>(K * K), 0);
    for (Eigen::Index i = 0; i + 1 < K; ++i)
        for (Eigen::Index j = i + 1; j < K; ++j) index[i * K + j] = stage.logs.add(f_vs_T_KK[i][j]);
    stage.pairs.resize(static_cast<std::size_t>(K * K));
    for (Eigen::Index i = 0; i + 1 < K; ++i)
        for (Eigen::Index j = i + 1; j < K; ++j) stage.pairs[i * K + j] = stage.logs[index[i * K + j]];
    return stage;
}

inline Eigen::MatrixXd R_KK(const Stage& stage, double T, double N_e, const Eigen::VectorXd& g_K,
                            const Eigen::VectorXd& E_K) {
    const Eigen::Index K = stage.K;
    // The factors shared by every pair of the point, in the order of R_ij.
    const double c = (C_R * N_e) * std::pow(T, -0.5);
    const double kT = k_B * T;
    const double lT = std::log10(T);
    return transition::detail::fill_pairs<transition::detail::Cell::upward>(K, [&](Eigen::Index i, Eigen::Index j) {
        return ((c / g_K[i]) * std::exp((-(E_K[j] - E_K[i])) / kT)) * Y(stage.pairs[i * K + j], T, lT);
    });
}

}  // namespace detail

inline double R_ij(const double& T, const double& N_e, const double& g_i, const double& E_ij,
                   const Eigen::Matrix2Xd& f_vs_T) {
    quoral::detail::require_positive_temperature("T", T);
    quoral::detail::require_nonnegative_density("N_e", N_e);
    transition::detail::LogTables logs;
    const transition::detail::LogView s = logs[logs.add(f_vs_T)];
    return ((((C_R * N_e) * std::pow(T, -0.5)) / g_i) * std::exp((-E_ij) / (k_B * T))) *
           detail::Y(s, T, std::log10(T));
}

inline Eigen::MatrixXd R_KK(const double& T, const double& N_e, const Eigen::VectorXd& g_K, const Eigen::VectorXd& E_K,
                            const std::vector<std::vector<Eigen::Matrix2Xd>>& f_vs_T_KK) {
    quoral::detail::require_positive_temperature("T", T);
    quoral::detail::require_nonnegative_density("N_e", N_e);
    return detail::R_KK(detail::prepare(g_K, E_K, f_vs_T_KK), T, N_e, g_K, E_K);
}

inline std::vector<Eigen::MatrixXd> R_ZKK(const double& T, const double& N_e, const std::vector<Eigen::VectorXd>& g_ZK,
                                          const std::vector<Eigen::VectorXd>& E_ZK,
                                          const std::vector<std::vector<std::vector<Eigen::Matrix2Xd>>>& f_vs_T_ZKK) {
    const std::size_t Z = g_ZK.size();
    transition::detail::require_entries("E_ZK", E_ZK, Z);
    transition::detail::require_entries("f_vs_T_ZKK", f_vs_T_ZKK, Z);
    quoral::detail::require_nonnegative_density("N_e", N_e);
    return quoral::detail::map_index(Z, [&](std::size_t z) {
        return quoral::detail::at_entry(z, detail::stage_names, [&] { return R_KK(T, N_e, g_ZK[z], E_ZK[z], f_vs_T_ZKK[z]); });
    });
}

// The tables' logarithms are taken once for all points; each point evaluates every pair.
inline std::vector<std::vector<Eigen::MatrixXd>> R_XZKK(
    const Eigen::VectorXd& T_X, const Eigen::VectorXd& N_e_X, const std::vector<Eigen::VectorXd>& g_ZK,
    const std::vector<Eigen::VectorXd>& E_ZK, const std::vector<std::vector<std::vector<Eigen::Matrix2Xd>>>& f_vs_T_ZKK) {
    const std::size_t X = static_cast<std::size_t>(T_X.size());
    const std::size_t Z = g_ZK.size();
    quoral::detail::require_at_least("N_e_X", N_e_X.size(), T_X.size());
    transition::detail::require_entries("E_ZK", E_ZK, Z);
    transition::detail::require_entries("f_vs_T_ZKK", f_vs_T_ZKK, Z);
    quoral::detail::require_positive_temperatures("T_X", T_X);
    quoral::detail::require_nonnegative_densities("N_e_X", N_e_X, T_X.size());
    const std::vector<detail::Stage> stages = quoral::detail::map_index(Z, [&](std::size_t z) {
        return quoral::detail::at_entry(z, detail::stage_names, [&] { return detail::prepare(g_ZK[z], E_ZK[z], f_vs_T_ZKK[z]); });
    });
    return quoral::detail::parallel_map(X, quoral::detail::stage_cost(g_ZK, 0.0, 40.0), [&](std::size_t x) {
        return quoral::detail::map_index(
            Z, [&](std::size_t z) { return detail::R_KK(stages[z], T_X[x], N_e_X[x], g_ZK[z], E_ZK[z]); });
    });
}

}  // namespace quoral::transition::collisional_excitation
