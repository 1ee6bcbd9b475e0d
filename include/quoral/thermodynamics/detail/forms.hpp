// The point and stage forms of the heating and cooling rates, written once for both, and the size
// checks that keep a short input from being read out of bounds.
#pragma once

#include <Eigen/Dense>

#include <cstddef>
#include <string>
#include <vector>

#include "quoral/common.hpp"
#include "quoral/detail/widen.hpp"

namespace quoral::thermodynamics::detail {

// A stage of K terms reads the leading K x K block of the rates and the first K energies. A stage
// of one term has no pair and reads nothing: its rate is 0 whatever it is given, so a one-term
// stage may come with a 0 x 0 rate matrix, as a one-term ion's f_KK is.
template <typename Rates>
void require_terms(Eigen::Index K, const std::string& R_name, const Rates& R, const std::string& E_name,
                   const Eigen::VectorXd& E) {
    if (K < 2) return;
    if (R.rows() < K || R.cols() < K)
        quoral::detail::invalid_argument(R_name + " is " + std::to_string(R.rows()) + " x " + std::to_string(R.cols()) +
                                         ", at least " + std::to_string(K) + " x " + std::to_string(K) + " needed");
    quoral::detail::require_at_least(E_name.c_str(), E.size(), K);
}

// The checks of one stage's populations, rates and energies, each named: its terms fit the rates
// and energies, and no population is negative.
template <typename N, typename Rates>
void require_entry(const N& n, const std::string& n_name, const Rates& R, const std::string& R_name,
                   const Eigen::VectorXd& E, const std::string& E_name) {
    require_terms(n.size(), R_name, R, E_name, E);
    quoral::detail::require_nonnegative_densities(n_name, n, n.size());
}

// Whether require_entry passes. The wide forms ask this of every entry and build the names (one
// string each per point and stage) only for an entry that fails.
template <typename N, typename Rates>
bool entry_fits(const N& n, const Rates& R, const Eigen::VectorXd& E) {
    const Eigen::Index K = n.size();
    if (K >= 2 && (R.rows() < K || R.cols() < K || E.size() < K)) return false;
    for (Eigen::Index k = 0; k < K; ++k)
        if (n[k] < 0.0) return false;
    return true;
}

// Entry x is single(n_XK[x], R_XKK[x], E_K); only the length of x_X counts.
template <typename Single, typename Ns, typename Ms>
Eigen::VectorXd point_form(Single single, const Eigen::VectorXd& x_X, const Ns& n_XK, const Ms& R_XKK,
                           const Eigen::VectorXd& E_K) {
    const Eigen::Index X = x_X.size();
    quoral::detail::require_at_least("n_XK", static_cast<Eigen::Index>(n_XK.size()), X);
    quoral::detail::require_at_least("R_XKK", static_cast<Eigen::Index>(R_XKK.size()), X);
    for (Eigen::Index x = 0; x < X; ++x) {
        if (entry_fits(n_XK[x], R_XKK[x], E_K)) continue;
        const std::string at = "[" + std::to_string(x) + "]";
        require_entry(n_XK[x], "n_XK" + at, R_XKK[x], "R_XKK" + at, E_K, "E_K");
    }
    Eigen::VectorXd out(X);
    const double cost = 3.0 * static_cast<double>(E_K.size()) * static_cast<double>(E_K.size());
    quoral::detail::parallel_for(static_cast<std::size_t>(X), cost, [&](std::size_t begin, std::size_t end) {
        for (std::size_t x = begin; x < end; ++x) out[x] = single(n_XK[x], R_XKK[x], E_K);
    });
    return out;
}

// Entry [z][x] is single(n_XZK[x][z], R_XZKK[x][z], E_ZK[z]): inputs indexed [x][z], result [z][x].
// The stage's populations and rates are read in place rather than gathered into copies.
template <typename Single, typename Ns, typename Ms>
std::vector<Eigen::VectorXd> stage_form(Single single, const Eigen::VectorXd& x_X, const std::vector<Ns>& n_XZK,
                                        const std::vector<Ms>& R_XZKK, const std::vector<Eigen::VectorXd>& E_ZK) {
    const Eigen::Index X = x_X.size();
    const Eigen::Index Z = static_cast<Eigen::Index>(E_ZK.size());
    quoral::detail::require_at_least("n_XZK", static_cast<Eigen::Index>(n_XZK.size()), X);
    quoral::detail::require_at_least("R_XZKK", static_cast<Eigen::Index>(R_XZKK.size()), X);
    const auto at = [](Eigen::Index i) { return "[" + std::to_string(i) + "]"; };
    for (Eigen::Index x = 0; x < X; ++x) {
        const auto n_Z = static_cast<Eigen::Index>(n_XZK[x].size()), R_Z = static_cast<Eigen::Index>(R_XZKK[x].size());
        if (n_Z < Z) quoral::detail::require_at_least(("n_XZK" + at(x)).c_str(), n_Z, Z);
        if (R_Z < Z) quoral::detail::require_at_least(("R_XZKK" + at(x)).c_str(), R_Z, Z);
        for (Eigen::Index z = 0; z < Z; ++z) {
            if (entry_fits(n_XZK[x][z], R_XZKK[x][z], E_ZK[z])) continue;
            require_entry(n_XZK[x][z], "n_XZK" + at(x) + at(z), R_XZKK[x][z], "R_XZKK" + at(x) + at(z), E_ZK[z],
                          "E_ZK" + at(z));
        }
    }
    std::vector<Eigen::VectorXd> out(static_cast<std::size_t>(Z), Eigen::VectorXd(X));
    quoral::detail::parallel_for(static_cast<std::size_t>(X), quoral::detail::stage_cost(E_ZK, 0.0, 3.0),
                                 [&](std::size_t begin, std::size_t end) {
                                     for (std::size_t x = begin; x < end; ++x)
                                         for (Eigen::Index z = 0; z < Z; ++z)
                                             out[z][x] = single(n_XZK[x][z], R_XZKK[x][z], E_ZK[z]);
                                 });
    return out;
}

}  // namespace quoral::thermodynamics::detail
