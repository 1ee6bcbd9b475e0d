// LU factorisation with partial pivoting of a dense square matrix, and the solves with it.
//
// One build runs on any x86-64: the blocked elimination takes kernels with AVX2 and FMA when the
// CPU (and the operating system) offer them, found out once per process, and portable kernels
// on Eigen's products otherwise (other CPUs, other compilers); where the CPU also has AVX-512,
// the products of the elimination run in registers twice as wide, with the same bits. The SIMD
// functions carry their own instruction set in a `target` attribute, so nothing else compiled
// from these headers uses an instruction the CPU may lack. QUORAL_SIMD=baseline in the
// environment forces the portable kernels, QUORAL_SIMD=avx2 keeps the products in AVX2 (to
// compare them).
//
// Both factor P A = L U, the same matrix to the rounding of a backward-stable elimination; they
// differ in the order and fusion of the roundings. Each is deterministic: the blocking depends
// on the size alone, never on the data's address or the thread that runs it. Either ticks the
// interrupt timer between the blocks of a large elimination.
#pragma once

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "quoral/detail/cpu.hpp"
#include "quoral/detail/parallel.hpp"

#ifdef QUORAL_X86_SIMD
#define QUORAL_AVX2_KERNEL 1
#include <immintrin.h>
#endif

namespace quoral::detail {

// Scratch memory of the products, kept from call to call: grown by doubling, never initialised
// (every entry is written before it is read) and its old content dropped (an elimination asks
// for one size after another).
class Scratch {
   public:
    double* at_least(std::size_t n) {
        if (n > size_) {
            size_ = std::max(n, 2 * size_);
            data_.reset(new double[size_]);
        }
        return data_.get();
    }

   private:
    std::unique_ptr<double[]> data_;
    std::size_t size_ = 0;
};

// Pivots of the elimination by column sums above this would make a slack of 1 below them
// subnormal in L, where it loses digits.
inline constexpr double max_pivot = 1e300;

// Columns c0 .. c0 + w of the elimination by column sums one by one (the recursion's base, see
// SlackLU below), rows c0 .. m of the m-row array a (leading dimension lda): each pivot is the
// sum of the magnitudes below it, then the column is divided by it and the panel's later columns
// are updated with `axpy` (y -= a x). Returns -1, or the first column whose pivot comes out not
// positive or beyond max_pivot.
template <typename Axpy>
QUORAL_ALWAYS_INLINE Eigen::Index slack_columns_with(Eigen::Index m, double* a, Eigen::Index lda, Eigen::Index c0,
                                                     Eigen::Index w, const Axpy& axpy) {
    for (Eigen::Index k = c0; k < c0 + w; ++k) {
        double* col = a + k * lda;
        double pivot = 0.0;  // the entries below are <= 0, the slack row's included
        for (Eigen::Index i = k + 1; i < m; ++i) pivot = pivot - col[i];
        if (!(pivot > 0.0 && pivot <= max_pivot)) return k;
        col[k] = pivot;
        for (Eigen::Index i = k + 1; i < m; ++i) col[i] /= pivot;
        for (Eigen::Index j = k + 1; j < c0 + w; ++j) axpy(m - k - 1, a[k + j * lda], col + k + 1, a + k + 1 + j * lda);
    }
    return -1;
}

#ifdef QUORAL_AVX2_KERNEL
// C -= A B in the widest instruction set the CPU has (defined below).
inline void simd_gemm_minus(Eigen::Index m, Eigen::Index n, Eigen::Index k, const double* A, Eigen::Index lda,
                            const double* B, Eigen::Index ldb, double* C, Eigen::Index ldc, Scratch& work,
                            PollTimer* timer = nullptr);
#endif

namespace avx2 {
#ifdef QUORAL_AVX2_KERNEL

#define QUORAL_AVX2 __attribute__((target("avx2,fma")))

// Register tile of the trailing update: mr rows (mv 4-wide registers) by nr columns.
inline constexpr Eigen::Index mv = 3, mr = 4 * mv, nr = 4;
// Triangles up to `base` rows are solved column by column; larger ones recursively.
inline constexpr Eigen::Index base = 4;

// y - a x rounded once, as one lane of _mm256_fnmadd_pd gives it.
QUORAL_AVX2 inline double fnmadd(double a, double x, double y) {
    return _mm_cvtsd_f64(_mm_fnmadd_sd(_mm_set_sd(a), _mm_set_sd(x), _mm_set_sd(y)));
}

// y[0..n) -= a * x[0..n), each entry one fused multiply-add; the last 1-3 entries one by one (a
// masked store costs more than three scalar ones on some CPUs, AMD's among them).
QUORAL_AVX2 inline void axpy_minus(Eigen::Index n, double a, const double* x, double* y) {
    const __m256d va = _mm256_set1_pd(a);
    Eigen::Index i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd(y + i, _mm256_fnmadd_pd(va, _mm256_loadu_pd(x + i), _mm256_loadu_pd(y + i)));
    for (; i < n; ++i) y[i] = fnmadd(a, x[i], y[i]);
}

// The register tiles of the products in AVX2: mr rows (mv 4-wide registers) by nr columns.
// pack_a copies rows i0 .. i0 + mc of A (m x k, column-major, lda) into a tile of mr rows,
// pack_b columns j0 .. j0 + nc of B (k x n, ldb) into a tile of nr columns, each padded with
// zeros; subtract takes C (mc x nc at c, ldc) -= a b of two tiles, packed or where they lie
// (a's entry (r, p) at a[p a_p + r], b's (p, q) at b[p b_p + q b_q]), each entry's products
// summed in p order by fused multiply-adds from 0 and then subtracted (the same operations for
// every instruction set and layout, so the same bits).
struct Tiles {
    static constexpr Eigen::Index mr = avx2::mr, nr = avx2::nr;

