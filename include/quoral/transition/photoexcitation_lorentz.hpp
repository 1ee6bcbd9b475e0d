// Photoexcitation i -> j by the stellar irradiance at the line-centre wavelength, attenuated by
// the optical depth, from the spontaneous emission rate A_ji; stored in the upward cell (i, j).
// The spectrum is taken as flat across the line: no line profile is evaluated.
#pragma once

#include <Eigen/Dense>

#include <cmath>
#include <cstddef>
#include <vector>

#include "quoral/common.hpp"
#include "quoral/detail/widen.hpp"
#include "quoral/transition/detail/log_table.hpp"
#include "quoral/transition/detail/term_pairs.hpp"

namespace quoral::transition::photoexcitation_lorentz {

inline constexpr double hc = 1239.84197596064;  // eV nm: a photon of E eV has the wavelength hc / E nm
// 1e-18 / (8 pi h c^2), h in J s, c in nm s-1; 1e-18 turns the irradiance's m-2 into nm-2.
inline constexpr double C_X = 6.681326651529935e-22;

namespace detail {

using transition::detail::Name;
using transition::detail::NonNegative;

// The spectrum with its logarithms, taken once per call.
struct Spectrum {
    // In ascending wavelength order, as photoionization reads a spectrum: repeated and
    // stepping-back wavelengths of a tabulated spectrum get a bracket that holds the line.
    transition::detail::LogTable table;
    transition::detail::LogView log;

