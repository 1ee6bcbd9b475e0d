// Collisional excitation i -> j by free electrons from the effective collision strength of the
// pair tabulated against temperature (Regemorter form), stored in the upward cell (i, j).
#pragma once

#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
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
// beyond the first and last temperatures, log-log interpolation between them. All but the
// strengths themselves depends on the table's temperatures alone: `Where` is that part, found
// once per point for each set of temperatures that tables share.
struct Where {
    enum Side { below, above, between } side = between;
    transition::detail::LogPosition position;  // between the ends

    Where() = default;
    Where(const LogView& s, double T, double lT) {
        const Eigen::Index n = s.n;
        if (T < s.x[0])
            side = below;
        else if (T > s.x[n - 1])
            side = above;
        else
            position = transition::detail::log_position(s, lT);  // the tests above keep T inside
    }

    double Y(const LogView& s) const {
        switch (side) {
            case below:
                return s.y[0];
            case above:
                return s.y[s.n - 1];
            case between:
                break;
        }
        return transition::detail::loglog_value(position, s.ly, s.n, 1.0);
    }
};

inline double Y(const LogView& s, double T, double lT) { return s.n == 0 ? Y_default : Where(s, T, lT).Y(s); }

// What does not vary with temperature and density: the logarithms of every pair's table, and the
// pairs i < j in the order the result is written, column j after column j - 1 (pair (i, j) at
// j (j - 1) / 2 + i), with their energy differences and tables.
struct Stage {
    Eigen::Index K = 0;
    LogTables logs;
    std::vector<double> minus_dE;        // -(E_K[j] - E_K[i])
    std::vector<std::ptrdiff_t> table;   // the pair's table in `logs`, -1 for one without columns
    std::vector<std::ptrdiff_t> grid;    // per table in `logs`: its temperatures among `grids`
    std::vector<std::size_t> grids;      // a table for each distinct set of temperatures

    Stage() = default;
    Stage(Stage&&) = default;  // a moved vector keeps its buffer
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    static Eigen::Index first_pair(Eigen::Index j) { return j * (j - 1) / 2; }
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
    const auto pairs = static_cast<std::size_t>(Stage::first_pair(K));
    stage.logs.reserve(pairs, columns);
    stage.minus_dE.resize(pairs);
    stage.table.resize(pairs);
    // Tables on the same temperatures (most of an ion's) share where a point lies in them.
    std::unordered_map<std::string_view, std::ptrdiff_t> seen;
    const transition::detail::Entries E_e(E_K);
    for (Eigen::Index j = 1; j < K; ++j)
        for (Eigen::Index i = 0; i < j; ++i) {
            const auto p = static_cast<std::size_t>(Stage::first_pair(j) + i);
            stage.minus_dE[p] = -(E_e[j] - E_e[i]);
            stage.table[p] = -1;
            if (f_vs_T_KK[i][j].cols() == 0) continue;
            const std::size_t t = stage.logs.add(f_vs_T_KK[i][j]);
            stage.table[p] = static_cast<std::ptrdiff_t>(t);
            const LogView s = stage.logs[t];
            const std::string_view temperatures(reinterpret_cast<const char*>(s.x), sizeof(double) * s.n);
            const auto [at, added] = seen.emplace(temperatures, static_cast<std::ptrdiff_t>(stage.grids.size()));
            if (added) stage.grids.push_back(t);
            stage.grid.push_back(at->second);
        }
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

// One stage at one point, into `out` (K x K), column by column: the rate of pair (i, j) is
// ((c / g_K[i]) * exp(-(E_K[j] - E_K[i]) / kT)) * Y with c = (C_R N_e) T^-1/2, and every cell on
// and below the diagonal is 0.
inline void R_KK(MatrixOut out, const Stage& stage, double T, double N_e, const VectorView& g_K) {
    const Eigen::Index K = stage.K;
    const double c = (C_R * N_e) * std::pow(T, -0.5);
    const double kT = k_B * T;
    const double lT = std::log10(T);
    // On the stack for the stages of every built-in ion: a wide form's loop allocates nothing.
    transition::detail::Local<Where, 8> where(stage.grids.size());
    for (std::size_t k = 0; k < stage.grids.size(); ++k) where[k] = Where(stage.logs[stage.grids[k]], T, lT);
    const transition::detail::Entries g_e(g_K);
    transition::detail::Local<double, 512> buffer(2 * static_cast<std::size_t>(K));
    double* const c_g = buffer.data();  // c / g_K[i]
    double* const Y = c_g + K;          // the strengths of a column's pairs
    for (Eigen::Index i = 0; i < K; ++i) c_g[i] = c / g_e[i];
    const transition::detail::Passes passes;
    quoral::detail::require_result(out, K, K);
    for (Eigen::Index j = 0; j < K; ++j) {
        double* column = out.data() + j * out.outerStride();
        const Eigen::Index p = Stage::first_pair(j);
        if (j > 0) {
            passes.quotients(j, stage.minus_dE.data() + p, kT, column);
            passes.exps(j, column);
            for (Eigen::Index i = 0; i < j; ++i) {
                const std::ptrdiff_t t = stage.table[static_cast<std::size_t>(p + i)];
                Y[i] = t < 0 ? Y_default
                             : where[static_cast<std::size_t>(stage.grid[static_cast<std::size_t>(t)])].Y(
                                   stage.logs[static_cast<std::size_t>(t)]);
            }
            passes.products(j, c_g, column, Y, column);
        }
        std::fill(column + j, column + K, 0.0);
    }
}

inline Eigen::MatrixXd R_KK(const Stage& stage, double T, double N_e, const VectorView& g_K) {
    Eigen::MatrixXd out(stage.K, stage.K);
    R_KK(out, stage, T, N_e, g_K);
    return out;
}

}  // namespace detail

