// quoral.element.fe_i: the shared registrations of Lambda_vs_T, the scalars, n_K and g_K (their
// docstrings passed) and registrations of its own for f_vs_T_KK, E_K, f_KK and sigma_vs_nu_K.
#include "binders.hpp"

#include "element/ion_registration.hpp"
#include "element/sources.hpp"
#include "quoral/element/fe_i.hpp"

namespace {

using namespace quoral_binding;

// f is passed on without being called. The docstring is one literal that the compiler joins from
// adjacent pieces, so each source macro must expand to a string literal.
void def_f_vs_T_KK_doc270(py::module_& m, const std::vector<std::vector<Eigen::Matrix2Xd>> (*f)()) {
    def(m, "f_vs_T_KK", f, "Fe I effective collision strengths by " QUORAL_FE_I_COLLISION_SOURCES "." QUORAL_AXES_F_VS_T_KK);
}
void def_fe_i_f_KK(py::module_& m, const Eigen::MatrixXd (*f)()) {
    def(m, "f_KK", f, "Fe I oscillator strengths by " QUORAL_FE_I_F_SOURCES "." QUORAL_AXES_F_KK);
}
// Each outer entry is a two-row matrix of its own, so the number of columns may differ from entry
// to entry.
void def_sigma_vs_nu_K_doc254(py::module_& m, const std::vector<Eigen::Matrix2Xd> (*f)()) {
    def(m, "sigma_vs_nu_K", f,
        "Fe I photoionization cross sections by " QUORAL_FE_I_CROSS_SECTION_SOURCES "." QUORAL_AXES_SIGMA_VS_NU_K);
}
// For a class such as VectorXd, the const on the returned value is part of the function's type;
// without it here, &ion::E_K would no longer fit.
void def_fe_i_E_K(py::module_& m, const Eigen::VectorXd (*f)()) {
    def(m, "E_K", f, "Fe I energies by " QUORAL_FE_I_LEVEL_SOURCES "." QUORAL_AXES_E_K);
}

}  // namespace

void bind_fe_i(py::module_& m) {
    namespace ion = quoral::element::fe_i;
    // A registration defined above carries its own docstring, so its step takes just the function;
    // a shared one gets the docstring as a third argument. The n_K place, between sigma_vs_nu_K
    // and g_K, is filled here.
    bind_ion<ion::STRUCTURE>(
        m,
        {"Fe I data by " QUORAL_FE_I_SOURCES ".\n",
         step(def_Lambda_vs_T_doc225, &ion::Lambda_vs_T, "Fe I cooling efficiency by " QUORAL_GNAT_FERLAND QUORAL_AXES_LAMBDA_VS_T),
         step(def_f_vs_T_KK_doc270, &ion::f_vs_T_KK),
         step(def_fe_i_E_K, &ion::E_K),
         scalars(&ion::i, &ion::Z, &ion::M, &ion::I, &ion::A_H_sun),
         step(def_fe_i_f_KK, &ion::f_KK),
         step(def_sigma_vs_nu_K_doc254, &ion::sigma_vs_nu_K),
         step(def_n_K_doc103, &ion::n_K, "Fe I principal quantum numbers by " QUORAL_FE_I_LEVEL_SOURCES "." QUORAL_AXES_N_K),
         step(def_g_K_doc91, &ion::g_K, "Fe I statistical weights by " QUORAL_FE_I_LEVEL_SOURCES "." QUORAL_AXES_G_K)},
        ion::data::structure_names);
}
