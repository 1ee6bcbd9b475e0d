// Ionization balance of one element in LTE: partition functions, Saha ratios N_z / (N_{z+1} N_e),
// their products relative to the highest stage and the resulting stage fractions.
//
// Stage z + 1 is the ion that ionization of stage z produces; the stage count Z is the length of
// I_Z (its last entry only counts the highest stage). The values follow the written order of
// operations. Where that order leaves double's range (exp(I / kT) overflows below a few hundred
// K, partition sums underflow), the fractions are computed from the logarithms instead, so they
// stay correct; Phi_Z, Pi_Z and Sigma_Pi then return inf, their value in double.
#pragma once

#include <Eigen/Dense>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "quoral/common.hpp"
#include "quoral/detail/widen.hpp"
#include "quoral/population/detail/lte.hpp"

namespace quoral::population::saha_ionization_equation {

namespace detail {

inline constexpr double h_squared = 1.710374729173795e-29;  // (Planck constant in eV s)^2, eV2 s2
inline constexpr double two_pi = 6.283185307179586;

inline std::string entry_name(const char* name, std::size_t z) {
    return std::string(name) + "[" + std::to_string(z) + "]";
}

// g_ZK and E_ZK must cover the first Z stages, E_ZK[z] every term of g_ZK[z].
inline void require_stages(std::size_t Z, const std::vector<Eigen::VectorXd>& g_ZK,
                           const std::vector<Eigen::VectorXd>& E_ZK) {
    quoral::detail::require_at_least("g_ZK", static_cast<Eigen::Index>(g_ZK.size()), static_cast<Eigen::Index>(Z));
    quoral::detail::require_at_least("E_ZK", static_cast<Eigen::Index>(E_ZK.size()), static_cast<Eigen::Index>(Z));
    for (std::size_t z = 0; z < Z; ++z)
        quoral::detail::require_at_least(entry_name("E_ZK", z).c_str(), E_ZK[z].size(), g_ZK[z].size());
}

// Partition functions of the first Z stages.
inline Eigen::VectorXd partition_functions(double T, std::size_t Z, const std::vector<Eigen::VectorXd>& g_ZK,
                                           const std::vector<Eigen::VectorXd>& E_ZK) {
    Eigen::VectorXd U = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(Z));
    for (std::size_t z = 0; z < Z; ++z)
        for (Eigen::Index k = 0; k < g_ZK[z].size(); ++k)
            U[static_cast<Eigen::Index>(z)] += g_ZK[z][k] * population::detail::boltzmann_factor(E_ZK[z][k], T);
    return U;
}

// Thermal de Broglie wavelength of the electron in cm, cubed.
inline double lambda_cubed(double T) {
    const double lambda = std::sqrt(h_squared / (((constants::m_e * two_pi) * constants::k_B) * T));
    return std::pow(lambda, 3);
}

// log(lambda^3 / 2). At a temperature so low that lambda^3 overflows (below ~1e-230 K) it is
// taken from the logarithms of its factors instead.
inline double log_lambda_cubed_half(double T) {
    const double lambda3_half = lambda_cubed(T) / 2.0;
    if (std::isfinite(lambda3_half)) return std::log(lambda3_half);
    return 1.5 * (std::log(h_squared / ((constants::m_e * two_pi) * constants::k_B)) - std::log(T)) - std::log(2.0);
}

// log Phi_Z without its ionization term I / kT, from shifted partition sums. -inf for the highest
// stage and for empty stages (Phi = 0).
inline Eigen::VectorXd log_Phi_Z_without_I(double T, Eigen::Index Z, const std::vector<Eigen::VectorXd>& g_ZK,
                                           const std::vector<Eigen::VectorXd>& E_ZK) {
    Eigen::VectorXd log_Phi = Eigen::VectorXd::Constant(Z, -std::numeric_limits<double>::infinity());
    if (Z == 0) return log_Phi;
    Eigen::VectorXd log_U(Z);
    for (Eigen::Index z = 0; z < Z; ++z)
        log_U[z] = population::detail::log_partition_sum(T, g_ZK[z], E_ZK[z], g_ZK[z].size());
    const double log_lambda3_half = log_lambda_cubed_half(T);
    for (Eigen::Index z = 0; z + 1 < Z; ++z) {
        if (g_ZK[z].size() == 0) continue;
        log_Phi[z] = (log_U[z] - log_U[z + 1]) + log_lambda3_half;
    }
    return log_Phi;
}

// log Phi_Z: finite wherever Phi is, and also where exp(I / kT) alone would overflow; +inf only
// where I / kT itself exceeds double (T below ~1e-305 K).
inline Eigen::VectorXd log_Phi_Z(double T, const Eigen::VectorXd& I_Z, const std::vector<Eigen::VectorXd>& g_ZK,
                                 const std::vector<Eigen::VectorXd>& E_ZK) {
    Eigen::VectorXd log_Phi = log_Phi_Z_without_I(T, I_Z.size(), g_ZK, E_ZK);
    for (Eigen::Index z = 0; z + 1 < I_Z.size(); ++z)
        // kT underflows to 0 at a subnormal T: a zero I then adds nothing rather than 0 / 0.
        if (g_ZK[z].size() != 0) log_Phi[z] = log_Phi[z] + (I_Z[z] == 0.0 ? 0.0 : I_Z[z] / (constants::k_B * T));
    return log_Phi;
}

// Stage fractions where even log Pi exceeds double: each log Pi is kept as A / T + B, with
// A = sum of I / k_B over the stages above and B the rest, and compared with the stage of the
// largest A (then B), so (A - A_max) / T stays in range or goes to -inf.
inline Eigen::VectorXd fractions_beyond_log_range(double T, double N_e, const Eigen::VectorXd& I_Z,
                                                  const std::vector<Eigen::VectorXd>& g_ZK,
                                                  const std::vector<Eigen::VectorXd>& E_ZK) {
    const Eigen::Index Z = I_Z.size();
    const double minus_inf = -std::numeric_limits<double>::infinity();
    const Eigen::VectorXd rest = log_Phi_Z_without_I(T, Z, g_ZK, E_ZK);
    const double log_N_e = std::log(N_e);
    Eigen::VectorXd A = Eigen::VectorXd::Zero(Z), B = Eigen::VectorXd::Zero(Z);
    for (Eigen::Index i = Z - 2; i >= 0; --i) {
        A[i] = A[i + 1] + I_Z[i] / constants::k_B;
        B[i] = B[i + 1] + (log_N_e + rest[i]);
    }
    Eigen::Index r = Z - 1;
    for (Eigen::Index z = 0; z < Z; ++z)
        if (B[z] > minus_inf && (A[z] > A[r] || (A[z] == A[r] && B[z] > B[r]))) r = z;
    Eigen::VectorXd d(Z);
    for (Eigen::Index z = 0; z < Z; ++z) d[z] = B[z] > minus_inf ? (A[z] - A[r]) / T + (B[z] - B[r]) : minus_inf;
    const double peak = d.maxCoeff();
    double total = 0.0;
    for (Eigen::Index z = 0; z < Z; ++z) {
        d[z] = std::exp(d[z] - peak);
        total += d[z];
    }
    return d / total;
}

inline bool all_finite(const Eigen::VectorXd& v) {
    for (Eigen::Index i = 0; i < v.size(); ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

}  // namespace detail

// Partition function of each stage, Z = number of entries of g_ZK; an empty stage gives 0.
inline Eigen::VectorXd Sigma_Z(double const& T, std::vector<Eigen::VectorXd> const& g_ZK,
                               std::vector<Eigen::VectorXd> const& E_ZK) {
    population::detail::require_positive_temperature("T", T);
    detail::require_stages(g_ZK.size(), g_ZK, E_ZK);
    return detail::partition_functions(T, g_ZK.size(), g_ZK, E_ZK);
}

// Saha ratio N_z / (N_{z+1} N_e) in cm3, Z = length of I_Z. The highest stage and empty stages
// give 0.
inline Eigen::VectorXd Phi_Z(double const& T, Eigen::VectorXd const& I_Z, std::vector<Eigen::VectorXd> const& g_ZK,
                             std::vector<Eigen::VectorXd> const& E_ZK) {
    population::detail::require_positive_temperature("T", T);
    const std::size_t Z = static_cast<std::size_t>(I_Z.size());
    detail::require_stages(Z, g_ZK, E_ZK);
    Eigen::VectorXd Phi = Eigen::VectorXd::Zero(I_Z.size());
    if (Z < 2) return Phi;
    const Eigen::VectorXd U = detail::partition_functions(T, Z, g_ZK, E_ZK);
    const double lambda3 = detail::lambda_cubed(T);
    // A partition sum below double's normal range has lost its digits (or all of them at 0).
    const auto lost = [&](Eigen::Index z) { return !(std::abs(U[z]) >= std::numeric_limits<double>::min()); };
    bool direct = true;
    for (Eigen::Index z = 0; z + 1 < I_Z.size(); ++z) {
        if (g_ZK[static_cast<std::size_t>(z)].size() == 0) continue;
        Phi[z] = ((U[z] / U[z + 1]) * lambda3) / 2.0 * std::exp(I_Z[z] / (constants::k_B * T));
        direct = direct && std::isfinite(Phi[z]) && !lost(z) && !lost(z + 1);
    }
    if (direct) return Phi;
    // Overflowing exponential or underflowed partition sum: the ratio from its logarithm is
    // finite where the true value is, and inf only where it exceeds double.
    const Eigen::VectorXd log_Phi = detail::log_Phi_Z(T, I_Z, g_ZK, E_ZK);
    for (Eigen::Index z = 0; z + 1 < I_Z.size(); ++z)
        if (g_ZK[static_cast<std::size_t>(z)].size() != 0 && (!std::isfinite(Phi[z]) || lost(z) || lost(z + 1)))
            Phi[z] = std::exp(log_Phi[z]);
    return Phi;
}

// Population of each stage relative to the highest: Pi[i] = prod_{j >= i} N_e Phi[j].
inline Eigen::VectorXd Pi_Z(double const& T, double const& N_e, Eigen::VectorXd const& I_Z,
                            std::vector<Eigen::VectorXd> const& g_ZK, std::vector<Eigen::VectorXd> const& E_ZK) {
    const Eigen::VectorXd Phi = Phi_Z(T, I_Z, g_ZK, E_ZK);
    const Eigen::Index Z = I_Z.size();
    Eigen::VectorXd Pi = Eigen::VectorXd::Ones(Z);
    for (Eigen::Index i = 0; i < Z; ++i)
        for (Eigen::Index j = i; j + 1 < Z; ++j) Pi[i] = Pi[i] * (N_e * Phi[j]);
    return Pi;
}

// Sum of Pi_Z over all stages, the highest stage's 1 included.
inline double Sigma_Pi(double const& T, double const& N_e, Eigen::VectorXd const& I_Z,
                       std::vector<Eigen::VectorXd> const& g_ZK, std::vector<Eigen::VectorXd> const& E_ZK) {
    const Eigen::VectorXd Pi = Pi_Z(T, N_e, I_Z, g_ZK, E_ZK);
    double s = 0.0;
    for (Eigen::Index z = 0; z < Pi.size(); ++z) s = s + Pi[z];
    return s;
}

// Fraction of the element's atoms in each stage.
inline Eigen::VectorXd N_Z(double const& T, double const& N_e, Eigen::VectorXd const& I_Z,
                           std::vector<Eigen::VectorXd> const& g_ZK, std::vector<Eigen::VectorXd> const& E_ZK) {
    const Eigen::VectorXd Pi = Pi_Z(T, N_e, I_Z, g_ZK, E_ZK);
    double s = 0.0;
    for (Eigen::Index z = 0; z < Pi.size(); ++z) s = s + Pi[z];
    Eigen::VectorXd N(Pi.size());
    for (Eigen::Index z = 0; z < Pi.size(); ++z) N[z] = Pi[z] / s;
    // A finite N from an infinite sum is all zeros (finite Pi whose total exceeds double).
    if (std::isfinite(s) && detail::all_finite(N)) return N;
    // Pi or its sum overflowed: normalise in logarithms, relative to the largest stage.
    const Eigen::VectorXd log_Phi = detail::log_Phi_Z(T, I_Z, g_ZK, E_ZK);
    for (Eigen::Index z = 0; z < log_Phi.size(); ++z)
        if (log_Phi[z] == std::numeric_limits<double>::infinity())
            return detail::fractions_beyond_log_range(T, N_e, I_Z, g_ZK, E_ZK);
    const double log_N_e = std::log(N_e);
    const Eigen::Index Z = I_Z.size();
    Eigen::VectorXd log_Pi = Eigen::VectorXd::Zero(Z);
    for (Eigen::Index i = Z - 2; i >= 0; --i) log_Pi[i] = log_Pi[i + 1] + (log_N_e + log_Phi[i]);
    const double peak = log_Pi.maxCoeff();
    double total = 0.0;
    for (Eigen::Index z = 0; z < Z; ++z) {
        N[z] = std::exp(log_Pi[z] - peak);
        total += N[z];
    }
    for (Eigen::Index z = 0; z < Z; ++z) N[z] = N[z] / total;
    return N;
}

// Per-stage populations n_ZK[z] weighted by the Saha fraction of their stage.
inline std::vector<Eigen::VectorXd> n_ZK(std::vector<Eigen::VectorXd> const& n_ZK, double const& T, double const& N_e,
                                         Eigen::VectorXd const& I_Z, std::vector<Eigen::VectorXd> const& g_ZK,
                                         std::vector<Eigen::VectorXd> const& E_ZK) {
    quoral::detail::require_at_least("n_ZK", static_cast<Eigen::Index>(n_ZK.size()), I_Z.size());
    for (std::size_t z = 0; z < static_cast<std::size_t>(I_Z.size()); ++z)
        quoral::detail::require_nonnegative_densities(detail::entry_name("n_ZK", z), n_ZK[z], n_ZK[z].size());
    const Eigen::VectorXd N = N_Z(T, N_e, I_Z, g_ZK, E_ZK);
    return quoral::detail::map_index(static_cast<std::size_t>(I_Z.size()), [&](std::size_t z) -> Eigen::VectorXd {
        return n_ZK[z] * N[static_cast<Eigen::Index>(z)];
    });
}

// n_ZK at each spatial point, X = length of T_X.
inline std::vector<std::vector<Eigen::VectorXd>> n_XZK(std::vector<std::vector<Eigen::VectorXd>> const& n_XZK,
                                                       Eigen::VectorXd const& T_X, Eigen::VectorXd const& N_e_X,
                                                       Eigen::VectorXd const& I_Z,
                                                       std::vector<Eigen::VectorXd> const& g_ZK,
                                                       std::vector<Eigen::VectorXd> const& E_ZK) {
    const Eigen::Index X = T_X.size();
    quoral::detail::require_at_least("N_e_X", N_e_X.size(), X);
    quoral::detail::require_at_least("n_XZK", static_cast<Eigen::Index>(n_XZK.size()), X);
    quoral::detail::require_positive_temperatures("T_X", T_X);
    // Checked here so that a short point list is named as the caller's argument, not as n_ZK.
    for (std::size_t x = 0; x < static_cast<std::size_t>(X); ++x)
        quoral::detail::require_at_least(detail::entry_name("n_XZK", x).c_str(),
                                         static_cast<Eigen::Index>(n_XZK[x].size()), I_Z.size());
    return quoral::detail::parallel_map(static_cast<std::size_t>(X), quoral::detail::stage_cost(g_ZK, 30.0, 0.0),
                                        [&](std::size_t x) {
        const auto i = static_cast<Eigen::Index>(x);
        return quoral::detail::at_entry(x, {{"n_ZK", "n_XZK"}, {"T", "T_X"}, {"N_e", "N_e_X"}}, [&] {
            return saha_ionization_equation::n_ZK(n_XZK[x], T_X[i], N_e_X[i], I_Z, g_ZK, E_ZK);
        });
    });
}

}  // namespace quoral::population::saha_ionization_equation
