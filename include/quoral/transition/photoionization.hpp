// Photoionization rates: the photon flux of a spectrum times a term's cross section, integrated
// over the frequencies where both tables hold data, attenuated by exp(-tau).
#pragma once

#include "quoral/common.hpp"
#include "quoral/detail/parallel.hpp"
#include "quoral/detail/widen.hpp"
#include "quoral/math/detail/linspaced.hpp"
#include "quoral/math/trapezoid.hpp"
#include "quoral/transition/detail/log_table.hpp"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace quoral::transition::photoionization {

namespace detail {

inline constexpr double c_nm = 2.99792458e17;  // speed of light, nm s-1
// 1e-4 / h with h in J s: W m-2 Hz-1 divided by the frequency -> photons cm-2 s-1 Hz-1
inline constexpr double C_P = 1.5091901796421518e29;

using transition::detail::LogTable;
using transition::detail::LogWalker;

// Everything one call needs of the spectrum, prepared once and shared by every term: the table
// in ascending wavelength order with its logarithms, and the frequency range it covers.
struct Spectrum {
    LogTable table;
    double nu_min = 0.0;
    double nu_max = 0.0;
    double lambda_min = 0.0;
    double lambda_max = 0.0;
};

inline Spectrum prepare_spectrum(const Eigen::Matrix2Xd& F_lambda_vs_lambda) {
    Spectrum s;
    s.table.assign(F_lambda_vs_lambda);
    const Eigen::Index M = s.table.size();
    if (M == 0) return s;
    s.lambda_min = s.table.x[0];
    s.lambda_max = s.table.x[M - 1];
    // The frequency range is taken over every column's own c / lambda, so it is exactly the
    // range of the converted table.
    s.nu_min = c_nm / F_lambda_vs_lambda(0, 0);
    s.nu_max = s.nu_min;
    for (Eigen::Index m = 1; m < M; ++m) {
        const double nu = c_nm / F_lambda_vs_lambda(0, m);
        s.nu_min = std::min(s.nu_min, nu);
        s.nu_max = std::max(s.nu_max, nu);
    }
    return s;
}

// Buffers reused by every term of one call, and its interrupt timer: many terms of long tables
// take seconds.
struct Workspace {
    LogTable sigma;
    Eigen::VectorXd nu;
    Eigen::VectorXd F;
    Eigen::VectorXd y;
    std::vector<char> inside;  // grid point within the spectrum
    quoral::detail::PollTimer timer;
};

inline constexpr Eigen::Index points_between_ticks = 4096;

// The frequency integral of one term, without the attenuation factor exp(-tau).
inline double integral(const Eigen::Matrix2Xd& sigma_vs_nu, const Spectrum& spectrum, Workspace& w) {
    w.timer.tick();
    const Eigen::Index N = sigma_vs_nu.cols();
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
    // the grid must not run backwards from lo to hi. NaN frequencies bound no range either.
    if (!(lo <= hi)) return 0.0;

    // The grid has as many points as the cross-section table, whatever the spectrum's sampling.
    const double dnu = (hi - lo) / static_cast<double>(N - 1);
    w.nu = math::detail::linspaced(N, lo, hi);

    w.sigma.assign(sigma_vs_nu);
    w.F.resize(N);
    w.y.resize(N);
    w.inside.resize(static_cast<std::size_t>(N));

    // Wavelengths fall as frequencies rise: walk the spectrum from the grid's top end so both
    // walks move forward.
    LogWalker spectrum_walk(spectrum.table);
    for (Eigen::Index n = N - 1; n >= 0; --n) {
        if (n % points_between_ticks == 0) w.timer.tick();
        // c / (c / lambda) can miss the spectrum's end by an ulp; the grid never leaves the
        // spectrum's range, so neither may its wavelengths.
        const double lambda = std::clamp(c_nm / w.nu[n], spectrum.lambda_min, spectrum.lambda_max);
        w.inside[static_cast<std::size_t>(n)] = spectrum_walk.value(std::log10(lambda), w.F[n]);
    }
    LogWalker sigma_walk(w.sigma);
    for (Eigen::Index n = 0; n < N; ++n) {
        if (n % points_between_ticks == 0) w.timer.tick();
        const double nu = w.nu[n];
        double s = 0.0;
        // A point outside either table has no data there: it adds nothing.
        if (!sigma_walk.value(std::log10(nu), s) || !w.inside[static_cast<std::size_t>(n)]) {
            w.y[n] = 0.0;
            continue;
        }
        const double F = w.F[n];
        const double F_nu = (c_nm / std::pow(nu, 2.0)) * F;  // W m-2 Hz-1
        w.y[n] = ((C_P * s) * F_nu) / nu;                    // s-1 Hz-1
    }
    return math::trapezoid::F_dx(w.y, dnu);
}

// Integrals of every term of stages 0 .. Z-2; the highest stage's entry stays empty and unread.
inline std::vector<Eigen::VectorXd> integrals(const std::vector<std::vector<Eigen::Matrix2Xd>>& sigma_vs_nu_ZK,
                                              const Spectrum& spectrum) {
    quoral::detail::require_nonempty("sigma_vs_nu_ZK", static_cast<Eigen::Index>(sigma_vs_nu_ZK.size()));
    const std::size_t Z = sigma_vs_nu_ZK.size();
    Workspace w;
    return quoral::detail::map_index(Z, [&](std::size_t z) {
        if (z + 1 == Z) return Eigen::VectorXd();
        const auto& sigma_vs_nu_K = sigma_vs_nu_ZK[z];
        Eigen::VectorXd R_K = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(sigma_vs_nu_K.size()));
        for (std::size_t k = 0; k < sigma_vs_nu_K.size(); ++k)
            R_K[static_cast<Eigen::Index>(k)] = integral(sigma_vs_nu_K[k], spectrum, w);
        return R_K;
    });
}

}  // namespace detail

