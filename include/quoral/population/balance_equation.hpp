// One backward (implicit) Euler step of the NLTE rate equations of one element.
//
// Terms of all stages are numbered stage after stage. S(from, to) holds the rates in s-1, the
// generator Q is its transpose with minus each term's total outgoing rate on the diagonal (every
// column sums to 0, dp/dt = Q p), and the step is p' = (I - Q dt)^-1 p.
#pragma once

#include <Eigen/Dense>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "quoral/common.hpp"
#include "quoral/detail/dense_lu.hpp"
#include "quoral/detail/widen.hpp"

#ifdef QUORAL_X86_SIMD
#include <immintrin.h>
#endif

namespace quoral::population::balance_equation::detail {

// A rate the elimination by column sums takes: finite and not negative (NaN is neither).
QUORAL_ALWAYS_INLINE bool usable(double rate) {
    return (rate >= 0.0) & (rate < std::numeric_limits<double>::infinity());
}

inline constexpr Eigen::Index column_block = 4;  // terms per pass over Fortran-order rates

// The rates from term i to term j of a stage, R_ij(i, j) and R_ji(i, j), enter the stage block
// as g(j, i) = 0 - (R_ij(i, j) dt + R_ji(i, j) dt): each rate times dt before the two are
// added. The rate matrices are read in place, rate (i, j) at a[i * a_row + j * a_col] (and b
// likewise); column i of the block starts at g + i * lda. The passes below fill the entries of
// their terms i for every term j, the diagonal too (negated_transposes then clears it), and
// report a rate that is negative or not finite, without a branch. Every pass takes the same
// operations for an entry, so the values are the same bits whichever runs.
struct Transposed {
    const double *a, *b;
    Eigen::Index a_row, a_col, b_row, b_col;
    double* g;
    Eigen::Index lda;
    double dt;

    // Term i, any strides, terms j in [from, to).
    long strided(Eigen::Index i, Eigen::Index from, Eigen::Index to) const {
        const double *x = a + i * a_row, *y = b + i * b_row;
        double* column = g + i * lda;
        const Eigen::Index x_col = a_col, y_col = b_col;
        const double step = dt;
        long unusable = 0;
        for (Eigen::Index j = from; j < to; ++j) {
            column[j] = 0.0 - (x[j * x_col] * step + y[j * y_col] * step);
            unusable |= static_cast<long>(!usable(x[j * x_col])) | static_cast<long>(!usable(y[j * y_col]));
        }
        return unusable;
    }

    // One row of rates whose entries lie side by side into one block column.
    QUORAL_ALWAYS_INLINE static long row(const double* __restrict__ x, const double* __restrict__ y,
                                         double* __restrict__ column, Eigen::Index K, double dt) {
        long unusable = 0;
        for (Eigen::Index j = 0; j < K; ++j) {
            column[j] = 0.0 - (x[j] * dt + y[j] * dt);
            unusable |= static_cast<long>(!usable(x[j])) | static_cast<long>(!usable(y[j]));
        }
        return unusable;
    }

    // Every term, from rates in C order (a_col = b_col = 1): each row is read straight along.
    QUORAL_ALWAYS_INLINE long rows(Eigen::Index K) const {
        long unusable = 0;
        for (Eigen::Index i = 0; i < K; ++i) unusable |= row(a + i * a_row, b + i * b_row, g + i * lda, K, dt);
        return unusable;
    }

    // Terms 0 .. `terms` - 1 (a multiple of column_block), from rates in Fortran order (a_row =
    // b_row = 1): column_block terms at a time, so that each column of the rates is read a few
    // entries at a time and each block column written straight along.
    long blocks(Eigen::Index terms, Eigen::Index K) const {
        long unusable = 0;
        for (Eigen::Index i = 0; i < terms; i += column_block)
            for (Eigen::Index c = i; c < i + column_block; ++c) unusable |= strided(c, 0, K);
        return unusable;
    }
};

}  // namespace quoral::population::balance_equation::detail

#ifdef QUORAL_X86_SIMD
namespace quoral::detail::avx2 {
// Transposed::rows in AVX2.
__attribute__((target("avx2,fma"))) inline long transposed_rows(
    const quoral::population::balance_equation::detail::Transposed& t, Eigen::Index K) {
    return t.rows(K);
}
// The entries of terms i .. i + ni - 1 for terms j .. j + nj - 1 (ni, nj in 1 .. 4; a and b at
// rate (i, j), g at entry (j, i), see Transposed): each rate matrix read as up to four vectors of
// four terms i, the entries computed as vectors, transposed in registers and stored as up to four
// vectors down the block columns. A block at the edge reads and writes under masks: lanes beyond
// ni or nj are neither read nor written (a masked lane holds 0, a usable rate). Returns
// `unusable` with the lanes of a rate that is negative or not finite set.
template <bool Edge>
__attribute__((target("avx2,fma"))) QUORAL_ALWAYS_INLINE __m256d transposed_4x4(
    const quoral::population::balance_equation::detail::Transposed& t, Eigen::Index i, Eigen::Index j, __m256d dt,
    __m256d unusable, int ni = 4, int nj = 4) {
    const Eigen::Index a_col = t.a_col, b_col = t.b_col, lda = t.lda;
    const double *a = t.a + i + j * a_col, *b = t.b + i + j * b_col;
    double* g = t.g + j + i * lda;
    const __m256d zero = _mm256_setzero_pd(), inf = _mm256_set1_pd(std::numeric_limits<double>::infinity());
    const __m256i lanes = _mm256_set_epi64x(3, 2, 1, 0);
    const __m256i i_mask = _mm256_cmpgt_epi64(_mm256_set1_epi64x(ni), lanes);
    __m256d v[4];
    for (int r = 0; r < 4; ++r) {
        if (Edge && r >= nj) {
            v[r] = zero;
            continue;
        }
        const __m256d x = Edge ? _mm256_maskload_pd(a + r * a_col, i_mask) : _mm256_loadu_pd(a + r * a_col);
        const __m256d y = Edge ? _mm256_maskload_pd(b + r * b_col, i_mask) : _mm256_loadu_pd(b + r * b_col);
        v[r] = _mm256_sub_pd(zero, _mm256_add_pd(_mm256_mul_pd(x, dt), _mm256_mul_pd(y, dt)));
        // not >= 0, or not < inf (NaN is both)
        unusable = _mm256_or_pd(unusable, _mm256_or_pd(_mm256_cmp_pd(x, zero, _CMP_NGE_UQ),
                                                       _mm256_cmp_pd(x, inf, _CMP_NLT_UQ)));
        unusable = _mm256_or_pd(unusable, _mm256_or_pd(_mm256_cmp_pd(y, zero, _CMP_NGE_UQ),
                                                       _mm256_cmp_pd(y, inf, _CMP_NLT_UQ)));
    }
    const __m256d l01 = _mm256_unpacklo_pd(v[0], v[1]), h01 = _mm256_unpackhi_pd(v[0], v[1]),
                  l23 = _mm256_unpacklo_pd(v[2], v[3]), h23 = _mm256_unpackhi_pd(v[2], v[3]);
    const __m256d columns[4] = {_mm256_permute2f128_pd(l01, l23, 0x20), _mm256_permute2f128_pd(h01, h23, 0x20),
                                _mm256_permute2f128_pd(l01, l23, 0x31), _mm256_permute2f128_pd(h01, h23, 0x31)};
    if (!Edge) {
        for (int c = 0; c < 4; ++c) _mm256_storeu_pd(g + c * lda, columns[c]);
        return unusable;
    }
    const __m256i j_mask = _mm256_cmpgt_epi64(_mm256_set1_epi64x(nj), lanes);
    for (int c = 0; c < ni; ++c) _mm256_maskstore_pd(g + c * lda, j_mask, columns[c]);
    return unusable;
}

// Transposed::blocks over every term, four terms i by four terms j at a time, in bands of `band`
// terms i: each four columns of the rates are read straight down the band (what the prefetchers
// follow), and the band's block columns, written four entries at a time, stay in the cache from
// one four terms j to the next. The last 1-3 terms of either kind go through the masked blocks.
__attribute__((target("avx2,fma"))) inline long transposed_blocks(
    const quoral::population::balance_equation::detail::Transposed& t, Eigen::Index K) {
    static_assert(quoral::population::balance_equation::detail::column_block == 4, "four lanes of a register");
    constexpr Eigen::Index band = 32;
    const Eigen::Index whole = K - K % 4;  // terms in whole fours
    const int rest = static_cast<int>(K % 4);
    const __m256d dt = _mm256_set1_pd(t.dt);
    __m256d unusable = _mm256_setzero_pd();
    for (Eigen::Index i0 = 0; i0 < whole; i0 += band) {
        const Eigen::Index i1 = std::min(i0 + band, whole);
        for (Eigen::Index j = 0; j < whole; j += 4)
            for (Eigen::Index i = i0; i < i1; i += 4)
                unusable = transposed_4x4<false>(t, i, j, dt, unusable);
        if (rest > 0)
            for (Eigen::Index i = i0; i < i1; i += 4)
                unusable = transposed_4x4<true>(t, i, whole, dt, unusable, 4, rest);
    }
    if (rest > 0)
        for (Eigen::Index j = 0; j < K; j += 4)
            unusable = transposed_4x4<true>(t, whole, j, dt, unusable, rest,
                                            static_cast<int>(std::min<Eigen::Index>(4, K - j)));
    return _mm256_movemask_pd(unusable);
}
}  // namespace quoral::detail::avx2
#endif

