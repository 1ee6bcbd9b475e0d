// Recombination by detailed balance in LTE, shared by the radiative and the three-body leaves:
// the rate of each term of stage z from the first term of stage z + 1 is the given ionization
// rate of that term times the Saha ratio n_k / (n_first(z+1) N_e) of that pair of terms (cm3;
// no electron density enters). That is the stage's Saha ratio N_z / (N_{z+1} N_e) times the
// Boltzmann fraction of term k in stage z over that of the first term in stage z + 1, in which
// the partition functions cancel:
//   (g_k / g_first) (lambda^3 / 2) exp((I_z - E_k + E_first) / kT).
// With the stage ratio alone, recombination onto an excited term would be too large by
// exp(E_k / kT) and LTE rates would not give LTE populations. For one-term stages with their
// terms at 0 eV this is the stage's Saha ratio to the last bit.
#pragma once

#include "quoral/common.hpp"
#include "quoral/detail/widen.hpp"
#include "quoral/population/saha_ionization_equation.hpp"
#include "quoral/transition/detail/arguments.hpp"

#include <Eigen/Dense>

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace quoral::transition::detail {

// What the Saha ratios of one temperature share.
struct Saha {
    double T, lambda3, log_lambda3_half;

    explicit Saha(double T_)
        : T(T_), lambda3(population::saha_ionization_equation::detail::lambda_cubed(T_)),
          log_lambda3_half(population::saha_ionization_equation::detail::log_lambda_cubed_half(T_)) {}

    // The term's ratio, written as the stage's Saha ratio is; from its logarithm where that
    // leaves double's normal range (exp(I / kT) overflows at low T, a weight's share underflows),
    // so it is finite wherever the true ratio is.
    double ratio(double I, double g, double E, double g_first, double E_first) const {
        const double a = (I - E) + E_first;
        const double direct = ((g / g_first) * lambda3) / 2.0 * std::exp(a / (constants::k_B * T));
        if (std::isfinite(direct) && (direct >= std::numeric_limits<double>::min() || g == 0.0)) return direct;
        // kT underflows to 0 at a subnormal T: an energy sum of 0 then adds nothing rather than 0 / 0.
        const double exponent = a == 0.0 ? 0.0 : a / (constants::k_B * T);
        return std::exp((std::log(g) - std::log(g_first)) + log_lambda3_half + exponent);
    }
};

// What does not vary between points: every stage's weights and energies, and an ionization
// energy for each stage.
template <typename Vs>
void require_terms(const VectorView& I_Z, const Vs& g_ZK, const Vs& E_ZK) {
    const std::size_t Z = static_cast<std::size_t>(I_Z.size());
    require_entries("g_ZK", g_ZK, Z);
    require_entries("E_ZK", E_ZK, Z);
    population::detail::require_ionization_energies(I_Z, g_ZK);
    for (std::size_t z = 0; z < Z; ++z) {
        require_at_least(Name("E_ZK")[z], E_ZK[z].size(), g_ZK[z].size());
        require_head<NonNegative>(Name("g_ZK")[z], g_ZK[z], g_ZK[z].size());
    }
}

// Stage z's recombination rates into `out` from the stage list of ionization `R_ZK` (named `R`
// in messages), one per entry of R_ZK[z]; none for the highest stage, whose entry of R_ZK is not
// read.
template <typename Rs, typename Vs>
void lte_recombination_K(VectorOut out, std::size_t z, const Name& R, const Rs& R_ZK, const Saha& saha,
                         const VectorView& I_Z, const Vs& g_ZK, const Vs& E_ZK) {
    const std::size_t Z = static_cast<std::size_t>(I_Z.size());
    if (z + 1 == Z) {
        quoral::detail::require_result(out, 0);
        return;
    }
    const VectorView R_K = R_ZK[z];
    const VectorView g_K = g_ZK[z], E_K = E_ZK[z], g_next = g_ZK[z + 1], E_next = E_ZK[z + 1];
    const Eigen::Index K = R_K.size();
    // One rate per term of the stage. An empty entry (no rates given) gives an empty one, and
    // a stage without terms has the Saha ratio 0, so its rates, if any, give zeros.
    if (K != 0 && g_K.size() != 0 && K != g_K.size())
        quoral::detail::invalid_argument(R[z].str() + " has " + quoral::detail::counted(K, "entry", "entries") +
                                         ", " + std::to_string(g_K.size()) + " expected: one rate per term of " +
                                         Name("g_ZK")[z].str());
    require_head<NonNegative>(R[z], R_K, K);
    quoral::detail::require_result(out, K);
    // An empty next stage has no first term to recombine onto (its partition function is 0,
    // the stage ratio inf).
    if (g_K.size() == 0) {
        out = 0.0 * R_K;
        return;
    }
    if (g_next.size() == 0) {
        out = std::numeric_limits<double>::infinity() * R_K;
        return;
    }
    const double I = I_Z[static_cast<Eigen::Index>(z)];
    for (Eigen::Index k = 0; k < K; ++k) out[k] = saha.ratio(I, g_K[k], E_K[k], g_next[0], E_next[0]) * R_K[k];
}

// Every stage's recombination rates at temperature T into out[z] (a stage list, or a point's
// entries of a wide result).
template <typename Out, typename Rs, typename Vs>
void lte_recombination(Out& out, const Name& R, const Rs& R_ZK, double T, const VectorView& I_Z, const Vs& g_ZK,
                       const Vs& E_ZK) {
    const std::size_t Z = static_cast<std::size_t>(I_Z.size());
    if (Z == 0) return;
    require_entries(R, R_ZK, Z - 1);
    const Saha saha(T);
    for (std::size_t z = 0; z < Z; ++z) lte_recombination_K(out[z], z, R, R_ZK, saha, I_Z, g_ZK, E_ZK);
}

// The entries of R_ZK's stages that lte_recombination_K reads (none of the highest stage's).
template <typename Rs>
Eigen::Index rates_given(const Rs& R_ZK, std::size_t z, std::size_t Z) {
    return z + 1 < Z && z < R_ZK.size() ? static_cast<Eigen::Index>(R_ZK[z].size()) : 0;
}

// The two forms, the same in both leaves (each leaf names them with a using-declaration). The
// lists come as any list of vectors (views of the caller's arrays in Python).
namespace recombination {

// The shape of R_ZK's result: one rate per entry of the ionization rates of each stage but the
// highest, whose entry is empty.
template <typename Rs = std::vector<Eigen::VectorXd>, typename Vs = std::vector<Eigen::VectorXd>>
quoral::detail::WideShape R_ZK_shape(const Rs& R_ZK, const double&, const VectorView& I_Z, const Vs&, const Vs&) {
    const std::size_t Z = static_cast<std::size_t>(I_Z.size());
    return quoral::detail::stages_shape(
        Z, [&](std::size_t z) { return std::pair<Eigen::Index, Eigen::Index>{rates_given(R_ZK, z, Z), 1}; });
}

template <typename Rs = std::vector<Eigen::VectorXd>, typename Vs = std::vector<Eigen::VectorXd>>
void R_ZK(quoral::detail::StagesOut<Eigen::VectorXd>& out, const Rs& R_ZK, const double& T, const VectorView& I_Z,
          const Vs& g_ZK, const Vs& E_ZK) {
    quoral::detail::require<Positive>("T", T);
    require_terms(I_Z, g_ZK, E_ZK);
    const std::size_t Z = static_cast<std::size_t>(I_Z.size());
    quoral::detail::require_wide(out, 1, Z);
    lte_recombination(out, "R_ZK", R_ZK, T, I_Z, g_ZK, E_ZK);
}

template <typename Rs = std::vector<Eigen::VectorXd>, typename Vs = std::vector<Eigen::VectorXd>>
std::vector<Eigen::VectorXd> R_ZK(const Rs& R_ZK, const double& T, const VectorView& I_Z, const Vs& g_ZK,
                                  const Vs& E_ZK) {
    return quoral::detail::stages_result<Eigen::VectorXd>(R_ZK_shape(R_ZK, T, I_Z, g_ZK, E_ZK), [&](auto& out) {
        recombination::R_ZK(out, R_ZK, T, I_Z, g_ZK, E_ZK);
    });
}

// The shape of R_XZK's result: for each point, one rate per entry of its ionization rates of
// each stage but the highest, whose entry is empty.
template <typename Rs = std::vector<Eigen::VectorXd>, typename Vs = std::vector<Eigen::VectorXd>>
quoral::detail::WideShape R_XZK_shape(const std::vector<Rs>& R_XZK, const VectorView& T_X, const VectorView& I_Z,
                                      const Vs&, const Vs&) {
    const std::size_t Z = static_cast<std::size_t>(I_Z.size());
    const std::size_t X = quoral::detail::points_given(static_cast<std::size_t>(T_X.size()), {R_XZK.size()});
    return quoral::detail::wide_shape(X, Z, [&](std::size_t x, std::size_t z) {
        return std::pair<Eigen::Index, Eigen::Index>{rates_given(R_XZK[x], z, Z), 1};
    });
}

// The Saha ratios are evaluated afresh at each temperature; the terms are checked once, each
// point's temperature and rates at that point.
template <typename Rs = std::vector<Eigen::VectorXd>, typename Vs = std::vector<Eigen::VectorXd>>
void R_XZK(quoral::detail::WideOut<Eigen::VectorXd>& out, const std::vector<Rs>& R_XZK, const VectorView& T_X,
           const VectorView& I_Z, const Vs& g_ZK, const Vs& E_ZK) {
    const std::size_t X = static_cast<std::size_t>(T_X.size()), Z = static_cast<std::size_t>(I_Z.size());
    require_entries("R_XZK", R_XZK, X);
    require_terms(I_Z, g_ZK, E_ZK);
    quoral::detail::require_wide(out, X, Z);
    // About 16 ns per term on one core (a Saha ratio each), and the point's own checks.
    quoral::detail::parallel_each(X, 100.0 + quoral::detail::stage_cost(g_ZK, 16.0, 0.0), [&](std::size_t x) {
        const Eigen::Index at = static_cast<Eigen::Index>(x);
        require_entry<Positive>("T_X", T_X, at);
        quoral::detail::PointOut<Eigen::VectorXd> point{out, x};
        lte_recombination(point, Name("R_XZK")[x], R_XZK[x], T_X[at], I_Z, g_ZK, E_ZK);
    });
}

template <typename Rs = std::vector<Eigen::VectorXd>, typename Vs = std::vector<Eigen::VectorXd>>
std::vector<std::vector<Eigen::VectorXd>> R_XZK(const std::vector<Rs>& R_XZK, const VectorView& T_X,
                                                const VectorView& I_Z, const Vs& g_ZK, const Vs& E_ZK) {
    return quoral::detail::wide_result<Eigen::VectorXd>(R_XZK_shape(R_XZK, T_X, I_Z, g_ZK, E_ZK), [&](auto& out) {
        recombination::R_XZK(out, R_XZK, T_X, I_Z, g_ZK, E_ZK);
    });
}

}  // namespace recombination

}  // namespace quoral::transition::detail
