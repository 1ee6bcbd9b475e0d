// Collisional ionization out of one term: the electron density times the integral over the
// electrons' velocity of cross section x velocity x velocity distribution, from a lower limit
// given per term up to the end of the tabulated data.
#pragma once

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "quoral/common.hpp"
#include "quoral/detail/widen.hpp"
#include "quoral/math/detail/linspaced.hpp"
#include "quoral/math/trapezoid.hpp"
#include "quoral/transition/detail/log_table.hpp"
#include "quoral/transition/detail/term_pairs.hpp"

namespace quoral::transition::collisional_ionization {

inline constexpr double cm_per_km = 100000.0;  // the velocity element of the integral in cm s-1

namespace detail {

using transition::detail::LogTables;
using transition::detail::LogView;
using transition::detail::Name;
using transition::detail::NonNegative;

// A table in ascending velocity order with its logarithms, taken once per call; a table given
// from its highest velocity down reads the same.
struct Table {
    LogTables logs;
    LogView log;

    Table() = default;
    explicit Table(const TableView& table) { assign(table); }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    void assign(const TableView& table) {
        logs.clear();
        log = logs[logs.add(table)];
    }
};

// The integral of sigma v f dv in cm2 km s-1 (the rate without its factor N_e 1e5), on an evenly
// spaced grid from v_ij to the end of the data with as many points as the larger table, summed
// by the trapezoidal rule as the grid is walked. `sigma` is scratch space for the cross section's
// table.
//
// Where the integral has no range it is 0: a table without columns (no data), or a lower limit
// above the end of the data (the grid would run backwards and the integral change sign). A grid
// point outside either table has no data and contributes 0.
inline double integral(const TableView& sigma_vs_v, const Table& f_vs_v, double v_ij, Table& sigma) {
    const Eigen::Index n_sigma = sigma_vs_v.cols();
    const LogView& f = f_vs_v.log;
    if (n_sigma == 0 || f.n == 0) return 0.0;
    sigma.assign(sigma_vs_v);
    const LogView& s = sigma.log;
    const Eigen::Index N = std::max(n_sigma, f.n);
    // Both tables hold data from the larger of their first velocities to the smaller of their
    // last ones.
    const double lo = std::max(s.x[0], f.x[0]);
    const double hi = std::min(s.x[n_sigma - 1], f.x[f.n - 1]);
    if (v_ij > hi) return 0.0;
    const math::detail::Spaced v(N, v_ij, hi);
    // The grid ascends: each table is walked from one grid point's bracket to the next.
    math::detail::Walk walk_sigma, walk_f;
    math::detail::Walk* on_sigma = transition::detail::walk_over(s, walk_sigma);
    math::detail::Walk* on_f = transition::detail::walk_over(f, walk_f);
    const auto integrand = [&](double v_k) {
        // Outside either table there is no data, whatever the other table holds there: a lower
        // limit of 0 (or below) must not meet the logarithm of a velocity 0 in a distribution
        // tabulated from v = 0, where the log-log value is not a number.
        if (v_k < lo || v_k > hi) return 0.0;
        const double l = std::log10(v_k);
        return (transition::detail::loglog_at(s, l, 0.0, on_sigma) * v_k) *
               transition::detail::loglog_at(f, l, 0.0, on_f);
    };
    double v_prev = v(0), y_prev = integrand(v_prev), a = 0.0;
    for (Eigen::Index k = 1; k < N; ++k) {
        const double v_k = v(k), y = integrand(v_k);
        a = std::fma((y_prev + y) / 2, v_k - v_prev, a);
        v_prev = v_k;
        y_prev = y;
    }
    return a;
}

// The integrals of every term of one stage, into I (one entry per term); each table is checked
// before it is read.
template <typename Tables>
void integrals_K(VectorOut I, const Tables& sigma_vs_v_K, const Table& f_vs_v, const VectorView& v_K, Table& sigma,
                 const Name& name) {
    quoral::detail::require_result(I, static_cast<Eigen::Index>(sigma_vs_v_K.size()));
    for (Eigen::Index k = 0; k < I.size(); ++k) {
        transition::detail::require_table(name[static_cast<std::size_t>(k)], sigma_vs_v_K[static_cast<std::size_t>(k)]);
        I[k] = integral(sigma_vs_v_K[static_cast<std::size_t>(k)], f_vs_v, v_K[k], sigma);
    }
}

template <typename Tables>
Eigen::VectorXd integrals_K(const Tables& sigma_vs_v_K, const Table& f_vs_v, const VectorView& v_K, Table& sigma,
                            const Name& name) {
    Eigen::VectorXd I(static_cast<Eigen::Index>(sigma_vs_v_K.size()));
    integrals_K(I, sigma_vs_v_K, f_vs_v, v_K, sigma, name);
    return I;
}

// The integrals of every term of the stages 0 .. Z-2; the highest stage gets an empty vector.
template <typename Tables, typename Vs>
void integrals_ZK(quoral::detail::StagesOut<Eigen::VectorXd>& out, const Tables& sigma_vs_v_ZK, const Table& f_vs_v,
                  const Vs& v_ZK) {
    const std::size_t Z = sigma_vs_v_ZK.size();
    const std::size_t computed = Z > 0 ? Z - 1 : 0;
    transition::detail::require_entries("v_ZK", v_ZK, computed);
    for (std::size_t z = 0; z < computed; ++z)
        transition::detail::require_entries(Name("v_ZK")[z], v_ZK[z], sigma_vs_v_ZK[z].size());
    quoral::detail::require_wide(out, 1, Z);
    Table sigma;
    for (std::size_t z = 0; z < computed; ++z)
        integrals_K(out[z], sigma_vs_v_ZK[z], f_vs_v, v_ZK[z], sigma, Name("sigma_vs_v_ZK")[z]);
    if (Z > 0) quoral::detail::require_result(out[Z - 1], 0);
}

template <typename Tables, typename Vs>
std::vector<Eigen::VectorXd> integrals_ZK(const Tables& sigma_vs_v_ZK, const Table& f_vs_v, const Vs& v_ZK) {
    return quoral::detail::stages_result<Eigen::VectorXd>(quoral::detail::ionizing_stages_shape(sigma_vs_v_ZK),
                                                          [&](auto& out) { integrals_ZK(out, sigma_vs_v_ZK, f_vs_v, v_ZK); });
}

// The velocity distribution, checked and prepared once per call.
inline void prepare_distribution(const TableView& f_vs_v, Table& f) {
    transition::detail::require_table("f_vs_v", f_vs_v);
    f.assign(f_vs_v);
}

}  // namespace detail

inline double R_ik(const TableView& sigma_vs_v, const TableView& f_vs_v, const double& v_ij, const double& N_e) {
    quoral::detail::require<quoral::detail::NonNegative>("N_e", N_e);
    transition::detail::require_table("sigma_vs_v", sigma_vs_v);
    detail::Table f, sigma;
    detail::prepare_distribution(f_vs_v, f);
    return (N_e * cm_per_km) * detail::integral(sigma_vs_v, f, v_ij, sigma);
}

// The tables come as any list of tables (views of the caller's arrays in Python).
template <typename Tables = std::vector<Eigen::Matrix2Xd>>
void R_K(VectorOut out, const Tables& sigma_vs_v_K, const TableView& f_vs_v, const VectorView& v_K, const double& N_e) {
    quoral::detail::require_at_least("v_K", v_K.size(), static_cast<Eigen::Index>(sigma_vs_v_K.size()));
    quoral::detail::require<quoral::detail::NonNegative>("N_e", N_e);
    detail::Table f, sigma;
    detail::prepare_distribution(f_vs_v, f);
    detail::integrals_K(out, sigma_vs_v_K, f, v_K, sigma, "sigma_vs_v_K");
    out = (N_e * cm_per_km) * out;
}

template <typename Tables = std::vector<Eigen::Matrix2Xd>>
Eigen::VectorXd R_K(const Tables& sigma_vs_v_K, const TableView& f_vs_v, const VectorView& v_K, const double& N_e) {
    Eigen::VectorXd out(static_cast<Eigen::Index>(sigma_vs_v_K.size()));
    R_K<Tables>(out, sigma_vs_v_K, f_vs_v, v_K, N_e);
    return out;
}

template <typename Tables = std::vector<std::vector<Eigen::Matrix2Xd>>, typename Vs = std::vector<Eigen::VectorXd>>
quoral::detail::WideShape R_ZK_shape(const Tables& sigma_vs_v_ZK, const TableView&, const Vs&, const double&) {
    return quoral::detail::ionizing_stages_shape(sigma_vs_v_ZK);
}

template <typename Tables = std::vector<std::vector<Eigen::Matrix2Xd>>, typename Vs = std::vector<Eigen::VectorXd>>
void R_ZK(quoral::detail::StagesOut<Eigen::VectorXd>& out, const Tables& sigma_vs_v_ZK, const TableView& f_vs_v,
          const Vs& v_ZK, const double& N_e) {
    quoral::detail::require<quoral::detail::NonNegative>("N_e", N_e);
    detail::Table f;
    detail::prepare_distribution(f_vs_v, f);
    detail::integrals_ZK(out, sigma_vs_v_ZK, f, v_ZK);
    for (std::size_t z = 0; z < out.size(); ++z) out[z] = (N_e * cm_per_km) * out[z];
}

template <typename Tables = std::vector<std::vector<Eigen::Matrix2Xd>>, typename Vs = std::vector<Eigen::VectorXd>>
std::vector<Eigen::VectorXd> R_ZK(const Tables& sigma_vs_v_ZK, const TableView& f_vs_v, const Vs& v_ZK,
                                  const double& N_e) {
    return quoral::detail::stages_result<Eigen::VectorXd>(R_ZK_shape(sigma_vs_v_ZK, f_vs_v, v_ZK, N_e), [&](auto& out) {
        collisional_ionization::R_ZK(out, sigma_vs_v_ZK, f_vs_v, v_ZK, N_e);
    });
}

// The shape of R_XZK's result: for each point, one rate per table of each stage but the last,
// whose entry is empty.
template <typename Tables = std::vector<std::vector<Eigen::Matrix2Xd>>, typename Vs = std::vector<Eigen::VectorXd>>
quoral::detail::WideShape R_XZK_shape(const Tables& sigma_vs_v_ZK, const TableView&, const Vs&,
                                      const VectorView& N_e_X) {
    return quoral::detail::at_points(static_cast<std::size_t>(N_e_X.size()),
                                     quoral::detail::ionizing_stages_shape(sigma_vs_v_ZK));
}

// The integrals do not depend on the density: computed once, scaled per point.
template <typename Tables = std::vector<std::vector<Eigen::Matrix2Xd>>, typename Vs = std::vector<Eigen::VectorXd>>
void R_XZK(quoral::detail::WideOut<Eigen::VectorXd>& out, const Tables& sigma_vs_v_ZK, const TableView& f_vs_v,
           const Vs& v_ZK, const VectorView& N_e_X) {
    quoral::detail::require_nonnegative_densities("N_e_X", N_e_X, N_e_X.size());
    detail::Table f;
    detail::prepare_distribution(f_vs_v, f);
    const std::vector<Eigen::VectorXd> I = detail::integrals_ZK(sigma_vs_v_ZK, f, v_ZK);
    quoral::detail::require_wide(out, static_cast<std::size_t>(N_e_X.size()), I.size());
    // A product per term: tens of ns on one core.
    quoral::detail::parallel_each(static_cast<std::size_t>(N_e_X.size()), 50.0 + quoral::detail::stage_cost(I, 1.0, 0.0),
                                  [&](std::size_t x) {
        const double c = N_e_X[static_cast<Eigen::Index>(x)] * cm_per_km;  // as R_ZK
        for (std::size_t z = 0; z < I.size(); ++z) {
            quoral::detail::require_result(out(x, z), I[z].size());
            out(x, z) = c * I[z];
        }
    });
}

template <typename Tables = std::vector<std::vector<Eigen::Matrix2Xd>>, typename Vs = std::vector<Eigen::VectorXd>>
std::vector<std::vector<Eigen::VectorXd>> R_XZK(const Tables& sigma_vs_v_ZK, const TableView& f_vs_v, const Vs& v_ZK,
                                                const VectorView& N_e_X) {
    return quoral::detail::wide_result<Eigen::VectorXd>(
        R_XZK_shape(sigma_vs_v_ZK, f_vs_v, v_ZK, N_e_X),
        [&](auto& out) { collisional_ionization::R_XZK(out, sigma_vs_v_ZK, f_vs_v, v_ZK, N_e_X); });
}

}  // namespace quoral::transition::collisional_ionization
