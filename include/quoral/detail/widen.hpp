// The wider forms of a kernel map its narrower form over one more axis (stages, spatial points).
// This is that mapping, written once.
#pragma once

#include <cstddef>
#include <type_traits>
#include <vector>

#include "quoral/detail/parallel.hpp"

namespace quoral::detail {

// Rough per-point work of a wide form, in ns, from its terms per stage: `per_term` for work
// linear in the terms, `per_pair` for work over every pair of terms. It sets the thread count
// and chunk size of the loop over points (never its results).
template <typename Stages>
double stage_cost(const Stages& stages, double per_term, double per_pair) {
    double cost = 0.0;
    for (const auto& s : stages) {
        const double K = static_cast<double>(s.size());
        cost += per_term * K + per_pair * K * K;
    }
    return cost;
}

// [f(0), f(1), ..., f(n-1)]
template <typename F>
auto map_index(std::size_t n, F&& f) {
    using Result = std::decay_t<decltype(f(std::size_t{0}))>;
    std::vector<Result> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(f(i));
    return out;
}

// n copies of one result: a wider form whose inputs do not vary along the added axis computes
// the narrower result once.
template <typename T>
std::vector<T> repeat(std::size_t n, const T& value) {
    return std::vector<T>(n, value);
}

}  // namespace quoral::detail
