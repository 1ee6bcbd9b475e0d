// out[k] = f(v[k], w[k]) over two vector views of one length, into the result: the two-input
// counterpart of quoral::detail::map_entries, with the same split between a pointer loop the
// compiler can vectorise (both strides 1) and reading entry by entry. The values are the same
// either way.
#pragma once

#include <Eigen/Dense>

#include "quoral/common.hpp"

namespace quoral::math::detail {

template <typename F>
QUORAL_ALWAYS_INLINE void map_pairs_contiguous(const double* p, const double* q, double* o, Eigen::Index n, F& f) {
    for (Eigen::Index k = 0; k < n; ++k) o[k] = f(p[k], q[k]);
}

#ifdef QUORAL_X86_SIMD
template <typename F>
__attribute__((target("avx2,fma"))) void map_pairs_contiguous_avx2(const double* p, const double* q, double* o,
                                                                   Eigen::Index n, F& f) {
    map_pairs_contiguous(p, q, o, n, f);
}
#endif

// v and w must be of one length (the caller checks it, naming its arguments).
template <typename F>
void map_pairs(VectorOut out, const VectorView& v, const VectorView& w, F&& f) {
    const Eigen::Index n = v.size();
    quoral::detail::require_result(out, n);
    double* o = out.data();
    if (v.innerStride() == 1 && w.innerStride() == 1) {
#ifdef QUORAL_X86_SIMD
        if (quoral::detail::has_avx2_fma())
            map_pairs_contiguous_avx2(v.data(), w.data(), o, n, f);
        else
#endif
            map_pairs_contiguous(v.data(), w.data(), o, n, f);
    } else {
        for (Eigen::Index k = 0; k < n; ++k) o[k] = f(v[k], w[k]);
    }
}

}  // namespace quoral::math::detail
