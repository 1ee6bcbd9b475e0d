// The shape shared by the bound-bound kinds: a K x K term-pair matrix (row = initial term,
// column = final term) holding the rate of each pair i < j in one cell, upward (i, j) or
// downward (j, i), and exactly 0 everywhere else; and the size checks of their inputs.
#pragma once

#include <Eigen/Dense>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "quoral/common.hpp"
#include "quoral/transition/detail/arguments.hpp"

namespace quoral::transition::detail {

enum class Cell { upward, downward };

// R (K x K) becomes the matrix; rate(i, j) is called once for every pair i < j, by ascending i,
// then j.
template <Cell cell, typename Rate>
void fill_pairs(MatrixOut R, Eigen::Index K, Rate&& rate) {
    quoral::detail::require_result(R, K, K);
    R.setZero();
    for (Eigen::Index i = 0; i + 1 < K; ++i)
        for (Eigen::Index j = i + 1; j < K; ++j) {
            const double r = rate(i, j);
            if constexpr (cell == Cell::upward)
                R(i, j) = r;
            else
                R(j, i) = r;
        }
}

// The same for a kind whose rate takes a per-pair strength s = strength(i, j) that must not be
// negative: rate(i, j, s). A row of pairs is screened once it is done, by the sign bits of its
// strengths gathered on the way, so that the loop over it has no branch and vectorises (the
// bits of -0 and of a NaN with its sign set pass on to the exact test). `refuse(i, j)` names the
// first pair of the row that breaks the rule (in reading order, the first of the matrix) and
// throws.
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
