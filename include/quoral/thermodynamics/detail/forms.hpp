// The point and stage forms of the heating and cooling rates and the cooling function, written
// once for all three, and the checks of a stage's input: sizes that keep a short input from being
// read out of bounds, and populations and the rates read not below 0.
#pragma once

#include <Eigen/Dense>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "quoral/common.hpp"
#include "quoral/detail/widen.hpp"

namespace quoral::thermodynamics::detail {

// The cells a sum reads for a pair of terms i < j: the rate up from i to j at (i, j) (cooling),
// the rate down from j to i at (j, i) (heating), or both (the cooling function).
enum class Reads { upward, downward, both };

#ifdef QUORAL_X86_SIMD
// Without the fused multiply-add instruction every step of the sums below is a libm call that
// does the same in software.
#define QUORAL_THERMO_FMA 1
using quoral::detail::has_fma;
#endif

// The energy the transitions of one stage carry, in erg s-1 cm-3: over the pairs j < i in order,
// (E_K[i] - E_K[j]) times the rate up from j to i (above the diagonal, weighted by the population
// of the lower term j) or down from i to j (below it, weighted by the upper term i), each step one
// fused multiply-add: in hardware where the CPU has it, the same single rounding as the libm call
// otherwise. `sign` is set where a rate read has its sign bit set (below 0, or -0, or a NaN with
// its sign set; require_rates tells them apart): the bits of each rate are ORed in as it is read,
// one load-and-OR beside a loop bound by the chain of sums. Reading both sides gives the cooling
// function, the upward sum less the downward one: the two chains run in one loop, each with the
// steps it has alone, so that the CPU works on both at once.
template <Reads direction>
struct PairEnergy {
    static constexpr Reads reads = direction;

    template <typename N, typename R, typename E>
    QUORAL_ALWAYS_INLINE static double sum(const N& n_K, const R& R_KK, const E& E_K, bool& sign) {
        constexpr bool up = direction != Reads::downward, down = direction != Reads::upward;
        const Eigen::Index K = n_K.size();
        double L = 0.0, H = 0.0;
        std::uint64_t signs = 0;
        for (Eigen::Index i = 0; i < K; ++i)
            for (Eigen::Index j = 0; j < i; ++j) {
                const double dE = (E_K[i] - E_K[j]) * 1.602176634e-12;
                std::uint64_t bits;
                if constexpr (up) {
                    const double r = R_KK(j, i);
                    std::memcpy(&bits, &r, sizeof bits);
                    signs |= bits;
                    L = std::fma(dE * r, n_K[j], L);
                }
                if constexpr (down) {
                    const double r = R_KK(i, j);
                    std::memcpy(&bits, &r, sizeof bits);
                    signs |= bits;
                    H = std::fma(dE * r, n_K[i], H);
                }
            }
        sign = sign || (signs >> 63) != 0;
        return up && down ? L - H : (up ? L : H);
    }

#ifdef QUORAL_THERMO_FMA
    template <typename N, typename R, typename E>
    __attribute__((target("fma"))) static double sum_fma(const N& n_K, const R& R_KK, const E& E_K, bool& sign) {
        return sum(n_K, R_KK, E_K, sign);
    }
#endif

