// Pieces shared by the Boltzmann and Saha populations: the temperature guard and the scaled
// (logarithmic) partition sum used where the direct exponentials leave double's range.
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
inline double log_partition_sum(double T, const Eigen::VectorXd& g, const Eigen::VectorXd& E, Eigen::Index n) {
    if (n == 0) return -std::numeric_limits<double>::infinity();
    double E_min = E[0];
    for (Eigen::Index k = 1; k < n; ++k) E_min = std::min(E_min, E[k]);
    double s = 0.0;
    for (Eigen::Index k = 0; k < n; ++k) s += g[k] * boltzmann_factor(E[k] - E_min, T);
    return std::log(s) + boltzmann_exponent(E_min, T);
}

}  // namespace quoral::population::detail
