// The shape shared by the bound-bound kinds: a K x K term-pair matrix (row = initial term,
// column = final term) holding the rate of each pair i < j in one cell, upward (i, j) or
// downward (j, i), and exactly 0 everywhere else; and the size checks of their inputs.
#pragma once

#include <Eigen/Dense>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "quoral/common.hpp"
#include "quoral/transition/detail/arguments.hpp"

namespace quoral::transition::detail {

enum class Cell { upward, downward };

// R (K x K) becomes the matrix, for a kind whose rate takes a per-pair strength s = strength(i, j)
// that must not be negative: rate(i, j, s) is called once for every pair i < j, by ascending i,
// then j. A row of pairs is screened once it is done, by the sign bits of its strengths gathered
// on the way, so that the loop over it has no branch and vectorises (the bits of -0 and of a NaN
// with its sign set pass on to the exact test). `refuse(i, j)` names the first pair of the row
// that breaks the rule (in reading order, the first of the matrix) and throws.
template <Cell cell, typename Strength, typename Rate, typename Refuse>
void fill_pairs(MatrixOut R, Eigen::Index K, Strength&& strength, Rate&& rate, Refuse&& refuse) {
    quoral::detail::require_result(R, K, K);
    R.setZero();
    for (Eigen::Index i = 0; i + 1 < K; ++i) {
        std::uint64_t signs = 0;
        for (Eigen::Index j = i + 1; j < K; ++j) {
            const double s = strength(i, j);
            std::uint64_t bits;
            std::memcpy(&bits, &s, sizeof bits);
            signs |= bits;
            const double r = rate(i, j, s);
            if constexpr (cell == Cell::upward)
                R(i, j) = r;
            else
                R(j, i) = r;
        }
        if ((signs >> 63) != 0)
            for (Eigen::Index j = i + 1; j < K; ++j)
                if (strength(i, j) < 0.0) refuse(i, j);
    }
}

// A new K x K result for a kind's returning form, before its checks (see pairs_side).
template <typename Pairs>
Eigen::MatrixXd new_pairs(Eigen::Index K, const Pairs& pairs) {
    const Eigen::Index side = quoral::detail::pairs_side(K, pairs);
    return Eigen::MatrixXd(side, side);
}

// --- Element-wise passes over the pairs of one result column ----------------------------------
// The pair kernels compute a column of their result in passes: the arguments of the libm calls
// and the products around them in loops the compiler vectorises (AVX2 where the CPU has it), the
// libm calls in a loop of their own. Each entry takes the same IEEE operations in the same order
// as one expression would, on every path, so the values are the same bits.
struct PairPasses {
    // out[k] = a[k] / d
    QUORAL_ALWAYS_INLINE static void quotients(Eigen::Index n, const double* a, double d, double* out) {
        for (Eigen::Index k = 0; k < n; ++k) out[k] = a[k] / d;
    }
    // out[k] = (a[k] * b[k]) * c[k]
    QUORAL_ALWAYS_INLINE static void products(Eigen::Index n, const double* a, const double* b, const double* c,
                                              double* out) {
        for (Eigen::Index k = 0; k < n; ++k) out[k] = (a[k] * b[k]) * c[k];
    }
    // out[k] = ((a[k] * b[k]) * c) / d[k], and whether some entry came out not finite
    QUORAL_ALWAYS_INLINE static long balanced(Eigen::Index n, const double* a, const double* b, double c,
                                              const double* d, double* out) {
        long broken = 0;
        for (Eigen::Index k = 0; k < n; ++k) {
            out[k] = ((a[k] * b[k]) * c) / d[k];
            broken |= static_cast<long>(!(std::fabs(out[k]) <= std::numeric_limits<double>::max()));
        }
        return broken;
    }
};

}  // namespace quoral::transition::detail