    template <typename N, typename R, typename E>
    double operator()(const N& n_K, const R& R_KK, const E& E_K, bool& sign) const {
#ifdef QUORAL_THERMO_FMA
        if (has_fma()) return sum_fma(n_K, R_KK, E_K, sign);
#endif
        return sum(n_K, R_KK, E_K, sign);
    }
};
using UpwardEnergy = PairEnergy<Reads::upward>;      // the cooling rate's sum
using DownwardEnergy = PairEnergy<Reads::downward>;  // the heating rate's sum
using NetEnergy = PairEnergy<Reads::both>;           // the cooling function's difference

// A stage of K terms reads the leading K x K block of the rates and the first K energies. A stage
// of one term has no pair and reads nothing: its rate is 0 whatever it is given, so a one-term
// stage may come with a 0 x 0 rate matrix, as a one-term ion's f_KK is.
template <typename Rates, typename Energies>
void require_terms(Eigen::Index K, const std::string& R_name, const Rates& R, const std::string& E_name,
                   const Energies& E) {
    if (K < 2) return;
    if (R.rows() < K || R.cols() < K)
        quoral::detail::invalid_argument(R_name + " is " + std::to_string(R.rows()) + " x " + std::to_string(R.cols()) +
                                         ", at least " + std::to_string(K) + " x " + std::to_string(K) + " needed");
    quoral::detail::require_at_least(E_name.c_str(), E.size(), K);
}

// The checks of one stage's populations, rates and energies, each named: its terms fit the rates
// and energies, and no population is negative. The order of the energies is not checked: each
// rate is weighted by its pair's energy difference with its sign, the energy that transition
// exchanges, so rates between terms listed out of energy order (C I's terms 133 and 134) count
// as they should. A rate computed for the wrong direction is refused where it is made, from a
// strength.
template <typename N, typename Rates, typename Energies>
void require_entry(const N& n, const std::string& n_name, const Rates& R, const std::string& R_name,
                   const Energies& E, const std::string& E_name) {
    const Eigen::Index K = n.size();
    require_terms(K, R_name, R, E_name, E);
    quoral::detail::require_nonnegative_densities(n_name, n, K);
}

// A rate below 0 would count its transition's energy with the wrong sign. The cells the sum
// reads are scanned, by row, then column, only where the sum saw a sign bit: the first rate below
// 0 is named ("R_KK[1, 0] must not be negative"); a -0 or a NaN passes.
template <Reads reads, typename Rates>
void require_rates(const std::string& R_name, const Rates& R, Eigen::Index K) {
    for (Eigen::Index i = 0; i < K; ++i)
        for (Eigen::Index j = 0; j < K; ++j) {
            const bool read = reads == Reads::both ? i != j : (reads == Reads::upward ? i < j : i > j);
            if (read && R(i, j) < 0.0)
                quoral::detail::invalid_argument(quoral::detail::entry(R_name, i, j) +
                                                 quoral::detail::NonNegative::rule);
        }
}

// The sum of one stage, its rates checked as they are read; `R_name()` names the rates for a
// message.
template <typename Sum, typename N, typename R, typename E, typename Name>
double checked_sum(const N& n_K, const R& R_KK, const E& E_K, Name&& R_name) {
    bool sign = false;
    const double v = Sum()(n_K, R_KK, E_K, sign);
    if (sign) require_rates<Sum::reads>(R_name(), R_KK, n_K.size());
    return v;
}

// Whether require_entry passes. The wide forms ask this of every entry and build the names (one
// string each per point and stage) only for an entry that fails.
template <typename N, typename Rates, typename Energies>
bool entry_fits(const N& n, const Rates& R, const Energies& E) {
    const Eigen::Index K = n.size();
    if (K >= 2 && (R.rows() < K || R.cols() < K || E.size() < K)) return false;
    for (Eigen::Index k = 0; k < K; ++k)
        if (n[k] < 0.0) return false;
    return true;
}

// A sum over the pairs of one stage, with its input checked.
template <typename Sum>
double single_form(const VectorView& n_K, const MatrixView& R_KK, const VectorView& E_K) {
    require_entry(n_K, "n_K", R_KK, "R_KK", E_K, "E_K");
    return checked_sum<Sum>(n_K, R_KK, E_K, [] { return std::string("R_KK"); });
}

// out[x] becomes the sum of (n_XK[x], R_XKK[x], E_K); only the length of x_X counts. Each
// point's rates are checked as its sum reads them; of several points with a negative rate the
// first is named, whatever thread computed it (the loop raises the error of its lowest chunk).
template <typename Sum, typename Ns, typename Ms>
void point_form(VectorOut out, const VectorView& x_X, const Ns& n_XK, const Ms& R_XKK, const VectorView& E_K) {
    const Eigen::Index X = x_X.size();
    quoral::detail::require_at_least("n_XK", static_cast<Eigen::Index>(n_XK.size()), X);
    quoral::detail::require_at_least("R_XKK", static_cast<Eigen::Index>(R_XKK.size()), X);
    for (Eigen::Index x = 0; x < X; ++x) {
        if (entry_fits(n_XK[x], R_XKK[x], E_K)) continue;
        const std::string at = "[" + std::to_string(x) + "]";
        require_entry(n_XK[x], "n_XK" + at, R_XKK[x], "R_XKK" + at, E_K, "E_K");
    }
    quoral::detail::require_result(out, X);
    // About 1.2 ns per pair on one core.
    const double cost = 20.0 + 1.2 * static_cast<double>(E_K.size()) * static_cast<double>(E_K.size());
    quoral::detail::parallel_for(static_cast<std::size_t>(X), cost, [&](std::size_t begin, std::size_t end) {
        for (std::size_t x = begin; x < end; ++x)
            out[x] = checked_sum<Sum>(n_XK[x], R_XKK[x], E_K, [x] {
                return quoral::detail::entry("R_XKK", static_cast<Eigen::Index>(x));
            });
    });
}

// Entry [z][x] is the sum of (n_XZK[x][z], R_XZKK[x][z], E_ZK[z]): inputs indexed [x][z], result
// [z][x]. The stage's populations and rates are read in place rather than gathered into copies.
template <typename Sum, typename Ns, typename Ms, typename Es>
void stage_form(quoral::detail::StagesOut<Eigen::VectorXd>& out, const VectorView& x_X, const std::vector<Ns>& n_XZK,
                const std::vector<Ms>& R_XZKK, const Es& E_ZK) {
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
    quoral::detail::require_wide(out, 1, static_cast<std::size_t>(Z));
    for (std::size_t z = 0; z < out.size(); ++z) quoral::detail::require_result(out[z], X);
    // About 1.2 ns per pair on one core, and 20 per stage.
    const double cost = 20.0 * static_cast<double>(Z) + quoral::detail::stage_cost(E_ZK, 0.0, 1.2);
    quoral::detail::parallel_for(static_cast<std::size_t>(X), cost,
                                 [&](std::size_t begin, std::size_t end) {
                                     for (std::size_t x = begin; x < end; ++x)
                                         for (Eigen::Index z = 0; z < Z; ++z)
                                             out[z][x] = checked_sum<Sum>(n_XZK[x][z], R_XZKK[x][z], E_ZK[z], [&] {
                                                 return "R_XZKK" + at(static_cast<Eigen::Index>(x)) + at(z);
                                             });
                                 });
}

// The shape of stage_form's result: X entries for each stage.
template <typename Ns, typename Ms, typename Es>
quoral::detail::WideShape stage_form_shape(const VectorView& x_X, const std::vector<Ns>& n_XZK,
                                           const std::vector<Ms>& R_XZKK, const Es& E_ZK) {
    const auto X = static_cast<Eigen::Index>(
        quoral::detail::points_given(static_cast<std::size_t>(x_X.size()), {n_XZK.size(), R_XZKK.size()}));
    return quoral::detail::stages_shape(E_ZK.size(), [&](std::size_t) { return std::pair<Eigen::Index, Eigen::Index>{X, 1}; });
}

// stage_form's returning form.
template <typename Sum, typename Ns, typename Ms, typename Es>
std::vector<Eigen::VectorXd> stage_form(const VectorView& x_X, const std::vector<Ns>& n_XZK,
                                        const std::vector<Ms>& R_XZKK, const Es& E_ZK) {
    return quoral::detail::stages_result<Eigen::VectorXd>(stage_form_shape(x_X, n_XZK, R_XZKK, E_ZK), [&](auto& out) {
        stage_form<Sum>(out, x_X, n_XZK, R_XZKK, E_ZK);
    });
}

}  // namespace quoral::thermodynamics::detail
