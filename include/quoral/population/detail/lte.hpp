// Pieces shared by the Boltzmann and Saha populations: the temperature guard, the weight checks
// and the scaled (logarithmic) partition sum used where the direct exponentials leave double's
// range.
#pragma once

#include <Eigen/Dense>

#include <cmath>
#include <limits>
#include <string>

#include "quoral/common.hpp"

namespace quoral::population::detail {

using quoral::detail::require_positive_temperature;

// The exponent -E / (k_B T), written with the product T k_B formed first. An energy 0 has the
// exponent 0 at every temperature, also where T k_B underflows to 0 (a subnormal T) and the
// quotient would be 0 / 0.
inline double boltzmann_exponent(double E, double T) { return E == 0.0 ? 0.0 : E / (T * -constants::k_B); }

// Boltzmann factor exp(-E / (k_B T)).
inline double boltzmann_factor(double E, double T) { return std::exp(boltzmann_exponent(E, T)); }

// log of sum_k g[k] exp(-E[k] / kT) over the first n terms, with the exponents shifted by the
// lowest energy so that the sum neither overflows nor underflows; -inf for an empty or weightless
// stage.
inline double log_partition_sum(double T, const VectorView& g, const VectorView& E, Eigen::Index n) {
    if (n == 0) return -std::numeric_limits<double>::infinity();
    double E_min = E[0];
    for (Eigen::Index k = 1; k < n; ++k) E_min = std::min(E_min, E[k]);
    double s = 0.0;
    for (Eigen::Index k = 0; k < n; ++k) s += g[k] * boltzmann_factor(E[k] - E_min, T);
    return std::log(s) + boltzmann_exponent(E_min, T);
}

// The stages' weights and energies: E_ZK has an entry for each of the first Z stages of g_ZK,
// each as long as its weights, and no weight is negative (a negative weight turns populations
// negative and the others above 1). A weight of 0 is a term that holds nothing.
template <typename Vs>
void require_stages(std::size_t Z, const Vs& g_ZK, const Vs& E_ZK) {
    using quoral::detail::entry;
    quoral::detail::require_at_least("g_ZK", static_cast<Eigen::Index>(g_ZK.size()), static_cast<Eigen::Index>(Z));
    quoral::detail::require_at_least("E_ZK", static_cast<Eigen::Index>(E_ZK.size()), static_cast<Eigen::Index>(Z));
    for (std::size_t z = 0; z < Z; ++z) {
        const auto stage = static_cast<Eigen::Index>(z);
        if (E_ZK[z].size() < g_ZK[z].size())
            quoral::detail::require_at_least(entry("E_ZK", stage).c_str(), E_ZK[z].size(), g_ZK[z].size());
        for (Eigen::Index k = 0; k < g_ZK[z].size(); ++k)
            if (!quoral::detail::NonNegative::holds(g_ZK[z][k]))
                quoral::detail::invalid_argument(entry(entry("g_ZK", stage), k) + quoral::detail::NonNegative::rule);
    }
}

// The length of I_Z is the stage count of the Saha and recombination forms, its last entry only
// counting the top stage. An I_Z with one energy per ionization (one fewer than the stages) would
// leave the top stage out, and an element of two stages would come out all neutral: I_Z must
// have an entry for every stage of g_ZK.
template <typename Vs>
void require_ionization_energies(const VectorView& I_Z, const Vs& g_ZK) {
    const auto Z = static_cast<Eigen::Index>(g_ZK.size());
    if (I_Z.size() < Z)
        quoral::detail::invalid_argument("I_Z has " + quoral::detail::counted(I_Z.size(), "entry", "entries") + ", " +
                                         std::to_string(Z) +
                                         " expected: one ionization energy per stage of g_ZK, the top stage's "
                                         "included (its value is not read)");
}

}  // namespace quoral::population::detail
