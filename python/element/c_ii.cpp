// quoral.element.c_ii: the shared ion registrations plus C II's own (f_vs_T_KK, f_KK). Energies
// and weights are the stated reference values; the other tables take published data where it
// covers a value and the generator's models elsewhere, and the citations say which.
#include "binders.hpp"

#include "element/ion_registration.hpp"
#include "element/sources.hpp"
#include "quoral/element/c_ii.hpp"

#define C_II_REFERENCE_SOURCE QUORAL_REFERENCE_VALUES

namespace {

using namespace quoral_binding;

py::module_& def_c_ii_f_vs_T_KK(py::module_& m, const std::vector<std::vector<Eigen::Matrix2Xd>> (*f)()) {
    return def_data<names::f_vs_T_KK>(m, f, "C II effective collision strengths by " C_II_REFERENCE_SOURCE ",\n" QUORAL_BLUM_PRADHAN ", model." QUORAL_AXES_F_VS_T_KK);
}
py::module_& def_c_ii_f_KK(py::module_& m, const Eigen::MatrixXd (*f)()) {
    return def_data<names::f_KK>(m, f, "C II oscillator strengths by reference values, " QUORAL_NIST_ASD ", model." QUORAL_AXES_F_KK);
}

}  // namespace

void bind_c_ii(py::module_& m) {
    namespace ion = quoral::element::c_ii;
    bind_ion<ion::STRUCTURE>(
        m,
        {"C II data by " C_II_REFERENCE_SOURCE ", " QUORAL_BLUM_PRADHAN ", " QUORAL_NIST_ASD ",\n" QUORAL_RH_MODEL_ATOMS
         ", model, " QUORAL_GNAT_FERLAND ".\n",
         step(def_Lambda_vs_T_doc225, &ion::Lambda_vs_T, "C II cooling efficiency by " QUORAL_GNAT_FERLAND QUORAL_AXES_LAMBDA_VS_T),
         step(def_c_ii_f_vs_T_KK, &ion::f_vs_T_KK),
         step(def_E_K_doc67, &ion::E_K, "C II energies by " C_II_REFERENCE_SOURCE "." QUORAL_AXES_E_K),
         scalars(&ion::i, &ion::Z, &ion::M, &ion::I, &ion::A_H_sun),
         step(def_c_ii_f_KK, &ion::f_KK),
         step(def_sigma_vs_nu_K_doc285, &ion::sigma_vs_nu_K,
              "C II photoionization cross sections by " C_II_REFERENCE_SOURCE ",\n" QUORAL_RH_MODEL_ATOMS ", model." QUORAL_AXES_SIGMA_VS_NU_K),
         {},
         step(def_g_K_doc89, &ion::g_K, "C II statistical weights by " C_II_REFERENCE_SOURCE "." QUORAL_AXES_G_K)},
        ion::data::structure_names);
}
