// Cooling rate: energy taken out of the gas by upward transitions of one ion stage.
#pragma once

#include <Eigen/Dense>

#include <vector>

#include "quoral/common.hpp"
#include "quoral/thermodynamics/detail/forms.hpp"

namespace quoral::thermodynamics::cooling_rate {

// Sum over pairs j < i of (E_K[i] - E_K[j]) R_KK(j, i) n_K[j], in erg s-1 cm-3: the upward rates
// above the diagonal, weighted by the population of the lower term.
inline double L(const VectorView& n_K, const MatrixView& R_KK, const VectorView& E_K) {
    return detail::single_form<detail::UpwardEnergy>(n_K, R_KK, E_K);
}

template <typename Ns = std::vector<Eigen::VectorXd>, typename Ms = std::vector<Eigen::MatrixXd>>
void L_X(VectorOut out, const VectorView& x_X, const Ns& n_XK, const Ms& R_XKK, const VectorView& E_K) {
    detail::point_form<detail::UpwardEnergy>(out, x_X, n_XK, R_XKK, E_K);
}

template <typename Ns = std::vector<Eigen::VectorXd>, typename Ms = std::vector<Eigen::MatrixXd>>
Eigen::VectorXd L_X(const VectorView& x_X, const Ns& n_XK, const Ms& R_XKK, const VectorView& E_K) {
    Eigen::VectorXd out(x_X.size());
    L_X<Ns, Ms>(out, x_X, n_XK, R_XKK, E_K);
    return out;
}

template <typename Ns = std::vector<Eigen::VectorXd>, typename Ms = std::vector<Eigen::MatrixXd>,
          typename Es = std::vector<Eigen::VectorXd>>
void L_ZX(quoral::detail::StagesOut<Eigen::VectorXd>& out, const VectorView& x_X, const std::vector<Ns>& n_XZK,
          const std::vector<Ms>& R_XZKK, const Es& E_ZK) {
    detail::stage_form<detail::UpwardEnergy>(out, x_X, n_XZK, R_XZKK, E_ZK);
}

template <typename Ns = std::vector<Eigen::VectorXd>, typename Ms = std::vector<Eigen::MatrixXd>,
          typename Es = std::vector<Eigen::VectorXd>>
std::vector<Eigen::VectorXd> L_ZX(const VectorView& x_X, const std::vector<Ns>& n_XZK, const std::vector<Ms>& R_XZKK,
                                  const Es& E_ZK) {
    return detail::stage_form<detail::UpwardEnergy>(x_X, n_XZK, R_XZKK, E_ZK);
}

}  // namespace quoral::thermodynamics::cooling_rate
