// LU factorisation with partial pivoting of a dense square matrix, and the solves with it.
//
// One build runs on any x86-64: the factorisation takes a blocked kernel with AVX2 and FMA when
// the CPU (and the operating system) offer them, found out once per process, and Eigen's
// PartialPivLU otherwise (other CPUs, other compilers). The kernel's functions carry their own
// instruction set in a `target` attribute, so nothing else compiled from these headers uses an
// instruction the CPU may lack. QUORAL_SIMD=baseline in the environment forces Eigen's path (to
// compare the two).
//
// Both factor P A = L U, the same matrix to the rounding of a backward-stable elimination; they
// differ in the order and fusion of the roundings. Each is deterministic: the kernel's blocking
// depends on the size alone, never on the data's address or the thread that runs it.
#pragma once

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__) && !defined(QUORAL_NO_SIMD)
#define QUORAL_AVX2_KERNEL 1
#include <immintrin.h>
#endif

namespace quoral::detail {

namespace avx2 {
#ifdef QUORAL_AVX2_KERNEL

#define QUORAL_AVX2 __attribute__((target("avx2,fma")))

// Register tile of the trailing update: mr rows (mv 4-wide registers) by nr columns.
inline constexpr Eigen::Index mv = 3, mr = 4 * mv, nr = 4;
// Widths up to `base`, and matrices up to `small` rows, are eliminated column by column; wider
// ones recursively.
inline constexpr Eigen::Index base = 4, small = 32;

// y[0..n) -= a * x[0..n)
QUORAL_AVX2 inline void axpy_minus(Eigen::Index n, double a, const double* x, double* y) {
    const __m256d va = _mm256_set1_pd(a);
    Eigen::Index i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd(y + i, _mm256_fnmadd_pd(va, _mm256_loadu_pd(x + i), _mm256_loadu_pd(y + i)));
    for (; i < n; ++i) y[i] = std::fma(-a, x[i], y[i]);
}

// C (m x n, ldc) -= A (m x k, column-major, lda) B (k x n, ldb), through packed copies of A and
// B in `work`; rows and columns beyond the tiles are padded with zeros and not written back.
QUORAL_AVX2 inline void gemm_minus(Eigen::Index m, Eigen::Index n, Eigen::Index k, const double* A, Eigen::Index lda,
                                   const double* B, Eigen::Index ldb, double* C, Eigen::Index ldc,
                                   std::vector<double>& work) {
    const Eigen::Index mt = (m + mr - 1) / mr, nt = (n + nr - 1) / nr;
    const auto need = static_cast<std::size_t>((mt * mr + nt * nr) * k);
    if (work.size() < need) work.resize(need);
    double* Ap = work.data();       // tile i: Ap[(i k + p) mr + r] = A(i mr + r, p)
    double* Bp = Ap + mt * mr * k;  // tile j: Bp[(j k + p) nr + c] = B(p, j nr + c)
    for (Eigen::Index it = 0; it < mt; ++it) {
        const Eigen::Index i0 = it * mr, mc = std::min(mr, m - i0);
        double* t = Ap + it * k * mr;
        for (Eigen::Index p = 0; p < k; ++p) {
            const double* col = A + i0 + p * lda;
            for (Eigen::Index r = 0; r < mc; ++r) t[p * mr + r] = col[r];
            for (Eigen::Index r = mc; r < mr; ++r) t[p * mr + r] = 0.0;
        }
    }
    for (Eigen::Index jt = 0; jt < nt; ++jt) {
        const Eigen::Index j0 = jt * nr, nc = std::min(nr, n - j0);
        double* t = Bp + jt * k * nr;
        for (Eigen::Index p = 0; p < k; ++p) {
            for (Eigen::Index c = 0; c < nc; ++c) t[p * nr + c] = B[p + (j0 + c) * ldb];
            for (Eigen::Index c = nc; c < nr; ++c) t[p * nr + c] = 0.0;
        }
    }
    alignas(32) double tile[mr * nr];
    for (Eigen::Index jt = 0; jt < nt; ++jt) {
        const double* b = Bp + jt * k * nr;
        const Eigen::Index j0 = jt * nr, nc = std::min(nr, n - j0);
        for (Eigen::Index it = 0; it < mt; ++it) {
            const double* a = Ap + it * k * mr;
            __m256d acc[nr][mv];
#pragma GCC unroll 16
            for (int q = 0; q < nr; ++q)
#pragma GCC unroll 4
                for (int v = 0; v < mv; ++v) acc[q][v] = _mm256_setzero_pd();
            for (Eigen::Index p = 0; p < k; ++p) {
                __m256d av[mv];
#pragma GCC unroll 4
                for (int v = 0; v < mv; ++v) av[v] = _mm256_loadu_pd(a + p * mr + 4 * v);
#pragma GCC unroll 16
                for (int q = 0; q < nr; ++q) {
                    const __m256d bq = _mm256_broadcast_sd(b + p * nr + q);
#pragma GCC unroll 4
                    for (int v = 0; v < mv; ++v) acc[q][v] = _mm256_fmadd_pd(av[v], bq, acc[q][v]);
                }
            }
            const Eigen::Index i0 = it * mr, mc = std::min(mr, m - i0);
            double* c = C + i0 + j0 * ldc;
            if (mc == mr && nc == nr) {
#pragma GCC unroll 16
                for (int q = 0; q < nr; ++q)
#pragma GCC unroll 4
                    for (int v = 0; v < mv; ++v) {
                        double* at = c + q * ldc + 4 * v;
                        _mm256_storeu_pd(at, _mm256_sub_pd(_mm256_loadu_pd(at), acc[q][v]));
                    }
            } else {
#pragma GCC unroll 16
                for (int q = 0; q < nr; ++q)
#pragma GCC unroll 4
                    for (int v = 0; v < mv; ++v) _mm256_store_pd(tile + q * mr + 4 * v, acc[q][v]);
                for (Eigen::Index q = 0; q < nc; ++q)
                    for (Eigen::Index r = 0; r < mc; ++r) c[r + q * ldc] -= tile[r + q * mr];
            }
        }
    }
}

// B (w x m, ldb) <- L^-1 B for the unit lower triangle L (w x w, ldl), recursively: the halves'
// coupling is a product, so most of the work runs in gemm_minus.
QUORAL_AVX2 inline void trsm_unit_lower(Eigen::Index w, Eigen::Index m, const double* L, Eigen::Index ldl, double* B,
                                        Eigen::Index ldb, std::vector<double>& work) {
    if (w <= base) {
        for (Eigen::Index j = 0; j < m; ++j)
            for (Eigen::Index k = 0; k + 1 < w; ++k)
                axpy_minus(w - k - 1, B[k + j * ldb], L + k + 1 + k * ldl, B + k + 1 + j * ldb);
        return;
    }
    const Eigen::Index h = w / 2;
    trsm_unit_lower(h, m, L, ldl, B, ldb, work);
    gemm_minus(w - h, m, h, L + h, ldl, B, ldb, B + h, ldb, work);
    trsm_unit_lower(w - h, m, L + h + h * ldl, ldl, B + h, ldb, work);
}

// Factors columns c0 .. c0 + w of the n x n column-major matrix a, rows c0 .. n, into L (unit,
// below the diagonal) and U, recursively over halves of the columns. Row k is swapped with row
// piv[k] >= k on the whole row when column k is eliminated. A column without a non-zero pivot
// is left as it stands (U(k, k) = 0), as Eigen does.
QUORAL_AVX2 inline void factor_columns(Eigen::Index n, double* a, int* piv, Eigen::Index c0, Eigen::Index w,
                                       std::vector<double>& work) {
    if (w <= base || n - c0 <= small) {
        for (Eigen::Index k = c0; k < c0 + w; ++k) {
            double* col = a + k * n;
            Eigen::Index p = k;
            double biggest = std::abs(col[k]);
            for (Eigen::Index i = k + 1; i < n; ++i)
                if (std::abs(col[i]) > biggest) biggest = std::abs(col[i]), p = i;
            piv[k] = static_cast<int>(p);
            if (p != k)
                for (Eigen::Index j = 0; j < n; ++j) std::swap(a[k + j * n], a[p + j * n]);
            const double pivot = col[k];
            if (pivot != 0.0)
                for (Eigen::Index i = k + 1; i < n; ++i) col[i] /= pivot;
            for (Eigen::Index j = k + 1; j < c0 + w; ++j)
                axpy_minus(n - k - 1, a[k + j * n], col + k + 1, a + k + 1 + j * n);
        }
        return;
    }
    const Eigen::Index h = w / 2, c1 = c0 + h;
    factor_columns(n, a, piv, c0, h, work);
    // U12 = L11^-1 A12, then A22 -= L21 U12.
    trsm_unit_lower(h, w - h, a + c0 + c0 * n, n, a + c0 + c1 * n, n, work);
    gemm_minus(n - c1, w - h, h, a + c1 + c0 * n, n, a + c0 + c1 * n, n, a + c1 + c1 * n, n, work);
    factor_columns(n, a, piv, c1, w - h, work);
}

// Factors the n x n column-major matrix a in place: P a = L U.
QUORAL_AVX2 inline void factor(Eigen::Index n, double* a, int* piv, std::vector<double>& work) {
    factor_columns(n, a, piv, 0, n, work);
}

// Solves L U x = P b in place.
QUORAL_AVX2 inline void solve(Eigen::Index n, const double* lu, const int* piv, double* x) {
    for (Eigen::Index k = 0; k < n; ++k)
        if (piv[k] != k) std::swap(x[k], x[piv[k]]);
    for (Eigen::Index k = 0; k < n; ++k) axpy_minus(n - k - 1, x[k], lu + k + 1 + k * n, x + k + 1);
    for (Eigen::Index k = n; k-- > 0;) {
        x[k] /= lu[k + k * n];
        axpy_minus(k, x[k], lu + k * n, x);
    }
}

#undef QUORAL_AVX2

#endif
}  // namespace avx2

// A zero or non-finite pivot on the diagonal of U: the factored matrix has no usable inverse.
// (A triangular solve skips a zero right-hand side instead of dividing it by the zero pivot, so
// a singular matrix can give a finite and wrong solution: the pivots have to be looked at.)
inline bool singular_factors(const Eigen::MatrixXd& LU) {
    for (Eigen::Index i = 0; i < LU.rows(); ++i)
        if (LU(i, i) == 0.0 || !std::isfinite(LU(i, i))) return true;
    return false;
}

// Whether the factorisation takes the AVX2 kernel: decided once per process.
inline bool use_avx2_kernel() {
#ifdef QUORAL_AVX2_KERNEL
    static const bool use = [] {
        const char* choice = std::getenv("QUORAL_SIMD");
        if (choice != nullptr && std::strcmp(choice, "baseline") == 0) return false;
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return use;
#else
    return false;
#endif
}

// P A = L U of a square matrix. Fill matrix(), call factor(), then solve() as often as needed.
// The buffers live as long as the object, so a run over many matrices of one size allocates
// only for the first.
class DenseLU {
   public:
    Eigen::MatrixXd& matrix() { return a_; }

    void factor() {
#ifdef QUORAL_AVX2_KERNEL
        fast_ = use_avx2_kernel();
        if (fast_) {
            piv_.resize(static_cast<std::size_t>(a_.rows()));
            avx2::factor(a_.rows(), a_.data(), piv_.data(), work_);
            return;
        }
#endif
        eigen_.compute(a_);
    }

    // The factors, L below the diagonal and U on and above it.
    const Eigen::MatrixXd& factors() const { return fast_ ? a_ : eigen_.matrixLU(); }

    bool singular() const { return singular_factors(factors()); }

    // x <- A^-1 x
    void solve(Eigen::VectorXd& x) const {
#ifdef QUORAL_AVX2_KERNEL
        if (fast_) {
            avx2::solve(a_.rows(), a_.data(), piv_.data(), x.data());
            return;
        }
#endif
        x = eigen_.solve(x);
    }

   private:
    Eigen::MatrixXd a_;
    Eigen::PartialPivLU<Eigen::MatrixXd> eigen_;
    std::vector<int> piv_;
    std::vector<double> work_;
    bool fast_ = false;
};

}  // namespace quoral::detail