namespace quoral::population::balance_equation::detail {

// The K x K top of a stage block from the two rate matrices (any layout), 0 on its diagonal (a
// term's rate to itself is not read); nonzero where a rate is negative or not finite.
template <typename M>
long negated_transposes(const M& R_ij, const M& R_ji, Eigen::Index K, double dt, double* g, Eigen::Index lda) {
    const Transposed t{R_ij.data(),        R_ji.data(), R_ij.innerStride(), R_ij.outerStride(), R_ji.innerStride(),
                       R_ji.outerStride(), g,           lda,                dt};
#ifdef QUORAL_X86_SIMD
    const bool avx2 = quoral::detail::has_avx2_fma();
#endif
    long unusable = 0;
    Eigen::Index done = 0;  // terms i below this are filled
    if (t.a_col == 1 && t.b_col == 1) {
#ifdef QUORAL_X86_SIMD
        unusable = avx2 ? quoral::detail::avx2::transposed_rows(t, K) : t.rows(K);
#else
        unusable = t.rows(K);
#endif
        done = K;
    } else if (t.a_row == 1 && t.b_row == 1) {
#ifdef QUORAL_X86_SIMD
        if (avx2) {
            unusable = quoral::detail::avx2::transposed_blocks(t, K);
            done = K;
        }
#endif
        if (done < K) {  // whole fours of terms here, the rest entry by entry below
            done = K - K % column_block;
            unusable = t.blocks(done, K);
        }
    }
    for (; done < K; ++done) unusable |= t.strided(done, 0, K);
    // A diagonal rate may hold anything: where a check failed, ask again without the diagonal.
    if (unusable) {
        unusable = 0;
        for (Eigen::Index i = 0; i < K; ++i) unusable |= t.strided(i, 0, i) | t.strided(i, i + 1, K);
    }
    for (Eigen::Index i = 0; i < K; ++i) g[i + i * lda] = 0.0;
    return unusable;
}

}  // namespace quoral::population::balance_equation::detail