inline double R_ij(const double& T, const double& N_e, const double& g_i, const double& E_ij, const TableView& f_vs_T) {
    quoral::detail::require<quoral::detail::Positive>("T", T);
    quoral::detail::require<quoral::detail::NonNegative>("N_e", N_e);
    quoral::detail::require<quoral::detail::NonNegative>("g_i", g_i);
    transition::detail::require_table<quoral::detail::NonNegative>("f_vs_T", f_vs_T);
    transition::detail::require_rising_pair(E_ij, detail::has_strength(f_vs_T), [] { return std::string("f_vs_T"); });
    transition::detail::LogTables logs;
    const transition::detail::LogView s = logs[logs.add(f_vs_T)];
    return ((((C_R * N_e) * std::pow(T, -0.5)) / g_i) * std::exp((-E_ij) / (k_B * T))) *
           detail::Y(s, T, std::log10(T));
}

// The tables come as any nest of tables (views of the caller's arrays in Python).
template <typename Tables = std::vector<std::vector<Eigen::Matrix2Xd>>>
void R_KK(MatrixOut out, const double& T, const double& N_e, const VectorView& g_K, const VectorView& E_K,
          const Tables& f_vs_T_KK) {
    quoral::detail::require<quoral::detail::Positive>("T", T);
    quoral::detail::require<quoral::detail::NonNegative>("N_e", N_e);
    detail::R_KK(out, detail::prepare(g_K, E_K, f_vs_T_KK, {"g_K", "E_K", "f_vs_T_KK"}), T, N_e, g_K);
}

template <typename Tables = std::vector<std::vector<Eigen::Matrix2Xd>>>
Eigen::MatrixXd R_KK(const double& T, const double& N_e, const VectorView& g_K, const VectorView& E_K,
                     const Tables& f_vs_T_KK) {
    Eigen::MatrixXd out = transition::detail::new_pairs(g_K.size(), f_vs_T_KK);
    R_KK<Tables>(out, T, N_e, g_K, E_K, f_vs_T_KK);
    return out;
}

// The shape of R_ZKK's result: K x K for each stage (see pairs_shape).
template <typename Vs = std::vector<Eigen::VectorXd>,
          typename Tables = std::vector<std::vector<std::vector<Eigen::Matrix2Xd>>>>
quoral::detail::WideShape R_ZKK_shape(const double&, const double&, const Vs& g_ZK, const Vs&,
                                      const Tables& f_vs_T_ZKK) {
    return quoral::detail::pairs_shape(1, g_ZK, f_vs_T_ZKK);
}

template <typename Vs = std::vector<Eigen::VectorXd>,
          typename Tables = std::vector<std::vector<std::vector<Eigen::Matrix2Xd>>>>
