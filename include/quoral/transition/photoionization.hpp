// Photoionization rates: the photon flux of a spectrum times a term's cross section, integrated
// over the frequencies where both tables hold data, attenuated by exp(-tau).
#pragma once

#include "quoral/common.hpp"
#include "quoral/detail/parallel.hpp"
#include "quoral/detail/widen.hpp"
#include "quoral/math/detail/linspaced.hpp"
#include "quoral/math/trapezoid.hpp"
#include "quoral/transition/detail/arguments.hpp"
#include "quoral/transition/detail/log_table.hpp"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

namespace quoral::transition::photoionization {

namespace detail {

inline constexpr double c_nm = 2.99792458e17;  // speed of light, nm s-1
// 1e-4 / h with h in J s: W m-2 Hz-1 divided by the frequency -> photons cm-2 s-1 Hz-1
inline constexpr double C_P = 1.5091901796421518e29;

using transition::detail::LogTable;
using transition::detail::LogWalker;
using transition::detail::Name;

// Everything one call needs of the spectrum, prepared once and shared by every term: the table
// in ascending wavelength order with its logarithms, and the frequency range it covers.
struct Spectrum {
    LogTable table;
    double nu_min = 0.0;
    double nu_max = 0.0;
    double lambda_min = 0.0;
    double lambda_max = 0.0;

    explicit Spectrum(const TableView& F_lambda_vs_lambda) {
        transition::detail::require_spectrum("F_lambda_vs_lambda", F_lambda_vs_lambda);
        table.assign(F_lambda_vs_lambda);
        const Eigen::Index M = table.size();
        if (M == 0) return;
        lambda_min = table.x()[0];
        lambda_max = table.x()[M - 1];
        // The frequency range is taken over every column's own c / lambda, so it is exactly the
        // range of the converted table.
        nu_min = c_nm / F_lambda_vs_lambda(0, 0);
        nu_max = nu_min;
        for (Eigen::Index m = 1; m < M; ++m) {
            const double nu = c_nm / F_lambda_vs_lambda(0, m);
            nu_min = std::min(nu_min, nu);
            nu_max = std::max(nu_max, nu);
        }
    }
};

inline constexpr Eigen::Index points_between_ticks = 4096;

// What every term of one call reuses: the cross-section table in order, and the interrupt
// timer (many terms of long tables take seconds), which looks at the clock once per
// points_between_ticks grid points over all terms, so that a call of a few short tables never
// reads it.
struct Workspace {
    LogTable sigma;
    std::optional<quoral::detail::PollTimer> timer;
    Eigen::Index until_tick = points_between_ticks;