    QUORAL_AVX2 static void pack_a(Eigen::Index k, const double* A, Eigen::Index lda, Eigen::Index mc, double* t) {
        if (mc < mr) std::fill(t, t + k * mr, 0.0);  // the padding, once for the tile
        for (Eigen::Index p = 0; p < k; ++p) {
            const double* col = A + p * lda;
            if (mc == mr) {
#pragma GCC unroll 4
                for (int v = 0; v < mv; ++v) _mm256_storeu_pd(t + p * mr + 4 * v, _mm256_loadu_pd(col + 4 * v));
                continue;
            }
            for (Eigen::Index r = 0; r < mc; ++r) t[p * mr + r] = col[r];
        }
    }

    QUORAL_AVX2 static void pack_b(Eigen::Index k, const double* B, Eigen::Index ldb, Eigen::Index nc, double* t) {
        Eigen::Index p = 0;
        if (nc == nr)  // four rows of the four columns at a time, transposed in registers
            for (; p + 4 <= k; p += 4) {
                const double* b = B + p;
                const __m256d c0 = _mm256_loadu_pd(b), c1 = _mm256_loadu_pd(b + ldb),
                              c2 = _mm256_loadu_pd(b + 2 * ldb), c3 = _mm256_loadu_pd(b + 3 * ldb);
                const __m256d l01 = _mm256_unpacklo_pd(c0, c1), h01 = _mm256_unpackhi_pd(c0, c1),
                              l23 = _mm256_unpacklo_pd(c2, c3), h23 = _mm256_unpackhi_pd(c2, c3);
                _mm256_storeu_pd(t + p * nr, _mm256_permute2f128_pd(l01, l23, 0x20));
                _mm256_storeu_pd(t + (p + 1) * nr, _mm256_permute2f128_pd(h01, h23, 0x20));
                _mm256_storeu_pd(t + (p + 2) * nr, _mm256_permute2f128_pd(l01, l23, 0x31));
                _mm256_storeu_pd(t + (p + 3) * nr, _mm256_permute2f128_pd(h01, h23, 0x31));
            }
        if (nc < nr) std::fill(t, t + k * nr, 0.0);  // the padding, once for the tile
        for (; p < k; ++p)
            for (Eigen::Index c = 0; c < nc; ++c) t[p * nr + c] = B[p + c * ldb];
    }