namespace quoral::population::balance_equation {

namespace detail {

using quoral::detail::entry;
using quoral::detail::invalid_argument;
using quoral::detail::number;

// Argument names as the caller sees them: the per-point form names the point's entry of its
// own arguments. Built only for an error message.
struct Names {
    std::ptrdiff_t x = -1;  // spatial point, -1 for the single-point form
    std::string n() const { return x < 0 ? "n_ZK" : point("n_t_XZK"); }
    std::string R_ij() const { return x < 0 ? "R_ij_ZKK" : point("R_ij_XZKK"); }
    std::string R_ji() const { return x < 0 ? "R_ji_ZKK" : point("R_ji_XZKK"); }
    std::string R_ik() const { return x < 0 ? "R_ik_ZK" : point("R_ik_XZK"); }
    std::string R_ki() const { return x < 0 ? "R_ki_ZK" : point("R_ki_XZK"); }
    std::string point(const char* name) const { return entry(name, x); }
    // Term k of stage z, as an entry of the populations.
    std::string term(std::size_t z, Eigen::Index k) const { return entry(entry(n(), static_cast<Eigen::Index>(z)), k); }
};

template <typename M>
std::string shape(const M& m) {
    return std::to_string(m.rows()) + " x " + std::to_string(m.cols());
}

inline std::string entries(Eigen::Index have, Eigen::Index want, const char* relation) {
    return " has " + quoral::detail::counted(have, "entry", "entries") + ", " + relation + std::to_string(want) +
           " expected";
}

// Checks that the rate lists describe one element consistently and returns its term count K.
// One entry per stage in R_ij, R_ji and R_ik (a list that left out the highest stage's empty
// entry would otherwise drop a stage silently), square stage blocks, coupling vectors with one
// rate per term of their stage, and a first term in every stage that receives ionizations.
template <typename Ms, typename Vs>
Eigen::Index check_rates(const Ms& R_ij_ZKK, const Ms& R_ji_ZKK, const Vs& R_ik_ZK, const Vs& R_ki_ZK, const Names& names) {
    const auto Z = static_cast<Eigen::Index>(R_ij_ZKK.size());
    const auto count = [](std::size_t n) { return static_cast<Eigen::Index>(n); };
    if (count(R_ji_ZKK.size()) != Z) invalid_argument(names.R_ji() + entries(count(R_ji_ZKK.size()), Z, ""));
    if (count(R_ik_ZK.size()) != Z)
        invalid_argument(names.R_ik() + entries(count(R_ik_ZK.size()), Z, "one per stage, "));
    if (Z == 0) invalid_argument(names.R_ik() + " is empty");
    if (count(R_ki_ZK.size()) < Z - 1)
        invalid_argument(names.R_ki() + entries(count(R_ki_ZK.size()), Z - 1, "at least "));
    Eigen::Index K = 0;
    for (std::size_t z = 0; z < R_ij_ZKK.size(); ++z) {
        const auto& A = R_ij_ZKK[z];
        const auto& B = R_ji_ZKK[z];
        const Eigen::Index K_z = A.rows();
        if (A.cols() != K_z) invalid_argument(entry(names.R_ij(), z) + " is " + shape(A) + ", a square matrix expected");
        if (B.rows() != K_z || B.cols() != K_z)
            invalid_argument(entry(names.R_ji(), z) + " is " + shape(B) + ", " + shape(A) + " expected");
        if (z + 1 < R_ij_ZKK.size()) {
            if (R_ik_ZK[z].size() != K_z)
                invalid_argument(entry(names.R_ik(), z) + entries(R_ik_ZK[z].size(), K_z, "one per term, "));
            if (R_ki_ZK[z].size() != K_z)
                invalid_argument(entry(names.R_ki(), z) + entries(R_ki_ZK[z].size(), K_z, "one per term, "));
            if (R_ij_ZKK[z + 1].rows() == 0)
                invalid_argument(entry(names.R_ij(), z + 1) + " is empty, but stage " + std::to_string(z) +
                                 " ionizes into it");
        }
        K += K_z;
    }
    return K;
}

// The entries of all stages' vectors: the length of p_K.
template <typename Vs>
Eigen::Index terms(const Vs& n_ZK) {
    Eigen::Index K = 0;
    for (const auto& n : n_ZK) K += n.size();
    return K;
}

// The side of S_KK for the caller that allocates it before the call: the stage blocks' rows
// summed, or 0 where a block is not square (check_rates refuses that), so that no K^2 doubles
// are reserved for a wrong argument.
template <typename Ms>
Eigen::Index block_terms(const Ms& R_ij_ZKK) {
    Eigen::Index K = 0;
    for (const auto& R : R_ij_ZKK) {
        if (R.rows() != R.cols()) return 0;
        K += R.rows();
    }
    return K;
}

// The populations must cover the K terms of the rates. Split one entry per stage, each entry
// must hold its own stage's terms: with the same total, stages given in another order would
// be stepped as each other's terms. A split of another shape (one vector for all) is read in
// term order.
template <typename Ns, typename Ms>
void check_populations(const Ns& n_ZK, const Ms& R_ij_ZKK, Eigen::Index K, const Names& names) {
    if (n_ZK.size() == R_ij_ZKK.size()) {
        for (std::size_t z = 0; z < n_ZK.size(); ++z)
            if (n_ZK[z].size() != R_ij_ZKK[z].rows())
                invalid_argument(entry(names.n(), z) + " holds " +
                                 quoral::detail::counted(n_ZK[z].size(), "population", "populations") +
                                 ", but the rates of stage " + std::to_string(z) + " are for " +
                                 quoral::detail::counted(R_ij_ZKK[z].rows(), "term", "terms"));
        return;
    }
    Eigen::Index total = 0;
    for (const auto& n : n_ZK) total += n.size();
    if (total != K)
        invalid_argument(names.n() + " holds " + quoral::detail::counted(total, "population", "populations") +
                         ", the rates " + quoral::detail::counted(K, "term", "terms"));
}

// Writes I - Q dt for the rates into M (K x K, resized only when K changes), with the same
// operations as building S_KK, then Q_KK, then I - Q_KK dt, so the step agrees with P_KK to the
// last bit of the operator.
template <typename Ms, typename Vs>
void step_matrix(const Ms& R_ij_ZKK, const Ms& R_ji_ZKK, const Vs& R_ik_ZK, const Vs& R_ki_ZK, double Delta_t,
                 Eigen::Index K, Eigen::MatrixXd& M) {
    M.setZero(K, K);
    // M holds Q = S^T off the diagonal first; the diagonal of S never enters Q.
    const std::size_t Z = R_ij_ZKK.size();
    Eigen::Index off = 0;
    for (std::size_t z = 0; z < Z; ++z) {
        const auto& A = R_ij_ZKK[z];
        const auto& B = R_ji_ZKK[z];
        const Eigen::Index K_z = A.rows();
        for (Eigen::Index i = 0; i < K_z; ++i)
            for (Eigen::Index j = 0; j < K_z; ++j)
                if (i != j) M(off + j, off + i) = A(i, j) + B(i, j);
        if (z + 1 < Z) {
            for (Eigen::Index k = 0; k < K_z; ++k) {
                M(off + K_z, off + k) = R_ik_ZK[z][k];  // S(off + k, off + K_z): ionization to the next stage
                M(off + k, off + K_z) = R_ki_ZK[z][k];  // S(off + K_z, off + k): recombination back
            }
        }
        off += K_z;
    }
    // Q(i, i) = -(sum of S(i, j) over j != i), the column sum of Q above the diagonal and below.
    for (Eigen::Index i = 0; i < K; ++i) {
        double s = 0.0;
        for (Eigen::Index j = 0; j < K; ++j)
            if (j != i) s = s + M(j, i);
        M(i, i) = -s;
    }
    for (Eigen::Index i = 0; i < K; ++i)
        for (Eigen::Index j = 0; j < K; ++j) M(j, i) = (j == i ? 1.0 : 0.0) - M(j, i) * Delta_t;
}

// The refusals of a step, each saying what the caller can change.
[[noreturn]] inline void product_overflows(const std::string& rate, double value, double Delta_t) {
    invalid_argument("Delta_t is too long for the rates: " + rate + " x Delta_t = " + number(value) + " x " +
                     number(Delta_t) + " is beyond double's range; take shorter steps");
}

// The pivot of a term's column is 1 + Delta_t times the rates out of it (less what elimination
// has moved on); beyond max_pivot the 1 would be lost below it.
[[noreturn]] inline void sum_overflows(const std::string& term) {
    invalid_argument("Delta_t is too long for the rates: the rates out of " + term +
                     " x Delta_t add up to more than 1e300; take shorter steps");
}

// With rates and dt >= 0 the step is solved by its column sums and is never singular; other
// inputs (negative rates) take a pivoting LU, which can be.
[[noreturn]] inline void singular_step(const std::string& cause) {
    invalid_argument("Delta_t and the rates give a singular step operator (negative rates" + cause + ")");
}

// A step back in time has no meaning for the rate equations (and its operator may be singular).
inline void check_step_length(double Delta_t) {
    if (Delta_t < 0.0) invalid_argument("Delta_t must not be negative");
    if (!std::isfinite(Delta_t)) invalid_argument("Delta_t must be finite");
}

// The name of the first rate the step reads, argument after argument, for which pred(rate) holds
// (its value in `value`), or an empty name. Only an error message looks for it.
template <typename Ms, typename Vs, typename Pred>
std::string find_rate(const Ms& R_ij_ZKK, const Ms& R_ji_ZKK, const Vs& R_ik_ZK, const Vs& R_ki_ZK,
                      const Names& names, Pred&& pred, double& value) {
    const std::size_t Z = R_ij_ZKK.size();
    for (const bool excitation : {true, false}) {
        const Ms& R = excitation ? R_ij_ZKK : R_ji_ZKK;
        for (std::size_t z = 0; z < Z; ++z)
            for (Eigen::Index i = 0; i < R[z].rows(); ++i)
                for (Eigen::Index j = 0; j < R[z].cols(); ++j)
                    if (i != j && pred(value = R[z](i, j)))
                        return entry(entry(excitation ? names.R_ij() : names.R_ji(), z), i, j);
    }
    for (const bool ionization : {true, false}) {
        const Vs& R = ionization ? R_ik_ZK : R_ki_ZK;
        for (std::size_t z = 0; z + 1 < Z; ++z)
            for (Eigen::Index k = 0; k < R[z].size(); ++k)
                if (pred(value = R[z][k]))
                    return entry(entry(ionization ? names.R_ik() : names.R_ki(), z), k);
    }
    return {};
}

// Why the rates give no finite step: a rate that is not finite, a rate whose product with dt
// overflows, the rates out of term `term` (if given) adding up beyond max_pivot, or else a
// singular operator of negative rates.
template <typename Ms, typename Vs>
[[noreturn]] void refuse_step(const Ms& R_ij_ZKK, const Ms& R_ji_ZKK, const Vs& R_ik_ZK, const Vs& R_ki_ZK,
                              double Delta_t, const Names& names, const std::string& term) {
    double value = 0.0;
    const auto rate = [&](auto pred) { return find_rate(R_ij_ZKK, R_ji_ZKK, R_ik_ZK, R_ki_ZK, names, pred, value); };
    if (const std::string name = rate([](double r) { return !std::isfinite(r); }); !name.empty())
        invalid_argument(name + " must be finite");
    if (const std::string name = rate([&](double r) { return std::isinf(r * Delta_t); }); !name.empty())
        product_overflows(name, value, Delta_t);
    if (!term.empty()) sum_overflows(term);
    const std::string name = rate([](double r) { return r < 0.0; });
    singular_step(name.empty() ? "" : ": " + name + " = " + number(value));
}

// Population k of stage z, refused if negative (NaN passes, and gives NaN).
template <typename Vs>
double population(const Vs& n_ZK, std::size_t z, Eigen::Index k, const Names& names) {
    const double v = n_ZK[z][k];
    if (v < 0.0) invalid_argument(names.term(z, k) + " must not be negative");
    return v;
}

// The populations of one point, relative to their total: p = n 2^-e with 2^-e the power of two
// that brings the total of the finite populations into [0.5, 1). A power of two scales exactly
// (but for a result below double's normal range), so the step's values are those of n, only
// shifted in exponent: every intermediate of the solve stays below 1e300 times the total and
// what a term passes on does not underflow however small or large the populations are.
class Scale {
   public:
    // Refuses negative populations, by name.
    template <typename Vs>
    void load(const Vs& n_ZK, const Names& names, Eigen::VectorXd& p) {
        double total = 0.0, biggest = 0.0;
        for (std::size_t z = 0; z < n_ZK.size(); ++z) {
            const auto& n = n_ZK[z];
            for (Eigen::Index k = 0; k < n.size(); ++k) {
                const double v = population(n_ZK, z, k, names);
                if (v < std::numeric_limits<double>::infinity()) {  // NaN and inf pass through, unscaled
                    total = total + v;
                    biggest = std::max(biggest, v);
                }
            }
        }
        e_ = 0;
        if (biggest > 0.0) {
            if (!(total >= std::numeric_limits<double>::min() && total < std::numeric_limits<double>::infinity())) {
                // The plain sum overflowed or lost digits below the normal range: sum relative to
                // the largest population instead.
                int e_biggest = 0;
                std::frexp(biggest, &e_biggest);
                const PowerOfTwo down(-e_biggest);
                total = 0.0;
                for (const auto& n : n_ZK)
                    for (Eigen::Index k = 0; k < n.size(); ++k)
                        if (n[k] < std::numeric_limits<double>::infinity()) total = total + down(n[k]);
                std::frexp(total, &e_);
                e_ += e_biggest;
            } else {
                std::frexp(total, &e_);
            }
        }
        const PowerOfTwo down(-e_);
        Eigen::Index off = 0;
        for (const auto& n : n_ZK) {
            for (Eigen::Index k = 0; k < n.size(); ++k) p[off + k] = down(n[k]);
            off += n.size();
        }
    }

