// The Doppler-width and column-sum loops of the line optics. Each reads its input once, in place,
// and writes one result buffer; a unit-stride input goes through a plain pointer loop that the
// compiler vectorises (AVX2 and FMA where the CPU has them, checked once per process). The
// values are the same bits on every path: each entry takes the same IEEE operations in the same
// order, and a fused multiply-add rounds once in hardware and in libm alike.
#pragma once

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <string>

#include "quoral/common.hpp"

#include "quoral/detail/cpu.hpp"

#ifdef QUORAL_X86_SIMD
#define QUORAL_OPTICS_AVX2 1
#include <immintrin.h>
#endif

namespace quoral::optics::detail {

#ifdef QUORAL_OPTICS_AVX2
using quoral::detail::has_avx2_fma;
#endif
using quoral::detail::map_checked;

// --- Doppler widths ----------------------------------------------------------------------------
// sqrt((2 k_B T) / M) nu at every T (T in K, M the rest energy in eV, 2 k_B in eV K-1), and
// whether some T is negative. The quotient is formed before the root, as everywhere.
struct DopplerWidth {
    double M, nu;
    double operator()(double T) const { return std::sqrt((0.00017234666524 * T) / M) * nu; }
};

#ifdef QUORAL_OPTICS_AVX2
// A libm sqrt() call keeps the loop scalar (it may set errno); the hardware root is the same
// correctly rounded IEEE square root, four at a time.
__attribute__((target("avx2,fma"))) inline long doppler_widths_avx2(const double* T, double* o, Eigen::Index n,
                                                                     const DopplerWidth& width) {
    const __m256d two_k = _mm256_set1_pd(0.00017234666524), M = _mm256_set1_pd(width.M),
                  nu = _mm256_set1_pd(width.nu), zero = _mm256_setzero_pd();
    __m256d negative = zero;
    Eigen::Index k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m256d t = _mm256_loadu_pd(T + k);
        negative = _mm256_or_pd(negative, _mm256_cmp_pd(t, zero, _CMP_LT_OQ));
        _mm256_storeu_pd(o + k, _mm256_mul_pd(_mm256_sqrt_pd(_mm256_div_pd(_mm256_mul_pd(two_k, t), M)), nu));
    }
    long broken = _mm256_movemask_pd(negative);
    for (; k < n; ++k) {
        broken |= static_cast<long>(T[k] < 0.0);
        o[k] = width(T[k]);
    }
    return broken;
}
#endif

inline void doppler_widths(VectorOut out, const VectorView& T_X, const DopplerWidth& width) {
#ifdef QUORAL_OPTICS_AVX2
    if (T_X.innerStride() == 1 && has_avx2_fma()) {
        quoral::detail::require_result(out, T_X.size());
        if (doppler_widths_avx2(T_X.data(), out.data(), T_X.size(), width))
            quoral::detail::require_entries<quoral::detail::NonNegative>("T_X", T_X);
        return;
    }
#endif
    map_checked<quoral::detail::NonNegative>(out, "T_X", T_X, width);
}

// --- Trapezoidal sums of the columns of a matrix ----------------------------------------------
// Columns e .. e + width - 1 (width = W where W is not 0: a fixed count the compiler keeps in
// registers), each entry read once: the sums of column_sums below for a matrix whose rows are not
// adjacent in memory.
constexpr Eigen::Index column_block = 8;

template <Eigen::Index W>
QUORAL_ALWAYS_INLINE void columns_from(const MatrixView& A, const VectorView& x, Eigen::Index e, Eigen::Index width,
                                       double* out) {
    const Eigen::Index n = W != 0 ? W : width;
    double sum[column_block] = {}, here[column_block];
    for (Eigen::Index k = 0; k < n; ++k) here[k] = A(0, e + k);
    for (Eigen::Index i = 0; i + 1 < A.rows(); ++i) {
        const double dx = x[i + 1] - x[i];
        for (Eigen::Index k = 0; k < n; ++k) {
            const double next = A(i + 1, e + k);
            sum[k] = std::fma((here[k] + next) / 2, dx, sum[k]);
            here[k] = next;
        }
    }
    for (Eigen::Index k = 0; k < n; ++k) out[e + k] = sum[k];
}

// out[e] becomes the trapezoidal integral of column e of A over x (the first A.rows() abscissae):
// from 0, for i = 0 .. rows-2 in order, out[e] = fma((A(i, e) + A(i + 1, e)) / 2, x[i + 1] - x[i],
// out[e]), the steps of quoral::math::trapezoid::F on that column. `out` holds E zeros on entry.
//
// Where a row's entries are adjacent (a C-order array) the sum runs row by row over all columns
// at once, a vector loop; otherwise (a Fortran-order array, any other stride) over eight columns
// at a time, which reads each column forward, each entry once, and keeps eight sums in flight.
QUORAL_ALWAYS_INLINE void column_sums(const MatrixView& A, const VectorView& x, double* out) {
    const Eigen::Index rows = A.rows(), E = A.cols();
    if (rows < 2) return;
    if (A.outerStride() == 1) {
        const double* row = A.data();
        for (Eigen::Index i = 0; i + 1 < rows; ++i, row += A.innerStride()) {
            const double* next = row + A.innerStride();
            const double dx = x[i + 1] - x[i];
            for (Eigen::Index e = 0; e < E; ++e) out[e] = std::fma((row[e] + next[e]) / 2, dx, out[e]);
        }
        return;
    }
    Eigen::Index e = 0;
    for (; e + column_block <= E; e += column_block) columns_from<column_block>(A, x, e, column_block, out);
    if (e < E) columns_from<0>(A, x, e, E - e, out);
}

#ifdef QUORAL_OPTICS_AVX2
__attribute__((target("avx2,fma"))) inline void column_sums_avx2(const MatrixView& A, const VectorView& x,
                                                                  double* out) {
    column_sums(A, x, out);
}
#endif

inline void trapezoid_columns(const MatrixView& A, const VectorView& x, double* out) {
#ifdef QUORAL_OPTICS_AVX2
    if (has_avx2_fma()) return column_sums_avx2(A, x, out);
#endif
    column_sums(A, x, out);
}

}  // namespace quoral::optics::detail
