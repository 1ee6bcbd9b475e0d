// Pieces shared by the Boltzmann and Saha populations: the temperature guard and the scaled
// (logarithmic) partition sum used where the direct exponentials leave double's range.
#pragma once

#include <Eigen/Dense>

#include <cmath>
#include <limits>
#include <string>

#include "quoral/common.hpp"

namespace quoral::population::detail {

// kT = 0 turns every exponent into inf or NaN and a negative temperature has no meaning.
inline void require_positive_temperature(const char* name, double T) {
    if (!(T > 0.0)) quoral::detail::invalid_argument(std::string(name) + " must be positive");
}

// Boltzmann factor exp(-E / (k_B T)), written with the product T k_B formed first.
inline double boltzmann_factor(double E, double T) { return std::exp(E / (T * -constants::k_B)); }

// log of sum_k g[k] exp(-E[k] / kT) over the first n terms, with the exponents shifted by the
// lowest energy so that the sum neither overflows nor underflows; -inf for an empty or weightless
// stage.
inline double log_partition_sum(double T, const Eigen::VectorXd& g, const Eigen::VectorXd& E, Eigen::Index n) {
    if (n == 0) return -std::numeric_limits<double>::infinity();
    double E_min = E[0];
    for (Eigen::Index k = 1; k < n; ++k) E_min = std::min(E_min, E[k]);
    double s = 0.0;
    for (Eigen::Index k = 0; k < n; ++k) s += g[k] * boltzmann_factor(E[k] - E_min, T);
    return std::log(s) + E_min / (T * -constants::k_B);
}

}  // namespace quoral::population::detail