    // The populations as they are, shaped like n_ZK (a step of no time), into stage(z, K_z).
    template <typename Vs, typename Sink>
    static void copy(const Vs& n_ZK, const Names& names, Sink&& stage) {
        for (std::size_t z = 0; z < n_ZK.size(); ++z) {
            auto&& v = stage(z, n_ZK[z].size());
            for (Eigen::Index k = 0; k < v.size(); ++k) v[k] = population(n_ZK, z, k, names);
        }
    }

    // The result in the populations' own scale, shaped like n_ZK, into stage(z, K_z); false
    // (the result unfinished) if a population would exceed double's range, its name in `too_big`.
    template <typename Vs, typename Sink>
    bool unload(const Eigen::VectorXd& p, const Vs& n_ZK, const Names& names, Sink&& stage,
                std::string& too_big) const {
        const PowerOfTwo up(e_);
        Eigen::Index off = 0;
        for (std::size_t z = 0; z < n_ZK.size(); ++z) {
            const Eigen::Index K_z = n_ZK[z].size();
            auto&& v = stage(z, K_z);
            for (Eigen::Index k = 0; k < K_z; ++k) {
                v[k] = up(p[off + k]);
                if (std::isinf(v[k]) && std::isfinite(p[off + k])) {
                    too_big = names.term(z, k);
                    return false;
                }
            }
            off += K_z;
        }
        return true;
    }

   private:
    // Multiplies by 2^e, exactly unless the result is below the normal range; one factor where
    // 2^e is a double, ldexp beyond.
    class PowerOfTwo {
       public:
        explicit PowerOfTwo(int e) : e_(e), single_(e >= -1022 && e <= 1023), factor_(single_ ? std::ldexp(1.0, e) : 0.0) {}
        double operator()(double v) const { return single_ ? v * factor_ : std::ldexp(v, e_); }

       private:
        int e_;
        bool single_;
        double factor_;
    };

