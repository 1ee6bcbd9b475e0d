// The data functions every ion module offers, over the ion's generated tables in its `data`
// namespace (quoral/element/data/<ion>.hpp, one layout for every ion). Each macro expands, inside
// the ion's namespace, to the functions of one kind; an ion header names the kinds it offers.
// Every call builds a new result from the tables, so nothing is cached or shared.
#pragma once

#include <Eigen/Dense>

#include <iterator>
#include <vector>

#include "quoral/element/detail/tables.hpp"

// The five scalars, the per-term energies and weights, and the cooling efficiency (its matrix
// is not const, so Python gets a writable array).
#define QUORAL_ION_LEVELS                                                                              \
    inline double i() { return data::i; }                                                              \
    inline double Z() { return data::Z; }                                                              \
    inline double M() { return data::M; }                                                              \
    inline double I() { return data::I; }                                                              \
    inline double A_H_sun() { return data::A_H_sun; }                                                  \
    inline const Eigen::VectorXd E_K() { return ::quoral::element::detail::per_term(data::K, data::E_K); } \
    inline const Eigen::VectorXd g_K() { return ::quoral::element::detail::per_term(data::K, data::g_K); } \
    inline Eigen::Matrix<double, 2, 189> Lambda_vs_T() { return ::quoral::element::detail::cooling_table(data::Lambda); }

// Principal quantum numbers, where the ion offers them.
#define QUORAL_ION_N_K \
    inline const Eigen::VectorXd n_K() { return ::quoral::element::detail::per_term(data::K, data::n_K); }

// A one-term ion: no pairs (0 x 0) and a nest of one empty table of the fixed 2 x 0 type.
#define QUORAL_ION_ONE_TERM_PAIRS                                                                       \
    inline const Eigen::MatrixXd f_KK() { return ::quoral::element::detail::pair_matrix(data::K, nullptr, 0); } \
    inline const std::vector<std::vector<Eigen::Matrix<double, 2, 0>>> f_vs_T_KK() {                    \
        return ::quoral::element::detail::one_term_pair_tables();                                       \
    }

// No cross sections: a list of one empty table of the fixed 2 x 0 type.
#define QUORAL_ION_NO_CROSS_SECTIONS                                                                    \
    inline const std::vector<Eigen::Matrix<double, 2, 0>> sigma_vs_nu_K() {                             \
        return ::quoral::element::detail::one_empty_table();                                            \
    }

// Oscillator strengths stored as (i, j, value) entries.
#define QUORAL_ION_F_KK                                                                                 \
    inline const Eigen::MatrixXd f_KK() {                                                               \
        return ::quoral::element::detail::pair_matrix(data::K, data::f_KK, std::size(data::f_KK));      \
    }

// Effective collision strengths: each stored cell on its temperature grid.
#define QUORAL_ION_COLLISIONS                                                                           \
    inline const std::vector<std::vector<Eigen::Matrix2Xd>> f_vs_T_KK() {                               \
        return ::quoral::element::detail::pair_tables(data::K, data::collision_cells,                   \
                                                      std::size(data::collision_cells),                 \
                                                      data::collision_grid_offset, data::collision_grid,\
                                                      data::collision_values);                          \
    }

// Photoionization cross sections: one stored table per term, shared tables stored once.
#define QUORAL_ION_CROSS_SECTIONS                                                                       \
    inline const std::vector<Eigen::Matrix2Xd> sigma_vs_nu_K() {                                        \
        return ::quoral::element::detail::per_term_tables(data::K, data::sigma_table_of_term,           \
                                                          data::sigma_table_offset, data::sigma_nu,     \
                                                          data::sigma_value);                           \
    }
