// Neutral hydrogen (H I): terms n = 1 to 19, term k being n = k + 1. The oscillator strengths
// come as two tables, one per line profile, that split the term pairs between them.
#pragma once

#include <Eigen/Dense>

#include <iterator>
#include <vector>

#include "quoral/element/data/h_i.hpp"
#include "quoral/element/detail/tables.hpp"

namespace quoral::element::h_i {

// The terms; a member's value is its term number k (0 .. 18). Python names: data::structure_names.
enum class STRUCTURE : int {};

// Cooling efficiency in erg s-1 cm3 (row 1) on the shared temperature grid in K (row 0).
inline Eigen::Matrix<double, 2, 189> Lambda_vs_T() { return detail::cooling_table(data::Lambda); }

// Effective collision strengths: cell [i][j] against temperature; cells without data are 2 x 0.
inline const std::vector<std::vector<Eigen::Matrix2Xd>> f_vs_T_KK() {
    return detail::pair_tables(data::K, data::f_vs_T_cells, std::size(data::f_vs_T_cells), data::f_vs_T_grid_offset,
                               data::f_vs_T_grid, data::f_vs_T_values);
}

// Term energies in eV above the ground term.
inline const Eigen::VectorXd E_K() { return detail::per_term(data::K, data::E_K); }

inline double i() { return data::i; }
inline double Z() { return data::Z; }
inline double M() { return data::M; }
inline double I() { return data::I; }
inline double A_H_sun() { return data::A_H_sun; }

// Absorption oscillator strengths at (lower i, upper j) of the pairs whose lines are taken with
// a Doppler profile.
namespace oscillator_strengths_doppler {
inline const Eigen::MatrixXd f_KK() {
    return detail::pair_matrix(data::K, data::f_KK_doppler, std::size(data::f_KK_doppler));
}
}  // namespace oscillator_strengths_doppler

// The same for the pairs whose lines are taken with a Stark profile (the low series members);
// the Lyman alpha pair (0, 1) stands in both tables.
namespace oscillator_strengths_stark {
inline const Eigen::MatrixXd f_KK() {
    return detail::pair_matrix(data::K, data::f_KK_stark, std::size(data::f_KK_stark));
}
}  // namespace oscillator_strengths_stark

inline const Eigen::VectorXd n_K() { return detail::per_term(data::K, data::n_K); }
inline const Eigen::VectorXd g_K() { return detail::per_term(data::K, data::g_K); }

}  // namespace quoral::element::h_i