    int e_ = 0;
};

// Stepper::step's sink for the stage list `out` (stage z is out[z], already of its size).
template <typename Out>
auto into_stages(Out& out) {
    return [&out](std::size_t z, Eigen::Index K_z) -> auto& {
        quoral::detail::require_result(out[z], K_z);
        return out[z];
    };
}

// One step at one point. The buffers live across spatial points, so a run over many points of
// the same element allocates nothing after the first.
//
// With rates and dt >= 0 the step solves (I - Q dt) p' = p by its column sums (SlackLU): every
// population comes out non-negative, the total is kept to rounding, and a long step tends to the
// steady state instead of losing the 1 of the identity beside rates x dt. The stages couple only
// through the first term of the next stage, so elimination in term order (which needs no
// pivoting here) is stage by stage: each stage block is factored with two rows below it, the
// ionizations into the next stage's first term and the slacks, and passes on one slack and one
// right-hand-side entry to the next stage. Other inputs (negative rates) take one LU with
// partial pivoting of the whole matrix. Either solves for the populations relative to their
// total (Scale).
class Stepper {
   public:
    // The result goes into stage(z, K_z): stage z of the result, K_z entries to write.
    template <typename Ns, typename Ms, typename Vs, typename Sink>
    void step(const Ns& n_ZK, const Ms& R_ij_ZKK, const Ms& R_ji_ZKK, const Vs& R_ik_ZK, const Vs& R_ki_ZK,
              double Delta_t, const Names& names, Sink&& stage) {
        const Eigen::Index K = check_rates(R_ij_ZKK, R_ji_ZKK, R_ik_ZK, R_ki_ZK, names);
        check_populations(n_ZK, R_ij_ZKK, K, names);
        check_step_length(Delta_t);
        // No time passes: the populations as they are, at any scale (the rates are checked as
        // for any step).
        if (Delta_t == 0.0) {
            double value = 0.0;
            const std::string rate = find_rate(R_ij_ZKK, R_ji_ZKK, R_ik_ZK, R_ki_ZK, names,
                                               [](double r) { return !std::isfinite(r); }, value);
            if (!rate.empty()) invalid_argument(rate + " must be finite");
            Scale::copy(n_ZK, names, stage);
            return;
        }
        p_.resize(K);
        scale_.load(n_ZK, names, p_);
        const bool by_stages = solve_by_stages(R_ij_ZKK, R_ji_ZKK, R_ik_ZK, R_ki_ZK, Delta_t, names);
        if (!by_stages) solve_whole(R_ij_ZKK, R_ji_ZKK, R_ik_ZK, R_ki_ZK, Delta_t, K, names);
        std::string too_big;
        if (!scale_.unload(p_next_, n_ZK, names, stage, too_big)) {
            // Conserving populations exceed double only where their total does; a solve of
            // negative rates can also grow them.
            if (!by_stages) refuse_step(R_ij_ZKK, R_ji_ZKK, R_ik_ZK, R_ki_ZK, Delta_t, names, "");
            invalid_argument("the step takes " + too_big +
                             " beyond double's range (1.8e308); give the populations in a larger unit");
        }
    }

   private:
    template <typename Ms, typename Vs>
    void solve_whole(const Ms& R_ij_ZKK, const Ms& R_ji_ZKK, const Vs& R_ik_ZK, const Vs& R_ki_ZK, double Delta_t,
                     Eigen::Index K, const Names& names) {
        Eigen::MatrixXd& M = lu_.matrix();
        step_matrix(R_ij_ZKK, R_ji_ZKK, R_ik_ZK, R_ki_ZK, Delta_t, K, M);
        // A non-finite or singular I - Q dt has no finite step operator.
        for (Eigen::Index i = 0; i < K; ++i)
            if (!M.col(i).allFinite()) {
                std::size_t z = 0;
                Eigen::Index k = i;
                while (k >= R_ij_ZKK[z].rows()) k -= R_ij_ZKK[z++].rows();
                refuse_step(R_ij_ZKK, R_ji_ZKK, R_ik_ZK, R_ki_ZK, Delta_t, names, names.term(z, k));
            }
        lu_.factor();
        if (lu_.singular()) refuse_step(R_ij_ZKK, R_ji_ZKK, R_ik_ZK, R_ki_ZK, Delta_t, names, "");
        p_next_ = p_;
        lu_.solve(p_next_);
        if (!p_next_.allFinite() && p_.allFinite()) refuse_step(R_ij_ZKK, R_ji_ZKK, R_ik_ZK, R_ki_ZK, Delta_t, names, "");
    }

    // Stage z's block of I - Q dt as SlackLU takes it: the off-diagonal entries -S(i, j) dt at
    // (j, i), then the row of ionizations into the next stage's first term, then the negated
    // slacks (1; for the first term of a higher stage, what the elimination of the stage below
    // left of it). Each rate is multiplied by dt before two are added, so that only a sum that
    // truly exceeds double overflows. False if a rate is negative or not finite.
    template <typename Ms, typename Vs>
    static bool stage_block(const Ms& R_ij_ZKK, const Ms& R_ji_ZKK, const Vs& R_ik_ZK, double Delta_t,
                            std::size_t z, double first_slack, Eigen::MatrixXd& G) {
        const auto& R_ij = R_ij_ZKK[z];
        const auto& R_ji = R_ji_ZKK[z];
        const Eigen::Index K_z = R_ij.rows();
        const bool ionizes = z + 1 < R_ij_ZKK.size();
        G.resize(K_z + 2, K_z);
        long unusable = negated_transposes(R_ij, R_ji, K_z, Delta_t, G.data(), K_z + 2);
        for (Eigen::Index i = 0; i < K_z; ++i) {
            if (ionizes) unusable |= static_cast<long>(!usable(R_ik_ZK[z][i]));
            G(K_z, i) = ionizes ? 0.0 - R_ik_ZK[z][i] * Delta_t : 0.0;
            G(K_z + 1, i) = -1.0;
        }
        if (K_z > 0) G(K_z + 1, 0) = -first_slack;
        return unusable == 0;
    }

    // Elimination over the stages; false (nothing solved) unless every rate is finite and
    // non-negative.
    template <typename Ms, typename Vs>
    bool solve_by_stages(const Ms& R_ij_ZKK, const Ms& R_ji_ZKK, const Vs& R_ik_ZK, const Vs& R_ki_ZK, double Delta_t,
                         const Names& names) {
        const std::size_t Z = R_ij_ZKK.size();
        if (lus_.size() < Z) {
            lus_.resize(Z);
            u_.resize(Z);
            y_.resize(Z);
        }
        p_next_.resize(p_.size());
        // Forward: factor each stage block and solve with its L; the recombination column into
        // the next stage's first term gives that term's slack, and the ionization row its
        // right-hand side.
        double first_slack = 1.0;
        Eigen::Index off = 0;
        for (std::size_t z = 0; z < Z; ++z) {
            quoral::detail::SlackLU& lu = lus_[z];
            Eigen::MatrixXd& G = lu.matrix();
            if (!stage_block(R_ij_ZKK, R_ji_ZKK, R_ik_ZK, Delta_t, z, first_slack, G)) return false;
            const Eigen::Index K_z = G.cols();
            y_[z] = p_.segment(off, K_z);
            if (z > 0) {
                const Eigen::MatrixXd& below = lus_[z - 1].factors();
                const Eigen::Index K_b = below.cols();
                double pumped = 0.0;  // L's ionization row (<= 0) times the lower stage's solution (>= 0)
                for (Eigen::Index k = 0; k < K_b; ++k) pumped = pumped - below(K_b, k) * y_[z - 1][k];
                if (K_z > 0) y_[z][0] = y_[z][0] + pumped;
            }
            if (!lu.factor())
                refuse_step(R_ij_ZKK, R_ji_ZKK, R_ik_ZK, R_ki_ZK, Delta_t, names, names.term(z, lu.failed_column()));
            lu.solve_lower(y_[z].data());
            if (z + 1 < Z) {
                // U's column of the next stage's first term: L^-1 times the recombinations (<= 0).
                Eigen::VectorXd& u = u_[z];
                u.resize(K_z);
                for (Eigen::Index k = 0; k < K_z; ++k) {
                    if (!usable(R_ki_ZK[z][k])) return false;
                    u[k] = 0.0 - R_ki_ZK[z][k] * Delta_t;
                    if (std::isinf(u[k])) refuse_step(R_ij_ZKK, R_ji_ZKK, R_ik_ZK, R_ki_ZK, Delta_t, names, "");
                }
                lu.solve_lower(u.data());
                const Eigen::MatrixXd& F = lu.factors();
                first_slack = 1.0;
                for (Eigen::Index k = 0; k < K_z; ++k) first_slack = first_slack + F(K_z + 1, k) * u[k];
            }
            off += K_z;
        }
        // Back substitution: x_z = U_z^-1 (y_z - u_z x_{z+1}[0]).
#ifdef QUORAL_AVX2_KERNEL
        if (quoral::detail::use_avx2_kernel()) {
            back_substitute<quoral::detail::kernels::Avx2>(Z, off);
            return true;
        }
#endif
        back_substitute<quoral::detail::kernels::Generic>(Z, off);
        return true;
    }

