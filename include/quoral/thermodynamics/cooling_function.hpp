// Cooling function: cooling minus heating; negative where the transitions heat the gas.
#pragma once

#include <Eigen/Dense>

#include <vector>

#include "quoral/common.hpp"
#include "quoral/thermodynamics/cooling_rate.hpp"
#include "quoral/thermodynamics/heating_rate.hpp"

namespace quoral::thermodynamics::cooling_function {

// Sums over pairs j < i (E_K[i] - E_K[j]) times R_KK(j, i) n_K[j] less R_KK(i, j) n_K[i], energies
// in eV, result in erg s-1 cm-3. Terms 1 eV apart with populations 5 and 4, rate 2 up and 3 down,
// give 10 - 12 = -2 eV, about -3.2e-12 erg: net heating.
inline double Lambda(const VectorView& n_K, const MatrixView& R_KK, const VectorView& E_K) {
    return detail::single_form<detail::NetEnergy>(n_K, R_KK, E_K);
}

// Sizes and populations are checked before `out` is written, but a negative rate is found only
// during the sums, so `out` may be partly filled when the error is raised.
template <typename Ns = std::vector<Eigen::VectorXd>, typename Ms = std::vector<Eigen::MatrixXd>>
void Lambda_X(VectorOut out, const VectorView& x_X, const Ns& n_XK, const Ms& R_XKK, const VectorView& E_K) {
    detail::point_form<detail::NetEnergy>(out, x_X, n_XK, R_XKK, E_K);
}

template <typename Ns = std::vector<Eigen::VectorXd>, typename Ms = std::vector<Eigen::MatrixXd>>
Eigen::VectorXd Lambda_X(const VectorView& x_X, const Ns& n_XK, const Ms& R_XKK, const VectorView& E_K) {
    Eigen::VectorXd out(x_X.size());
    Lambda_X<Ns, Ms>(out, x_X, n_XK, R_XKK, E_K);
    return out;
}

// E_ZK sets the number of stages: further stages in n_XZK[x] or R_XZKK[x] are ignored, fewer are
// refused.
template <typename Ns = std::vector<Eigen::VectorXd>, typename Ms = std::vector<Eigen::MatrixXd>,
          typename Es = std::vector<Eigen::VectorXd>>
void Lambda_ZX(quoral::detail::StagesOut<Eigen::VectorXd>& out, const VectorView& x_X, const std::vector<Ns>& n_XZK,
          const std::vector<Ms>& R_XZKK, const Es& E_ZK) {
    detail::stage_form<detail::NetEnergy>(out, x_X, n_XZK, R_XZKK, E_ZK);
}

template <typename Ns = std::vector<Eigen::VectorXd>, typename Ms = std::vector<Eigen::MatrixXd>,
          typename Es = std::vector<Eigen::VectorXd>>
std::vector<Eigen::VectorXd> Lambda_ZX(const VectorView& x_X, const std::vector<Ns>& n_XZK,
                                       const std::vector<Ms>& R_XZKK, const Es& E_ZK) {
    return detail::stage_form<detail::NetEnergy>(x_X, n_XZK, R_XZKK, E_ZK);
}

}  // namespace quoral::thermodynamics::cooling_function
