// The wider forms of a kernel map its narrower form over one more axis (stages, spatial points).
// This is that mapping, written once.
#pragma once

#include <cstddef>
#include <type_traits>
#include <vector>

namespace quoral::detail {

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
