// quoral.element.o_i: the shared ion registrations plus O I's own (f_vs_T_KK, f_KK, sigma_vs_nu_K,
// n_K, g_K) and its E_K through the plain registration.
#include "binders.hpp"

#include "element/ion_registration.hpp"
#include "element/sources.hpp"
#include "quoral/element/o_i.hpp"

namespace {

using namespace quoral_binding;

void def_o_i_f_vs_T_KK(py::module_& m, const std::vector<std::vector<Eigen::Matrix2Xd>> (*f)()) {
    def(m, "f_vs_T_KK", f,
        "O I effective collision strengths by " QUORAL_O_I_COLLISION_SOURCES " (transformed\n"
        "from collision rate coefficients)." QUORAL_AXES_F_VS_T_KK);
}
void def_o_i_f_KK(py::module_& m, const Eigen::MatrixXd (*f)()) {
    def(m, "f_KK", f, "O I oscillator strengths by " QUORAL_O_I_F_SOURCES "." QUORAL_AXES_F_KK);
}
// Takes one 2 x n table per initial term, and n may differ between terms. The citation macro
// brings its own line break before TOPbase.
void def_o_i_sigma_vs_nu_K(py::module_& m, const std::vector<Eigen::Matrix2Xd> (*f)()) {
    def(m, "sigma_vs_nu_K", f,
        "O I photoionization cross sections by " QUORAL_O_I_CROSS_SECTION_SOURCES "." QUORAL_AXES_SIGMA_VS_NU_K);
}
// Shares its citation macro with g_K and E_K, so an edit to that macro changes all three
// docstrings.
void def_o_i_n_K(py::module_& m, const Eigen::VectorXd (*f)()) {
    def(m, "n_K", f, "O I principal quantum numbers by " QUORAL_O_I_LEVEL_SOURCES "." QUORAL_AXES_N_K);
}
void def_o_i_g_K(py::module_& m, const Eigen::VectorXd (*f)()) {
    def(m, "g_K", f, "O I statistical weights by " QUORAL_O_I_LEVEL_SOURCES "." QUORAL_AXES_G_K);
}
// E_K goes through the binding library's plain registration, with the docstring passed.
void def_plain_E_K(py::module_& m, const Eigen::VectorXd (*f)(), const char* doc) { def(m, "E_K", f, doc); }

}  // namespace

void bind_o_i(py::module_& m) {
    namespace ion = quoral::element::o_i;
    // Only the cooling and E_K steps pass a docstring; the other table steps use registrations
    // that contain theirs.
    bind_ion<ion::STRUCTURE>(
        m,
        {"O I data by " QUORAL_O_I_SOURCES ".\n",
         step(def_Lambda_vs_T_doc224, &ion::Lambda_vs_T, "O I cooling efficiency by " QUORAL_GNAT_FERLAND QUORAL_AXES_LAMBDA_VS_T),
         step(def_o_i_f_vs_T_KK, &ion::f_vs_T_KK),
         step(def_plain_E_K, &ion::E_K, "O I energies by " QUORAL_O_I_LEVEL_SOURCES "." QUORAL_AXES_E_K),
         scalars(&ion::i, &ion::Z, &ion::M, &ion::I, &ion::A_H_sun),
         step(def_o_i_f_KK, &ion::f_KK),
         step(def_o_i_sigma_vs_nu_K, &ion::sigma_vs_nu_K),
         step(def_o_i_n_K, &ion::n_K),
         step(def_o_i_g_K, &ion::g_K)},
        ion::data::structure_names);
}
