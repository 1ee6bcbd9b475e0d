// Recombination by detailed balance in LTE, shared by the radiative and the three-body leaves:
// the rate of each term of stage z from the first term of stage z + 1 is the given ionization
// rate of that term times the Saha ratio of stage z (cm3; no electron density enters).
#pragma once

#include "quoral/common.hpp"
#include "quoral/detail/widen.hpp"
#include "quoral/population/saha_ionization_equation.hpp"

#include <Eigen/Dense>

#include <cstddef>
#include <string>
#include <vector>

namespace quoral::transition::detail {

// Stage list of recombination from the stage list of ionization `R_ZK` (named `name` in
// messages). The highest stage's entry stays empty; the argument's entry for it is not read.
inline std::vector<Eigen::VectorXd> lte_recombination(const char* name, const std::vector<Eigen::VectorXd>& R_ZK,
                                                      double T, const Eigen::VectorXd& I_Z,
                                                      const std::vector<Eigen::VectorXd>& g_ZK,
                                                      const std::vector<Eigen::VectorXd>& E_ZK) {
    const std::size_t Z = static_cast<std::size_t>(I_Z.size());
    if (Z == 0) return {};
    quoral::detail::require_at_least(name, static_cast<Eigen::Index>(R_ZK.size()), static_cast<Eigen::Index>(Z - 1));
    const Eigen::VectorXd Phi = population::saha_ionization_equation::Phi_Z(T, I_Z, g_ZK, E_ZK);
    return quoral::detail::map_index(Z, [&](std::size_t z) -> Eigen::VectorXd {
        if (z + 1 == Z) return Eigen::VectorXd();
        return Phi[static_cast<Eigen::Index>(z)] * R_ZK[z];
    });
}

// The same at every spatial point, the Saha ratios evaluated afresh at each temperature.
inline std::vector<std::vector<Eigen::VectorXd>> lte_recombination_X(
    const std::vector<std::vector<Eigen::VectorXd>>& R_XZK, const Eigen::VectorXd& T_X, const Eigen::VectorXd& I_Z,
    const std::vector<Eigen::VectorXd>& g_ZK, const std::vector<Eigen::VectorXd>& E_ZK) {
    quoral::detail::require_at_least("R_XZK", static_cast<Eigen::Index>(R_XZK.size()), T_X.size());
    const std::size_t Z = static_cast<std::size_t>(I_Z.size());
    for (std::size_t x = 0; x < static_cast<std::size_t>(T_X.size()); ++x)
        if (Z > 0 && R_XZK[x].size() + 1 < Z)
            quoral::detail::require_at_least(("R_XZK[" + std::to_string(x) + "]").c_str(),
                                             static_cast<Eigen::Index>(R_XZK[x].size()),
                                             static_cast<Eigen::Index>(Z - 1));
    return quoral::detail::map_index(static_cast<std::size_t>(T_X.size()), [&](std::size_t x) {
        return lte_recombination("R_XZK", R_XZK[x], T_X[static_cast<Eigen::Index>(x)], I_Z, g_ZK, E_ZK);
    });
}

}  // namespace quoral::transition::detail
