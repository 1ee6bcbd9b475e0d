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

// Entry x is single(n_XK[x], R_XKK[x], E_K); only the length of x_X counts.
template <typename Single, typename Ns, typename Ms>
Eigen::VectorXd point_form(Single single, const Eigen::VectorXd& x_X, const Ns& n_XK, const Ms& R_XKK,
                           const Eigen::VectorXd& E_K) {
    const Eigen::Index X = x_X.size();
    quoral::detail::require_at_least("n_XK", static_cast<Eigen::Index>(n_XK.size()), X);
    quoral::detail::require_at_least("R_XKK", static_cast<Eigen::Index>(R_XKK.size()), X);
    for (Eigen::Index x = 0; x < X; ++x) {
        const std::string at = "[" + std::to_string(x) + "]";
        require_terms(n_XK[x].size(), "R_XKK" + at, R_XKK[x], "E_K", E_K);
        quoral::detail::require_nonnegative_densities("n_XK" + at, n_XK[x], n_XK[x].size());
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
    for (Eigen::Index x = 0; x < X; ++x) {
        const std::string at = "[" + std::to_string(x) + "]";
        quoral::detail::require_at_least(("n_XZK" + at).c_str(), static_cast<Eigen::Index>(n_XZK[x].size()), Z);
        quoral::detail::require_at_least(("R_XZKK" + at).c_str(), static_cast<Eigen::Index>(R_XZKK[x].size()), Z);
        for (Eigen::Index z = 0; z < Z; ++z) {
            const std::string stage = "[" + std::to_string(z) + "]";
            require_terms(n_XZK[x][z].size(), "R_XZKK" + at + stage, R_XZKK[x][z], "E_ZK" + stage, E_ZK[z]);
            quoral::detail::require_nonnegative_densities("n_XZK" + at + stage, n_XZK[x][z], n_XZK[x][z].size());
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
