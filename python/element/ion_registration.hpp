// Registrations shared by the ion modules. Operations that share a Python name and a function
// type differ only in name; each is one function reached under the names the ion binders use.
#pragma once

#include "binders.hpp"

#include <cstddef>

namespace quoral_binding {

using Matrix2x189 = Eigen::Matrix<double, 2, 189>;
using Empty2 = Eigen::Matrix<double, 2, 0>;

inline py::module_& def_i(py::module_& m, double (*f)()) {
    m.def("i", f, nogil, "State of ionization in 1.");
    return m;
}
inline py::module_& def_Z(py::module_& m, double (*f)()) {
    m.def("Z", f, nogil, "Atomic number in 1.");
    return m;
}
inline py::module_& def_M(py::module_& m, double (*f)()) {
    m.def("M", f, nogil, "Mass number in 1 (mass in Da).");
    return m;
}
inline py::module_& def_I(py::module_& m, double (*f)()) {
    m.def("I", f, nogil, "Ionization energy in eV.");
    return m;
}
inline py::module_& def_A_H_sun(py::module_& m, double (*f)()) {
    m.def("A_H_sun", f, nogil, "Element solar abundance relative to H.");
    return m;
}

// The five scalar attributes, in the order every ion registers them.
inline py::module_& def_scalars(py::module_& m, double (*i)(), double (*Z)(), double (*M)(), double (*I)(),
                                double (*A_H_sun)()) {
    def_i(m, i);
    def_Z(m, Z);
    def_M(m, M);
    def_I(m, I);
    return def_A_H_sun(m, A_H_sun);
}

// A zero-argument data function under `name` with a passed docstring.
template <const char* Name, typename Result>
py::module_& def_data(py::module_& m, Result (*f)(), const char* doc) {
    m.def(Name, f, nogil, doc);
    return m;
}

namespace names {
inline constexpr char Lambda_vs_T[] = "Lambda_vs_T";
inline constexpr char f_vs_T_KK[] = "f_vs_T_KK";
inline constexpr char E_K[] = "E_K";
inline constexpr char f_KK[] = "f_KK";
inline constexpr char sigma_vs_nu_K[] = "sigma_vs_nu_K";
inline constexpr char n_K[] = "n_K";
inline constexpr char g_K[] = "g_K";
}  // namespace names

inline constexpr auto def_Lambda_vs_T_doc224 = &def_data<names::Lambda_vs_T, Matrix2x189>;
inline constexpr auto def_Lambda_vs_T_doc225 = &def_data<names::Lambda_vs_T, Matrix2x189>;
inline constexpr auto def_Lambda_vs_T_doc226 = &def_data<names::Lambda_vs_T, Matrix2x189>;
inline constexpr auto def_Lambda_vs_T_doc227 = &def_data<names::Lambda_vs_T, Matrix2x189>;
inline constexpr auto def_f_vs_T_KK_doc251 = &def_data<names::f_vs_T_KK, const std::vector<std::vector<Empty2>>>;
inline constexpr auto def_f_vs_T_KK_doc253 = &def_data<names::f_vs_T_KK, const std::vector<std::vector<Empty2>>>;
inline constexpr auto def_E_K_doc111 = &def_data<names::E_K, const Eigen::VectorXd>;
inline constexpr auto def_E_K_doc113 = &def_data<names::E_K, const Eigen::VectorXd>;
inline constexpr auto def_E_K_doc68 = &def_data<names::E_K, const Eigen::VectorXd>;
inline constexpr auto def_E_K_doc67 = &def_data<names::E_K, const Eigen::VectorXd>;
inline constexpr auto def_f_KK_doc124 = &def_data<names::f_KK, const Eigen::MatrixXd>;
inline constexpr auto def_f_KK_doc126 = &def_data<names::f_KK, const Eigen::MatrixXd>;
inline constexpr auto def_sigma_vs_nu_K_doc206 = &def_data<names::sigma_vs_nu_K, const std::vector<Empty2>>;
inline constexpr auto def_sigma_vs_nu_K_doc207 = &def_data<names::sigma_vs_nu_K, const std::vector<Empty2>>;
inline constexpr auto def_sigma_vs_nu_K_doc208 = &def_data<names::sigma_vs_nu_K, const std::vector<Empty2>>;
inline constexpr auto def_sigma_vs_nu_K_doc285 = &def_data<names::sigma_vs_nu_K, const std::vector<Eigen::Matrix2Xd>>;
inline constexpr auto def_sigma_vs_nu_K_doc286 = &def_data<names::sigma_vs_nu_K, const std::vector<Eigen::Matrix2Xd>>;
inline constexpr auto def_n_K_doc144 = &def_data<names::n_K, const Eigen::VectorXd>;
inline constexpr auto def_n_K_doc102 = &def_data<names::n_K, const Eigen::VectorXd>;
inline constexpr auto def_n_K_doc103 = &def_data<names::n_K, const Eigen::VectorXd>;
inline constexpr auto def_g_K_doc133 = &def_data<names::g_K, const Eigen::VectorXd>;
inline constexpr auto def_g_K_doc90 = &def_data<names::g_K, const Eigen::VectorXd>;
inline constexpr auto def_g_K_doc135 = &def_data<names::g_K, const Eigen::VectorXd>;
inline constexpr auto def_g_K_doc89 = &def_data<names::g_K, const Eigen::VectorXd>;
inline constexpr auto def_g_K_doc91 = &def_data<names::g_K, const Eigen::VectorXd>;

// The term enumeration: a classic enum without ordering, members in value order, not exported.
template <typename Structure, std::size_t K>
void def_structure(py::module_& m, const char* const (&names)[K]) {
    py::enum_<Structure> e(m, "STRUCTURE");
    for (std::size_t k = 0; k < K; ++k) e.value(names[k], static_cast<Structure>(k));
}

}  // namespace quoral_binding