void R_ZKK(quoral::detail::StagesOut<Eigen::MatrixXd>& out, const double& T, const double& N_e, const Vs& g_ZK,
           const Vs& E_ZK, const Tables& f_vs_T_ZKK) {
    quoral::detail::require<quoral::detail::Positive>("T", T);
    quoral::detail::require<quoral::detail::NonNegative>("N_e", N_e);
    const std::vector<detail::Stage> stages = detail::prepare_ZK(g_ZK, E_ZK, f_vs_T_ZKK);
    quoral::detail::require_wide(out, 1, stages.size());
    for (std::size_t z = 0; z < stages.size(); ++z) detail::R_KK(out[z], stages[z], T, N_e, g_ZK[z]);
}

template <typename Vs = std::vector<Eigen::VectorXd>,
          typename Tables = std::vector<std::vector<std::vector<Eigen::Matrix2Xd>>>>
std::vector<Eigen::MatrixXd> R_ZKK(const double& T, const double& N_e, const Vs& g_ZK, const Vs& E_ZK,
                                   const Tables& f_vs_T_ZKK) {
    return quoral::detail::stages_result<Eigen::MatrixXd>(R_ZKK_shape(T, N_e, g_ZK, E_ZK, f_vs_T_ZKK), [&](auto& out) {
        collisional_excitation::R_ZKK(out, T, N_e, g_ZK, E_ZK, f_vs_T_ZKK);
    });
}

// The shape of R_XZKK's result: K x K for each point and stage (see pairs_shape).
template <typename Vs = std::vector<Eigen::VectorXd>,
          typename Tables = std::vector<std::vector<std::vector<Eigen::Matrix2Xd>>>>
quoral::detail::WideShape R_XZKK_shape(const VectorView& T_X, const VectorView& N_e_X, const Vs& g_ZK, const Vs&,
                                       const Tables& f_vs_T_ZKK) {
    const std::size_t X = quoral::detail::points_given(static_cast<std::size_t>(T_X.size()),
                                                       {static_cast<std::size_t>(N_e_X.size())});
    return quoral::detail::pairs_shape(X, g_ZK, f_vs_T_ZKK);
}

// The tables are checked and their logarithms taken once for all points; each point evaluates
// every pair.
template <typename Vs = std::vector<Eigen::VectorXd>,
          typename Tables = std::vector<std::vector<std::vector<Eigen::Matrix2Xd>>>>
void R_XZKK(quoral::detail::WideOut<Eigen::MatrixXd>& out, const VectorView& T_X, const VectorView& N_e_X,
            const Vs& g_ZK, const Vs& E_ZK, const Tables& f_vs_T_ZKK) {
    const std::size_t X = static_cast<std::size_t>(T_X.size());
    quoral::detail::require_at_least("N_e_X", N_e_X.size(), T_X.size());
    // Point by point, so that the first point with a bad entry is the one named.
    for (Eigen::Index x = 0; x < T_X.size(); ++x) {
        transition::detail::require_entry<quoral::detail::Positive>("T_X", T_X, x);
        transition::detail::require_entry<quoral::detail::NonNegative>("N_e_X", N_e_X, x);
    }
    const std::vector<detail::Stage> stages = detail::prepare_ZK(g_ZK, E_ZK, f_vs_T_ZKK);
    quoral::detail::require_wide(out, X, stages.size());
    // About 12 ns per pair on one core: a log-log interpolation and an exp each.
    quoral::detail::parallel_each(X, quoral::detail::stage_cost(g_ZK, 0.0, 12.0), [&](std::size_t x) {
        for (std::size_t z = 0; z < stages.size(); ++z) detail::R_KK(out(x, z), stages[z], T_X[x], N_e_X[x], g_ZK[z]);
    });
}

template <typename Vs = std::vector<Eigen::VectorXd>,
          typename Tables = std::vector<std::vector<std::vector<Eigen::Matrix2Xd>>>>
std::vector<std::vector<Eigen::MatrixXd>> R_XZKK(const VectorView& T_X, const VectorView& N_e_X, const Vs& g_ZK,
                                                  const Vs& E_ZK, const Tables& f_vs_T_ZKK) {
    return quoral::detail::wide_result<Eigen::MatrixXd>(
        R_XZKK_shape(T_X, N_e_X, g_ZK, E_ZK, f_vs_T_ZKK),
        [&](auto& out) { collisional_excitation::R_XZKK(out, T_X, N_e_X, g_ZK, E_ZK, f_vs_T_ZKK); });
}

}  // namespace quoral::transition::collisional_excitation