    QUORAL_AVX2 static void subtract(Eigen::Index k, const double* a, Eigen::Index a_p, const double* b,
                                     Eigen::Index b_p, Eigen::Index b_q, double* c, Eigen::Index ldc, Eigen::Index mc,
                                     Eigen::Index nc) {
        __m256d acc[nr][mv];
#pragma GCC unroll 16
        for (int q = 0; q < nr; ++q)
#pragma GCC unroll 4
            for (int v = 0; v < mv; ++v) acc[q][v] = _mm256_setzero_pd();
        for (Eigen::Index p = 0; p < k; ++p) {
            __m256d av[mv];
#pragma GCC unroll 4
            for (int v = 0; v < mv; ++v) av[v] = _mm256_loadu_pd(a + p * a_p + 4 * v);
#pragma GCC unroll 16
            for (int q = 0; q < nr; ++q) {
                const __m256d bq = _mm256_broadcast_sd(b + p * b_p + q * b_q);
#pragma GCC unroll 4
                for (int v = 0; v < mv; ++v) acc[q][v] = _mm256_fmadd_pd(av[v], bq, acc[q][v]);
            }
        }
        if (mc == mr && nc == nr) {
#pragma GCC unroll 16
            for (int q = 0; q < nr; ++q)
#pragma GCC unroll 4
                for (int v = 0; v < mv; ++v) {
                    double* at = c + q * ldc + 4 * v;
                    _mm256_storeu_pd(at, _mm256_sub_pd(_mm256_loadu_pd(at), acc[q][v]));
                }
            return;
        }
        alignas(32) double tile[mr * nr];
#pragma GCC unroll 16
        for (int q = 0; q < nr; ++q)
#pragma GCC unroll 4
            for (int v = 0; v < mv; ++v) _mm256_store_pd(tile + q * mr + 4 * v, acc[q][v]);
        for (Eigen::Index q = 0; q < nc; ++q)
            for (Eigen::Index r = 0; r < mc; ++r) c[r + q * ldc] -= tile[r + q * mr];
    }
};

// B (W x m, ldb) <- L^-1 B for a unit lower triangle of W <= base rows, column by column with the
// triangle in registers: each entry takes its updates in k order, one fused multiply-add each,
// as axpy_minus down the columns of L would give them.
template <int W>
QUORAL_AVX2 inline void trsm_unit_lower_small(Eigen::Index m, const double* L, Eigen::Index ldl, double* B,
                                              Eigen::Index ldb) {
    double l[W][W];
    for (int k = 0; k < W; ++k)
        for (int i = k + 1; i < W; ++i) l[i][k] = L[i + k * ldl];
    for (Eigen::Index j = 0; j < m; ++j) {
        double* b = B + j * ldb;
        double v[W];
#pragma GCC unroll 4
        for (int i = 0; i < W; ++i) v[i] = b[i];
#pragma GCC unroll 4
        for (int k = 0; k + 1 < W; ++k)
#pragma GCC unroll 4
            for (int i = k + 1; i < W; ++i) v[i] = fnmadd(v[k], l[i][k], v[i]);
#pragma GCC unroll 4
        for (int i = 1; i < W; ++i) b[i] = v[i];
    }
}

// B (w x m, ldb) <- L^-1 B for the unit lower triangle L (w x w, ldl), recursively: the halves'
// coupling is a product, so most of the work runs in simd_gemm_minus.
QUORAL_AVX2 inline void trsm_unit_lower(Eigen::Index w, Eigen::Index m, const double* L, Eigen::Index ldl, double* B,
                                        Eigen::Index ldb, Scratch& work) {
    static_assert(base == 4, "a case for each size of small triangle");
    if (w <= base) {
        switch (w) {
            case 4: return trsm_unit_lower_small<4>(m, L, ldl, B, ldb);
            case 3: return trsm_unit_lower_small<3>(m, L, ldl, B, ldb);
            case 2: return trsm_unit_lower_small<2>(m, L, ldl, B, ldb);
            default: return;  // a unit triangle of one row leaves B as it is
        }
    }
    const Eigen::Index h = w / 2;
    trsm_unit_lower(h, m, L, ldl, B, ldb, work);
    simd_gemm_minus(w - h, m, h, L + h, ldl, B, ldb, B + h, ldb, work);
    trsm_unit_lower(w - h, m, L + h + h * ldl, ldl, B + h, ldb, work);
}

// slack_columns_with in AVX2, its updates inlined.
struct AxpyMinus {
    QUORAL_AVX2 void operator()(Eigen::Index n, double a, const double* x, double* y) const { axpy_minus(n, a, x, y); }
};
QUORAL_AVX2 inline Eigen::Index slack_columns(Eigen::Index m, double* a, Eigen::Index lda, Eigen::Index c0,
                                              Eigen::Index w) {
    return slack_columns_with(m, a, lda, c0, w, AxpyMinus{});
}

#undef QUORAL_AVX2

#endif
}  // namespace avx2

namespace avx512 {
#ifdef QUORAL_AVX2_KERNEL

#define QUORAL_AVX512 __attribute__((target("avx512f,avx2,fma")))

// avx2::Tiles twice as wide: 24 rows (three 8-wide registers) by 8 columns.
struct Tiles {
    static constexpr Eigen::Index mv = 3, mr = 8 * mv, nr = 8;

