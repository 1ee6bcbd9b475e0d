// What the CPU offers, asked once per process. Kernels compiled for AVX2 or FMA beside their
// portable form take them only where the CPU has the instructions; QUORAL_NO_SIMD builds the
// portable forms alone.
#pragma once

#if defined(__GNUC__) && defined(__x86_64__) && !defined(QUORAL_NO_SIMD)
#define QUORAL_X86_SIMD 1

namespace quoral::detail {

inline bool has_avx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
    }();
    return has;
}

inline bool has_fma() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("fma");
    }();
    return has;
}

inline bool has_avx2_fma() { return has_avx2() && has_fma(); }

// AVX-512 Foundation, with the operating system saving its registers (the probe asks both), and
// AVX2 and FMA beside it.
inline bool has_avx512f() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f");
    }();
    return has && has_avx2_fma();
}

}  // namespace quoral::detail

// A loop body written once and compiled into both a portable function and one marked for AVX2
// and FMA: forced inline, it takes each caller's instruction set.
#define QUORAL_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define QUORAL_ALWAYS_INLINE inline
#endif