    // y[0..n) -= col[0..n) x for a term with pivot d and the column col of U above it (<= 0):
    // x = through / d is what the term keeps, `through` what passes through it in the step.
    // Where x falls below double's normal range, the products are formed from `through` and d
    // scaled by a power of two instead, so what the term passes on keeps its digits however
    // little stays in it, as it does where the terms it feeds are numbered after it.
    template <class Kernel>
    static void pass_on(Eigen::Index n, const double* col, double through, double d, double x, double* y) {
        if (!(x < std::numeric_limits<double>::min()) || through == 0.0) return Kernel::axpy_minus(n, x, col, y);
        int e_z = 0, e_d = 0;
        std::frexp(through, &e_z);
        std::frexp(d, &e_d);
        const int e = e_d - e_z - 8;                     // x 2^e lies in [2^-9, 2^-7)
        const double x_up = std::ldexp(through, e) / d;  // exact scaling: through 2^e is below d
        for (Eigen::Index i = 0; i < n; ++i) y[i] = y[i] - std::ldexp(col[i] * x_up, -e);
    }

    // x_z = U_z^-1 (y_z - u_z x_{z+1}[0]) for z = Z - 1 .. 0, into p_next_ (off is the end of
    // the terms). Each stage passes its first term's throughput and pivot to the stage below.
    template <class Kernel>
    void back_substitute(std::size_t Z, Eigen::Index off) {
        double z_first = 0.0, d_first = 1.0;
        for (std::size_t z = Z; z-- > 0;) {
            double* y = y_[z].data();
            const Eigen::Index K_z = y_[z].size();
            off -= K_z;
            if (z + 1 < Z)
                pass_on<quoral::detail::kernels::Generic>(K_z, u_[z].data(), z_first, d_first, p_next_[off + K_z], y);
            const Eigen::MatrixXd& F = lus_[z].factors();
            const Eigen::Index lda = F.rows();
            for (Eigen::Index k = K_z; k-- > 0;) {
                const double through = y[k], pivot = F(k, k);
                y[k] = through / pivot;
                pass_on<Kernel>(k, F.data() + k * lda, through, pivot, y[k], y);
                if (k == 0) z_first = through, d_first = pivot;
            }
            p_next_.segment(off, K_z) = y_[z];
        }
    }