    QUORAL_AVX512 static void pack_a(Eigen::Index k, const double* A, Eigen::Index lda, Eigen::Index mc, double* t) {
        if (mc < mr) std::fill(t, t + k * mr, 0.0);  // the padding, once for the tile
        for (Eigen::Index p = 0; p < k; ++p) {
            const double* col = A + p * lda;
            if (mc == mr) {
#pragma GCC unroll 4
                for (int v = 0; v < mv; ++v) _mm512_storeu_pd(t + p * mr + 8 * v, _mm512_loadu_pd(col + 8 * v));
                continue;
            }
            for (Eigen::Index r = 0; r < mc; ++r) t[p * mr + r] = col[r];
        }
    }

    QUORAL_AVX512 static void pack_b(Eigen::Index k, const double* B, Eigen::Index ldb, Eigen::Index nc, double* t) {
        Eigen::Index p = 0;
        if (nc == nr)  // four rows of each four columns at a time, transposed in registers
            for (; p + 4 <= k; p += 4)
                for (Eigen::Index half = 0; half < nr; half += 4) {
                    const double* b = B + p + half * ldb;
                    const __m256d c0 = _mm256_loadu_pd(b), c1 = _mm256_loadu_pd(b + ldb),
                                  c2 = _mm256_loadu_pd(b + 2 * ldb), c3 = _mm256_loadu_pd(b + 3 * ldb);
                    const __m256d l01 = _mm256_unpacklo_pd(c0, c1), h01 = _mm256_unpackhi_pd(c0, c1),
                                  l23 = _mm256_unpacklo_pd(c2, c3), h23 = _mm256_unpackhi_pd(c2, c3);
                    _mm256_storeu_pd(t + p * nr + half, _mm256_permute2f128_pd(l01, l23, 0x20));
                    _mm256_storeu_pd(t + (p + 1) * nr + half, _mm256_permute2f128_pd(h01, h23, 0x20));
                    _mm256_storeu_pd(t + (p + 2) * nr + half, _mm256_permute2f128_pd(l01, l23, 0x31));
                    _mm256_storeu_pd(t + (p + 3) * nr + half, _mm256_permute2f128_pd(h01, h23, 0x31));
                }
        if (nc < nr) std::fill(t, t + k * nr, 0.0);  // the padding, once for the tile
        for (; p < k; ++p)
            for (Eigen::Index c = 0; c < nc; ++c) t[p * nr + c] = B[p + c * ldb];
    }

