// quoral.element.n_i: the shared ion registrations plus N I's own (f_vs_T_KK, E_K, f_KK). The
// citations name the published data a table takes values from and the models that fill the rest.
#include "binders.hpp"

#include "element/ion_registration.hpp"
#include "element/sources.hpp"
#include "quoral/element/n_i.hpp"

namespace {

using namespace quoral_binding;

void def_n_i_f_vs_T_KK(py::module_& m, const std::vector<std::vector<Eigen::Matrix2Xd>> (*f)()) {
    def(m, "f_vs_T_KK", f,
        "N I effective collision strengths by reference values, " QUORAL_VAN_REGEMORTER " model (transformed\n"
        "from collision rate coefficients)." QUORAL_AXES_F_VS_T_KK);
}
// Has the same function type as the shared E_K registrations and differs in holding its docstring
// here, so the step passes only the data function.
void def_n_i_E_K(py::module_& m, const Eigen::VectorXd (*f)()) {
    def(m, "E_K", f, "N I energies by " QUORAL_NIST_ASD ", " QUORAL_MOORE "." QUORAL_AXES_E_K);
}
// Returns nothing, unlike def_data, which returns the module; step() ignores the result, so either
// form works.
void def_n_i_f_KK(py::module_& m, const Eigen::MatrixXd (*f)()) {
    def(m, "f_KK", f, "N I oscillator strengths by " QUORAL_NIST_ASD ", " QUORAL_KRAMERS " model." QUORAL_AXES_F_KK);
}

}  // namespace

void bind_n_i(py::module_& m) {
    namespace ion = quoral::element::n_i;
    // bind_ion turns position k of structure_names into the enumerator of value k, so the names
    // must follow the enumeration's values from 0 without gaps.
    bind_ion<ion::STRUCTURE>(
        m,
        {"N I data by " QUORAL_MOORE ", " QUORAL_KRAMERS ", " QUORAL_VAN_REGEMORTER ", " QUORAL_VERNER_FIT ",\n"
         QUORAL_NIST_ASD ", " QUORAL_UITENBROEK ", reference values, model, " QUORAL_GNAT_FERLAND ".\n",
         step(def_Lambda_vs_T_doc224, &ion::Lambda_vs_T, "N I cooling efficiency by " QUORAL_GNAT_FERLAND QUORAL_AXES_LAMBDA_VS_T),
         step(def_n_i_f_vs_T_KK, &ion::f_vs_T_KK),
         step(def_n_i_E_K, &ion::E_K),
         scalars(&ion::i, &ion::Z, &ion::M, &ion::I, &ion::A_H_sun),
         step(def_n_i_f_KK, &ion::f_KK),
         step(def_sigma_vs_nu_K_doc286, &ion::sigma_vs_nu_K,
              "N I photoionization cross sections by " QUORAL_VERNER_FIT ", " QUORAL_UITENBROEK ", model." QUORAL_AXES_SIGMA_VS_NU_K),
         step(def_n_K_doc102, &ion::n_K, "N I principal quantum numbers by " QUORAL_MOORE "." QUORAL_AXES_N_K),
         step(def_g_K_doc90, &ion::g_K, "N I statistical weights by " QUORAL_MOORE "." QUORAL_AXES_G_K)},
        ion::data::structure_names);
}