inline double R_ik(const Eigen::Matrix2Xd& sigma_vs_nu, const Eigen::Matrix2Xd& F_lambda_vs_lambda, const double& tau) {
    const detail::Spectrum spectrum = detail::prepare_spectrum(F_lambda_vs_lambda);
    detail::Workspace w;
    return detail::integral(sigma_vs_nu, spectrum, w) * std::exp(-tau);
}

inline Eigen::VectorXd R_K(const std::vector<Eigen::Matrix2Xd>& sigma_vs_nu_K, const Eigen::Matrix2Xd& F_lambda_vs_lambda,
                           const double& tau) {
    const detail::Spectrum spectrum = detail::prepare_spectrum(F_lambda_vs_lambda);
    detail::Workspace w;
    const double attenuation = std::exp(-tau);
    Eigen::VectorXd result = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(sigma_vs_nu_K.size()));
    for (std::size_t k = 0; k < sigma_vs_nu_K.size(); ++k)
        result[static_cast<Eigen::Index>(k)] = detail::integral(sigma_vs_nu_K[k], spectrum, w) * attenuation;
    return result;
}

inline std::vector<Eigen::VectorXd> R_ZK(const std::vector<std::vector<Eigen::Matrix2Xd>>& sigma_vs_nu_ZK,
                                         const Eigen::Matrix2Xd& F_lambda_vs_lambda, const double& tau) {
    std::vector<Eigen::VectorXd> result = detail::integrals(sigma_vs_nu_ZK, detail::prepare_spectrum(F_lambda_vs_lambda));
    const double attenuation = std::exp(-tau);
    for (Eigen::VectorXd& R_K : result) R_K *= attenuation;
    return result;
}

inline std::vector<std::vector<Eigen::VectorXd>> R_XZK(const Eigen::VectorXd& x_X,
                                                       const std::vector<std::vector<Eigen::Matrix2Xd>>& sigma_vs_nu_ZK,
                                                       const Eigen::Matrix2Xd& F_lambda_vs_lambda,
                                                       const Eigen::VectorXd& tau_X) {
    const std::size_t X = static_cast<std::size_t>(x_X.size());
    quoral::detail::require_at_least("tau_X", tau_X.size(), x_X.size());
    quoral::detail::require_nonempty("sigma_vs_nu_ZK", static_cast<Eigen::Index>(sigma_vs_nu_ZK.size()));
    if (X == 0) return {};
    // The integrals depend on the tables only; the points differ by exp(-tau) alone.
    const std::vector<Eigen::VectorXd> base =
        detail::integrals(sigma_vs_nu_ZK, detail::prepare_spectrum(F_lambda_vs_lambda));
    return quoral::detail::parallel_map(X, quoral::detail::stage_cost(base, 2.0, 0.0), [&](std::size_t x) {
        const double attenuation = std::exp(-tau_X[static_cast<Eigen::Index>(x)]);
        std::vector<Eigen::VectorXd> R_ZK = base;
        for (Eigen::VectorXd& R_K : R_ZK) R_K *= attenuation;
        return R_ZK;
    });
}

}  // namespace quoral::transition::photoionization