    QUORAL_AVX512 static void subtract(Eigen::Index k, const double* a, Eigen::Index a_p, const double* b,
                                       Eigen::Index b_p, Eigen::Index b_q, double* c, Eigen::Index ldc,
                                       Eigen::Index mc, Eigen::Index nc) {
        __m512d acc[nr][mv];
#pragma GCC unroll 16
        for (int q = 0; q < nr; ++q)
#pragma GCC unroll 4
            for (int v = 0; v < mv; ++v) acc[q][v] = _mm512_setzero_pd();
        for (Eigen::Index p = 0; p < k; ++p) {
            __m512d av[mv];
#pragma GCC unroll 4
            for (int v = 0; v < mv; ++v) av[v] = _mm512_loadu_pd(a + p * a_p + 8 * v);
#pragma GCC unroll 16
            for (int q = 0; q < nr; ++q) {
                const __m512d bq = _mm512_set1_pd(b[p * b_p + q * b_q]);
#pragma GCC unroll 4
                for (int v = 0; v < mv; ++v) acc[q][v] = _mm512_fmadd_pd(av[v], bq, acc[q][v]);
            }
        }
        if (mc == mr && nc == nr) {
#pragma GCC unroll 16
            for (int q = 0; q < nr; ++q)
#pragma GCC unroll 4
                for (int v = 0; v < mv; ++v) {
                    double* at = c + q * ldc + 8 * v;
                    _mm512_storeu_pd(at, _mm512_sub_pd(_mm512_loadu_pd(at), acc[q][v]));
                }
            return;
        }
        alignas(64) double tile[mr * nr];
#pragma GCC unroll 16
        for (int q = 0; q < nr; ++q)
#pragma GCC unroll 4
            for (int v = 0; v < mv; ++v) _mm512_store_pd(tile + q * mr + 8 * v, acc[q][v]);
        for (Eigen::Index q = 0; q < nc; ++q)
            for (Eigen::Index r = 0; r < mc; ++r) c[r + q * ldc] -= tile[r + q * mr];
    }
};

#undef QUORAL_AVX512

#endif
}  // namespace avx512

#ifdef QUORAL_AVX2_KERNEL
// C (m x n, ldc) -= A (m x k, column-major, lda) B (k x n, ldb) through the register tiles of
// one instruction set (avx2::Tiles or avx512::Tiles), packed copies in `work`. The rows of A go
// in bands whose packed copy the cache holds while every column tile of B passes it. A timer,
// where given, ticks between column tiles (a product of large matrices takes long).
template <class Tiles>
void gemm_minus_with(Eigen::Index m, Eigen::Index n, Eigen::Index k, const double* A, Eigen::Index lda,
                     const double* B, Eigen::Index ldb, double* C, Eigen::Index ldc, Scratch& work, PollTimer* timer) {
    constexpr Eigen::Index mr = Tiles::mr, nr = Tiles::nr;
    const Eigen::Index mt = (m + mr - 1) / mr, nt = (n + nr - 1) / nr;
    // Whole tiles are read where they lie, but for A's tiles where many column tiles pass them
    // (a packed copy is then read faster than the matrix); a partial tile is always packed, with
    // its padding. Packed A tile i: Ap[(i k + p) mr + r] = A(i mr + r, p); the last column tile
    // of B, where partial: Bp[p nr + c] = B(p, j nr + c).
    const bool pack_all = nt > 2;
    double* Ap = work.at_least(static_cast<std::size_t>((mt * mr + nr) * k));
    double* Bp = Ap + mt * mr * k;
    const Eigen::Index last_nc = n - (nt - 1) * nr;
    if (nt > 0 && last_nc < nr) Tiles::pack_b(k, B + (nt - 1) * nr * ldb, ldb, last_nc, Bp);
    // A band of about 256 kB of packed rows (at least one tile).
    const Eigen::Index band = std::max<Eigen::Index>(1, (Eigen::Index{1} << 15) / (mr * std::max<Eigen::Index>(k, 1)));
    Eigen::Index ticks_due = 0;
    for (Eigen::Index i0 = 0; i0 < mt; i0 += band) {
        const Eigen::Index i1 = std::min(mt, i0 + band);
        for (Eigen::Index it = i0; it < i1; ++it) {
            const Eigen::Index mc = std::min(mr, m - it * mr);
            if (pack_all || mc < mr) Tiles::pack_a(k, A + it * mr, lda, mc, Ap + it * k * mr);
        }
        for (Eigen::Index jt = 0; jt < nt; ++jt) {
            const Eigen::Index j0 = jt * nr, nc = std::min(nr, n - j0);
            const bool b_packed = nc < nr;
            const double* b = b_packed ? Bp : B + j0 * ldb;
            for (Eigen::Index it = i0; it < i1; ++it) {
                const Eigen::Index mc = std::min(mr, m - it * mr);
                const bool a_packed = pack_all || mc < mr;
                Tiles::subtract(k, a_packed ? Ap + it * k * mr : A + it * mr, a_packed ? mr : lda, b,
                                b_packed ? nr : 1, b_packed ? 1 : ldb, C + it * mr + j0 * ldc, ldc, mc, nc);
            }
            // A look at the clock after about a million multiply-adds (a tenth of a millisecond):
            // not after every column tile of the many small products of an elimination.
            ticks_due += (i1 - i0) * mr * k * nr;
            if (timer != nullptr && ticks_due >= (Eigen::Index{1} << 20)) {
                ticks_due = 0;
                timer->tick();
            }
        }
    }
}

// The instruction set of the products: AVX-512 where the CPU (and the operating system) offer
// it, AVX2 otherwise; QUORAL_SIMD=avx2 in the environment keeps AVX2 (to compare the two, whose
// results are the same bits). Decided once per process.
inline bool use_avx512_products() {
    static const bool use = [] {
        const char* choice = std::getenv("QUORAL_SIMD");
        if (choice != nullptr && std::strcmp(choice, "avx2") == 0) return false;
        return has_avx512f();
    }();
    return use;
}

inline void simd_gemm_minus(Eigen::Index m, Eigen::Index n, Eigen::Index k, const double* A, Eigen::Index lda,
                            const double* B, Eigen::Index ldb, double* C, Eigen::Index ldc, Scratch& work,
                            PollTimer* timer) {
    if (use_avx512_products()) return gemm_minus_with<avx512::Tiles>(m, n, k, A, lda, B, ldb, C, ldc, work, timer);
    gemm_minus_with<avx2::Tiles>(m, n, k, A, lda, B, ldb, C, ldc, work, timer);
}
#endif

namespace kernels {

// Portable kernels: Eigen's products and triangular solves, in column panels so that a long
// product or solve can be interrupted between them.
struct Generic {
    using ConstMap = Eigen::Map<const Eigen::MatrixXd, 0, Eigen::OuterStride<>>;
    using Map = Eigen::Map<Eigen::MatrixXd, 0, Eigen::OuterStride<>>;
    static constexpr Eigen::Index panel = 128;

