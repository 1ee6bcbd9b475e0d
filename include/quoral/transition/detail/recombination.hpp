// Recombination by detailed balance in LTE, shared by the radiative and the three-body leaves:
// the rate of each term of stage z from the first term of stage z + 1 is the given ionization
// rate of that term times the Saha ratio n_k / (n_first(z+1) N_e) of that pair of terms (cm3;
// no electron density enters). That is the stage's Saha ratio N_z / (N_{z+1} N_e) times the
// Boltzmann fraction of term k in stage z over that of the first term in stage z + 1; with the
// stage ratio alone, recombination onto an excited term would be too large by exp(E_k / kT) and
// LTE rates would not give LTE populations. For one-term stages the fractions are exactly 1.
#pragma once

#include "quoral/common.hpp"
#include "quoral/detail/widen.hpp"
#include "quoral/population/saha_ionization_equation.hpp"

#include <Eigen/Dense>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace quoral::transition::detail {

// Stage list of recombination from the stage list of ionization `R_ZK` (named `name` in
// messages). The highest stage's entry stays empty; the argument's entry for it is not read.
template <typename Rs>
std::vector<Eigen::VectorXd> lte_recombination(const char* name, const Rs& R_ZK, double T, const Eigen::VectorXd& I_Z,
                                               const std::vector<Eigen::VectorXd>& g_ZK,
                                               const std::vector<Eigen::VectorXd>& E_ZK) {
    const std::size_t Z = static_cast<std::size_t>(I_Z.size());
    if (Z == 0) return {};
    quoral::detail::require_at_least(name, static_cast<Eigen::Index>(R_ZK.size()), static_cast<Eigen::Index>(Z - 1));
    const Eigen::VectorXd Phi = population::saha_ionization_equation::Phi_Z(T, I_Z, g_ZK, E_ZK);
    const auto log_weight = [T](double g, double E) { return std::log(g) + population::detail::boltzmann_exponent(E, T); };
    return quoral::detail::map_index(Z, [&](std::size_t z) -> Eigen::VectorXd {
        if (z + 1 == Z) return Eigen::VectorXd();
        const Eigen::Index K = R_ZK[z].size();
        // A stage without terms has the Saha ratio 0 and no term to weigh.
        if (g_ZK[z].size() == 0) return Phi[static_cast<Eigen::Index>(z)] * R_ZK[z];
        quoral::detail::require_at_least(("g_ZK[" + std::to_string(z) + "]").c_str(), g_ZK[z].size(), K);
        quoral::detail::require_at_least(("E_ZK[" + std::to_string(z) + "]").c_str(), E_ZK[z].size(), K);
        const double phi = Phi[static_cast<Eigen::Index>(z)];
        const Eigen::VectorXd& g_next = g_ZK[z + 1];
        // An empty next stage has no first term: keep the stage ratio (inf) as it is.
        if (g_next.size() == 0) return phi * R_ZK[z];
        const double log_U = population::detail::log_partition_sum(T, g_ZK[z], E_ZK[z], g_ZK[z].size());
        const double log_U_next = population::detail::log_partition_sum(T, g_next, E_ZK[z + 1], g_next.size());
        const double log_first_next = log_weight(g_next[0], E_ZK[z + 1][0]);
        double log_phi = 0.0;
        if (!std::isfinite(phi))
            log_phi = population::saha_ionization_equation::detail::log_Phi_Z(T, I_Z, g_ZK, E_ZK)[static_cast<Eigen::Index>(z)];
        Eigen::VectorXd out(K);
        for (Eigen::Index k = 0; k < K; ++k) {
            const double log_fraction =
                (log_weight(g_ZK[z][k], E_ZK[z][k]) - log_U) - (log_first_next - log_U_next);
            const double saha = std::isfinite(phi) ? phi * std::exp(log_fraction) : std::exp(log_phi + log_fraction);
            out[k] = saha * R_ZK[z][k];
        }
        return out;
    });
}

// The same at every spatial point, the Saha ratios evaluated afresh at each temperature.
template <typename Rs>
std::vector<std::vector<Eigen::VectorXd>> lte_recombination_X(const std::vector<Rs>& R_XZK, const Eigen::VectorXd& T_X,
                                                              const Eigen::VectorXd& I_Z,
                                                              const std::vector<Eigen::VectorXd>& g_ZK,
                                                              const std::vector<Eigen::VectorXd>& E_ZK) {
    quoral::detail::require_at_least("R_XZK", static_cast<Eigen::Index>(R_XZK.size()), T_X.size());
    quoral::detail::require_positive_temperatures("T_X", T_X);
    const std::size_t Z = static_cast<std::size_t>(I_Z.size());
    for (std::size_t x = 0; x < static_cast<std::size_t>(T_X.size()); ++x)
        if (Z > 0 && R_XZK[x].size() + 1 < Z)
            quoral::detail::require_at_least(("R_XZK[" + std::to_string(x) + "]").c_str(),
                                             static_cast<Eigen::Index>(R_XZK[x].size()),
                                             static_cast<Eigen::Index>(Z - 1));
    return quoral::detail::parallel_map(static_cast<std::size_t>(T_X.size()), quoral::detail::stage_cost(g_ZK, 40.0, 0.0),
                                        [&](std::size_t x) {
        return quoral::detail::at_entry(x, {{"T", "T_X"}}, [&] {
            return lte_recombination("R_XZK", R_XZK[x], T_X[static_cast<Eigen::Index>(x)], I_Z, g_ZK, E_ZK);
        });
    });
}

}  // namespace quoral::transition::detail