    explicit Spectrum(const TableView& F_lambda_vs_lambda) {
        transition::detail::require_spectrum("F_lambda_vs_lambda", F_lambda_vs_lambda);
        table.assign(F_lambda_vs_lambda);
        log = table.view();
    }
    Spectrum(const Spectrum&) = delete;
    Spectrum& operator=(const Spectrum&) = delete;
};

// The rate without its last factor exp(-tau). A pair whose upper term does not lie above its
// lower term has no line (an infinite or negative wavelength) and a line outside the spectrum has
// no irradiance: both get 0, so that one such pair does not make a whole balance step NaN.
inline double unattenuated(double g_i, double g_j, double E_ij, double A_ji, const Spectrum& spectrum) {
    if (E_ij <= 0.0 || spectrum.log.n == 0) return 0.0;
    const double lambda = hc / E_ij;
    const double F = transition::detail::loglog_at(spectrum.log, std::log10(lambda), 0.0);
    return ((C_X * A_ji) * g_j) / g_i * std::pow(lambda, 5.0) * F;
}

// One stage, its arguments named as the caller passed them, into R (K x K).
inline void unattenuated_KK(MatrixOut R, const VectorView& g_K, const VectorView& E_K, const MatrixView& A_KK,
                            const Spectrum& spectrum, const Name& g, const Name& E, const Name& A) {
    const Eigen::Index K = g_K.size();
    transition::detail::require_at_least(E, E_K.size(), K);
    transition::detail::require_pairs(A, A_KK, K);
    transition::detail::require_head<NonNegative>(g, g_K, K);
    transition::detail::require_rising_energies(E, E_K, K, A, A_KK, true);
    const transition::detail::Cells A_c(A_KK);
    const transition::detail::Entries g_e(g_K), E_e(E_K);
    transition::detail::fill_pairs<transition::detail::Cell::upward>(
        R, K, [&](Eigen::Index i, Eigen::Index j) { return A_c(j, i); },
        [&](Eigen::Index i, Eigen::Index j, double A_ji) {
            return unattenuated(g_e[i], g_e[j], E_e[j] - E_e[i], A_ji, spectrum);
        },
        [&](Eigen::Index i, Eigen::Index j) { transition::detail::require_cell<NonNegative>(A, A_c(j, i), j, i); });
}

inline Eigen::MatrixXd unattenuated_KK(const VectorView& g_K, const VectorView& E_K, const MatrixView& A_KK,
                                       const Spectrum& spectrum, const Name& g, const Name& E, const Name& A) {
    Eigen::MatrixXd R = transition::detail::new_pairs(g_K.size(), A_KK);
    unattenuated_KK(R, g_K, E_K, A_KK, spectrum, g, E, A);
    return R;
}

// exp(-tau) is the last factor of every rate, so scaling the unattenuated cells gives the same
// numbers as computing each rate afresh. The cells off the upper triangle stay exactly 0
// whatever tau is.
inline void attenuate(MatrixOut R, double tau) {
    const double e = std::exp(-tau);
    for (Eigen::Index j = 0; j < R.cols(); ++j)
        for (Eigen::Index i = 0; i < j; ++i) R(i, j) *= e;
}

// The same into `out`, which is written in one pass.
inline void attenuated(MatrixOut out, const Eigen::MatrixXd& R, double tau) {
    const double e = std::exp(-tau);
    const Eigen::Index K = R.rows();
    quoral::detail::require_result(out, K, K);
    for (Eigen::Index j = 0; j < K; ++j) {
        for (Eigen::Index i = 0; i < j; ++i) out(i, j) = R(i, j) * e;
        for (Eigen::Index i = j; i < K; ++i) out(i, j) = 0.0;
    }
}

template <typename Vs, typename Ms>
std::vector<Eigen::MatrixXd> unattenuated_ZKK(const Vs& g_ZK, const Vs& E_ZK, const Ms& A_ZKK,
                                              const Spectrum& spectrum) {
    const std::size_t Z = g_ZK.size();
    transition::detail::require_entries("E_ZK", E_ZK, Z);
    transition::detail::require_entries("A_ZKK", A_ZKK, Z);
    return quoral::detail::map_index(Z, [&](std::size_t z) {
        return unattenuated_KK(g_ZK[z], E_ZK[z], A_ZKK[z], spectrum, Name("g_ZK")[z], Name("E_ZK")[z],
                               Name("A_ZKK")[z]);
    });
}

}  // namespace detail

inline double R_ij(const double& g_i, const double& g_j, const double& E_ij, const double& A_ji,
                   const TableView& F_lambda_vs_lambda, const double& tau) {
    quoral::detail::require<quoral::detail::NonNegative>("g_i", g_i);
    quoral::detail::require<quoral::detail::NonNegative>("g_j", g_j);
    quoral::detail::require<quoral::detail::NonNegative>("A_ji", A_ji);
    transition::detail::require_rising_pair(E_ij, A_ji != 0.0, [&] { return "A_ji = " + quoral::detail::number(A_ji); });
    const detail::Spectrum spectrum(F_lambda_vs_lambda);
    return detail::unattenuated(g_i, g_j, E_ij, A_ji, spectrum) * std::exp(-tau);
}

inline void R_KK(MatrixOut out, const VectorView& g_K, const VectorView& E_K, const MatrixView& A_KK,
                 const TableView& F_lambda_vs_lambda, const double& tau) {
    const detail::Spectrum spectrum(F_lambda_vs_lambda);
    detail::unattenuated_KK(out, g_K, E_K, A_KK, spectrum, "g_K", "E_K", "A_KK");
    detail::attenuate(out, tau);
}

inline Eigen::MatrixXd R_KK(const VectorView& g_K, const VectorView& E_K, const MatrixView& A_KK,
                            const TableView& F_lambda_vs_lambda, const double& tau) {
    Eigen::MatrixXd R = transition::detail::new_pairs(g_K.size(), A_KK);
    R_KK(R, g_K, E_K, A_KK, F_lambda_vs_lambda, tau);
    return R;
}

// The shape of R_ZKK's result: K x K for each stage (see pairs_shape).
template <typename Vs = std::vector<Eigen::VectorXd>, typename Ms = std::vector<Eigen::MatrixXd>>
quoral::detail::WideShape R_ZKK_shape(const Vs& g_ZK, const Vs&, const Ms& A_ZKK, const TableView&, const double&) {
    return quoral::detail::pairs_shape(1, g_ZK, A_ZKK);
}

// The lists come as any list of vectors and matrices (views of the caller's arrays in Python).
template <typename Vs = std::vector<Eigen::VectorXd>, typename Ms = std::vector<Eigen::MatrixXd>>
void R_ZKK(quoral::detail::StagesOut<Eigen::MatrixXd>& out, const Vs& g_ZK, const Vs& E_ZK, const Ms& A_ZKK,
           const TableView& F_lambda_vs_lambda, const double& tau) {
    const detail::Spectrum spectrum(F_lambda_vs_lambda);
    const std::size_t Z = g_ZK.size();
    transition::detail::require_entries("E_ZK", E_ZK, Z);
    transition::detail::require_entries("A_ZKK", A_ZKK, Z);
    quoral::detail::require_wide(out, 1, Z);
    for (std::size_t z = 0; z < Z; ++z) {
        detail::unattenuated_KK(out[z], g_ZK[z], E_ZK[z], A_ZKK[z], spectrum, detail::Name("g_ZK")[z],
                                detail::Name("E_ZK")[z], detail::Name("A_ZKK")[z]);
        detail::attenuate(out[z], tau);
    }
}

template <typename Vs = std::vector<Eigen::VectorXd>, typename Ms = std::vector<Eigen::MatrixXd>>
std::vector<Eigen::MatrixXd> R_ZKK(const Vs& g_ZK, const Vs& E_ZK, const Ms& A_ZKK, const TableView& F_lambda_vs_lambda,
                                   const double& tau) {
    return quoral::detail::stages_result<Eigen::MatrixXd>(
        R_ZKK_shape(g_ZK, E_ZK, A_ZKK, F_lambda_vs_lambda, tau),
        [&](auto& out) { photoexcitation_lorentz::R_ZKK(out, g_ZK, E_ZK, A_ZKK, F_lambda_vs_lambda, tau); });
}

// The shape of R_XZKK's result: K x K for each point and stage (see pairs_shape).
template <typename Vs = std::vector<Eigen::VectorXd>, typename Ms = std::vector<Eigen::MatrixXd>>
quoral::detail::WideShape R_XZKK_shape(const VectorView& x_X, const Vs& g_ZK, const Vs&, const Ms& A_ZKK,
                                       const TableView&, const VectorView& tau_X) {
    const std::size_t X = quoral::detail::points_given(static_cast<std::size_t>(x_X.size()),
                                                       {static_cast<std::size_t>(tau_X.size())});
    return quoral::detail::pairs_shape(X, g_ZK, A_ZKK);
}

// The rates without exp(-tau) are computed once for all points; each point scales them.
template <typename Vs = std::vector<Eigen::VectorXd>, typename Ms = std::vector<Eigen::MatrixXd>>
void R_XZKK(quoral::detail::WideOut<Eigen::MatrixXd>& out, const VectorView& x_X, const Vs& g_ZK, const Vs& E_ZK,
            const Ms& A_ZKK, const TableView& F_lambda_vs_lambda, const VectorView& tau_X) {
    const std::size_t X = static_cast<std::size_t>(x_X.size());
    quoral::detail::require_at_least("tau_X", tau_X.size(), x_X.size());
    const detail::Spectrum spectrum(F_lambda_vs_lambda);
    const std::vector<Eigen::MatrixXd> R = detail::unattenuated_ZKK(g_ZK, E_ZK, A_ZKK, spectrum);
    quoral::detail::require_wide(out, X, R.size());
    // A product per entry (about 1 ns on one core), one exp, and the point's matrices.
    double cost = 100.0;
    for (const Eigen::MatrixXd& R_KK : R) cost += static_cast<double>(R_KK.size());
    quoral::detail::parallel_each(X, cost, [&](std::size_t x) {
        for (std::size_t z = 0; z < R.size(); ++z) detail::attenuated(out(x, z), R[z], tau_X[x]);
    });
}

template <typename Vs = std::vector<Eigen::VectorXd>, typename Ms = std::vector<Eigen::MatrixXd>>
std::vector<std::vector<Eigen::MatrixXd>> R_XZKK(const VectorView& x_X, const Vs& g_ZK, const Vs& E_ZK,
                                                  const Ms& A_ZKK, const TableView& F_lambda_vs_lambda,
                                                  const VectorView& tau_X) {
    return quoral::detail::wide_result<Eigen::MatrixXd>(
        R_XZKK_shape(x_X, g_ZK, E_ZK, A_ZKK, F_lambda_vs_lambda, tau_X), [&](auto& out) {
            photoexcitation_lorentz::R_XZKK(out, x_X, g_ZK, E_ZK, A_ZKK, F_lambda_vs_lambda, tau_X);
        });
}

}  // namespace quoral::transition::photoexcitation_lorentz
