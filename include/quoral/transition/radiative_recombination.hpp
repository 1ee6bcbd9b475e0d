// Radiative recombination rates in LTE: each term's Saha ratio times its given ionization
// rate (detailed balance with the first term of the next stage).
#pragma once

#include "quoral/transition/detail/recombination.hpp"

#include <Eigen/Dense>

#include <vector>

namespace quoral::transition::radiative_recombination {

// The rates come as any list of vectors (views of the caller's arrays in Python).
template <typename Rs = std::vector<Eigen::VectorXd>>
std::vector<Eigen::VectorXd> R_ZK(const Rs& R_ZK, const double& T, const Eigen::VectorXd& I_Z,
                                  const std::vector<Eigen::VectorXd>& g_ZK, const std::vector<Eigen::VectorXd>& E_ZK) {
    return transition::detail::lte_recombination("R_ZK", R_ZK, T, I_Z, g_ZK, E_ZK);
}

template <typename Rs = std::vector<Eigen::VectorXd>>
std::vector<std::vector<Eigen::VectorXd>> R_XZK(const std::vector<Rs>& R_XZK, const Eigen::VectorXd& T_X,
                                                const Eigen::VectorXd& I_Z, const std::vector<Eigen::VectorXd>& g_ZK,
                                                const std::vector<Eigen::VectorXd>& E_ZK) {
    return transition::detail::lte_recombination_X(R_XZK, T_X, I_Z, g_ZK, E_ZK);
}

}  // namespace quoral::transition::radiative_recombination
