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

using transition::detail::LogView;
using transition::detail::LogTables;

// A table in ascending velocity order with its logarithms, taken once per call; a table given
// from its highest velocity down reads the same.
struct Table {
    LogTables logs;
    LogView log;

    Table() = default;
    explicit Table(const Eigen::Matrix2Xd& table) { assign(table); }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    void assign(const Eigen::Matrix2Xd& table) {
        logs.clear();
        log = logs[logs.add(table)];
    }
};

// The integral of sigma v f dv in cm2 km s-1 (the rate without its factor N_e 1e5), on an evenly
// spaced grid from v_ij to the end of the data with as many points as the larger table. `sigma`
// is scratch space for the cross section's table.
//
// Where the integral has no range it is 0: a table without columns (no data), a lower limit
// above the end of the data (the grid would run backwards and the integral change sign), or a
// table whose highest velocity is NaN (it has no end). A grid point outside either table has no
// data and contributes 0.
inline double integral(const Eigen::Matrix2Xd& sigma_vs_v, const Table& f_vs_v, double v_ij, Table& sigma) {
    const Eigen::Index n_sigma = sigma_vs_v.cols();
    const LogView& f = f_vs_v.log;
    if (n_sigma == 0 || f.n == 0) return 0.0;
    sigma.assign(sigma_vs_v);
    const LogView& s = sigma.log;
    const Eigen::Index N = std::max(n_sigma, f.n);
    const double lo_sigma = s.x[0], hi_sigma = s.x[n_sigma - 1];
    const double lo_f = f.x[0], hi_f = f.x[f.n - 1];
    if (std::isnan(hi_sigma) || std::isnan(hi_f)) return 0.0;
    const double hi = std::min(hi_sigma, hi_f);
    if (v_ij > hi) return 0.0;
    const Eigen::VectorXd v = quoral::math::detail::linspaced(N, v_ij, hi);
    Eigen::VectorXd y(N);
    // The grid ascends: each table is walked from one grid point's bracket to the next.
    math::detail::Walk walk_sigma, walk_f;
    math::detail::Walk* on_sigma = transition::detail::walk_over(s, walk_sigma);
    math::detail::Walk* on_f = transition::detail::walk_over(f, walk_f);
    for (Eigen::Index k = 0; k < N; ++k) {
        // Outside either table there is no data, whatever the other table holds there: a lower
        // limit of 0 (or below) must not meet the logarithm of a velocity 0 in a distribution
        // tabulated from v = 0, where the log-log value is not a number.
        if (v[k] < lo_sigma || v[k] > hi_sigma || v[k] < lo_f || v[k] > hi_f) {
            y[k] = 0.0;
            continue;
        }
        const double l = std::log10(v[k]);
        y[k] = (transition::detail::loglog_at(s, l, 0.0, on_sigma) * v[k]) *
               transition::detail::loglog_at(f, l, 0.0, on_f);
    }
    return quoral::math::trapezoid::F(y, v);
}

// The integrals of every term of the stages 0 .. Z-2; the highest stage gets an empty vector.
inline std::vector<Eigen::VectorXd> integrals_ZK(const std::vector<std::vector<Eigen::Matrix2Xd>>& sigma_vs_v_ZK,
                                                 const Table& f_vs_v, const std::vector<Eigen::VectorXd>& v_ZK) {
    const std::size_t Z = sigma_vs_v_ZK.size();
    const std::size_t computed = Z > 0 ? Z - 1 : 0;
    transition::detail::require_entries("v_ZK", v_ZK, computed);
    for (std::size_t z = 0; z < computed; ++z)
        quoral::detail::require_at_least(("v_ZK[" + std::to_string(z) + "]").c_str(), v_ZK[z].size(),
                                         static_cast<Eigen::Index>(sigma_vs_v_ZK[z].size()));
    Table sigma;
    return quoral::detail::map_index(Z, [&](std::size_t z) {
        if (z + 1 == Z) return Eigen::VectorXd();
        const std::vector<Eigen::Matrix2Xd>& sigma_vs_v_K = sigma_vs_v_ZK[z];
        Eigen::VectorXd I = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(sigma_vs_v_K.size()));
        for (Eigen::Index k = 0; k < I.size(); ++k) I[k] = integral(sigma_vs_v_K[k], f_vs_v, v_ZK[z][k], sigma);
        return I;
    });
}

// Rates from integrals: (N_e 1e5) times each, the product of the density and the constant first.
inline std::vector<Eigen::VectorXd> rates(const std::vector<Eigen::VectorXd>& I_ZK, double N_e) {
    const double c = N_e * cm_per_km;
    return quoral::detail::map_index(I_ZK.size(), [&](std::size_t z) { return Eigen::VectorXd((c * I_ZK[z].array()).matrix()); });
}

}  // namespace detail

inline double R_ik(const Eigen::Matrix2Xd& sigma_vs_v, const Eigen::Matrix2Xd& f_vs_v, const double& v_ij,
                   const double& N_e) {
    quoral::detail::require_nonnegative_density("N_e", N_e);
    const detail::Table f(f_vs_v);
    detail::Table sigma;
    return (N_e * cm_per_km) * detail::integral(sigma_vs_v, f, v_ij, sigma);
}

inline Eigen::VectorXd R_K(const std::vector<Eigen::Matrix2Xd>& sigma_vs_v_K, const Eigen::Matrix2Xd& f_vs_v,
                           const Eigen::VectorXd& v_K, const double& N_e) {
    const Eigen::Index K = static_cast<Eigen::Index>(sigma_vs_v_K.size());
    quoral::detail::require_at_least("v_K", v_K.size(), K);
    quoral::detail::require_nonnegative_density("N_e", N_e);
    const detail::Table f(f_vs_v);
    detail::Table sigma;
    Eigen::VectorXd R = Eigen::VectorXd::Zero(K);
    for (Eigen::Index k = 0; k < K; ++k)
        R[k] = (N_e * cm_per_km) * detail::integral(sigma_vs_v_K[k], f, v_K[k], sigma);
    return R;
}

inline std::vector<Eigen::VectorXd> R_ZK(const std::vector<std::vector<Eigen::Matrix2Xd>>& sigma_vs_v_ZK,
                                         const Eigen::Matrix2Xd& f_vs_v, const std::vector<Eigen::VectorXd>& v_ZK,
                                         const double& N_e) {
    quoral::detail::require_nonnegative_density("N_e", N_e);
    const detail::Table f(f_vs_v);
    return detail::rates(detail::integrals_ZK(sigma_vs_v_ZK, f, v_ZK), N_e);
}

// The integrals do not depend on the density: computed once, scaled per point.
inline std::vector<std::vector<Eigen::VectorXd>> R_XZK(const std::vector<std::vector<Eigen::Matrix2Xd>>& sigma_vs_v_ZK,
                                                        const Eigen::Matrix2Xd& f_vs_v,
                                                        const std::vector<Eigen::VectorXd>& v_ZK,
                                                        const Eigen::VectorXd& N_e_X) {
    quoral::detail::require_nonnegative_densities("N_e_X", N_e_X, N_e_X.size());
    const detail::Table f(f_vs_v);
    const std::vector<Eigen::VectorXd> I = detail::integrals_ZK(sigma_vs_v_ZK, f, v_ZK);
    return quoral::detail::parallel_map(static_cast<std::size_t>(N_e_X.size()), quoral::detail::stage_cost(I, 2.0, 0.0),
                                        [&](std::size_t x) { return detail::rates(I, N_e_X[x]); });
}

}  // namespace quoral::transition::collisional_ionization
