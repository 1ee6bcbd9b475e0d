// C I (neutral carbon): 158 terms. The tables live at namespace scope in the generated data
// header; every call builds a new result from them, so nothing is cached or shared.
#pragma once

#include <Eigen/Dense>

#include <cstddef>
#include <vector>

#include "quoral/element/data/c_i.hpp"
#include "quoral/element/detail/tables.hpp"

namespace quoral::element::c_i {

// Term numbers 0 .. 157; the member names are registered with the Python binding.
enum class STRUCTURE : int {};

inline double i() { return detail::i_value; }
inline double Z() { return detail::Z_value; }
inline double M() { return detail::M_value; }
inline double I() { return detail::I_value; }
inline double A_H_sun() { return detail::A_H_sun_value; }

inline const Eigen::VectorXd E_K() { return element::detail::per_term(detail::K, detail::E_K); }

inline const Eigen::VectorXd g_K() { return element::detail::per_term(detail::K, detail::g_K); }

inline const Eigen::MatrixXd f_KK() {
    return element::detail::pair_matrix(detail::K, detail::f_KK, std::size(detail::f_KK));
}

inline const std::vector<std::vector<Eigen::Matrix2Xd>> f_vs_T_KK() {
    return element::detail::pair_tables(detail::K, detail::collision_cells, std::size(detail::collision_cells),
                                        detail::collision_grid_offset, detail::collision_grid,
                                        detail::collision_values);
}

inline const std::vector<Eigen::Matrix2Xd> sigma_vs_nu_K() {
    return element::detail::per_term_tables(detail::K, detail::sigma_table_of_term, detail::sigma_table_offset,
                                            detail::sigma_nu, detail::sigma_value);
}

inline Eigen::Matrix<double, 2, 189> Lambda_vs_T() { return element::detail::cooling_table(detail::Lambda); }

}  // namespace quoral::element::c_i
