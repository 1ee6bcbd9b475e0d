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

// Partition functions of the first Z stages, into U (Z entries).
template <typename Vs>
void partition_functions(VectorOut U, double T, std::size_t Z, const Vs& g_ZK, const Vs& E_ZK) {
    quoral::detail::require_result(U, static_cast<Eigen::Index>(Z));
    U.setZero();
    for (std::size_t z = 0; z < Z; ++z)
        for (Eigen::Index k = 0; k < g_ZK[z].size(); ++k)
            U[static_cast<Eigen::Index>(z)] += g_ZK[z][k] * population::detail::boltzmann_factor(E_ZK[z][k], T);
}

template <typename Vs>
Eigen::VectorXd partition_functions(double T, std::size_t Z, const Vs& g_ZK, const Vs& E_ZK) {
    Eigen::VectorXd U(static_cast<Eigen::Index>(Z));
    partition_functions(U, T, Z, g_ZK, E_ZK);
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
template <typename Vs>
Eigen::VectorXd log_Phi_Z_without_I(double T, Eigen::Index Z, const Vs& g_ZK, const Vs& E_ZK) {
    Eigen::VectorXd log_Phi = Eigen::VectorXd::Constant(Z, -std::numeric_limits<double>::infinity());
    if (Z == 0) return log_Phi;
    Eigen::VectorXd log_U(Z);
    for (Eigen::Index z = 0; z < Z; ++z) {
        const auto& g = g_ZK[static_cast<std::size_t>(z)];
        log_U[z] = population::detail::log_partition_sum(T, g, E_ZK[static_cast<std::size_t>(z)], g.size());
    }
    const double log_lambda3_half = log_lambda_cubed_half(T);
    for (Eigen::Index z = 0; z + 1 < Z; ++z) {
        if (g_ZK[static_cast<std::size_t>(z)].size() == 0) continue;
        log_Phi[z] = (log_U[z] - log_U[z + 1]) + log_lambda3_half;
    }
    return log_Phi;
}

// log Phi_Z: finite wherever Phi is, and also where exp(I / kT) alone would overflow; +inf only
// where I / kT itself exceeds double (T below ~1e-305 K).
template <typename Vs>
Eigen::VectorXd log_Phi_Z(double T, const VectorView& I_Z, const Vs& g_ZK, const Vs& E_ZK) {
    Eigen::VectorXd log_Phi = log_Phi_Z_without_I(T, I_Z.size(), g_ZK, E_ZK);
    for (Eigen::Index z = 0; z + 1 < I_Z.size(); ++z)
        // kT underflows to 0 at a subnormal T: a zero I then adds nothing rather than 0 / 0.
        if (g_ZK[static_cast<std::size_t>(z)].size() != 0)
            log_Phi[z] = log_Phi[z] + (I_Z[z] == 0.0 ? 0.0 : I_Z[z] / (constants::k_B * T));
    return log_Phi;
}

// Stage fractions where even log Pi exceeds double: each log Pi is kept as A / T + B, with
// A = sum of I / k_B over the stages above and B the rest, and compared with the stage of the
// largest A (then B), so (A - A_max) / T stays in range or goes to -inf.
template <typename Vs>
Eigen::VectorXd fractions_beyond_log_range(double T, double N_e, const VectorView& I_Z, const Vs& g_ZK,
                                           const Vs& E_ZK) {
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

// The checks of the forms whose stage count is the length of I_Z, and of N_e where it is taken.
template <typename Vs>
void require_saha(double T, const VectorView& I_Z, const Vs& g_ZK, const Vs& E_ZK) {
    population::detail::require_positive_temperature("T", T);
    population::detail::require_stages(static_cast<std::size_t>(I_Z.size()), g_ZK, E_ZK);
    population::detail::require_ionization_energies(I_Z, g_ZK);
}
template <typename Vs>
void require_saha(double T, double N_e, const VectorView& I_Z, const Vs& g_ZK, const Vs& E_ZK) {
    // A negative electron density turns the ratios of neighbouring stages negative.
    quoral::detail::require_nonnegative_density("N_e", N_e);
    require_saha(T, I_Z, g_ZK, E_ZK);
}

// The functions below are the library's, without their checks: the wider forms check once.
// Each writes its result (one entry per stage of I_Z) into the first argument.

template <typename Vs>
void Phi_Z(VectorOut Phi, double T, const VectorView& I_Z, const Vs& g_ZK, const Vs& E_ZK) {
    const std::size_t Z = static_cast<std::size_t>(I_Z.size());
    quoral::detail::require_result(Phi, I_Z.size());
    Phi.setZero();
    if (Z < 2) return;
    const Eigen::VectorXd U = partition_functions(T, Z, g_ZK, E_ZK);
    const double lambda3 = lambda_cubed(T);
    // A partition sum below double's normal range has lost its digits (or all of them at 0).
    const auto lost = [&](Eigen::Index z) { return !(std::abs(U[z]) >= std::numeric_limits<double>::min()); };
    bool direct = true;
    for (Eigen::Index z = 0; z + 1 < I_Z.size(); ++z) {
        if (g_ZK[static_cast<std::size_t>(z)].size() == 0) continue;
        Phi[z] = ((U[z] / U[z + 1]) * lambda3) / 2.0 * std::exp(I_Z[z] / (constants::k_B * T));
        direct = direct && std::isfinite(Phi[z]) && !lost(z) && !lost(z + 1);
    }
    if (direct) return;
    // Overflowing exponential or underflowed partition sum: the ratio from its logarithm is
    // finite where the true value is, and inf only where it exceeds double.
    const Eigen::VectorXd log_Phi = log_Phi_Z(T, I_Z, g_ZK, E_ZK);
    for (Eigen::Index z = 0; z + 1 < I_Z.size(); ++z)
        if (g_ZK[static_cast<std::size_t>(z)].size() != 0 && (!std::isfinite(Phi[z]) || lost(z) || lost(z + 1)))
            Phi[z] = std::exp(log_Phi[z]);
}

// Pi[i] = prod_{j >= i} N_e Phi[j], formed in the buffer of Phi: entry i reads only Phi[j >= i].
template <typename Vs>
void Pi_Z(VectorOut Pi, double T, double N_e, const VectorView& I_Z, const Vs& g_ZK, const Vs& E_ZK) {
    Phi_Z(Pi, T, I_Z, g_ZK, E_ZK);
    const Eigen::Index Z = I_Z.size();
    for (Eigen::Index i = 0; i < Z; ++i) {
        double p = 1.0;
        for (Eigen::Index j = i; j + 1 < Z; ++j) p = p * (N_e * Pi[j]);
        Pi[i] = p;
    }
}

template <typename Vs>
Eigen::VectorXd Pi_Z(double T, double N_e, const VectorView& I_Z, const Vs& g_ZK, const Vs& E_ZK) {
    Eigen::VectorXd Pi(I_Z.size());
    Pi_Z(Pi, T, N_e, I_Z, g_ZK, E_ZK);
    return Pi;
}

template <typename Vs>
void N_Z(VectorOut N, double T, double N_e, const VectorView& I_Z, const Vs& g_ZK, const Vs& E_ZK) {
    Pi_Z(N, T, N_e, I_Z, g_ZK, E_ZK);
    double s = 0.0;
    for (Eigen::Index z = 0; z < N.size(); ++z) s = s + N[z];
    for (Eigen::Index z = 0; z < N.size(); ++z) N[z] = N[z] / s;
    // A finite N from an infinite sum is all zeros (finite Pi whose total exceeds double).
    if (std::isfinite(s) && N.allFinite()) return;
    // Pi or its sum overflowed: normalise in logarithms, relative to the largest stage.
    const Eigen::VectorXd log_Phi = log_Phi_Z(T, I_Z, g_ZK, E_ZK);
    for (Eigen::Index z = 0; z < log_Phi.size(); ++z)
        if (log_Phi[z] == std::numeric_limits<double>::infinity()) {
            N = fractions_beyond_log_range(T, N_e, I_Z, g_ZK, E_ZK);
            return;
        }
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
}

template <typename Vs>
Eigen::VectorXd N_Z(double T, double N_e, const VectorView& I_Z, const Vs& g_ZK, const Vs& E_ZK) {
    Eigen::VectorXd N(I_Z.size());
    N_Z(N, T, N_e, I_Z, g_ZK, E_ZK);
    return N;
}

template <typename Out, typename Ns, typename Vs>
void n_ZK(Out& out, const Ns& n_ZK, double T, double N_e, const VectorView& I_Z, const Vs& g_ZK, const Vs& E_ZK) {
    const Eigen::VectorXd N = N_Z(T, N_e, I_Z, g_ZK, E_ZK);
    for (std::size_t z = 0; z < static_cast<std::size_t>(I_Z.size()); ++z) {
        quoral::detail::require_result(out[z], n_ZK[z].size());
        out[z] = n_ZK[z] * N[static_cast<Eigen::Index>(z)];
    }
}

// The first Z stages of per-stage populations, none negative; name() is the list as the caller
// named it ("n_ZK", "n_XZK[3]"), made only for a message.
template <typename Ns, typename Name>
void require_populations(const Name& name, const Ns& n_ZK, Eigen::Index Z) {
    if (static_cast<Eigen::Index>(n_ZK.size()) < Z)
        quoral::detail::require_at_least(name().c_str(), static_cast<Eigen::Index>(n_ZK.size()), Z);
    for (std::size_t z = 0; z < static_cast<std::size_t>(Z); ++z)
        for (Eigen::Index k = 0; k < n_ZK[z].size(); ++k)
            if (!quoral::detail::NonNegative::holds(n_ZK[z][k]))
                quoral::detail::invalid_argument(
                    quoral::detail::entry(quoral::detail::entry(name(), static_cast<Eigen::Index>(z)), k) +
                    quoral::detail::NonNegative::rule);
}

}  // namespace detail

// Partition function of each stage, Z = number of entries of g_ZK; an empty stage gives 0.
template <typename Vs = std::vector<Eigen::VectorXd>>
void Sigma_Z(VectorOut out, double const& T, Vs const& g_ZK, Vs const& E_ZK) {
    population::detail::require_positive_temperature("T", T);
    population::detail::require_stages(g_ZK.size(), g_ZK, E_ZK);
    detail::partition_functions(out, T, g_ZK.size(), g_ZK, E_ZK);
}

template <typename Vs = std::vector<Eigen::VectorXd>>
Eigen::VectorXd Sigma_Z(double const& T, Vs const& g_ZK, Vs const& E_ZK) {
    Eigen::VectorXd out(static_cast<Eigen::Index>(g_ZK.size()));
    Sigma_Z<Vs>(out, T, g_ZK, E_ZK);
    return out;
}

// Saha ratio N_z / (N_{z+1} N_e) in cm3, Z = length of I_Z. The highest stage and empty stages
// give 0.
template <typename Vs = std::vector<Eigen::VectorXd>>
void Phi_Z(VectorOut out, double const& T, VectorView const& I_Z, Vs const& g_ZK, Vs const& E_ZK) {
    detail::require_saha(T, I_Z, g_ZK, E_ZK);
    detail::Phi_Z(out, T, I_Z, g_ZK, E_ZK);
}

template <typename Vs = std::vector<Eigen::VectorXd>>
Eigen::VectorXd Phi_Z(double const& T, VectorView const& I_Z, Vs const& g_ZK, Vs const& E_ZK) {
    Eigen::VectorXd out(I_Z.size());
    Phi_Z<Vs>(out, T, I_Z, g_ZK, E_ZK);
    return out;
}

// Population of each stage relative to the highest: Pi[i] = prod_{j >= i} N_e Phi[j].
template <typename Vs = std::vector<Eigen::VectorXd>>
void Pi_Z(VectorOut out, double const& T, double const& N_e, VectorView const& I_Z, Vs const& g_ZK, Vs const& E_ZK) {
    detail::require_saha(T, N_e, I_Z, g_ZK, E_ZK);
    detail::Pi_Z(out, T, N_e, I_Z, g_ZK, E_ZK);
}

template <typename Vs = std::vector<Eigen::VectorXd>>
Eigen::VectorXd Pi_Z(double const& T, double const& N_e, VectorView const& I_Z, Vs const& g_ZK, Vs const& E_ZK) {
    Eigen::VectorXd out(I_Z.size());
    Pi_Z<Vs>(out, T, N_e, I_Z, g_ZK, E_ZK);
    return out;
}

// Sum of Pi_Z over all stages, the highest stage's 1 included.
template <typename Vs = std::vector<Eigen::VectorXd>>
double Sigma_Pi(double const& T, double const& N_e, VectorView const& I_Z, Vs const& g_ZK, Vs const& E_ZK) {
    detail::require_saha(T, N_e, I_Z, g_ZK, E_ZK);
    const Eigen::VectorXd Pi = detail::Pi_Z(T, N_e, I_Z, g_ZK, E_ZK);
    double s = 0.0;
    for (Eigen::Index z = 0; z < Pi.size(); ++z) s = s + Pi[z];
    return s;
}

// Fraction of the element's atoms in each stage.
template <typename Vs = std::vector<Eigen::VectorXd>>
void N_Z(VectorOut out, double const& T, double const& N_e, VectorView const& I_Z, Vs const& g_ZK, Vs const& E_ZK) {
    detail::require_saha(T, N_e, I_Z, g_ZK, E_ZK);
    detail::N_Z(out, T, N_e, I_Z, g_ZK, E_ZK);
}

template <typename Vs = std::vector<Eigen::VectorXd>>
Eigen::VectorXd N_Z(double const& T, double const& N_e, VectorView const& I_Z, Vs const& g_ZK, Vs const& E_ZK) {
    Eigen::VectorXd out(I_Z.size());
    N_Z<Vs>(out, T, N_e, I_Z, g_ZK, E_ZK);
    return out;
}

// The shape of n_ZK's result: shaped like the first Z stages of n_ZK.
template <typename Vs = std::vector<Eigen::VectorXd>>
quoral::detail::WideShape n_ZK_shape(Vs const& n_ZK, double const&, double const&, VectorView const& I_Z, Vs const&,
                                     Vs const&) {
    return quoral::detail::stages_shape(static_cast<std::size_t>(I_Z.size()), [&](std::size_t z) {
        return std::pair<Eigen::Index, Eigen::Index>{z < n_ZK.size() ? static_cast<Eigen::Index>(n_ZK[z].size()) : 0, 1};
    });
}

// Per-stage populations n_ZK[z] weighted by the Saha fraction of their stage.
template <typename Vs = std::vector<Eigen::VectorXd>>
void n_ZK(quoral::detail::StagesOut<Eigen::VectorXd>& out, Vs const& n_ZK, double const& T, double const& N_e,
          VectorView const& I_Z, Vs const& g_ZK, Vs const& E_ZK) {
    detail::require_populations([] { return std::string("n_ZK"); }, n_ZK, I_Z.size());
    detail::require_saha(T, N_e, I_Z, g_ZK, E_ZK);
    quoral::detail::require_wide(out, 1, static_cast<std::size_t>(I_Z.size()));
    detail::n_ZK(out, n_ZK, T, N_e, I_Z, g_ZK, E_ZK);
}

template <typename Vs = std::vector<Eigen::VectorXd>>
std::vector<Eigen::VectorXd> n_ZK(Vs const& n_ZK, double const& T, double const& N_e, VectorView const& I_Z,
                                  Vs const& g_ZK, Vs const& E_ZK) {
    return quoral::detail::stages_result<Eigen::VectorXd>(n_ZK_shape(n_ZK, T, N_e, I_Z, g_ZK, E_ZK), [&](auto& out) {
        saha_ionization_equation::n_ZK(out, n_ZK, T, N_e, I_Z, g_ZK, E_ZK);
    });
}

// The shape of n_XZK's result: shaped like the first Z stages of n_XZK at each point.
template <typename Vs = std::vector<Eigen::VectorXd>>
quoral::detail::WideShape n_XZK_shape(std::vector<Vs> const& n_XZK, VectorView const& T_X, VectorView const& N_e_X,
                                      VectorView const& I_Z, Vs const&, Vs const&) {
    const std::size_t X = quoral::detail::points_given(static_cast<std::size_t>(T_X.size()),
                                                       {static_cast<std::size_t>(N_e_X.size()), n_XZK.size()});
    return quoral::detail::wide_shape(X, static_cast<std::size_t>(I_Z.size()), [&](std::size_t x, std::size_t z) {
        const bool given = z < n_XZK[x].size();
        return std::pair<Eigen::Index, Eigen::Index>{given ? static_cast<Eigen::Index>(n_XZK[x][z].size()) : 0, 1};
    });
}

// n_ZK at each spatial point, X = length of T_X. The points are checked in order before any is
// computed, so the first bad point is the one named.
template <typename Vs = std::vector<Eigen::VectorXd>>
void n_XZK(quoral::detail::WideOut<Eigen::VectorXd>& out, std::vector<Vs> const& n_XZK, VectorView const& T_X,
           VectorView const& N_e_X, VectorView const& I_Z, Vs const& g_ZK, Vs const& E_ZK) {
    using quoral::detail::entry;
    const Eigen::Index X = T_X.size();
    quoral::detail::require_at_least("N_e_X", N_e_X.size(), X);
    quoral::detail::require_at_least("n_XZK", static_cast<Eigen::Index>(n_XZK.size()), X);
    population::detail::require_stages(static_cast<std::size_t>(I_Z.size()), g_ZK, E_ZK);
    population::detail::require_ionization_energies(I_Z, g_ZK);
    for (Eigen::Index x = 0; x < X; ++x) {
        // A name is made only for a message.
        if (!quoral::detail::Positive::holds(T_X[x]))
            population::detail::require_positive_temperature(entry("T_X", x), T_X[x]);
        if (!quoral::detail::NonNegative::holds(N_e_X[x]))
            quoral::detail::require_nonnegative_density(entry("N_e_X", x), N_e_X[x]);
        detail::require_populations([x] { return entry("n_XZK", x); }, n_XZK[static_cast<std::size_t>(x)], I_Z.size());
    }
    const auto Z = static_cast<std::size_t>(I_Z.size());
    quoral::detail::require_wide(out, static_cast<std::size_t>(X), Z);
    // About 8 ns per term on one core (the partition sums).
    quoral::detail::parallel_each(static_cast<std::size_t>(X), 100.0 + quoral::detail::stage_cost(g_ZK, 8.0, 0.0),
                                  [&](std::size_t x) {
        const auto i = static_cast<Eigen::Index>(x);
        quoral::detail::PointOut<Eigen::VectorXd> point{out, x};
        detail::n_ZK(point, n_XZK[x], T_X[i], N_e_X[i], I_Z, g_ZK, E_ZK);
    });
}

template <typename Vs = std::vector<Eigen::VectorXd>>
std::vector<std::vector<Eigen::VectorXd>> n_XZK(std::vector<Vs> const& n_XZK, VectorView const& T_X,
                                                VectorView const& N_e_X, VectorView const& I_Z, Vs const& g_ZK,
                                                Vs const& E_ZK) {
    return quoral::detail::wide_result<Eigen::VectorXd>(n_XZK_shape(n_XZK, T_X, N_e_X, I_Z, g_ZK, E_ZK),
                                                         [&](auto& out) {
        saha_ionization_equation::n_XZK(out, n_XZK, T_X, N_e_X, I_Z, g_ZK, E_ZK);
    });
}

}  // namespace quoral::population::saha_ionization_equation
