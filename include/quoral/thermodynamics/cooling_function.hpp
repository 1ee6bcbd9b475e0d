// Cooling function: cooling minus heating; negative where the transitions heat the gas.
#pragma once

#include <Eigen/Dense>

#include <cstddef>
#include <vector>

#include "quoral/detail/widen.hpp"
#include "quoral/thermodynamics/cooling_rate.hpp"
#include "quoral/thermodynamics/heating_rate.hpp"

namespace quoral::thermodynamics::cooling_function {

// Two separate sums and one subtraction, cooling first.
template <typename N = Eigen::VectorXd, typename R = Eigen::MatrixXd>
double Lambda(const N& n_K, const R& R_KK, const Eigen::VectorXd& E_K) {
    detail::require_entry(n_K, "n_K", R_KK, "R_KK", E_K, "E_K");
    const double L = detail::upward_energy(n_K, R_KK, E_K);
    const double H = detail::downward_energy(n_K, R_KK, E_K);
    return L - H;
}

template <typename Ns = std::vector<Eigen::VectorXd>, typename Ms = std::vector<Eigen::MatrixXd>>
Eigen::VectorXd Lambda_X(const Eigen::VectorXd& x_X, const Ns& n_XK, const Ms& R_XKK, const Eigen::VectorXd& E_K) {
    const Eigen::VectorXd L_X = cooling_rate::L_X(x_X, n_XK, R_XKK, E_K);
    const Eigen::VectorXd H_X = heating_rate::H_X(x_X, n_XK, R_XKK, E_K);
    return L_X - H_X;
}

template <typename Ns = std::vector<Eigen::VectorXd>, typename Ms = std::vector<Eigen::MatrixXd>>
std::vector<Eigen::VectorXd> Lambda_ZX(const Eigen::VectorXd& x_X, const std::vector<Ns>& n_XZK,
                                       const std::vector<Ms>& R_XZKK, const std::vector<Eigen::VectorXd>& E_ZK) {
    const std::vector<Eigen::VectorXd> L_ZX = cooling_rate::L_ZX(x_X, n_XZK, R_XZKK, E_ZK);
    const std::vector<Eigen::VectorXd> H_ZX = heating_rate::H_ZX(x_X, n_XZK, R_XZKK, E_ZK);
    return quoral::detail::map_index(L_ZX.size(),
                                     [&](std::size_t z) { return Eigen::VectorXd(L_ZX[z] - H_ZX[z]); });
}

}  // namespace quoral::thermodynamics::cooling_function