    static void axpy_minus(Eigen::Index n, double a, const double* x, double* y) {
        for (Eigen::Index i = 0; i < n; ++i) y[i] = y[i] - a * x[i];
    }
    static Eigen::Index slack_columns(Eigen::Index m, double* a, Eigen::Index lda, Eigen::Index c0, Eigen::Index w) {
        return slack_columns_with(m, a, lda, c0, w, &Generic::axpy_minus);
    }
    static void gemm_minus(Eigen::Index m, Eigen::Index n, Eigen::Index k, const double* A, Eigen::Index lda,
                           const double* B, Eigen::Index ldb, double* C, Eigen::Index ldc, Scratch&,
                           PollTimer* timer) {
        for (Eigen::Index j = 0; j < n; j += panel) {
            const Eigen::Index w = std::min(panel, n - j);
            Map c(C + j * ldc, m, w, Eigen::OuterStride<>(ldc));
            c.noalias() -= ConstMap(A, m, k, Eigen::OuterStride<>(lda)) *
                           ConstMap(B + j * ldb, k, w, Eigen::OuterStride<>(ldb));
            if (timer != nullptr) timer->tick();
        }
    }
    static void trsm_unit_lower(Eigen::Index w, Eigen::Index m, const double* L, Eigen::Index ldl, double* B,
                                Eigen::Index ldb, Scratch&, PollTimer* timer) {
        const auto lower = ConstMap(L, w, w, Eigen::OuterStride<>(ldl)).triangularView<Eigen::UnitLower>();
        for (Eigen::Index j = 0; j < m; j += panel) {
            Map b(B + j * ldb, w, std::min(panel, m - j), Eigen::OuterStride<>(ldb));
            lower.solveInPlace(b);
            if (timer != nullptr) timer->tick();
        }
    }
};

#ifdef QUORAL_AVX2_KERNEL
struct Avx2 {
    static void axpy_minus(Eigen::Index n, double a, const double* x, double* y) { avx2::axpy_minus(n, a, x, y); }
    static Eigen::Index slack_columns(Eigen::Index m, double* a, Eigen::Index lda, Eigen::Index c0, Eigen::Index w) {
        return avx2::slack_columns(m, a, lda, c0, w);
    }
    static void gemm_minus(Eigen::Index m, Eigen::Index n, Eigen::Index k, const double* A, Eigen::Index lda,
                           const double* B, Eigen::Index ldb, double* C, Eigen::Index ldc, Scratch& work,
                           PollTimer* timer) {
        simd_gemm_minus(m, n, k, A, lda, B, ldb, C, ldc, work, timer);
    }
    // Not interrupted: its many small products would tick more often than they take, and the
    // solve is a fraction of the elimination around it.
    static void trsm_unit_lower(Eigen::Index w, Eigen::Index m, const double* L, Eigen::Index ldl, double* B,
                                Eigen::Index ldb, Scratch& work, PollTimer*) {
        avx2::trsm_unit_lower(w, m, L, ldl, B, ldb, work);
    }
};
#endif

// Widths up to this, and matrices up to `small_rows` rows, are eliminated column by column;
// wider ones recursively over halves of the columns.
inline constexpr Eigen::Index base_width = 4, small_rows = 32;

// Factors columns c0 .. c0 + w of the n x n column-major matrix a, rows c0 .. n, into L (unit,
// below the diagonal) and U, recursively over halves of the columns. Row k is swapped with row
// piv[k] >= k on the whole row when column k is eliminated. A column without a non-zero pivot
// is left as it stands (U(k, k) = 0), as Eigen does.
template <class K>
void pivot_factor_columns(Eigen::Index n, double* a, int* piv, Eigen::Index c0, Eigen::Index w,
                          Scratch& work, PollTimer& timer) {
    if (w <= base_width || n - c0 <= small_rows) {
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
                K::axpy_minus(n - k - 1, a[k + j * n], col + k + 1, a + k + 1 + j * n);
        }
        return;
    }
    const Eigen::Index h = w / 2, c1 = c0 + h;
    pivot_factor_columns<K>(n, a, piv, c0, h, work, timer);
    // U12 = L11^-1 A12, then A22 -= L21 U12.
    K::trsm_unit_lower(h, w - h, a + c0 + c0 * n, n, a + c0 + c1 * n, n, work, &timer);
    K::gemm_minus(n - c1, w - h, h, a + c1 + c0 * n, n, a + c0 + c1 * n, n, a + c1 + c1 * n, n, work, &timer);
    pivot_factor_columns<K>(n, a, piv, c1, w - h, work, timer);
}

// Solves L U x = P b in place.
template <class K>
void pivot_solve(Eigen::Index n, const double* lu, const int* piv, double* x) {
    for (Eigen::Index k = 0; k < n; ++k)
        if (piv[k] != k) std::swap(x[k], x[piv[k]]);
    for (Eigen::Index k = 0; k < n; ++k) K::axpy_minus(n - k - 1, x[k], lu + k + 1 + k * n, x + k + 1);
    for (Eigen::Index k = n; k-- > 0;) {
        x[k] /= lu[k + k * n];
        K::axpy_minus(k, x[k], lu + k * n, x);
    }
}

}  // namespace kernels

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
        return has_avx2_fma();
    }();
    return use;
