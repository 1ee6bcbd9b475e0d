// Builders shared by every ion's data functions. The tables live at namespace scope in the
// generated data headers; each call builds a new result from them, so callers own what they get.
#pragma once

#include <Eigen/Dense>

#include <cstddef>
#include <vector>

#include "quoral/element/data/temperature_grid.hpp"

namespace quoral::element::detail {

// One stored entry of a term-pair matrix (oscillator strengths).
struct PairValue {
    int i;
    int j;
    double value;
};

// One stored cell of a per-pair table list: the cell (i, j), the temperature grid it is
// tabulated on (an index into the grid offsets) and where its values start.
struct PairTable {
    int i;
    int j;
    int grid;
    int offset;
};

// A per-term vector of K entries; entries that no stored value reaches stay 0.
template <std::size_t N>
inline Eigen::VectorXd per_term(int K, const double (&stored)[N]) {
    Eigen::VectorXd v = Eigen::VectorXd::Zero(K);
    for (std::size_t k = 0; k < N && static_cast<int>(k) < K; ++k) v[static_cast<Eigen::Index>(k)] = stored[k];
    return v;
}

// A K x K matrix from stored (i, j, value) entries; a pair stored twice keeps the later value.
// A one-term ion has no pairs and gives 0 x 0.
inline Eigen::MatrixXd pair_matrix(int K, const PairValue* stored, std::size_t n) {
    if (K <= 1) return Eigen::MatrixXd(0, 0);
    Eigen::MatrixXd m = Eigen::MatrixXd::Zero(K, K);
    for (std::size_t s = 0; s < n; ++s) m(stored[s].i, stored[s].j) = stored[s].value;
    return m;
}

// A 2 x n table from two stored rows.
inline Eigen::Matrix2Xd bivariate(const double* x, const double* y, int n) {
    Eigen::Matrix2Xd t(2, n);
    for (int c = 0; c < n; ++c) {
        t(0, c) = x[c];
        t(1, c) = y[c];
    }
    return t;
}

// Per-term tables: term k uses stored table term_table[k] (-1: no data, an empty 2 x 0 table);
// table t spans [table_offset[t], table_offset[t + 1]) of the stored rows x and y.
inline std::vector<Eigen::Matrix2Xd> per_term_tables(int K, const int* term_table, const int* table_offset,
                                                     const double* x, const double* y) {
    std::vector<Eigen::Matrix2Xd> tables(static_cast<std::size_t>(K), Eigen::Matrix2Xd(2, 0));
    for (int k = 0; k < K; ++k) {
        const int t = term_table[k];
        if (t < 0) continue;
        const int begin = table_offset[t];
        tables[static_cast<std::size_t>(k)] = bivariate(x + begin, y + begin, table_offset[t + 1] - begin);
    }
    return tables;
}

// Per-pair tables: a K x K nest of 2 x 0 tables, with each stored cell tabulated on its grid
// (grid g spans [grid_offset[g], grid_offset[g + 1]) of grid_values).
inline std::vector<std::vector<Eigen::Matrix2Xd>> pair_tables(int K, const PairTable* cells, std::size_t n,
                                                              const int* grid_offset, const double* grid_values,
                                                              const double* values) {
    std::vector<std::vector<Eigen::Matrix2Xd>> out(
        static_cast<std::size_t>(K), std::vector<Eigen::Matrix2Xd>(static_cast<std::size_t>(K), Eigen::Matrix2Xd(2, 0)));
    for (std::size_t s = 0; s < n; ++s) {
        const PairTable& c = cells[s];
        const int begin = grid_offset[c.grid];
        out[static_cast<std::size_t>(c.i)][static_cast<std::size_t>(c.j)] =
            bivariate(grid_values + begin, values + c.offset, grid_offset[c.grid + 1] - begin);
    }
    return out;
}

// The cooling-efficiency table on the shared temperature grid.
inline Eigen::Matrix<double, 2, 189> cooling_table(const double (&lambda)[189]) {
    Eigen::Matrix<double, 2, 189> t;
    for (int c = 0; c < 189; ++c) {
        t(0, c) = temperature_grid[c];
        t(1, c) = lambda[c];
    }
    return t;
}

// The one-term ions' tables: one list holding one list holding one empty table, and a list of
// one empty table.
inline std::vector<std::vector<Eigen::Matrix<double, 2, 0>>> one_term_pair_tables() {
    return {{Eigen::Matrix<double, 2, 0>()}};
}
inline std::vector<Eigen::Matrix<double, 2, 0>> one_empty_table() { return {Eigen::Matrix<double, 2, 0>()}; }

}  // namespace quoral::element::detail