    void walked(Eigen::Index points) {
        until_tick -= points;
        if (until_tick > 0) return;
        until_tick = points_between_ticks;
        if (timer)
            timer->tick();
        else
            timer.emplace();  // its first interval starts here
    }
};

// The frequency integral of one term, without the attenuation factor exp(-tau), summed by the
// trapezoidal rule as the grid is walked.
inline double integral(const TableView& sigma_vs_nu, const Spectrum& spectrum, Workspace& w) {
    const Eigen::Index N = sigma_vs_nu.cols();
    w.walked(1 + N % points_between_ticks);  // the term, and its points the loop below does not count
    // No table or no spectrum: nothing ionizes.
    if (N == 0 || spectrum.table.size() == 0) return 0.0;
    double sigma_min = sigma_vs_nu(0, 0);
    double sigma_max = sigma_min;
    for (Eigen::Index n = 1; n < N; ++n) {
        sigma_min = std::min(sigma_min, sigma_vs_nu(0, n));
        sigma_max = std::max(sigma_max, sigma_vs_nu(0, n));
    }
    const double lo = std::max(sigma_min, spectrum.nu_min);
    const double hi = std::min(sigma_max, spectrum.nu_max);
    // Disjoint tables (a threshold above the spectrum's highest frequency) share no frequency;
    // the grid must not run backwards from lo to hi.
    if (!(lo <= hi)) return 0.0;

    // The grid has as many points as the cross-section table, whatever the spectrum's sampling.
    const double dnu = (hi - lo) / static_cast<double>(N - 1);
    const math::detail::Spaced grid(N, lo, hi);
    w.sigma.assign(sigma_vs_nu);

    // Wavelengths fall as frequencies rise: the spectrum is walked down while the cross section
    // is walked up, each in one pass.
    LogWalker spectrum_walk(spectrum.table);
    LogWalker sigma_walk(w.sigma);
    double a = 0.0, y_prev = 0.0;
    for (Eigen::Index n = 0; n < N; ++n) {
        if (n % points_between_ticks == points_between_ticks - 1) w.walked(points_between_ticks);
        const double nu = grid(n);
        // c / (c / lambda) can miss the spectrum's end by an ulp; the grid never leaves the
        // spectrum's range, so neither may its wavelengths.
        const double lambda = std::clamp(c_nm / nu, spectrum.lambda_min, spectrum.lambda_max);
        double F = 0.0, s = 0.0;
        double y = 0.0;
        // A point outside either table has no data there: it adds nothing.
        if (spectrum_walk.value(std::log10(lambda), F) && sigma_walk.value(std::log10(nu), s)) {
            const double F_nu = (c_nm / std::pow(nu, 2.0)) * F;  // W m-2 Hz-1
            y = ((C_P * s) * F_nu) / nu;                         // s-1 Hz-1
        }
        if (n > 0) a = std::fma((y_prev + y) / 2, dnu, a);
        y_prev = y;
    }
    return a;
}

// The integrals of every term of one stage, into R_K (one entry per term); each table is
// checked before it is read.
template <typename Tables>
void integrals_K(VectorOut R_K, const Tables& sigma_vs_nu_K, const Spectrum& spectrum, Workspace& w, const Name& name) {
    quoral::detail::require_result(R_K, static_cast<Eigen::Index>(sigma_vs_nu_K.size()));
    for (std::size_t k = 0; k < sigma_vs_nu_K.size(); ++k) {
        transition::detail::require_table(name[k], sigma_vs_nu_K[k]);
        R_K[static_cast<Eigen::Index>(k)] = integral(sigma_vs_nu_K[k], spectrum, w);
    }
}

template <typename Tables>
Eigen::VectorXd integrals_K(const Tables& sigma_vs_nu_K, const Spectrum& spectrum, Workspace& w, const Name& name) {
    Eigen::VectorXd R_K(static_cast<Eigen::Index>(sigma_vs_nu_K.size()));
    integrals_K(R_K, sigma_vs_nu_K, spectrum, w, name);
    return R_K;
}

// Integrals of every term of stages 0 .. Z-2; the highest stage's entry stays empty and unread.
template <typename Tables>
std::vector<Eigen::VectorXd> integrals(const Tables& sigma_vs_nu_ZK, const Spectrum& spectrum) {
    quoral::detail::require_nonempty("sigma_vs_nu_ZK", static_cast<Eigen::Index>(sigma_vs_nu_ZK.size()));
    const std::size_t Z = sigma_vs_nu_ZK.size();
    Workspace w;
    return quoral::detail::map_index(Z, [&](std::size_t z) {
        if (z + 1 == Z) return Eigen::VectorXd();
        return integrals_K(sigma_vs_nu_ZK[z], spectrum, w, Name("sigma_vs_nu_ZK")[z]);
    });
}

}  // namespace detail

inline double R_ik(const TableView& sigma_vs_nu, const TableView& F_lambda_vs_lambda, const double& tau) {
    transition::detail::require_table("sigma_vs_nu", sigma_vs_nu);
    const detail::Spectrum spectrum(F_lambda_vs_lambda);
    detail::Workspace w;
    return detail::integral(sigma_vs_nu, spectrum, w) * std::exp(-tau);
}

// The tables come as any list of tables (views of the caller's arrays in Python).
template <typename Tables = std::vector<Eigen::Matrix2Xd>>
void R_K(VectorOut out, const Tables& sigma_vs_nu_K, const TableView& F_lambda_vs_lambda, const double& tau) {
    const detail::Spectrum spectrum(F_lambda_vs_lambda);
    detail::Workspace w;
    detail::integrals_K(out, sigma_vs_nu_K, spectrum, w, "sigma_vs_nu_K");
    out *= std::exp(-tau);
}

template <typename Tables = std::vector<Eigen::Matrix2Xd>>
Eigen::VectorXd R_K(const Tables& sigma_vs_nu_K, const TableView& F_lambda_vs_lambda, const double& tau) {
    Eigen::VectorXd out(static_cast<Eigen::Index>(sigma_vs_nu_K.size()));
    R_K<Tables>(out, sigma_vs_nu_K, F_lambda_vs_lambda, tau);
    return out;
}

template <typename Tables = std::vector<std::vector<Eigen::Matrix2Xd>>>
quoral::detail::WideShape R_ZK_shape(const Tables& sigma_vs_nu_ZK, const TableView&, const double&) {
    return quoral::detail::ionizing_stages_shape(sigma_vs_nu_ZK);
}

template <typename Tables = std::vector<std::vector<Eigen::Matrix2Xd>>>
void R_ZK(quoral::detail::StagesOut<Eigen::VectorXd>& out, const Tables& sigma_vs_nu_ZK,
          const TableView& F_lambda_vs_lambda, const double& tau) {
    const detail::Spectrum spectrum(F_lambda_vs_lambda);
    quoral::detail::require_nonempty("sigma_vs_nu_ZK", static_cast<Eigen::Index>(sigma_vs_nu_ZK.size()));
    const std::size_t Z = sigma_vs_nu_ZK.size();
    quoral::detail::require_wide(out, 1, Z);
    detail::Workspace w;
    for (std::size_t z = 0; z + 1 < Z; ++z)
        detail::integrals_K(out[z], sigma_vs_nu_ZK[z], spectrum, w, detail::Name("sigma_vs_nu_ZK")[z]);
    quoral::detail::require_result(out[Z - 1], 0);  // the highest stage's entry is empty
    const double attenuation = std::exp(-tau);
    for (std::size_t z = 0; z < Z; ++z) out[z] *= attenuation;
}

template <typename Tables = std::vector<std::vector<Eigen::Matrix2Xd>>>
std::vector<Eigen::VectorXd> R_ZK(const Tables& sigma_vs_nu_ZK, const TableView& F_lambda_vs_lambda,
                                  const double& tau) {
    return quoral::detail::stages_result<Eigen::VectorXd>(
        R_ZK_shape(sigma_vs_nu_ZK, F_lambda_vs_lambda, tau),
        [&](auto& out) { photoionization::R_ZK(out, sigma_vs_nu_ZK, F_lambda_vs_lambda, tau); });
}

// The shape of R_XZK's result: for each point, one rate per table of each stage but the last,
// whose entry is empty.
template <typename Tables = std::vector<std::vector<Eigen::Matrix2Xd>>>
quoral::detail::WideShape R_XZK_shape(const VectorView& x_X, const Tables& sigma_vs_nu_ZK,
                                      const TableView& F_lambda_vs_lambda, const VectorView& tau_X) {
    const quoral::detail::WideShape stages = R_ZK_shape(sigma_vs_nu_ZK, F_lambda_vs_lambda, 0.0);
    const std::size_t X = quoral::detail::points_given(static_cast<std::size_t>(x_X.size()),
                                                       {static_cast<std::size_t>(tau_X.size())});
    return quoral::detail::at_points(X, stages);
}

template <typename Tables = std::vector<std::vector<Eigen::Matrix2Xd>>>
void R_XZK(quoral::detail::WideOut<Eigen::VectorXd>& out, const VectorView& x_X, const Tables& sigma_vs_nu_ZK,
           const TableView& F_lambda_vs_lambda, const VectorView& tau_X) {
    const std::size_t X = static_cast<std::size_t>(x_X.size());
    quoral::detail::require_at_least("tau_X", tau_X.size(), x_X.size());
    quoral::detail::require_nonempty("sigma_vs_nu_ZK", static_cast<Eigen::Index>(sigma_vs_nu_ZK.size()));
    if (X == 0) return;
    // The integrals depend on the tables only; the points differ by exp(-tau) alone.
    const std::vector<Eigen::VectorXd> base =
        detail::integrals(sigma_vs_nu_ZK, detail::Spectrum(F_lambda_vs_lambda));
    quoral::detail::require_wide(out, X, base.size());
    // A product per term: tens of ns on one core.
    quoral::detail::parallel_each(X, 50.0 + quoral::detail::stage_cost(base, 1.0, 0.0), [&](std::size_t x) {
        const double attenuation = std::exp(-tau_X[static_cast<Eigen::Index>(x)]);
        for (std::size_t z = 0; z < base.size(); ++z) {
            quoral::detail::require_result(out(x, z), base[z].size());
            out(x, z) = base[z] * attenuation;
        }
    });
}

template <typename Tables = std::vector<std::vector<Eigen::Matrix2Xd>>>
std::vector<std::vector<Eigen::VectorXd>> R_XZK(const VectorView& x_X, const Tables& sigma_vs_nu_ZK,
                                                const TableView& F_lambda_vs_lambda, const VectorView& tau_X) {
    return quoral::detail::wide_result<Eigen::VectorXd>(
        R_XZK_shape(x_X, sigma_vs_nu_ZK, F_lambda_vs_lambda, tau_X),
        [&](auto& out) { photoionization::R_XZK(out, x_X, sigma_vs_nu_ZK, F_lambda_vs_lambda, tau_X); });
}

}  // namespace quoral::transition::photoionization