#else
    return false;
#endif
}

// P A = L U of a square matrix. Fill matrix(), call factor(), then solve() as often as needed.
// The buffers live as long as the object, so a run over many matrices of one size allocates
// only for the first. The elimination ticks the interrupt timer between its blocks.
class DenseLU {
   public:
    Eigen::MatrixXd& matrix() { return a_; }

    void factor() {
        PollTimer timer;
        const Eigen::Index n = a_.rows();
        piv_.resize(static_cast<std::size_t>(n));
#ifdef QUORAL_AVX2_KERNEL
        fast_ = use_avx2_kernel();
        if (fast_) return kernels::pivot_factor_columns<kernels::Avx2>(n, a_.data(), piv_.data(), 0, n, work_, timer);
#endif
        kernels::pivot_factor_columns<kernels::Generic>(n, a_.data(), piv_.data(), 0, n, work_, timer);
    }

    // The factors, L below the diagonal and U on and above it.
    const Eigen::MatrixXd& factors() const { return a_; }

    bool singular() const { return singular_factors(a_); }

    // x <- A^-1 x
    void solve(Eigen::VectorXd& x) const {
#ifdef QUORAL_AVX2_KERNEL
        if (fast_) return kernels::pivot_solve<kernels::Avx2>(a_.rows(), a_.data(), piv_.data(), x.data());
#endif
        kernels::pivot_solve<kernels::Generic>(a_.rows(), a_.data(), piv_.data(), x.data());
    }

    // P (n x n) becomes A^-1 = U^-1 L^-1 P, in column panels with a tick after each (a large
    // inverse can be interrupted): column j of L^-1 is 0 above row j, so a panel's L solve starts
    // at its first column; the row swaps are then undone on the columns, in reverse order.
    void inverse(Eigen::Ref<Eigen::MatrixXd> P) const {
        const Eigen::Index n = a_.rows();
        constexpr Eigen::Index panel = 64;
        PollTimer timer;
        P.setIdentity();
        for (Eigen::Index j = 0; j < n; j += panel) {
            const Eigen::Index w = std::min(panel, n - j);
            auto below = P.block(j, j, n - j, w);
            a_.bottomRightCorner(n - j, n - j).triangularView<Eigen::UnitLower>().solveInPlace(below);
            auto block = P.middleCols(j, w);
            a_.triangularView<Eigen::Upper>().solveInPlace(block);
            timer.tick();
        }
        for (Eigen::Index k = n; k-- > 0;) {
            const Eigen::Index p = piv_[static_cast<std::size_t>(k)];
            if (p != k) P.col(k).swap(P.col(p));
        }
    }

   private:
    Eigen::MatrixXd a_;
    std::vector<int> piv_;
    Scratch work_;
    bool fast_ = false;
};


// --- Elimination of M-matrices by their column sums --------------------------------------------
//
// I - Q dt, with rates and dt >= 0, has off-diagonal entries <= 0 and column sums of 1 exactly
// (the identity's): rates x dt leave a column of Q dt with the sum 0 they bring in. Elimination
// without pivoting keeps both properties in every Schur complement, so each pivot can be taken
// as the sum of the magnitudes below it plus what is left of the column's 1 (its "slack"), instead
// of by subtracting nearly equal numbers (Grassmann, Taksar and Heyman's elimination for Markov
// chains). The slacks are carried as one more row, of the negated slacks, which the elimination
// updates like any other row. Every operation then adds numbers of one sign: L and U have a small
// relative error in every entry, so do solves with a non-negative right-hand side, and the 1 next
// to rates x dt is never lost, however long the step.

