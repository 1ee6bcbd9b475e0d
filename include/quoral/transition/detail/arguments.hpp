// The names of the arguments a rate kernel reads, down to the list entry, and the checks of what
// they hold. A wider form hands its narrower one the entry's full name ("f_vs_T_ZKK[1][0][2]"),
// so a refusal names what the caller passed; the name is formatted only for a message.
#pragma once

#include <Eigen/Dense>

#include <array>
#include <cmath>
#include <cstddef>
#include <string>

#include "quoral/common.hpp"

namespace quoral::transition::detail {

using quoral::detail::Finite;
using quoral::detail::NonNegative;
using quoral::detail::Positive;

// An argument's name and the list indices that lead to one of its entries (at most three: a
// stage, then a pair's two terms).
class Name {
public:
    Name(const char* base) : base_(base) {}  // NOLINT: a literal names a whole argument

    Name operator[](std::size_t i) const {
        Name n = *this;
        n.index_[static_cast<std::size_t>(n.depth_++)] = i;
        return n;
    }

    std::string str() const {
        std::string s = base_;
        for (int d = 0; d < depth_; ++d) s += "[" + std::to_string(index_[static_cast<std::size_t>(d)]) + "]";
        return s;
    }

    // For the shared checks of quoral/common.hpp, which format a name only for a message.
    friend std::string name_text(const Name& name) { return name.str(); }

private:
    const char* base_;
    std::array<std::size_t, 3> index_{};
    int depth_ = 0;
};

// The entries of a vector or matrix view as a pointer and strides held by value, for the loops over
// term pairs: the compiler then keeps them in registers instead of reloading them from the view
// after every stored rate. Reads the same entries as the view's own indexing, any stride.
struct Entries {
    const double* p;
    Eigen::Index s;
    explicit Entries(const VectorView& v) : p(v.data()), s(v.innerStride()) {}
    double operator[](Eigen::Index k) const { return p[k * s]; }
};

struct Cells {
    const double* p;
    Eigen::Index si, sj;
    explicit Cells(const MatrixView& m) : p(m.data()), si(m.innerStride()), sj(m.outerStride()) {}
    double operator()(Eigen::Index i, Eigen::Index j) const { return p[i * si + j * sj]; }
};

inline void require_at_least(const Name& name, Eigen::Index size, Eigen::Index needed) {
    if (size < needed) quoral::detail::require_at_least(name.str().c_str(), size, needed);
}

// A per-stage or per-point list must have an entry for each of the `needed` stages or points.
template <typename List>
void require_entries(const Name& name, const List& list, std::size_t needed) {
    require_at_least(name, static_cast<Eigen::Index>(list.size()), static_cast<Eigen::Index>(needed));
}

// Entry k of a vector: "T_X[3] must be positive".
template <typename Rule, typename V>
void require_entry(const Name& name, const V& v, Eigen::Index k) {
    if (!Rule::holds(v[k])) quoral::detail::invalid_argument(quoral::detail::entry(name.str(), k) + Rule::rule);
}

// The first n entries of a vector: "g_ZK[1][3] must not be negative".
using quoral::detail::require_head;

// One cell (i, j) of a matrix, checked where a kernel reads it, so a matrix costs no pass of its
// own: "f_KK[0, 3] must not be negative".
template <typename Rule>
inline void require_cell(const Name& name, double v, Eigen::Index i, Eigen::Index j) {
    if (!Rule::holds(v)) quoral::detail::invalid_argument(quoral::detail::entry(name.str(), i, j) + Rule::rule);
}

// A 2 x n table: every abscissa (row 0) finite, since a NaN or infinite one would put points
// outside a table they lie in and the rate read there would be a plausible 0; every value (row 1)
// under ValueRule (no rule by default). The first offender in reading order is named:
// "f_vs_T[0, 3] must be finite".
template <typename ValueRule = quoral::detail::Any, typename Table>
void require_table(const Name& name, const Table& t) {
    const Eigen::Index n = t.cols();
    quoral::detail::require_finite_abscissae(name, t);
    for (Eigen::Index k = 0; k < n; ++k)
        if (!ValueRule::holds(t(1, k)))
            quoral::detail::invalid_argument(quoral::detail::entry(name.str(), 1, k) + ValueRule::rule);
}

// A spectrum (row 0 wavelengths in nm, row 1 irradiances): every wavelength finite and positive,
// since one of 0 or below has no frequency and no logarithm, and a rate read across it would be
// a plausible 0. The first offender in reading order is named: "F_lambda_vs_lambda[0, 0] must be
// positive".
template <typename Table>
void require_spectrum(const Name& name, const Table& t) {
    for (Eigen::Index k = 0; k < t.cols(); ++k) {
        const double lambda = t(0, k);
        if (!Finite::holds(lambda)) quoral::detail::invalid_argument(quoral::detail::entry(name.str(), 0, k) + Finite::rule);
        if (!Positive::holds(lambda))
            quoral::detail::invalid_argument(quoral::detail::entry(name.str(), 0, k) + Positive::rule);
    }
}

// The energy difference of one pair, as the single-pair forms take it: where a strength connects
// the pair (`connected`), a negative E_ij puts its upper term j below its lower term i, as a
// falling pair of R_KK does; `strength()` names the strength for the message. E_ij = 0 and a pair
// without a strength pass.
template <typename Strength>
void require_rising_pair(double E_ij, bool connected, Strength&& strength) {
    if (E_ij < 0.0 && connected)
        quoral::detail::invalid_argument("E_ij = " + quoral::detail::number(E_ij) + " must not be negative: " +
                                         strength() + " connects terms i and j, and j is the upper term");
}

// Term energies must rise (or stay level) across every pair i < j that a stored strength
// connects; `connects(i, j)` says whether one does, `strength(i, j)` names it for the message.
// Ascending energies cost one pass.
template <typename E, typename Connects, typename Strength>
void require_rising_energies(const Name& E_name, const E& E_K, Eigen::Index K, Connects&& connects,
                             Strength&& strength) {
    quoral::detail::require_rising_energies(E_name, E_K, K, connects, strength);
}

// The same where the strengths are the cells of a matrix, read at (i, j) or, for `transposed`,
// at (j, i): a pair is connected where its strength is not 0 (NaN included).
template <typename E, typename M>
void require_rising_energies(const Name& E_name, const E& E_K, Eigen::Index K, const Name& S_name, const M& S,
                             bool transposed = false) {
    require_rising_energies(
        E_name, E_K, K,
        [&](Eigen::Index i, Eigen::Index j) { return (transposed ? S(j, i) : S(i, j)) != 0.0; },
        [&](Eigen::Index i, Eigen::Index j) {
            const Eigen::Index r = transposed ? j : i, c = transposed ? i : j;
            return quoral::detail::entry(S_name.str(), r, c) + " = " + quoral::detail::number(S(r, c));
        });
}

}  // namespace quoral::transition::detail