#ifdef QUORAL_X86_SIMD
namespace quoral::detail::avx2 {
using quoral::transition::detail::PairPasses;
__attribute__((target("avx2,fma"))) inline void quotients(Eigen::Index n, const double* a, double d, double* out) {
    PairPasses::quotients(n, a, d, out);
}
__attribute__((target("avx2,fma"))) inline void products(Eigen::Index n, const double* a, const double* b,
                                                          const double* c, double* out) {
    PairPasses::products(n, a, b, c, out);
}
__attribute__((target("avx2,fma"))) inline long balanced(Eigen::Index n, const double* a, const double* b, double c,
                                                          const double* d, double* out) {
    return PairPasses::balanced(n, a, b, c, d, out);
}
}  // namespace quoral::detail::avx2
#endif

namespace quoral::transition::detail {

// n values of T: in place up to N, on the heap beyond, so that a wide form's loop over points
// allocates nothing for the stages of every built-in ion.
template <typename T, std::size_t N>
class Local {
public:
    explicit Local(std::size_t n) : n_(n) {
        if (n > N) heap_.resize(n);
    }
    T* data() { return n_ > N ? heap_.data() : local_.data(); }
    T& operator[](std::size_t i) { return data()[i]; }

private:
    std::size_t n_;
    std::array<T, N> local_;
    std::vector<T> heap_;
};

// The passes above, in AVX2 where the CPU has it.
struct Passes {
#ifdef QUORAL_X86_SIMD
    bool avx2 = quoral::detail::has_avx2_fma();
#endif
    void quotients(Eigen::Index n, const double* a, double d, double* out) const {
#ifdef QUORAL_X86_SIMD
        if (avx2) return quoral::detail::avx2::quotients(n, a, d, out);
#endif
        PairPasses::quotients(n, a, d, out);
    }
    void products(Eigen::Index n, const double* a, const double* b, const double* c, double* out) const {
#ifdef QUORAL_X86_SIMD
        if (avx2) return quoral::detail::avx2::products(n, a, b, c, out);
#endif
        PairPasses::products(n, a, b, c, out);
    }
    long balanced(Eigen::Index n, const double* a, const double* b, double c, const double* d, double* out) const {
#ifdef QUORAL_X86_SIMD
        if (avx2) return quoral::detail::avx2::balanced(n, a, b, c, d, out);
#endif
        return PairPasses::balanced(n, a, b, c, d, out);
    }
    // out[k] = exp(out[k]): libm's, one call per entry
    static void exps(Eigen::Index n, double* out) {
        for (Eigen::Index k = 0; k < n; ++k) out[k] = std::exp(out[k]);
    }
};

// A per-pair matrix is read at (i, j) or (j, i) for i < j < K: it must be at least K x K. With
// fewer than two terms nothing is read, so the one-term ions' 0 x 0 oscillator strengths serve.
template <typename Matrix>
void require_pairs(const Name& name, const Matrix& M, Eigen::Index K) {
    if (K > 1 && (M.rows() < K || M.cols() < K))
        quoral::detail::invalid_argument(name.str() + " is " + std::to_string(M.rows()) + " x " +
                                         std::to_string(M.cols()) + ", at least " + std::to_string(K) + " x " +
                                         std::to_string(K) + " needed");
}

// A nest of per-pair tables is read at [i][j] for i < j < K: rows 0 .. K-2, each with K entries.
template <typename Tables>
void require_pair_tables(const Name& name, const Tables& T, Eigen::Index K) {
    const std::size_t rows = K > 1 ? static_cast<std::size_t>(K - 1) : 0;
    if (T.size() < rows)
        quoral::detail::invalid_argument(name.str() + " has " +
                                         quoral::detail::counted(static_cast<Eigen::Index>(T.size()), "row", "rows") +
                                         ", at least " + std::to_string(rows) + " needed");
    for (std::size_t i = 0; i < rows; ++i)
        if (T[i].size() < static_cast<std::size_t>(K))
            quoral::detail::invalid_argument(
                name.str() + " row " + std::to_string(i) + " has " +
                quoral::detail::counted(static_cast<Eigen::Index>(T[i].size()), "entry", "entries") + ", at least " +
                std::to_string(K) + " needed");
}

}  // namespace quoral::transition::detail
