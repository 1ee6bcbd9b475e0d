// Ionized hydrogen (H II), the bare proton: one term, no transitions, and no further stage to
// ionize to (I is 0).
#pragma once

#include <Eigen/Dense>

#include <vector>

#include "quoral/element/data/h_ii.hpp"
#include "quoral/element/detail/tables.hpp"

namespace quoral::element::h_ii {

// The single term, value 0. Python name: data::structure_names.
enum class STRUCTURE : int {};

// Cooling efficiency in erg s-1 cm3 (row 1) on the shared temperature grid in K (row 0).
inline Eigen::Matrix<double, 2, 189> Lambda_vs_T() { return detail::cooling_table(data::Lambda); }

inline const std::vector<std::vector<Eigen::Matrix<double, 2, 0>>> f_vs_T_KK() {
    return detail::one_term_pair_tables();
}

inline const Eigen::VectorXd E_K() { return detail::per_term(data::K, data::E_K); }

inline double i() { return data::i; }
inline double Z() { return data::Z; }
inline double M() { return data::M; }
inline double I() { return data::I; }
inline double A_H_sun() { return data::A_H_sun; }

// No pairs: 0 x 0.
inline const Eigen::MatrixXd f_KK() { return detail::pair_matrix(data::K, nullptr, 0); }

inline const Eigen::VectorXd n_K() { return detail::per_term(data::K, data::n_K); }
inline const Eigen::VectorXd g_K() { return detail::per_term(data::K, data::g_K); }

}  // namespace quoral::element::h_ii