namespace kernels {

// Factors columns c0 .. c0 + w of the m x n array a (leading dimension lda, m > n), rows c0 .. m,
// recursively over halves of the columns as the pivoting LU does. Returns -1, or the first
// column whose pivot comes out not positive or beyond max_pivot (sums of rates x dt beyond what
// double holds).
template <class K>
Eigen::Index slack_factor_columns(Eigen::Index m, double* a, Eigen::Index lda, Eigen::Index c0, Eigen::Index w,
                                  Scratch& work, PollTimer& timer) {
    if (w <= base_width || m - c0 <= small_rows) return K::slack_columns(m, a, lda, c0, w);
    const Eigen::Index h = w / 2, c1 = c0 + h;
    if (const Eigen::Index failed = slack_factor_columns<K>(m, a, lda, c0, h, work, timer); failed >= 0) return failed;
    // U12 = L11^-1 A12, then A22 -= L21 U12: only off-diagonal entries are read, and a diagonal
    // entry of A22 that this changes is replaced by its column's sum when it becomes a pivot.
    K::trsm_unit_lower(h, w - h, a + c0 + c0 * lda, lda, a + c0 + c1 * lda, lda, work, &timer);
    K::gemm_minus(m - c1, w - h, h, a + c1 + c0 * lda, lda, a + c0 + c1 * lda, lda, a + c1 + c1 * lda, lda, work,
                  &timer);
    timer.tick();
    return slack_factor_columns<K>(m, a, lda, c1, w - h, work, timer);
}

// x <- L^-1 x with the unit lower triangle of the first n rows.
template <class K>
void slack_solve_lower(Eigen::Index n, const double* a, Eigen::Index lda, double* x) {
    for (Eigen::Index k = 0; k + 1 < n; ++k) K::axpy_minus(n - k - 1, x[k], a + k + 1 + k * lda, x + k + 1);
}

// x <- U^-1 x.
template <class K>
void slack_solve_upper(Eigen::Index n, const double* a, Eigen::Index lda, double* x) {
    for (Eigen::Index k = n; k-- > 0;) {
        x[k] /= a[k + k * lda];
        K::axpy_minus(k, x[k], a + k * lda, x);
    }
}

}  // namespace kernels

// The factors L U of an n x n M-matrix given by its off-diagonal entries and its column slacks.
// Fill matrix() as an m x n array (m > n): rows 0 .. n-1 hold the matrix (off-diagonal entries
// <= 0; the diagonal is not read: it is the slack plus the magnitudes of the column's other
// entries), rows n .. m-2 may hold further entries of its columns that lie outside it (rows of a
// larger matrix that are eliminated later), and row m-1 holds the negated slacks. factor() turns
// rows 0 .. n-1 into L (unit, below the diagonal) and U, and the rows below into their part of L.
class SlackLU {
   public:
    Eigen::MatrixXd& matrix() { return a_; }
    const Eigen::MatrixXd& factors() const { return a_; }

    // False if a pivot is not positive or beyond max_pivot (then nothing else is valid, and
    // failed_column() says where).
    bool factor() {
        PollTimer timer;
        const Eigen::Index m = a_.rows(), n = a_.cols();
#ifdef QUORAL_AVX2_KERNEL
        fast_ = use_avx2_kernel();
        if (fast_) {
            failed_ = kernels::slack_factor_columns<kernels::Avx2>(m, a_.data(), m, 0, n, work_, timer);
            return failed_ < 0;
        }
#endif
        failed_ = kernels::slack_factor_columns<kernels::Generic>(m, a_.data(), m, 0, n, work_, timer);
        return failed_ < 0;
    }

    Eigen::Index failed_column() const { return failed_; }

    // x <- L^-1 x, then x <- U^-1 x; x has n entries.
    void solve_lower(double* x) const {
#ifdef QUORAL_AVX2_KERNEL
        if (fast_) return kernels::slack_solve_lower<kernels::Avx2>(a_.cols(), a_.data(), a_.rows(), x);
#endif
        kernels::slack_solve_lower<kernels::Generic>(a_.cols(), a_.data(), a_.rows(), x);
    }
    void solve_upper(double* x) const {
#ifdef QUORAL_AVX2_KERNEL
        if (fast_) return kernels::slack_solve_upper<kernels::Avx2>(a_.cols(), a_.data(), a_.rows(), x);
#endif
        kernels::slack_solve_upper<kernels::Generic>(a_.cols(), a_.data(), a_.rows(), x);
    }

   private:
    Eigen::MatrixXd a_;
    Scratch work_;
    Eigen::Index failed_ = -1;
    bool fast_ = false;
};

}  // namespace quoral::detail