    quoral::detail::DenseLU lu_;
    std::vector<quoral::detail::SlackLU> lus_;
    std::vector<Eigen::VectorXd> u_, y_;
    Eigen::VectorXd p_, p_next_;
    Scale scale_;
};

}  // namespace detail

// Generator of the rate equations: the transpose of S with minus each term's total outgoing rate
// (the diagonal of S excluded) on the diagonal. A term whose rates out are infinite, or add up
// beyond double, has no generator column: refused by name rather than given -inf.
inline void Q_KK(MatrixOut Q, MatrixView const& S_KK) {
    const Eigen::Index n = std::min(S_KK.rows(), S_KK.cols());
    quoral::detail::require_result(Q, S_KK.cols(), S_KK.rows());
    Q = S_KK.transpose();
    for (Eigen::Index i = 0; i < n; ++i) {
        // Summing the off-diagonal entries alone: subtracting S(i, i) from the full row sum
        // cancels when S(i, i) is large and breaks the zero column sums.
        double s = 0.0;
        for (Eigen::Index j = 0; j < S_KK.cols(); ++j) {
            if (j == i) continue;
            if (std::isinf(Q(j, i))) quoral::detail::invalid_argument(detail::entry("S_KK", i, j) + " must be finite");
            s = s + Q(j, i);
        }
        if (std::isinf(s)) {
            const std::string term = std::to_string(i);
            quoral::detail::invalid_argument("the rates out of term " + term + " (row " + term +
                                             " of S_KK) add up beyond double's range (1.8e308); give them in a "
                                             "longer unit of time");
        }
        Q(i, i) = -s;
    }
}

inline Eigen::MatrixXd Q_KK(MatrixView const& S_KK) {
    Eigen::MatrixXd Q(S_KK.cols(), S_KK.rows());
    Q_KK(Q, S_KK);
    return Q;
}

// Step operator (I - Q dt)^-1 of one backward Euler step.
//
// A generator (entries >= 0 off the diagonal, columns that sum to 0 up to the rounding of their
// diagonal, or below 0 where a column loses population to outside) with dt >= 0 is inverted by
// its column sums, as the step is solved: P >= 0 entry by entry, with columns that sum to 1 (or
// less, where population leaves). Any other Q takes an LU with partial pivoting.
inline void P_KK(MatrixOut P, MatrixView const& Q_KK, double const& Delta_t) {
    if (Q_KK.rows() != Q_KK.cols())
        quoral::detail::invalid_argument("Q_KK is " + detail::shape(Q_KK) + ", a square matrix expected");
    detail::check_step_length(Delta_t);
    quoral::detail::require_entries<quoral::detail::Finite>("Q_KK", Q_KK);
    const Eigen::Index K = Q_KK.rows();
    quoral::detail::require_result(P, K, K);
    // Where I - Q dt has no finite factors: an entry of Q dt that overflows, else the rates out
    // of a term adding up beyond 1e300.
    const auto too_long = [&](Eigen::Index column) {
        for (Eigen::Index i = 0; i < K; ++i)
            for (Eigen::Index j = 0; j < K; ++j)
                if (std::isinf(Q_KK(j, i) * Delta_t))
                    detail::product_overflows(detail::entry("Q_KK", j, i), Q_KK(j, i), Delta_t);
        detail::sum_overflows("term " + std::to_string(column) + " (column " + std::to_string(column) + " of Q_KK)");
    };
    constexpr double eps = std::numeric_limits<double>::epsilon();
    // Each column's loss: minus its sum, which for Q_KK's own diagonal is 0 or rounding.
    Eigen::VectorXd loss(K);
    bool generator = true;
    for (Eigen::Index i = 0; i < K && generator; ++i) {
        double off = 0.0;
        for (Eigen::Index j = 0; j < K; ++j) {
            if (j == i) continue;
            generator = generator && Q_KK(j, i) >= 0.0;
            off = off + Q_KK(j, i);
        }
        const double d = -Q_KK(i, i) - off;
        const double rounding = 4.0 * static_cast<double>(K + 1) * eps * (std::abs(Q_KK(i, i)) + off);
        if (d < -rounding) generator = false;
        loss[i] = d > rounding ? d : 0.0;
    }
    if (generator) {
        quoral::detail::SlackLU lu;
        Eigen::MatrixXd& G = lu.matrix();
        G.resize(K + 1, K);
        for (Eigen::Index i = 0; i < K; ++i) {
            for (Eigen::Index j = 0; j < K; ++j) G(j, i) = j == i ? 0.0 : 0.0 - Q_KK(j, i) * Delta_t;
            G(K, i) = -(1.0 + loss[i] * Delta_t);
        }
        if (!lu.factor()) too_long(lu.failed_column());
        // P = U^-1 L^-1, in column panels: both inverses are >= 0, so every entry is a
        // sum of terms of one sign. The panels let a large inverse be interrupted.
        const Eigen::MatrixXd& F = lu.factors();
        const auto top = F.topRows(K);
        P.setIdentity();
        quoral::detail::PollTimer timer;
        constexpr Eigen::Index panel = 16;
        for (Eigen::Index j = 0; j < K; j += panel) {
            auto block = P.middleCols(j, std::min(panel, K - j));
            top.triangularView<Eigen::UnitLower>().solveInPlace(block);
            top.triangularView<Eigen::Upper>().solveInPlace(block);
            timer.tick();
        }
        return;
    }
    quoral::detail::DenseLU lu;
    Eigen::MatrixXd& M = lu.matrix();
    M.resize(K, K);
    for (Eigen::Index i = 0; i < K; ++i)
        for (Eigen::Index j = 0; j < K; ++j) M(j, i) = (j == i ? 1.0 : 0.0) - Q_KK(j, i) * Delta_t;
    for (Eigen::Index i = 0; i < K; ++i)
        if (!M.col(i).allFinite()) too_long(i);
    lu.factor();
    if (lu.singular()) detail::singular_step("");
    lu.inverse(P);
    if (!P.allFinite()) detail::singular_step("");
}

inline Eigen::MatrixXd P_KK(MatrixView const& Q_KK, double const& Delta_t) {
    Eigen::MatrixXd P(Q_KK.rows(), Q_KK.cols());
    P_KK(P, Q_KK, Delta_t);
    return P;
}

// New populations P p. Each entry is summed over the columns in order whatever the layout of
// P_KK; C-order rows are read four at a time.
inline void p_t_plus_Delta_t_K(VectorOut p, VectorView const& p_K, MatrixView const& P_KK) {
    quoral::detail::require_size("p_K", p_K.size(), P_KK.cols());
    quoral::detail::require_entries<quoral::detail::NonNegative>("p_K", p_K);
    const Eigen::Index rows = P_KK.rows(), cols = P_KK.cols();
    quoral::detail::require_result(p, rows);
    p.setZero();
    if (P_KK.outerStride() == 1 && P_KK.innerStride() != 1 && cols > 1) {
        const Eigen::Index step = P_KK.innerStride();  // from one row to the next
        Eigen::Index i = 0;
        for (; i + 4 <= rows; i += 4) {
            const double* r = P_KK.data() + i * step;
            double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
            for (Eigen::Index j = 0; j < cols; ++j) {
                const double p_j = p_K[j];
                s0 = s0 + r[j] * p_j;
                s1 = s1 + r[step + j] * p_j;
                s2 = s2 + r[2 * step + j] * p_j;
                s3 = s3 + r[3 * step + j] * p_j;
            }
            p[i] = s0, p[i + 1] = s1, p[i + 2] = s2, p[i + 3] = s3;
        }
        for (; i < rows; ++i) {
            const double* r = P_KK.data() + i * step;
            double s = 0.0;
            for (Eigen::Index j = 0; j < cols; ++j) s = s + r[j] * p_K[j];
            p[i] = s;
        }
    } else {
        for (Eigen::Index j = 0; j < cols; ++j) {
            const double p_j = p_K[j];
            if (P_KK.innerStride() == 1) {
                const double* c = P_KK.data() + j * P_KK.outerStride();
                for (Eigen::Index i = 0; i < rows; ++i) p[i] = p[i] + c[i] * p_j;
            } else {
                for (Eigen::Index i = 0; i < rows; ++i) p[i] = p[i] + P_KK(i, j) * p_j;
            }
        }
    }
}

inline Eigen::VectorXd p_t_plus_Delta_t_K(VectorView const& p_K, MatrixView const& P_KK) {
    Eigen::VectorXd p(P_KK.rows());
    p_t_plus_Delta_t_K(p, p_K, P_KK);
    return p;
}

// The populations of all stages in one vector, stage after stage.
template <typename Vs = std::vector<Eigen::VectorXd>>
void p_K(VectorOut p, Vs const& n_ZK) {
    quoral::detail::require_result(p, detail::terms(n_ZK));
    Eigen::Index off = 0;
    for (std::size_t z = 0; z < n_ZK.size(); ++z) {
        const auto& n = n_ZK[z];
        for (Eigen::Index k = 0; k < n.size(); ++k) p[off + k] = detail::population(n_ZK, z, k, detail::Names{});
        off += n.size();
    }
}

template <typename Vs = std::vector<Eigen::VectorXd>>
Eigen::VectorXd p_K(Vs const& n_ZK) {
    Eigen::VectorXd p(detail::terms(n_ZK));
    p_K<Vs>(p, n_ZK);
    return p;
}

// Rate matrix of the element, S(from, to) in s-1: the stage blocks R_ij + R_ji on the diagonal,
// and between stage z and z + 1 the ionizations into, and recombinations out of, the first term
// of stage z + 1.
template <typename Ms = std::vector<Eigen::MatrixXd>, typename Vs = std::vector<Eigen::VectorXd>>
void S_KK(MatrixOut S, Ms const& R_ij_ZKK, Ms const& R_ji_ZKK, Vs const& R_ik_ZK, Vs const& R_ki_ZK) {
    const Eigen::Index K = detail::check_rates(R_ij_ZKK, R_ji_ZKK, R_ik_ZK, R_ki_ZK, detail::Names{});
    quoral::detail::require_result(S, K, K);
    S.setZero();
    Eigen::Index off = 0;
    for (std::size_t z = 0; z < R_ij_ZKK.size(); ++z) {
        const Eigen::Index K_z = R_ij_ZKK[z].rows();
        S.block(off, off, K_z, K_z) = R_ij_ZKK[z] + R_ji_ZKK[z];
        if (z + 1 < R_ij_ZKK.size()) {
            S.block(off, off + K_z, K_z, 1) = R_ik_ZK[z];
            S.block(off + K_z, off, 1, K_z) = R_ki_ZK[z].transpose();
        }
        off += K_z;
    }
}

template <typename Ms = std::vector<Eigen::MatrixXd>, typename Vs = std::vector<Eigen::VectorXd>>
Eigen::MatrixXd S_KK(Ms const& R_ij_ZKK, Ms const& R_ji_ZKK, Vs const& R_ik_ZK, Vs const& R_ki_ZK) {
    const Eigen::Index K = detail::block_terms(R_ij_ZKK);
    Eigen::MatrixXd S(K, K);
    S_KK<Ms, Vs>(S, R_ij_ZKK, R_ji_ZKK, R_ik_ZK, R_ki_ZK);
    return S;
}

// The shape of n_t_plus_Delta_t_ZK's result: shaped like n_ZK.
template <typename Vs = std::vector<Eigen::VectorXd>, typename Ms = std::vector<Eigen::MatrixXd>>
quoral::detail::WideShape n_t_plus_Delta_t_ZK_shape(Vs const& n_ZK, Ms const&, Ms const&, Vs const&, Vs const&,
                                                    double const&) {
    return quoral::detail::stages_shape(n_ZK.size(), [&](std::size_t z) {
        return std::pair<Eigen::Index, Eigen::Index>{static_cast<Eigen::Index>(n_ZK[z].size()), 1};
    });
}

// One implicit step of the populations of all stages; the result is shaped like n_ZK. Nothing is
// renormalised or clamped.
template <typename Vs = std::vector<Eigen::VectorXd>, typename Ms = std::vector<Eigen::MatrixXd>>
void n_t_plus_Delta_t_ZK(quoral::detail::StagesOut<Eigen::VectorXd>& out, Vs const& n_ZK, Ms const& R_ij_ZKK,
                         Ms const& R_ji_ZKK, Vs const& R_ik_ZK, Vs const& R_ki_ZK, double const& Delta_t) {
    quoral::detail::require_wide(out, 1, n_ZK.size());
    detail::Stepper stepper;
    stepper.step(n_ZK, R_ij_ZKK, R_ji_ZKK, R_ik_ZK, R_ki_ZK, Delta_t, detail::Names{}, detail::into_stages(out));
}

template <typename Vs = std::vector<Eigen::VectorXd>, typename Ms = std::vector<Eigen::MatrixXd>>
std::vector<Eigen::VectorXd> n_t_plus_Delta_t_ZK(Vs const& n_ZK, Ms const& R_ij_ZKK, Ms const& R_ji_ZKK,
                                                 Vs const& R_ik_ZK, Vs const& R_ki_ZK, double const& Delta_t) {
    return quoral::detail::stages_result<Eigen::VectorXd>(
        n_t_plus_Delta_t_ZK_shape(n_ZK, R_ij_ZKK, R_ji_ZKK, R_ik_ZK, R_ki_ZK, Delta_t), [&](auto& out) {
            balance_equation::n_t_plus_Delta_t_ZK(out, n_ZK, R_ij_ZKK, R_ji_ZKK, R_ik_ZK, R_ki_ZK, Delta_t);
        });
}

// The shape of n_t_plus_Delta_t_XZK's result: shaped like n_t_XZK at each point.
template <typename Vs = std::vector<Eigen::VectorXd>, typename Ms = std::vector<Eigen::MatrixXd>>
quoral::detail::WideShape n_t_plus_Delta_t_XZK_shape(VectorView const& x_X, std::vector<Vs> const& n_t_XZK,
                                                     std::vector<Ms> const& R_ij_XZKK, std::vector<Ms> const& R_ji_XZKK,
                                                     std::vector<Vs> const& R_ik_XZK, std::vector<Vs> const& R_ki_XZK,
                                                     double const&) {
    const std::size_t X =
        quoral::detail::points_given(static_cast<std::size_t>(x_X.size()), {n_t_XZK.size(), R_ij_XZKK.size(),
                                                                            R_ji_XZKK.size(), R_ik_XZK.size(),
                                                                            R_ki_XZK.size()});
    return quoral::detail::wide_shape_of(
        X, [&](std::size_t x) { return n_t_XZK[x].size(); },
        [&](std::size_t x, std::size_t z) {
            return std::pair<Eigen::Index, Eigen::Index>{static_cast<Eigen::Index>(n_t_XZK[x][z].size()), 1};
        });
}

// The same step at each spatial point, X = length of x_X (its values are not read).
template <typename Vs = std::vector<Eigen::VectorXd>, typename Ms = std::vector<Eigen::MatrixXd>>
void n_t_plus_Delta_t_XZK(quoral::detail::WideOut<Eigen::VectorXd>& out, VectorView const& x_X,
                          std::vector<Vs> const& n_t_XZK, std::vector<Ms> const& R_ij_XZKK,
                          std::vector<Ms> const& R_ji_XZKK, std::vector<Vs> const& R_ik_XZK,
                          std::vector<Vs> const& R_ki_XZK, double const& Delta_t) {
    const Eigen::Index X = x_X.size();
    const auto count = [](std::size_t n) { return static_cast<Eigen::Index>(n); };
    quoral::detail::require_at_least("n_t_XZK", count(n_t_XZK.size()), X);
    quoral::detail::require_at_least("R_ij_XZKK", count(R_ij_XZKK.size()), X);
    quoral::detail::require_at_least("R_ji_XZKK", count(R_ji_XZKK.size()), X);
    quoral::detail::require_at_least("R_ik_XZK", count(R_ik_XZK.size()), X);
    quoral::detail::require_at_least("R_ki_XZK", count(R_ki_XZK.size()), X);
    detail::check_step_length(Delta_t);  // one for all points
    quoral::detail::require_wide(out, static_cast<std::size_t>(X));
    // Work per point from the first point's stages: the LU of each stage block and the fills.
    // On one core (ns): the LU of each stage block (about K^3 / 12), its assembly and the fills
    // (6 K^2), the per-term work (70 K), and the point's own vectors.
    double cost = 350.0;
    if (X > 0)
        for (const auto& R : R_ij_XZKK[0]) {
            const double K = static_cast<double>(R.rows());
            cost += K * K * K / 12.0 + 6.0 * K * K + 70.0 * K;
        }
    quoral::detail::parallel_for(static_cast<std::size_t>(X), cost, [&](std::size_t begin, std::size_t end) {
        detail::Stepper stepper;  // one per chunk: its buffers serve every point of the chunk
        for (std::size_t x = begin; x < end; ++x) {
            quoral::detail::require_stages(out, x, n_t_XZK[x].size());
            quoral::detail::PointOut<Eigen::VectorXd> point{out, x};
            stepper.step(n_t_XZK[x], R_ij_XZKK[x], R_ji_XZKK[x], R_ik_XZK[x], R_ki_XZK[x], Delta_t,
                         detail::Names{static_cast<std::ptrdiff_t>(x)}, detail::into_stages(point));
        }
    });
}

template <typename Vs = std::vector<Eigen::VectorXd>, typename Ms = std::vector<Eigen::MatrixXd>>
std::vector<std::vector<Eigen::VectorXd>> n_t_plus_Delta_t_XZK(VectorView const& x_X,
                                                               std::vector<Vs> const& n_t_XZK,
                                                               std::vector<Ms> const& R_ij_XZKK,
                                                               std::vector<Ms> const& R_ji_XZKK,
                                                               std::vector<Vs> const& R_ik_XZK,
                                                               std::vector<Vs> const& R_ki_XZK, double const& Delta_t) {
    return quoral::detail::wide_result<Eigen::VectorXd>(
        n_t_plus_Delta_t_XZK_shape(x_X, n_t_XZK, R_ij_XZKK, R_ji_XZKK, R_ik_XZK, R_ki_XZK, Delta_t), [&](auto& out) {
            balance_equation::n_t_plus_Delta_t_XZK(out, x_X, n_t_XZK, R_ij_XZKK, R_ji_XZKK, R_ik_XZK, R_ki_XZK,
                                                   Delta_t);
        });
}

}  // namespace quoral::population::balance_equation
