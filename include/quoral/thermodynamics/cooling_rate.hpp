// Cooling rate: energy taken out of the gas by upward transitions of one ion stage.
#pragma once

#include <Eigen/Dense>

#include <cmath>
#include <vector>

#include "quoral/thermodynamics/detail/forms.hpp"

namespace quoral::thermodynamics::detail {

// The sum of L(), unchecked: the wide forms check every point before their loop.
template <typename N, typename R>
double upward_energy(const N& n_K, const R& R_KK, const Eigen::VectorXd& E_K) {
    const Eigen::Index K = n_K.size();
    double accumulator = 0.0;
    for (Eigen::Index i = 0; i < K; ++i)
        for (Eigen::Index j = 0; j < i; ++j) {
            const double t = ((E_K[i] - E_K[j]) * 1.602176634e-12) * R_KK(j, i);
            accumulator = std::fma(t, n_K[j], accumulator);
        }
    return accumulator;
}

}  // namespace quoral::thermodynamics::detail

namespace quoral::thermodynamics::cooling_rate {

// Sum over pairs j < i of (E_K[i] - E_K[j]) R_KK(j, i) n_K[j], in erg s-1 cm-3: the upward rates
// above the diagonal, weighted by the population of the lower term.
template <typename N = Eigen::VectorXd, typename R = Eigen::MatrixXd>
double L(const N& n_K, const R& R_KK, const Eigen::VectorXd& E_K) {
    detail::require_entry(n_K, "n_K", R_KK, "R_KK", E_K, "E_K");
    return detail::upward_energy(n_K, R_KK, E_K);
}

template <typename Ns = std::vector<Eigen::VectorXd>, typename Ms = std::vector<Eigen::MatrixXd>>
Eigen::VectorXd L_X(const Eigen::VectorXd& x_X, const Ns& n_XK, const Ms& R_XKK, const Eigen::VectorXd& E_K) {
    const auto sum = [](const auto& n, const auto& R, const auto& E) { return detail::upward_energy(n, R, E); };
    return detail::point_form(sum, x_X, n_XK, R_XKK, E_K);
}

template <typename Ns = std::vector<Eigen::VectorXd>, typename Ms = std::vector<Eigen::MatrixXd>>
std::vector<Eigen::VectorXd> L_ZX(const Eigen::VectorXd& x_X, const std::vector<Ns>& n_XZK,
                                  const std::vector<Ms>& R_XZKK, const std::vector<Eigen::VectorXd>& E_ZK) {
    const auto sum = [](const auto& n, const auto& R, const auto& E) { return detail::upward_energy(n, R, E); };
    return detail::stage_form(sum, x_X, n_XZK, R_XZKK, E_ZK);
}

}  // namespace quoral::thermodynamics::cooling_rate
